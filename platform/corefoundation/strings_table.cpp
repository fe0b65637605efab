#include "corefoundation/strings_table.h"

#include <stdexcept>

#include "corefoundation/quoted_string.h"
#include "corefoundation/text_file.h"
#include "corefoundation/utf8.h"

namespace plat {

namespace {

// Where and what the first problem of a table is.
struct StringsTableProblem {
    // Counted from 1, as the parser counts lines.
    int line = 0;
    std::string problem;
};

}  // namespace

namespace {

// Holds a view of the text, which must outlive it; its position is never reset, so parse is called
// once per parser.
class TableParser {
  public:
    TableParser(std::string_view text, StringsTableProblem& problem)
        : text_(text), problem_(problem) {}

    std::optional<StringsTable> parse() {
        // The mark is skipped only at the very start of the text.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            at_ = 3;  // a byte-order mark
        StringsTable table;
        // The line where each key was first defined, for the message about a repeated key.
        std::map<std::string, int, std::less<>> definedOn;
        // False means a comment was never closed; fail has already recorded it, which is why the
        // loop ends in nullopt.
        while (skipSpaceAndComments()) {
            // Reaching the end between entries completes the table, and an empty or comment-only
            // text gives an empty table.
            if (at_ >= text_.size())
                return table;
            int keyLine = line_;
            std::string key, value;
            if (!quoted("a quoted key", key, true))
                return std::nullopt;
            if (key.empty())
                return fail(keyLine, "the key is empty");
            if (!skipSpaceAndComments() || !expect('=', "'=' after the key"))
                return std::nullopt;
            if (!skipSpaceAndComments() || !quoted("a quoted value after '='", value, false))
                return std::nullopt;
            if (!skipSpaceAndComments() || !expect(';', "';' after the value"))
                return std::nullopt;
            if (auto first = definedOn.find(key); first != definedOn.end())
                return fail(keyLine, "the key \"" + key + "\" is defined again (first on line " +
                                         std::to_string(first->second) + ")");
            definedOn.emplace(key, keyLine);
            table.emplace(std::move(key), std::move(value));
        }
        return std::nullopt;
    }

  private:
    // Returns nullopt_t so that parse can write return fail(...).
    std::nullopt_t fail(int line, std::string problem) {
        problem_.line = line;
        problem_.problem = std::move(problem);
        return std::nullopt;
    }

    // Moves past blanks and comments; false on a comment that never ends.
    bool skipSpaceAndComments() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == '\n') {
                ++line_;
                ++at_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (text_.substr(at_, 2) == "/*") {
                // An unclosed comment is reported on the line where it opens; the lines inside a
                // closed one are counted before jumping past it.
                int opened = line_;
                std::size_t end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) {
                    fail(opened, "the comment is not closed with */");
                    return false;
                }
                for (std::size_t i = at_; i < end; ++i)
                    if (text_[i] == '\n')
                        ++line_;
                at_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // A missing '=' or ';' is reported on the line where the previous part ended, not on a later
    // line reached over blank lines.
    bool expect(char wanted, const char* what) {
        if (at_ < text_.size() && text_[at_] == wanted) {
            ++at_;
            endedOn_ = line_;
            return true;
        }
        fail(endedOn_, std::string("expected ") + what + found());
        return false;
    }

    // A string in double quotes with its escapes resolved, into out. A missing one is reported
    // where the part before it ends, or, for the first part of an entry, where it should begin.
    bool quoted(const char* what, std::string& out, bool firstOfEntry) {
        if (at_ >= text_.size() || text_[at_] != '"') {
            fail(firstOfEntry ? line_ : endedOn_, std::string("expected ") + what + found());
            return false;
        }
        // read.end counts from at_, since only the rest of the text is passed; a quoted text stays
        // on one line, so line_ still holds its line.
        QuotedString read = readQuotedString(text_.substr(at_), kEscapesWithTab, out);
        switch (read.status) {
            case QuotedString::Status::Read:
                break;
            case QuotedString::Status::NotQuoted:  // checked above
            case QuotedString::Status::NotClosed:
                fail(line_, "the string is not closed");
                return false;
            case QuotedString::Status::LineBreak:
                fail(line_, "the string is not closed on its line (write a line break as \\n)");
                return false;
            case QuotedString::Status::BackslashAtEnd:
                fail(line_, "a backslash ends the line");
                return false;
            case QuotedString::Status::UnknownEscape:
                // A NUL byte cannot be shown: after a backslash it counts as the end.
                fail(line_, read.escape == '\0' ? std::string("a backslash ends the line")
                                                : std::string("unknown escape \\") + read.escape);
                return false;
        }
        at_ += read.end;
        endedOn_ = line_;
        return true;
    }

    std::string found() const {
        if (at_ >= text_.size())
            return ", found the end of the file";
        // At most 20 characters of the next word are shown; when no blank follows, end is npos,
        // end - at_ wraps to a huge number and the min clamps it to 20.
        std::size_t end = text_.find_first_of(" \t\r\n", at_);
        std::string_view word = text_.substr(at_, std::min<std::size_t>(end - at_, 20));
        return ", found '" + std::string(word) + "'";
    }

    std::string_view text_;
    StringsTableProblem& problem_;
    std::size_t at_ = 0;
    int line_ = 1;
    int endedOn_ = 1;  // where the last part read ends: "expected" problems are reported there
};

// The line of the first byte that is not part of well-formed UTF-8, or 0 when all is well.
int firstLineNotUtf8(std::string_view text) {
    int line = 1;
    std::size_t start = 0;
    // Each line is checked on its own so the problem gets a line number; with <=, an empty text or
    // the part after a final '\n' is checked once as an empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (!isValidUtf8(text.substr(start, end - start)))
            return line;
        start = end + 1;
        ++line;
    }
    return 0;
}

}  // namespace

StringsTable parseStringsTable(std::string_view text) {
    // A text that is not UTF-8 is rejected as a whole before any entry is parsed.
    if (int line = firstLineNotUtf8(text))
        throw FileProblem(line, "the text is not UTF-8");
    StringsTableProblem problem;
    std::optional<StringsTable> table = TableParser(text, problem).parse();
    if (!table)
        throw FileProblem(problem.line, problem.problem);
    return std::move(*table);
}

StringsTable loadStringsTable(const std::string& path) {
    std::string text;
    try {
        text = readTextFile(path);
    } catch (const std::runtime_error& e) {
        reportFileProblem(path, 0,
                          std::string("cannot read the strings table (") + e.what() +
                              "); every text falls back to its key");
        return {};
    }
    try {
        return parseStringsTable(text);
    } catch (const FileProblem& problem) {
        reportFileProblem(path, problem.line,
                          problem.problem + "; every text of this table falls back to its key");
        return {};
    }
}

}  // namespace plat
