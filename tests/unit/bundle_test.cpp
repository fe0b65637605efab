// The bundle: where it is, its language, the strings table format and localized lookups.
#include "bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CoreFoundation.h"
#include "corefoundation/bundle_location.h"
#include "corefoundation/cf_string.h"
#include "corefoundation/strings_table.h"
#include "corefoundation/text_file.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// mkdtemp replaces the trailing XXXXXX in place and creates the folder. This is why the pattern is
// a writable local string handed over through data().
fs::path makeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "zt-bundle-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
}

// The bundle of this test program, in place before the first lookup (the bundle folder is
// read once per run). Languages: en (good), de (good), xx (corrupt on line 4), yy (a folder
// without a table).
struct TestBundle {
    TestBundle() : path(makeTemporaryFolder()) {
        // The C++ escapes leave the file text "Say \"hi\"\\\nbye" for Quoted. The parser turns
        // that into Say "hi", a backslash, a newline and bye, which is what the lookup test
        // expects.
        write(path / "en.lproj/Localizable.strings",
              "/* English */\n"
              "\"Greeting\" = \"Hello\";\n"
              "\"Quoted\" = \"Say \\\"hi\\\"\\\\\\nbye\";  // escapes\n"
              "\"Unicode\" = \"Café €\";\n");
        // Alerts exists only for en and holds only Greeting. A lookup of Unicode in it therefore
        // falls back to the value passed in.
        write(path / "en.lproj/Alerts.strings", "\"Greeting\" = \"Hello from the alerts\";\n");
        write(path / "de.lproj/Localizable.strings", "\"Greeting\" = \"Hallo\";\n");
        write(path / "xx.lproj/Localizable.strings",
              "\"Greeting\" = \"Hi\";\n\n// fine so far\n\"Broken\" = \"no semicolon\"\n");
        // The folder exists but has no Localizable.strings, which gives the missing-table case as
        // opposed to an unknown language.
        fs::create_directories(path / "yy.lproj");
        setenv("ZANTREL_BUNDLE", path.c_str(), 1);
    }
    // Uses the error_code overload so that a failed removal during static destruction reports
    // nothing and throws nothing.
    ~TestBundle() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};
// A namespace-scope object, so it is constructed during static initialization, before main runs
// any test or lookup.
const TestBundle bundle;

std::string text(CFStringRef string) {
    return std::string(plat::stringText(string).value_or("<none>"));
}

// ---- Parsing the strings table ---------------------------------------------------------

// A table's text parsed: the table, or the line and the problem it was refused with.
struct ParsedTable {
    // Empty when the parser threw; line and problem are then taken from the exception.
    std::optional<plat::StringsTable> table;
    int line = 0;
    std::string problem;
};

// Turns the FileProblem exception into a value so that the tests can compare it. On success, line
// is 0 and problem is empty.
ParsedTable parseTable(std::string_view text) {
    try {
        return {plat::parseStringsTable(text), 0, {}};
    } catch (const plat::FileProblem& p) {
        return {std::nullopt, p.line, p.problem};
    }
}

// name becomes the suffix of the test name through the lambda of the instantiation, so it must be
// a valid identifier.
struct GoodTable {
    const char* name;
    std::string text;
    plat::StringsTable entries;
};

// Prints only the name, so that a failure names the case instead of dumping its text.
std::ostream& operator<<(std::ostream& out, const GoodTable& c) {
    return out << c.name;
}

class StringsTableParsing : public ::testing::TestWithParam<GoodTable> {};

// ASSERT stops the test on a refused table and reports where, rather than comparing against an
// empty optional.
TEST_P(StringsTableParsing, ReadsEveryEntry) {
    ParsedTable parsed = parseTable(GetParam().text);
    ASSERT_TRUE(parsed.table) << "line " << parsed.line << ": " << parsed.problem;
    EXPECT_EQ(*parsed.table, GetParam().entries);
}

