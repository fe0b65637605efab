// The reader of quoted texts shared by the interface file, the strings tables and the script.
#include "corefoundation/quoted_string.h"

namespace plat {

namespace {

// The character an accepted escape letter stands for.
char escaped(char letter) {
    switch (letter) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        default:
            return letter;  // '"' and '\\'
    }
}

}  // namespace

QuotedString readQuotedString(std::string_view input, const QuotedStringSyntax& syntax,
                              QuotedStringSink sink, void* context) {
    using Status = QuotedString::Status;
    if (input.empty() || input.front() != '"')
        return {Status::NotQuoted, 0, 0};
    std::size_t at = 1;
    std::size_t run = at;  // the start of the characters not yet handed over
    while (true) {
        if (at >= input.size())
            return {Status::NotClosed, at, 0};
        char c = input[at];
        if (c == '"')
            break;
        if (c == '\n')
            return {Status::LineBreak, at, 0};
        if (c != '\\') {
            ++at;
            continue;
        }
        if (at + 1 >= input.size() || input[at + 1] == '\n')
            return {Status::BackslashAtEnd, at, 0};
        char letter = input[at + 1];
        if (syntax.escapes.find(letter) == std::string_view::npos)
            return {Status::UnknownEscape, at, letter};
        if (at > run)
            sink(context, input.substr(run, at - run));
        char resolved = escaped(letter);
        sink(context, std::string_view(&resolved, 1));
        at += 2;
        run = at;
    }
    if (at > run)
        sink(context, input.substr(run, at - run));
    return {Status::Read, at + 1, 0};
}

}  // namespace plat
