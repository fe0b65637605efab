// The parser of interface files (format in nib_file.h). It stops at the first problem and
// says which line holds it and what is wrong.
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "corefoundation/quoted_string.h"
#include "corefoundation/text_file.h"
#include "corefoundation/utf8.h"
#include "toolbox/nib_file.h"

namespace plat::nib {

namespace {

// Word is a run of characters up to a space; Literal holds the text between double quotes with its
// escapes undone; Key holds the name after '@' without the '@'; Code holds exactly four printable
// ASCII characters without their quotes.
struct Token {
    enum class Kind { Word, Literal, Key, Code };
    Kind kind = Kind::Word;
    std::string text;
};

// A problem on the line being read; thrown inside the parser only.
struct LineProblem {
    // The message alone; parse adds the line number when it turns this into a FileProblem.
    std::string problem;
};

// For messages, e.g. window becomes 'window'.
std::string quote(std::string_view word) {
    return "'" + std::string(word) + "'";
}

// ASCII only: the bytes of a multi-byte UTF-8 character never match, so names and keys stay plain
// ASCII.
bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A '#' ends the line only where a token would begin, so a '#' inside a word, a quoted text or a
// code stays part of that token.
std::vector<Token> tokenize(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    // '\r' counts as space, so a file with CRLF line ends reads the same as one with LF.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (at < line.size()) {
        char c = line[at];
        if (isSpace(c)) {
            ++at;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token token{Token::Kind::Literal, ""};
            // The quoted reader gets the rest of the line from the opening quote, so read.end is
            // counted from there and is added to at.
            QuotedString read = readQuotedString(line.substr(at), kBasicEscapes, token.text);
            if (read.status == QuotedString::Status::UnknownEscape)
                throw LineProblem{"unknown escape \\" + std::string(1, read.escape) +
                                  " (use \\\", \\\\ or \\n)"};
            if (read.status != QuotedString::Status::Read)
                throw LineProblem{"the text in double quotes is not closed"};
            at += read.end;
            tokens.push_back(std::move(token));
        } else if (c == '\'') {
            std::size_t end = line.find('\'', at + 1);
            // end - at - 1 counts the characters strictly between the quotes: 'ok  ' has 4 and
            // passes, 'ok' has 2 and fails, as does a quote that is never closed.
            bool printable = end != std::string_view::npos && end - at - 1 == 4;
            for (std::size_t i = at + 1; printable && i < end; ++i)
                printable = line[i] >= ' ' && line[i] <= '~';
            if (!printable)
                throw LineProblem{
                    "a command code is four ASCII characters in single quotes, like 'ok  '"};
            tokens.push_back({Token::Kind::Code, std::string(line.substr(at + 1, 4))});
            // Reading resumes right after the closing quote, so a word written straight after a
            // code, as in 'ok  'default, becomes a separate token.
            at = end + 1;
        } else {
            // A word ends only at a space, so quotes inside it stay in it, e.g. title"x" is one
            // word and is not a known property.
            std::size_t end = at;
            while (end < line.size() && !isSpace(line[end])) ++end;
            std::string_view word = line.substr(at, end - at);
            if (c == '@') {
                std::string_view key = word.substr(1);
                // The key is the word without its '@'; a lone '@' leaves it empty and is rejected.
                bool valid = !key.empty();
                for (char k : key) valid = valid && (isNameCharacter(k) || k == '.');
                if (!valid)
                    throw LineProblem{"a key after '@' is made of letters, digits, '_' and '.'"};
                tokens.push_back({Token::Kind::Key, std::string(key)});
            } else {
                tokens.push_back({Token::Kind::Word, std::string(word)});
            }
            at = end;
        }
    }
    return tokens;
}

// Literals are not echoed back, keys keep their '@', and words and codes are shown in single
// quotes.
std::string describe(const Token& token) {
    switch (token.kind) {
        case Token::Kind::Literal:
            return "a text in double quotes";
        case Token::Kind::Key:
            return "@" + token.text;
        case Token::Kind::Code:
            return "the code '" + token.text + "'";
        case Token::Kind::Word:
            break;
    }
    return quote(token.text);
}

enum class Property { Id, Title, Text, Command, Shortcut, Default, Cancel, Value, Min, Max };
// Also searched in reverse to name a missing required property in a message.
const std::map<std::string_view, Property> kPropertyNames = {{"id", Property::Id},
                                                             {"title", Property::Title},
                                                             {"text", Property::Text},
                                                             {"command", Property::Command},
                                                             {"shortcut", Property::Shortcut},
                                                             {"default", Property::Default},
                                                             {"cancel", Property::Cancel},
                                                             {"value", Property::Value},
                                                             {"min", Property::Min},
                                                             {"max", Property::Max}};

// What one statement may say after its keyword (and name), and what it must.
struct Grammar {
    // Every grammar below lists its required properties among the allowed ones, so a required
    // property can always be written.
    std::set<Property> allowed;
    std::set<Property> required;
};

struct ControlGrammar {
    ControlKind kind;
    Grammar grammar;
    // value then defaults to minimum, so a checkbox starts at 0 in 0..2 and a progress bar at 0 in
    // 0..100.
    SInt32 minimum, maximum;  // defaults
};

using P = Property;
const Grammar kWindowGrammar{{P::Title}, {P::Title}};
const Grammar kMenuGrammar{{P::Title}, {P::Title}};
// An item needs a title; a missing command reads back as 0 and a missing shortcut as an empty
// literal.
const Grammar kItemGrammar{{P::Title, P::Command, P::Shortcut}, {P::Title}};
const std::map<std::string_view, ControlGrammar> kControls = {
    {"static-text", {ControlKind::StaticText, {{P::Id, P::Text}, {}}, 0, 0}},
    {"edit-text", {ControlKind::EditText, {{P::Id, P::Title, P::Text}, {}}, 0, 0}},
    {"password-text", {ControlKind::PasswordText, {{P::Id, P::Title}, {}}, 0, 0}},
    {"checkbox",
     {ControlKind::Checkbox, {{P::Id, P::Title, P::Value, P::Min, P::Max}, {P::Title}}, 0, 2}},
    {"button",
     {ControlKind::PushButton,
      {{P::Id, P::Title, P::Command, P::Default, P::Cancel}, {P::Title}},
      0,
      0}},
    {"progress-bar", {ControlKind::ProgressBar, {{P::Id, P::Value, P::Min, P::Max}, {}}, 0, 100}},
};

// The properties given on one line.
struct Properties {
    // At most one entry per property: the token after the property word, or for a flag the
    // keyword's own token.
    std::map<Property, Token> values;
    bool has(Property p) const { return values.count(p) != 0; }
    // A missing property gives an empty literal.
    Text text(Property p) const {
        auto found = values.find(p);
        if (found == values.end())
            return {};
        return {found->second.kind == Token::Kind::Key, found->second.text};
    }
    // Packs the four characters with the first in the top byte: 'ok  ' gives 0x6F6B2020. A Code
    // token always has exactly four characters, so c[3] is in range; a missing property gives 0.
    FourCharCode code(Property p) const {
        auto found = values.find(p);
        if (found == values.end())
            return 0;
        const std::string& c = found->second.text;
        return (FourCharCode(std::uint8_t(c[0])) << 24) | (FourCharCode(std::uint8_t(c[1])) << 16) |
               (FourCharCode(std::uint8_t(c[2])) << 8) | FourCharCode(std::uint8_t(c[3]));
    }
    // A value that is present was already checked by readProperties, so the conversion below
    // succeeds and otherwise only serves a property that was not written.
    SInt32 number(Property p, SInt32 otherwise) const {
        auto found = values.find(p);
        if (found == values.end())
            return otherwise;
        const std::string& word = found->second.text;
        SInt32 n = 0;
        std::from_chars(word.data(), word.data() + word.size(), n);  // checked when read
        return n;
    }
};

// Reads the properties of a statement from tokens[first...] by its grammar.
Properties readProperties(const std::vector<Token>& tokens, std::size_t first,
                          const Grammar& grammar, std::string_view statement) {
    Properties properties;
    // Each pass takes one property word and, except for a flag, the token after it, so i moves on
    // by one or two.
    for (std::size_t i = first; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        auto name = kPropertyNames.find(token.text);
        // A value token in the wrong place, such as a second literal after a title, lands here and
        // is named by describe.
        if (token.kind != Token::Kind::Word || name == kPropertyNames.end())
            throw LineProblem{"expected a property of " + quote(statement) + ", found " +
                              describe(token)};
        Property property = name->second;
        // A property the statement does not allow is reported before a repeated one, so 'value'
        // given twice on a button reports that buttons have no 'value'.
        if (!grammar.allowed.count(property))
            throw LineProblem{quote(token.text) + " is not a property of " + quote(statement)};
        if (properties.has(property))
            throw LineProblem{quote(token.text) + " is given twice"};
        Token value;
        switch (property) {
            case P::Default:
            case P::Cancel:
                value = token;  // a flag: no value
                break;
            case P::Title:
            case P::Text:
            case P::Shortcut:
                // Title, text and shortcut each take a literal or an @Key as their value.
                if (i + 1 >= tokens.size() || (tokens[i + 1].kind != Token::Kind::Literal &&
                                               tokens[i + 1].kind != Token::Kind::Key))
                    throw LineProblem{quote(token.text) +
                                      " needs a text in double quotes or an @Key"};
                value = tokens[++i];
                break;
            case P::Command:
                if (i + 1 >= tokens.size() || tokens[i + 1].kind != Token::Kind::Code)
                    throw LineProblem{
                        "'command' needs a code of four characters in single "
                        "quotes, like 'ok  '"};
                value = tokens[++i];
                break;
            case P::Id:
            case P::Value:
            case P::Min:
            case P::Max: {
                // A number must be a Word token, so a quoted "5" is refused here.
                if (i + 1 >= tokens.size() || tokens[i + 1].kind != Token::Kind::Word)
                    throw LineProblem{quote(token.text) + " needs a whole number"};
                value = tokens[++i];
                const std::string& word = value.text;
                SInt32 n = 0;
                // from_chars takes a leading '-' but not '+', and the whole word must be used:
                // 12abc fails as not a whole number, and 99999999999 fails as out of the 32-bit
                // range.
                auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), n);
                if (error == std::errc::result_out_of_range)
                    throw LineProblem{quote(token.text) + " " + word +
                                      " is out of the 32-bit range"};
                if (error != std::errc() || end != word.data() + word.size())
                    throw LineProblem{quote(token.text) + " needs a whole number, found " +
                                      quote(word)};
                break;
            }
        }
        properties.values.emplace(property, std::move(value));
    }
    // Required properties are checked only after the whole line is read, so a bad token later on
    // the line is reported first.
    for (Property required : grammar.required) {
        if (!properties.has(required)) {
            std::string name;
            // Each property has exactly one name in the table, so this loop finds it.
            for (const auto& [text, p] : kPropertyNames)
                if (p == required)
                    name = text;
            throw LineProblem{quote(statement) + " needs " + quote(name)};
        }
    }
    return properties;
}