// Comments may stand between any two tokens, and two entries may share a line. Comment markers
// inside a quoted string are text. A leading byte order mark and a CRLF line end are accepted. An
// empty value is allowed, unlike an empty key.
INSTANTIATE_TEST_SUITE_P(
    Tables, StringsTableParsing,
    ::testing::Values(GoodTable{"Empty", "", {}},
                      GoodTable{"OnlyComments", "/* a\n  b */\n// c\n\n", {}},
                      GoodTable{"Escapes",
                                R"("K" = "a \"quoted\" back\\slash\nnew line\ttab";)",
                                {{"K", "a \"quoted\" back\\slash\nnew line\ttab"}}},
                      GoodTable{"CommentsBetweenTheParts",
                                "\"A\" /* x */ = // y\n \"1\" ; \"B\"=\"2\";",
                                {{"A", "1"}, {"B", "2"}}},
                      GoodTable{"MarkersInsideStringsAreText",
                                R"("A" = "x = y; /* not a comment */ // nor this";)",
                                {{"A", "x = y; /* not a comment */ // nor this"}}},
                      GoodTable{"Utf8WithByteOrderMark",
                                "\xEF\xBB\xBF\"Ä\" = \"Über €\";\r\n",
                                {{"Ä", "Über €"}}},
                      GoodTable{"EmptyValue", "\"A\" = \"\";", {{"A", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadTable {
    const char* name;
    std::string text;
    int line;
    std::string problem;  // a part of the message
};

std::ostream& operator<<(std::ostream& out, const BadTable& c) {
    return out << c.name;
}

class StringsTableProblems : public ::testing::TestWithParam<BadTable> {};

// The problem is matched as a substring, so the parser's message may carry more text than the case
// names.
TEST_P(StringsTableProblems, NameTheLineAndTheProblem) {
    ParsedTable problem = parseTable(GetParam().text);
    EXPECT_FALSE(problem.table);
    EXPECT_EQ(problem.line, GetParam().line);
    EXPECT_NE(problem.problem.find(GetParam().problem), std::string::npos) << problem.problem;
}

// A missing semicolon is reported on the line where the value ended (2), not where the next key
// starts (3). A string still open at a newline fails on its own line. An unclosed comment is
// reported where it opened (2). A repeated key names both its line and the first one.
INSTANTIATE_TEST_SUITE_P(
    Tables, StringsTableProblems,
    ::testing::Values(
        BadTable{"MissingSemicolon", "\"A\" = \"1\";\n\"B\" = \"2\"\n\"C\" = \"3\";", 2,
                 "expected ';' after the value"},
        BadTable{"MissingEquals", "\n\"A\" \"1\";", 2, "expected '=' after the key"},
        BadTable{"UnquotedKey", "\"A\" = \"1\";\n\nB = \"1\";", 3,
                 "expected a quoted key, found 'B'"},
        BadTable{"UnquotedValue", "\"A\" = 1;", 1, "expected a quoted value"},
        BadTable{"StringOpenAtTheEndOfTheLine", "\"A\" = \"one\ntwo\";", 1, "not closed"},
        BadTable{"StringOpenAtTheEnd", "\"A\" = \"one", 1, "not closed"},
        BadTable{"UnknownEscape", "\n\n\"A\" = \"\\q\";", 3, "unknown escape \\q"},
        BadTable{"CommentNotClosed", "\"A\" = \"1\";\n/* open\n\n", 2, "not closed with */"},
        BadTable{"EmptyKey", "\"\" = \"1\";", 1, "the key is empty"},
        BadTable{"KeyTwice", "\"A\" = \"1\";\n\"A\" = \"2\";", 2,
                 "\"A\" is defined again (first on line 1)"},
        BadTable{"NotUtf8", "\"A\" = \"1\";\n\n\"B\" = \"\xE9t\xE9\";", 3, "not UTF-8"},
        BadTable{"EndsAfterTheKey", "\"A\" =", 1, "found the end of the file"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Lookups -----------------------------------------------------------------------------

class Lookup : public ::testing::Test {
  protected:
    // Both hooks reset to en, so a test that switches the language cannot leak it into the next
    // test.
    void SetUp() override { plat::setBundleLanguage("en"); }
    void TearDown() override { plat::setBundleLanguage("en"); }
};

// A null table means Localizable. A missing key gives back the value passed in, and the key itself
// when that value is null or empty. A key absent from a named table falls back the same way, even
// if Localizable has it.
TEST_F(Lookup, GivesTheTextOrTheFallback) {
    struct Case {
        CFStringRef key, value, table;
        std::string expected;
    };
    const Case cases[] = {
        {CFSTR("Greeting"), CFSTR("Greeting"), nullptr, "Hello"},
        {CFSTR("Quoted"), CFSTR("Quoted"), nullptr, "Say \"hi\"\\\nbye"},
        {CFSTR("Unicode"), CFSTR("Unicode"), nullptr, "Café €"},
        {CFSTR("Missing"), CFSTR("Missing"), nullptr, "Missing"},
        {CFSTR("Missing"), CFSTR("Another text"), nullptr, "Another text"},
        {CFSTR("Missing"), nullptr, nullptr, "Missing"},
        {CFSTR("Missing"), CFSTR(""), nullptr, "Missing"},
        {CFSTR("Greeting"), CFSTR("Greeting"), CFSTR("Alerts"), "Hello from the alerts"},
        {CFSTR("Unicode"), CFSTR("Unicode"), CFSTR("Alerts"), "Unicode"},
    };
    for (const Case& c : cases) {
        CFStringRef result =
            CFBundleCopyLocalizedString(CFBundleGetMainBundle(), c.key, c.value, c.table);
        ASSERT_NE(result, nullptr) << text(c.key);
        EXPECT_EQ(text(result), c.expected) << text(c.key);
        // Even a fallback must be a new string the caller owns, because each result is released
        // just below.
        EXPECT_NE(result, c.value) << "the caller must get a string of its own";
        CFRelease(result);
    }
}

// The UTF-8 form of the same lookup: a found text and a missing key's fallback to itself.
TEST_F(Lookup, LocalizedTextGivesTheSameAsUtf8) {
    EXPECT_EQ(plat::localizedText("Unicode"), "Café €");
    EXPECT_EQ(plat::localizedText("Missing"), "Missing");
}

TEST_F(Lookup, ResultsHoldALengthPrefixedForm) {
    CFStringRef result = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("Unicode"),
                                                     CFSTR("Unicode"), nullptr);
    // Asks for the length-prefixed form in the system encoding; null would mean the string has no
    // such form.
    ConstStr255Param form = CFStringGetPascalStringPtr(result, CFStringGetSystemEncoding());
    ASSERT_NE(form, nullptr);
    // form[0] is the length byte, so form[0] + 1 covers it plus the text. "Café €" has 6
    // characters and gives 6 single-byte codes after the length 6.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(form), form[0] + 1),
              "\x06"
              "Caf\x8E \xDB");
    CFRelease(result);
}

// Each call must return null: a null bundle, a pointer that is not a bundle, a null key, and a
// table name that climbs out of the language folder.
TEST_F(Lookup, RefusesBadArguments) {
    int notABundle = 0;
    EXPECT_EQ(CFBundleCopyLocalizedString(nullptr, CFSTR("Greeting"), nullptr, nullptr), nullptr);
    EXPECT_EQ(CFBundleCopyLocalizedString(reinterpret_cast<CFBundleRef>(&notABundle),
                                          CFSTR("Greeting"), nullptr, nullptr),
              nullptr);
    EXPECT_EQ(CFBundleCopyLocalizedString(CFBundleGetMainBundle(), nullptr, CFSTR("x"), nullptr),
              nullptr);
    EXPECT_EQ(CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("Greeting"), nullptr,
                                          CFSTR("../en.lproj/Localizable")),
              nullptr);
    // The main bundle is one object, the same on every call.
    EXPECT_EQ(CFBundleGetMainBundle(), CFBundleGetMainBundle());
}

// Both the copying lookup and localizedText consult the corrupt table, yet only one warning may
// appear.
TEST_F(Lookup, ACorruptTableFallsBackToTheKeysWithOneWarning) {
    plat::setBundleLanguage("xx");
    ASSERT_EQ(plat::bundleLanguage(), "xx");
    ::testing::internal::CaptureStderr();
    CFStringRef greeting = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("Greeting"),
                                                       CFSTR("Greeting"), nullptr);
    std::string again = plat::localizedText("Greeting");
    std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text(greeting), "Greeting");
    EXPECT_EQ(again, "Greeting");
    CFRelease(greeting);
    std::string where = (bundle.path / "xx.lproj/Localizable.strings").string() + ":4: ";
    EXPECT_NE(warnings.find(where + "expected ';' after the value"), std::string::npos) << warnings;
    // find equal to rfind means exactly one occurrence, since the line above already requires at
    // least one.
    EXPECT_EQ(warnings.find(where), warnings.rfind(where)) << "warned more than once: " << warnings;
}

// The warning must name the path of the table that is absent.
TEST_F(Lookup, AMissingTableFallsBackToTheKeysWithAWarning) {
    plat::setBundleLanguage("yy");
    ::testing::internal::CaptureStderr();
    std::string greeting = plat::localizedText("Greeting");
    std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(greeting, "Greeting");
    EXPECT_NE(warnings.find((bundle.path / "yy.lproj/Localizable.strings").string()),
              std::string::npos)
        << warnings;
}

// Only the language part counts, case-folded: de_DE.UTF-8 and DE both give de. Languages with no
// folder in this bundle, the empty name and a path give en.
TEST_F(Lookup, TheLanguageChoosesTheTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"de", "de"}, {"de_DE.UTF-8", "de"}, {"DE", "de"}, {"fr", "en"}, {"fr_FR", "en"},
        {"", "en"},   {"../de", "en"},       {"en", "en"}};
    for (const auto& [asked, chosen] : cases) {
        plat::setBundleLanguage(asked);
        EXPECT_EQ(plat::bundleLanguage(), chosen) << asked;
        EXPECT_EQ(plat::localizedText("Greeting"), chosen == "de" ? "Hallo" : "Hello") << asked;
    }
}

