// Texts in double quotes with backslash escapes, as the bundle's interface file and strings
// tables and the headless input script write them. The formats share the syntax; each
// accepts its own escapes and words its own problems, so the reader says only what it found.
//
//   "..."    the text, on one line; a backslash introduces an escape:
//   \"  a double quote    \\  a backslash    \n  a line break    \t  a tab
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

// The escape letters a format accepts after a backslash: a selection of '"', '\\', 'n', 't'.
struct QuotedStringSyntax {
    std::string_view escapes;
};

// \" \\ \n: the interface file and the input script.
inline constexpr QuotedStringSyntax kBasicEscapes{"\"\\n"};
// \" \\ \n \t: the strings tables.
inline constexpr QuotedStringSyntax kEscapesWithTab{"\"\\nt"};

// What reading a quoted text found.
struct QuotedString {
    enum class Status {
        Read,            // the text is closed; end is the offset just past its closing quote
        NotQuoted,       // the input does not start with '"'
        NotClosed,       // the input ends before the closing quote
        LineBreak,       // a line break comes before the closing quote
        BackslashAtEnd,  // a backslash is the last character before a line break or the end
        UnknownEscape,   // a backslash before a character the syntax does not accept (escape)
    };
    Status status = Status::NotQuoted;
    std::size_t end = 0;
    char escape = 0;
};

// Receives the text piece by piece, escapes resolved; context is the caller's.
using QuotedStringSink = void (*)(void* context, std::string_view piece);

// Reads the quoted text at the start of input, handing what it holds to sink as it goes. On
// failure part of the text may have been handed over already: the caller discards it.
QuotedString readQuotedString(std::string_view input, const QuotedStringSyntax& syntax,
                              QuotedStringSink sink, void* context);

// The same into out, anything with append(std::string_view): a std::string, or a SecureText
// when the text may be a password (no copy is made on the way).
template <class Out>
QuotedString readQuotedString(std::string_view input, const QuotedStringSyntax& syntax, Out& out) {
    return readQuotedString(
        input, syntax,
        [](void* context, std::string_view piece) { static_cast<Out*>(context)->append(piece); },
        &out);
}

}  // namespace plat
