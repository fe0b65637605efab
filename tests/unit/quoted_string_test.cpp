// The reader of double-quoted texts that the interface file, the strings tables and the input
// script share: what it reads, where it stops, and what it says about a text it cannot read,
// for each set of escapes.
#include "corefoundation/quoted_string.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "secure_text.h"

namespace {

using plat::kBasicEscapes;
using plat::kEscapesWithTab;
using plat::QuotedString;
using plat::QuotedStringSyntax;
using Status = QuotedString::Status;

// One row of the table: the input and escape set, the status expected, and the fields that status
// makes meaningful; text and end are checked only for Read and escape only for UnknownEscape, so
// rows with other statuses fill them with empty values.
struct QuotedCase {
    const char* name;
    const QuotedStringSyntax* syntax;
    std::string input;
    Status status;
    std::string text;  // Read: the text, escapes resolved
    std::size_t end;   // Read: just past the closing quote
    char escape;       // UnknownEscape
};

// Lets googletest print a case by its name alone instead of the bytes of the struct.
void PrintTo(const QuotedCase& c, std::ostream* os) {
    *os << c.name;
}

class QuotedStrings : public testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedStrings, ReadAsTheSyntaxSays) {
    const QuotedCase& c = GetParam();
    std::string text;
    // The text goes into a buffer owned by the caller, while the returned record carries the
    // status, the end offset and the escape letter; end counts from the start of input and
    // includes both quotes.
    QuotedString read = plat::readQuotedString(c.input, *c.syntax, text);
    EXPECT_EQ(read.status, c.status);
    if (c.status == Status::Read) {
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(read.end, c.end);
    }
    if (c.status == Status::UnknownEscape) {
        EXPECT_EQ(read.escape, c.escape);
    }
}

// Pointers so each row can name its escape set; the rows show kEscapesWithTab reading \t where
// kBasicEscapes reports it as an unknown escape.
const QuotedStringSyntax* const basic = &kBasicEscapes;
const QuotedStringSyntax* const withTab = &kEscapesWithTab;

// end is the index just past the closing quote: in StopsAtTheClosingQuote the text "ab c" with its
// quotes spans indices 0 to 5, so end is 6 and = "d"; is left unread. NulAfterBackslash builds its
// string with an explicit length of 4 so the NUL stays in the input and is reported as the escape
// letter. A backslash followed by a line break is reported as BackslashAtEnd, not LineBreak, and a
// leading blank makes the input NotQuoted.
INSTANTIATE_TEST_SUITE_P(
    Table, QuotedStrings,
    testing::Values(
        QuotedCase{"Empty", basic, "\"\"", Status::Read, "", 2, 0},
        QuotedCase{"StopsAtTheClosingQuote", basic, "\"ab c\" = \"d\";", Status::Read, "ab c", 6,
                   0},
        QuotedCase{"EveryBasicEscape", basic, R"("say \"hi\"\\\nbye")", Status::Read,
                   "say \"hi\"\\\nbye", 19, 0},
        QuotedCase{"EscapesNextToEachOther", basic, R"("\\\\\"")", Status::Read, "\\\\\"", 8, 0},
        QuotedCase{"TabWhereAccepted", withTab, R"("a\tb\nc")", Status::Read, "a\tb\nc", 9, 0},
        QuotedCase{"TabWhereNot", basic, R"("a\tb")", Status::UnknownEscape, "", 0, 't'},
        QuotedCase{"UnknownLetter", withTab, R"("\q")", Status::UnknownEscape, "", 0, 'q'},
        QuotedCase{"NulAfterBackslash", basic, std::string("\"\\\0\"", 4), Status::UnknownEscape,
                   "", 0, '\0'},
        QuotedCase{"CarriageReturnIsText", basic, "\"a\rb\"", Status::Read, "a\rb", 5, 0},
        QuotedCase{"Utf8IsText", basic, "\"\xE2\x80\xA2\"", Status::Read, "\xE2\x80\xA2", 5, 0},
        QuotedCase{"NoOpeningQuote", basic, "abc\"", Status::NotQuoted, "", 0, 0},
        QuotedCase{"NothingAtAll", basic, "", Status::NotQuoted, "", 0, 0},
        QuotedCase{"BlankBeforeTheQuote", basic, " \"a\"", Status::NotQuoted, "", 0, 0},
        QuotedCase{"EndsBeforeClosing", basic, "\"abc", Status::NotClosed, "", 0, 0},
        QuotedCase{"EscapedQuoteIsNotClosing", basic, R"("abc\")", Status::NotClosed, "", 0, 0},
        QuotedCase{"LineBreakBeforeClosing", withTab, "\"ab\ncd\"", Status::LineBreak, "", 0, 0},
        QuotedCase{"BackslashAtTheEnd", basic, "\"ab\\", Status::BackslashAtEnd, "", 0, 0},
        QuotedCase{"BackslashBeforeALineBreak", withTab, "\"ab\\\ncd\"", Status::BackslashAtEnd, "",
                   0, 0}),
    [](const testing::TestParamInfo<QuotedCase>& info) { return info.param.name; });

// A password read from a script goes straight into its wiped storage.
TEST(QuotedStrings, ReadIntoSecureText) {
    plat::SecureText text;
    // The closing quote is at index 7, so end is 8, the blank before rest; readQuotedString also
    // accepts a SecureText as the destination.
    QuotedString read = plat::readQuotedString(R"("pa\"ss" rest)", kBasicEscapes, text);
    EXPECT_EQ(read.status, Status::Read);
    EXPECT_EQ(text.view(), "pa\"ss");
    EXPECT_EQ(read.end, 8u);
}

}  // namespace