// ---- Where the bundle is, and the locale's language ---------------------------------------

TEST(BundleLocation, EnvironmentThenBesideTheExecutableThenInstalled) {
    // A private root that holds the executable's folder bin and the installed share folder beside
    // it.
    fs::path root = makeTemporaryFolder();
    fs::path bin = root / "bin";
    fs::create_directories(bin);
    fs::path installed = root / "share/zantrel-unlock";
    fs::path beside = bin / "zantrel-unlock.resources";

    // A set environment value is returned as given, whether it exists or not.
    EXPECT_EQ(plat::findBundleDirectory("/elsewhere", bin.string()), "/elsewhere");
    // An empty value counts as unset. With neither candidate present, the installed place is
    // returned.
    EXPECT_EQ(plat::findBundleDirectory("", bin.string()), installed.string())
        << "nothing exists: the installed place is named";
    fs::create_directories(installed);
    EXPECT_EQ(plat::findBundleDirectory(nullptr, bin.string()), installed.string());
    fs::create_directories(beside);
    // The resources folder beside the executable wins over the installed one once both exist.
    EXPECT_EQ(plat::findBundleDirectory(nullptr, bin.string()), beside.string());
    // The process's own bundle is the one named by ZANTREL_BUNDLE at static initialization.
    EXPECT_EQ(plat::bundleDirectory(), bundle.path.string());
    fs::remove_all(root);
}