// State carried from line to line: the open object and where it opened, the names of the whole
// file, and, for the open window, its control ids and its default and cancel buttons. parse resets
// none of it, so parseInterfaceFile builds a new parser for each text.
class FileParser {
  public:
    InterfaceFile parse(std::string_view text) {
        // Counts from 1 and is still the number of the failing line when a LineProblem reaches the
        // catch below.
        int lineNumber = 0;
        std::size_t start = 0;
        try {
            // Splits at '\n'; a final '\n' adds no empty line, because the loop stops once start
            // reaches the end of the text; "a\nb" gives two lines.
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                if (end == std::string_view::npos)
                    end = text.size();
                std::string_view line = text.substr(start, end - start);
                ++lineNumber;
                // A UTF-8 byte order mark is skipped, on the first line only.
                if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
                    line.remove_prefix(3);
                if (!isValidUtf8(line))
                    throw LineProblem{"the line is not UTF-8"};
                statement(tokenize(line), lineNumber);
                start = end + 1;
            }
        } catch (const LineProblem& p) {
            // Gives the problem the line number of the line on which it was found.
            throw FileProblem(lineNumber, p.problem);
        }
        // Checked after the last line, and reported on the line where the unclosed object began.
        if (open_ != Open::None)
            throw FileProblem(openedOn_, "the " + openKind() + " " + quote(openName_) +
                                             " is not closed with 'end'");
        return std::move(file_);
    }

  private:
    enum class Open { None, MenuBar, Window };

    // Meaningful only while an object is open.
    std::string openKind() const { return open_ == Open::MenuBar ? "menubar" : "window"; }

    void statement(const std::vector<Token>& tokens, int line) {
        // A blank line or one holding only a comment has no tokens and is skipped.
        if (tokens.empty())
            return;
        const Token& first = tokens[0];
        if (first.kind != Token::Kind::Word)
            throw LineProblem{"a line starts with a keyword, found " + describe(first)};
        const std::string& keyword = first.text;
        if (keyword == "menubar" || keyword == "window") {
            openObject(tokens, line);
        } else if (keyword == "end") {
            if (open_ == Open::None)
                throw LineProblem{"'end' without an open menubar or window"};
            if (tokens.size() > 1)
                throw LineProblem{"'end' stands alone on its line"};
            // Objects are added to file_ when they open and filled line by line, so closing one
            // only clears the state.
            open_ = Open::None;
        } else if (keyword == "menu") {
            if (open_ != Open::MenuBar)
                throw LineProblem{"'menu' belongs inside a menubar"};
            Properties p = readProperties(tokens, 1, kMenuGrammar, keyword);
            // menuBars is never empty here: open_ becomes MenuBar only after a menu bar is pushed.
            file_.menuBars.back().menus.push_back({p.text(P::Title), {}});
        } else if (keyword == "item") {
            if (open_ != Open::MenuBar)
                throw LineProblem{"'item' belongs inside a menubar"};
            auto& menus = file_.menuBars.back().menus;
            // An item goes into the last menu written, so one that comes before any menu has
            // nowhere to go.
            if (menus.empty())
                throw LineProblem{"'item' comes after the 'menu' it belongs to"};
            Properties p = readProperties(tokens, 1, kItemGrammar, keyword);
            menus.back().items.push_back(
                {p.text(P::Title), p.code(P::Command), p.text(P::Shortcut)});
        } else if (auto control = kControls.find(keyword); control != kControls.end()) {
            if (open_ != Open::Window)
                throw LineProblem{quote(keyword) + " belongs inside a window"};
            // Property problems on the line are found before addControl checks ids, buttons and
            // ranges.
            addControl(control->second, readProperties(tokens, 1, control->second.grammar, keyword),
                       line);
        } else {
            throw LineProblem{"unknown keyword " + quote(keyword)};
        }
    }

    void openObject(const std::vector<Token>& tokens, int line) {
        const std::string& keyword = tokens[0].text;
        // Objects do not nest: a second menubar or window before 'end' is refused, naming the one
        // still open.
        if (open_ != Open::None)
            throw LineProblem{quote(keyword) + " inside the " + openKind() + " " +
                              quote(openName_) + " of line " + std::to_string(openedOn_) +
                              " (is its 'end' missing?)"};
        // The name must be a Word token; a quoted text or an @Key in its place is refused.
        if (tokens.size() < 2 || tokens[1].kind != Token::Kind::Word)
            throw LineProblem{quote(keyword) + " needs a name"};
        const std::string& name = tokens[1].text;
        for (char c : name)
            if (!isNameCharacter(c))
                throw LineProblem{"the name " + quote(name) +
                                  " has characters other than letters, digits and '_'"};
        // Menu bars and windows share one set of names, so a name refers to exactly one object of
        // either kind in the file.
        if (auto seen = names_.find(name); seen != names_.end())
            throw LineProblem{"the name " + quote(name) + " is used again (first on line " +
                              std::to_string(seen->second) + ")"};
        names_.emplace(name, line);
        if (keyword == "menubar") {
            // A menu bar has an empty grammar, so any word after its name is refused; the
            // properties themselves are not used.
            readProperties(tokens, 2, Grammar{}, keyword);
            file_.menuBars.push_back({name, {}});
            open_ = Open::MenuBar;
        } else {
            Properties p = readProperties(tokens, 2, kWindowGrammar, keyword);
            file_.windows.push_back({name, p.text(P::Title), {}});
            open_ = Open::Window;
            // Ids and the default and cancel buttons are unique per window, so their records start
            // empty with each window.
            ids_.clear();
            defaultOn_ = cancelOn_ = 0;
        }
        openName_ = name;
        openedOn_ = line;
    }

    void addControl(const ControlGrammar& grammar, const Properties& p, int line) {
        ControlDescription control;
        control.kind = grammar.kind;
        control.hasId = p.has(P::Id);
        control.id = p.number(P::Id, 0);
        control.title = p.text(P::Title);
        control.text = p.text(P::Text);
        control.command = p.code(P::Command);
        control.isDefault = p.has(P::Default);
        control.isCancel = p.has(P::Cancel);
        control.minimum = p.number(P::Min, grammar.minimum);
        control.maximum = p.number(P::Max, grammar.maximum);
        // Set after min and max, so a checkbox with min 1 and no value starts at 1.
        control.value = p.number(P::Value, control.minimum);
        if (control.hasId) {
            // An id may repeat in different windows but not within one; the first line is kept for
            // the message.
            if (auto seen = ids_.find(control.id); seen != ids_.end())
                throw LineProblem{"the id " + std::to_string(control.id) +
                                  " is used again in this window (first on line " +
                                  std::to_string(seen->second) + ")"};
            ids_.emplace(control.id, line);
        }
        if (control.isDefault) {
            // 0 means no such button yet, which is free because line numbers start at 1.
            if (defaultOn_)
                onlyOne("default", defaultOn_);
            defaultOn_ = line;
        }
        if (control.isCancel) {
            if (cancelOn_)
                onlyOne("cancel", cancelOn_);
            cancelOn_ = line;
        }
        // Checked after the defaults are filled in, so a progress bar with min 200 and no max
        // fails against the default max of 100.
        if (control.minimum > control.maximum)
            throw LineProblem{"'min' " + std::to_string(control.minimum) + " is above 'max' " +
                              std::to_string(control.maximum)};
        if (control.value < control.minimum || control.value > control.maximum)
            throw LineProblem{"'value' " + std::to_string(control.value) + " is outside " +
                              std::to_string(control.minimum) + ".." +
                              std::to_string(control.maximum)};
        // The open window is always the last one in the file, since a control is accepted only
        // while a window is open.
        file_.windows.back().controls.push_back(std::move(control));
    }

    // Always throws; the message gives the line of the first such button.
    [[noreturn]] static void onlyOne(const char* which, int firstLine) {
        throw LineProblem{std::string("a window has one ") + which +
                          " button (the first is on line " + std::to_string(firstLine) + ")"};
    }

    InterfaceFile file_;
    Open open_ = Open::None;
    std::string openName_;
    // The line on which the open object began.
    int openedOn_ = 0;
    // Every menu bar and window name of the file, with the line that defined it.
    std::map<std::string, int> names_;
    std::map<SInt32, int> ids_;  // the open window's control ids, with their lines
    // Lines of the open window's default and cancel buttons, 0 while it has none.
    int defaultOn_ = 0, cancelOn_ = 0;
};

}  // namespace

// A new parser each call, so no name, id or open object carries over from another text.
InterfaceFile parseInterfaceFile(std::string_view text) {
    return FileParser().parse(text);
}

}  // namespace plat::nib
