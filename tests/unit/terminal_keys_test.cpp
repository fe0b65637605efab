// What the terminal sends, decoded into keys: characters, control keys, the escape sequences of
// cursor keys, Shift-Tab, F10, focus reports and mouse clicks, and bracketed pastes; also when
// what the terminal sent comes in several reads.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_utility.h"
#include "terminal/key_decoder.h"

namespace {

using plat::terminal::Key;
using Kind = Key::Kind;

std::string describe(const Key& key) {
    switch (key.kind) {
        case Kind::Character:
            return "char:" + std::to_string(std::uint32_t(key.character));
        case Kind::Pasted:
            return "pasted:" + std::to_string(std::uint32_t(key.character));
        case Kind::Tab:
            return "tab";
        case Kind::BackTab:
            return "backtab";
        case Kind::Enter:
            return "enter";
        case Kind::Backspace:
            return "backspace";
        case Kind::Escape:
            return "escape";
        case Kind::MenuBar:
            return "f10";
        case Kind::Quit:
            return "quit";
        case Kind::Up:
            return "up";
        case Kind::Down:
            return "down";
        case Kind::Left:
            return "left";
        case Kind::Right:
            return "right";
        case Kind::FocusIn:
            return "focus-in";
        case Kind::FocusOut:
            return "focus-out";
        case Kind::Click:
            return "click:" + std::to_string(key.row) + "," + std::to_string(key.col);
    }
    return "?";
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeKeys : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeKeys, GivesTheKeysInOrder) {
    std::vector<std::string> keys;
    for (const Key& key : plat::terminal::decodeKeys(GetParam().bytes))
        keys.push_back(describe(key));
    EXPECT_EQ(keys, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeKeys,
    testing::Values(
        DecodeCase{
            "AsciiAndControls",
            "a \t\r\n\x7f\x08\x11\x01",
            {"char:97", "char:32", "tab", "enter", "enter", "backspace", "backspace", "quit"}},
        DecodeCase{"Utf8",
                   "\xc3\xbc\xe2\x82\xac\xf0\x9f\x94\x91",
                   {"char:252", "char:8364", "char:128273"}},
        DecodeCase{"MalformedUtf8Skipped",
                   "\xc0\xaf"
                   "x"
                   "\xed\xa0\x80"
                   "y"
                   "\xc3"
                   "z"
                   "\xf4\x90\x80\x80"
                   "\x80",
                   {"char:120", "char:121", "char:122"}},
        DecodeCase{"CursorKeysBothModes",
                   "\x1b[A\x1b[B\x1bOC\x1bOD\x1b[1;2A",
                   {"up", "down", "right", "left", "up"}},
        DecodeCase{"ShiftTabF10KeypadEnter", "\x1b[Z\x1b[21~\x1bOM", {"backtab", "f10", "enter"}},
        DecodeCase{"FocusReports", "\x1b[I\x1b[O", {"focus-in", "focus-out"}},
        DecodeCase{"SgrLeftPressOnly",
                   "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<2;3;3M\x1b[<64;1;1M\x1b[<4;2;7M",
                   {"click:4,9", "click:6,1"}},
        DecodeCase{"X10Click",
                   "\x1b[M\x20\x2a\x25"
                   "\x1b[M\x22\x21\x21",
                   {"click:4,9"}},
        DecodeCase{"LoneEscapeAndAlt",
                   "\x1b"
                   "\x1b"
                   "q",
                   {"escape", "escape", "char:113"}},
        DecodeCase{"UnknownSequencesIgnored", "\x1b[15~\x1b[?25h\x1b[5;3Hx\x1b[", {"char:120"}},
        DecodeCase{"CutOffMouseReport", "\x1b[<0;1", {}},
        DecodeCase{"PasteIsTextWithoutLineBreaks",
                   "a\x1b[200~p\xc3\xa4\r\n\t\x1b[A\x7f\x1b[201~\r",
                   {"char:97", "pasted:112", "pasted:228", "pasted:91", "pasted:65", "enter"}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// What the terminal sent, in the pieces read one after another.
struct StreamCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> keys;     // from all the pieces
    bool waiting;                      // a cut-off sequence is kept after the last piece
    std::vector<std::string> flushed;  // what flush gives then
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodePieces : public testing::TestWithParam<StreamCase> {};

TEST_P(DecodePieces, PutsCutOffSequencesTogether) {
    plat::terminal::KeyDecoder decoder;
    std::vector<std::string> keys, flushed;
    for (const std::string& piece : GetParam().pieces)
        for (const Key& key : decoder.feed(piece)) keys.push_back(describe(key));
    EXPECT_EQ(keys, GetParam().keys);
    EXPECT_EQ(decoder.waiting(), GetParam().waiting);
    for (const Key& key : decoder.flush()) flushed.push_back(describe(key));
    EXPECT_EQ(flushed, GetParam().flushed);
    EXPECT_FALSE(decoder.waiting());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodePieces,
    testing::Values(
        StreamCase{"CursorKeyAfterItsEscape", {"\x1b", "[A"}, {"up"}, false, {}},
        StreamCase{"ShiftTabInThree", {"x\x1b", "[", "Z"}, {"char:120", "backtab"}, false, {}},
        StreamCase{"SgrClickInPieces", {"\x1b[<0;1", "0;5", "M"}, {"click:4,9"}, false, {}},
        StreamCase{"X10ClickInPieces", {"\x1b[M\x20", "\x2a\x25"}, {"click:4,9"}, false, {}},
        StreamCase{"SingleShiftInPieces", {"\x1bO", "D"}, {"left"}, false, {}},
        StreamCase{"Utf8InPieces", {"\xe2", "\x82", "\xac!"}, {"char:8364", "char:33"}, false, {}},
        StreamCase{"LoneEscapeWaitsThenIsEscape", {"\x1b"}, {}, true, {"escape"}},
        StreamCase{"CutOffSequenceIsDroppedAfterTheWait", {"\x1b[1;"}, {}, true, {}},
        StreamCase{"PasteAcrossReads",
                   {"\x1b[20", "0~se", "\r", "\nc\x1b[2", "01~", "\r"},
                   {"pasted:115", "pasted:101", "pasted:99", "enter"},
                   false,
                   {}},
        StreamCase{
            "PasteNotEndedYet", {"\x1b[200~ab\x1b[20"}, {"pasted:97", "pasted:98"}, true, {}},
        StreamCase{"EscapeInsideAPasteIsDropped",
                   {"\x1b[200~a\x1b", "b\x1b[201~"},
                   {"pasted:97", "pasted:98"},
                   false,
                   {}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A terminal in a Latin-1 locale sends a byte a character: each is that character, and a byte
// that would start a UTF-8 character waits for nothing.
TEST(DecodeInLocale, ALatin1TerminalsBytesAreItsCharacters) {
    zt::test::TempDir locales;
    std::string build =
        "localedef -i de_DE -f ISO-8859-1 " + locales.path() + "/de_DE.ISO-8859-1 >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0)
        GTEST_SKIP() << "no Latin-1 locale can be made here (localedef, Debian's locales)";
    setenv("LOCPATH", locales.path().c_str(), 1);
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1"), nullptr);
    plat::terminal::KeyDecoder decoder(false);
    std::vector<std::string> keys;
    for (const Key& key : decoder.feed("a\xfc\xe4\xdf\x1b[200~\xf6\x1b[201~\xc3"))
        keys.push_back(describe(key));
    bool waiting = decoder.waiting();
    std::setlocale(LC_CTYPE, previous.c_str());
    unsetenv("LOCPATH");
    EXPECT_EQ(keys, (std::vector<std::string>{"char:97", "char:252", "char:228", "char:223",
                                              "pasted:246", "char:195"}));
    EXPECT_FALSE(waiting);
}

}  // namespace