// LC_ALL comes first, then LC_MESSAGES, then LANG. Empty values are skipped. Territory, codeset
// and modifier are cut off, so pt_BR.UTF-8@x gives pt. C, POSIX and C.UTF-8 give en.
TEST(LocaleLanguage, TakesTheLanguageOfTheFirstLocaleVariableSet) {
    struct Case {
        std::optional<std::string> lcAll, lcMessages, lang;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "en"},
        {std::nullopt, std::nullopt, "de_DE.UTF-8", "de"},
        {std::nullopt, "fr_CA", "de_DE.UTF-8", "fr"},
        {"pt_BR.UTF-8@x", "fr_CA", "de_DE.UTF-8", "pt"},
        {"", "", "de_AT", "de"},
        {"C", std::nullopt, "de_DE.UTF-8", "en"},
        {"POSIX", std::nullopt, std::nullopt, "en"},
        {std::nullopt, std::nullopt, "C.UTF-8", "en"},
    };
    for (const Case& c : cases) {
        // Pointers to the case's optionals, so one loop can set or clear all three variables.
        const std::pair<const char*, const std::optional<std::string>*> variables[] = {
            {"LC_ALL", &c.lcAll}, {"LC_MESSAGES", &c.lcMessages}, {"LANG", &c.lang}};
        for (const auto& [name, value] : variables) {
            // An absent value unsets the variable, so a value from the previous case cannot decide
            // this one.
            if (*value)
                setenv(name, (*value)->c_str(), 1);
            else
                unsetenv(name);
        }
        EXPECT_EQ(plat::localeLanguage(), c.expected)
            << c.lcAll.value_or("-") << " " << c.lcMessages.value_or("-") << " "
            << c.lang.value_or("-");
    }
}

