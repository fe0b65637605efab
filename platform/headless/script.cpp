// The input script's parser.
#include "headless/script.h"

#include <charconv>
#include <cstdlib>
#include <utility>

#include "clock.h"
#include "corefoundation/quoted_string.h"
#include "corefoundation/utf8.h"

namespace plat::headless {

namespace {

// Compared in readSeconds before any conversion; a billion seconds is 1e18 nanoseconds, which is
// still below the 2^64 range of waitNanos.
constexpr double kLongestWait = 1e9;  // seconds; longer waits are refused

// Only space and tab separate words. parseScript strips a trailing carriage return before this is
// used, and every other character belongs to a word.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A cursor over one line; every read skips the blanks before what it reads.
class LineReader {
  public:
    explicit LineReader(std::string_view line) : rest_(line) {}

    bool atEnd() {
        skipBlanks();
        return rest_.empty();
    }

    // Reads up to the next blank. At the end of the line it returns an empty view, which
    // parseInteger and parseSeconds both reject.
    std::string_view word() {
        skipBlanks();
        std::size_t length = 0;
        while (length < rest_.size() && !isBlank(rest_[length])) ++length;
        std::string_view word = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return word;
    }

    // A quoted text into out; on failure the problem, and out holds nothing.
    bool quoted(SecureText& out, std::string& problem) {
        skipBlanks();
        out.clear();
        if (rest_.empty() || rest_.front() != '"') {
            problem = "expected a quoted text";
            return false;
        }
        // readQuotedString starts at the opening quote. On success, read.end is how much of rest_
        // the text took, and it is removed below so the next read starts after it.
        QuotedString read = readQuotedString(rest_, kBasicEscapes, out);
        if (read.status != QuotedString::Status::Read) {
            // Cleared so that a failure leaves no partial text behind, whatever readQuotedString
            // wrote before it stopped.
            out.clear();
            // A text cut off by the end of the line or by a line break is reported as
            // unterminated. Any other status that is not Read is reported as an unknown escape.
            problem = read.status == QuotedString::Status::NotClosed ||
                              read.status == QuotedString::Status::LineBreak
                          ? "unterminated text"
                          : "unknown escape in a text";
            return false;
        }
        rest_.remove_prefix(read.end);
        return true;
    }

  private:
    void skipBlanks() {
        while (!rest_.empty() && isBlank(rest_.front())) rest_.remove_prefix(1);
    }

    std::string_view rest_;
};

template <class Number>
bool parseInteger(std::string_view word, Number& out) {
    if (word.empty())
        return false;
    // from_chars refuses a leading '+' and numbers out of Number's range. The end check refuses
    // trailing characters: "12x" fails even though 12 was read.
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), out);
    return error == std::errc() && end == word.data() + word.size();
}

// Seconds: digits with an optional fraction, nothing else (no sign, exponent or spaces).
bool parseSeconds(std::string_view word, double& out) {
    // Counting digits and points lets "1.5", ".5" and "5." pass. "." fails for having no digit,
    // and "1.2.3" fails for having two points.
    std::size_t digits = 0, points = 0;
    for (char c : word) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    if (digits == 0 || points > 1)
        return false;
    // strtod needs a terminated string, so the word is copied. The check above guarantees strtod
    // consumes the whole word.
    out = std::strtod(std::string(word).c_str(), nullptr);
    return true;
}

// Marks the action as malformed; false, for the readers below to return.
bool fail(ScriptAction& action, std::string problem) {
    // The text is cleared so that a Malformed action never carries a text that may be a password,
    // in line with problem never holding the line's text.
    action.kind = ScriptAction::Kind::Malformed;
    action.text.clear();
    action.problem = std::move(problem);
    return false;
}

// The readers of an action's parts: false, with the action marked malformed, on failure.
bool readText(LineReader& reader, ScriptAction& action) {
    std::string problem;
    if (!reader.quoted(action.text, problem))
        return fail(action, problem);
    if (!isValidUtf8(action.text.view()))
        return fail(action, "text is not valid UTF-8");
    return true;
}

bool readControl(LineReader& reader, ScriptAction& action) {
    return parseInteger(reader.word(), action.controlId) ||
           fail(action, "expected a control number");
}