// ---- The bundle's own tables -------------------------------------------------------------

plat::StringsTable shippedTable(const std::string& language) {
    // ZT_SOURCE_DIR is expected as a compile definition naming the source tree whose resources
    // folder holds the shipped tables.
    std::ifstream in(std::string(ZT_SOURCE_DIR) + "/resources/" + language +
                     ".lproj/Localizable.strings");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable file leaves the content empty, which parses as an empty table, so the key
    // checks below are what catch it.
    ParsedTable parsed = parseTable(content);
    EXPECT_TRUE(parsed.table) << language << " line " << parsed.line << ": " << parsed.problem;
    // The EXPECT above records a refused table. An empty table is then returned so the remaining
    // checks still run.
    return parsed.table.value_or(plat::StringsTable{});
}

// Every listed key must be in the English table, and both tables must have exactly the same keys.
TEST(ShippedTables, EnglishAndGermanHaveTheSameKeysAndTheProgramsOwn) {
    plat::StringsTable en = shippedTable("en"), de = shippedTable("de");
    for (const char* key :
         {"BringToFront", "WarnString", "ExplanationString", "TimeRequired", "EstimatedText",
          "PasswordError", "PasswordErrorDesc", "SecureEraseComplete", "SecureEraseInfo",
          "NoDeviceError", "NoDeviceErrorDesc", "PasswordInvalid", "PasswordInvalidDesc",
          "SecureEraseFailed", "SecureEraseFailedInfo", "OK", "Cancel",
          // the terminal's key hint line and its notice of a screen too small
          "HintMenuMove", "HintMenuItem", "HintMenuChoose", "HintMenuClose", "HintAlertFocus",
          "HintAlertPress", "HintWindowFocus", "HintWindowPress", "HintEnter", "HintCancel",
          "HintMenuBar", "HintQuit", "CtrlKey", "TerminalTooSmall"})
        EXPECT_EQ(en.count(key), 1u) << key;
    // The alerts for the bridge driver's codes (flows/DriveErrorAlert.cpp): a title and a message.
    for (const char* alert :
         {"AttemptsExhausted", "SecurityFrozen", "NoPassThrough", "NotPrivileged", "MasterPassword",
          "DriveBusy", "NotMounted", "HelperNotStarted"})
        for (const char* part : {"Error", "ErrorDesc"})
            EXPECT_EQ(en.count(std::string(alert) + part), 1u) << alert << part;
    // count on each side catches a key missing in either direction.
    for (const auto& [key, value] : en) EXPECT_EQ(de.count(key), 1u) << "German lacks " << key;
    for (const auto& [key, value] : de) EXPECT_EQ(en.count(key), 1u) << "English lacks " << key;
    for (const auto* table : {&en, &de}) {
        // Each of these texts must keep the ^0 marker in both languages.
        EXPECT_NE(table->at("TimeRequired").find("^0"), std::string::npos);
        EXPECT_NE(table->at("EstimatedText").find("^0"), std::string::npos);
        for (const char* key : {"HintEnter", "HintQuit", "TerminalTooSmall"})
            EXPECT_NE(table->at(key).find("^0"), std::string::npos) << key;
        // The notification shows this text in its length-prefixed Mac OS Roman form.
        CFStringRef notice = plat::createString(table->at("BringToFront"), true);
        // Non-null only if this text has a Mac OS Roman length-prefixed form.
        EXPECT_NE(CFStringGetPascalStringPtr(notice, kCFStringEncodingMacRoman), nullptr)
            << table->at("BringToFront");
        CFRelease(notice);
    }
}

}  // namespace