bool readCommand(LineReader& reader, ScriptAction& action) {
    if (!readText(reader, action))
        return false;
    std::string_view code = action.text.view();
    // The code must be exactly four bytes in 0x20..0x7E. A UTF-8 multibyte character has bytes
    // above 0x7E, so it fails here.
    bool printable = code.size() == 4;
    for (char c : code) printable = printable && c >= 0x20 && c <= 0x7E;
    if (!printable)
        return fail(action, "command code must be exactly four characters");
    // Packs the first character into the high byte: "abcd" gives 0x61626364. command starts at 0
    // because parseScriptLine resets the action.
    for (char c : code) action.command = (action.command << 8) | static_cast<unsigned char>(c);
    // From here on, only command carries the code.
    action.text.clear();
    return true;
}

bool readSeconds(LineReader& reader, ScriptAction& action) {
    double seconds = 0;
    if (!parseSeconds(reader.word(), seconds))
        return fail(action, "expected seconds");
    // Checked before conversion, so secondsToNanos never sees a value above the limit. A value
    // equal to the limit passes.
    if (seconds > kLongestWait)
        return fail(action, "seconds out of range");
    action.waitNanos = secondsToNanos(seconds);
    return true;
}

bool readEnd(LineReader& reader, ScriptAction& action) {
    return reader.atEnd() || fail(action, "unexpected text after the action");
}

// The parts that follow the action's name, up to the end of the line.
bool readArguments(LineReader& reader, ScriptAction& action) {
    using Kind = ScriptAction::Kind;
    // Each case chains readers with &&, so the first failure stops the line. The action is then
    // left Malformed with that reader's problem.
    switch (action.kind) {
        case Kind::Text:
            return readControl(reader, action) && readText(reader, action) &&
                   readEnd(reader, action);
        case Kind::Value:
            // The value goes into an SInt32, so "-5" is accepted, while a number beyond the 32-bit
            // range fails with "expected a value".
            return readControl(reader, action) &&
                   (parseInteger(reader.word(), action.value) ||
                    fail(action, "expected a value")) &&
                   readEnd(reader, action);
        case Kind::Command:
            return readCommand(reader, action) && readEnd(reader, action);
        case Kind::Alert:
            // item is an SInt16. Negative numbers parse but are refused here, so "alert -1" gives
            // the button-number problem.
            return ((parseInteger(reader.word(), action.item) && action.item >= 0) ||
                    fail(action, "expected a button number")) &&
                   readEnd(reader, action);
        case Kind::Wait:
            return readSeconds(reader, action) && readEnd(reader, action);
        case Kind::Activate:
        case Kind::Deactivate:
            return readEnd(reader, action);
        // parseScriptLine calls this only for a known kind, so this case is not reached from
        // there; the false below covers it.
        case Kind::Malformed:
            break;
    }
    return false;
}

}  // namespace

bool parseScriptLine(std::string_view line, int number, ScriptAction& action) {
    // Resetting first keeps fields from an earlier line out of this action. kind starts as
    // Malformed, which is how an unmatched name is detected below.
    action = ScriptAction{};
    action.line = number;
    LineReader reader(line);
    if (reader.atEnd())
        return false;
    std::string_view name = reader.word();
    // name cannot be empty here, because atEnd found something. "#x" as a first word makes the
    // whole line a comment.
    if (name.front() == '#')
        return false;

    static constexpr std::pair<std::string_view, ScriptAction::Kind> kActions[] = {
        {"text", ScriptAction::Kind::Text},         {"value", ScriptAction::Kind::Value},
        {"command", ScriptAction::Kind::Command},   {"alert", ScriptAction::Kind::Alert},
        {"activate", ScriptAction::Kind::Activate}, {"deactivate", ScriptAction::Kind::Deactivate},
        {"wait", ScriptAction::Kind::Wait}};
    for (auto [known, kind] : kActions)
        if (name == known)
            action.kind = kind;
    // Both branches return true: a malformed line still becomes an action, kept in its place so
    // the run stops when it reaches it.
    if (action.kind == ScriptAction::Kind::Malformed)
        fail(action, "unknown action");
    else
        readArguments(reader, action);
    return true;
}

std::vector<ScriptAction> parseScript(std::string_view script) {
    std::vector<ScriptAction> actions;
    int number = 0;
    // number counts every line, blank and comment lines included, so an action's line agrees with
    // the script's own numbering.
    for (std::size_t start = 0; start < script.size();) {
        ++number;
        std::size_t end = script.find('\n', start);
        // A last line without a newline is still read. A final newline does not add an empty line,
        // since start then equals the size.
        if (end == std::string_view::npos)
            end = script.size();
        std::string_view line = script.substr(start, end - start);
        start = end + 1;
        // Drops one '\r' before the newline, so a script with CRLF line ends parses the same as
        // one with LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ScriptAction action;
        if (parseScriptLine(line, number, action))
            actions.push_back(action);
    }
    return actions;
}

}  // namespace plat::headless
