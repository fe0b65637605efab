// Reading a machine description: the JSON document is checked field by field, and anything
// that cannot be used (bad JSON, an unknown field, a wrong type, a value out of range, a
// contradiction) is a MachineError naming the file, the field and the problem.
//
// Defaults beyond those of MachineSpec and BridgeSpec:
//   bridges[i].name      "bridge<i>"; names must be unique and free of blanks (the bus log
//                        separates fields by spaces)
//   bridges[i].security  "locked" with a password, "disabled" without one; "locked" and
//                        "unlocked" need a password, "disabled" must not have one; "frozen"
//                        means frozen while unlocked (with a password) or disabled (without)
//   bridges[i].capacityBytes  a whole number of 512-byte sectors, at most 48 bits of them
//   bridges[i].level     "high" or "maximum" (the level a password set on the drive has)
//   codes                a JSON integer from -2^31 to 2^32-1 or a "0x" string of 1 to 8 hex
//                        digits; 0 means no forced failure
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "corefoundation/mac_roman.h"
#include "machine.h"

namespace plat {

namespace {

using nlohmann::json;

// Every check below throws through refuse, so a reader never returns a value it has not validated;
// the only state is the file name that prefixes each message.
class DescriptionReader {
  public:
    explicit DescriptionReader(const std::string& fileName) : fileName_(fileName) {}

    // Marked noreturn so callers can use the checked value right after the check. Messages read
    // "m.json: bridges[0].name: must not contain blanks", or "m.json: problem" for the document as
    // a whole.
    [[noreturn]] void refuse(const std::string& path, const std::string& problem) const {
        if (path.empty())
            throw MachineError(fileName_ + ": " + problem);
        throw MachineError(fileName_ + ": " + path + ": " + problem);
    }

    // Builds the dotted path of a field: ("bridges[0]", "fail") gives "bridges[0].fail", and an
    // empty parent (the top level) gives the key alone.
    static std::string member(const std::string& parent, const std::string& key) {
        return parent.empty() ? key : parent + "." + key;
    }

    // Checks that value is an object whose every key is one of known.
    void expectObject(const json& value, const std::string& path,
                      std::initializer_list<const char*> known) const {
        // An empty object passes; only present keys are checked, so absent fields keep their
        // defaults.
        if (!value.is_object())
            refuse(path, "expected an object");
        for (const auto& [key, field] : value.items()) {
            bool isKnown = false;
            // A linear scan of the allowed names for each key; the lists are short.
            for (const char* name : known) isKnown = isKnown || key == name;
            if (!isKnown)
                refuse(member(path, key), "unknown field");
        }
    }

    bool boolean(const json& value, const std::string& path) const {
        if (!value.is_boolean())
            refuse(path, "expected true or false");
        return value.get<bool>();
    }

    // Both bounds are inclusive. The JSON library keeps non-negative integers as unsigned and
    // negative ones as signed, so both kinds are checked; a floating value such as 5.0 or 5.5 is
    // neither and is refused.
    std::int64_t integer(const json& value, const std::string& path, std::int64_t low,
                         std::int64_t high) const {
        bool inRange = false;
        std::int64_t result = 0;
        if (value.is_number_unsigned()) {
            std::uint64_t n = value.get<std::uint64_t>();
            // The unsigned value is compared with high before any signed cast, so a value near
            // 2^64 fails on the upper bound rather than wrapping to a negative number.
            inRange = n <= static_cast<std::uint64_t>(high) && static_cast<std::int64_t>(n) >= low;
            result = static_cast<std::int64_t>(n);
        } else if (value.is_number_integer()) {
            result = value.get<std::int64_t>();
            inRange = result >= low && result <= high;
        }
        if (!inRange) {
            refuse(path, "expected an integer from " + std::to_string(low) + " to " +
                             std::to_string(high));
        }
        return result;
    }

    double number(const json& value, const std::string& path) const {
        // The type is tested first, so get<double> only runs on numbers; infinities and NaN are
        // refused.
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            refuse(path, "expected a number");
        }
        return value.get<double>();
    }

    std::string text(const json& value, const std::string& path) const {
        if (!value.is_string())
            refuse(path, "expected a string");
        return value.get<std::string>();
    }

    // A non-empty string; no other check on its form is made here.
    std::string path(const json& value, const std::string& where) const {
        std::string result = text(value, where);
        if (result.empty())
            refuse(where, "expected a file path, not an empty string");
        return result;
    }

    // A 32-bit status code: an integer, or a "0x..." hex string.
    kern_return_t code(const json& value, const std::string& path) const {
        const char* expected =
            "expected a 32-bit code: an integer or a \"0x\" string of 1 to 8 hex digits";
        if (value.is_string()) {
            std::string s = value.get<std::string>();
            // "0x" plus 1 to 8 digits gives a length of 3 to 10; either case of the x is accepted.
            bool ok = s.size() > 2 && s.size() <= 10 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
            std::uint32_t n = 0;
            for (std::size_t i = 2; ok && i < s.size(); ++i) {
                char c = s[i];
                int digit = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
                ok = digit >= 0;
                // Shifts in one hex digit at a time: "0x1F" gives 1, then 0x1F, which is 31. An
                // invalid digit adds 0 but clears ok, which ends the loop and refuses the string.
                n = (n << 4) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
            }
            if (!ok)
                refuse(path, expected);
            return static_cast<kern_return_t>(n);
        }
        if (!value.is_number_integer())
            refuse(path, expected);
        // The range spans the signed and unsigned readings of 32 bits, so -1 and 4294967295 both
        // give the same 32 bits through the cast to uint32_t.
        std::int64_t n = integer(value, path, INT32_MIN, UINT32_MAX);
        return static_cast<kern_return_t>(static_cast<std::uint32_t>(n));
    }

  private:
    std::string fileName_;
};

// Each field is optional; one that is absent keeps the MachineSpec default.
void readIokit(const DescriptionReader& r, const json& value, MachineSpec& spec) {
    const std::string at = "iokit";
    r.expectObject(value, at,
                   {"masterPortError", "noMatchingDictionary", "matchingError", "nullIterator"});
    if (value.contains("masterPortError")) {
        spec.masterPortError = r.code(value["masterPortError"], at + ".masterPortError");
    }
    if (value.contains("noMatchingDictionary")) {
        spec.noMatchingDictionary =
            r.boolean(value["noMatchingDictionary"], at + ".noMatchingDictionary");
    }
    if (value.contains("matchingError")) {
        spec.matchingError = r.code(value["matchingError"], at + ".matchingError");
    }
    if (value.contains("nullIterator")) {
        spec.nullIterator = r.boolean(value["nullIterator"], at + ".nullIterator");
    }
}

void readPasswordBlock(const DescriptionReader& r, const json& value, const std::string& at,
                       std::array<std::uint8_t, 32>& block) {
    std::string utf8 = r.text(value, at);
    // The same conversion as the utility's, so that the drive and the user agree on every
    // character.
    WipedString roman;
    // A password that cannot be written byte for byte in Mac OS Roman is refused here rather than
    // stored in an altered form.
    if (!macRomanFromUtf8(utf8, roman))
        r.refuse(at, "has a character without a Mac OS Roman form");
    // The block is zero-padded, so a zero byte inside the password could not be told apart from
    // the padding.
    if (roman.find('\0') != WipedString::npos)
        r.refuse(at, "contains a zero character");
    // Exactly 32 bytes is allowed and leaves no padding.
    if (roman.size() > 32) {
        r.refuse(at, "is " + std::to_string(roman.size()) +
                         " bytes in Mac OS Roman; a drive password has at most 32");
    }
    // Clears the whole block first, so bytes after a shorter password are zero whatever the block
    // held before.
    block.fill(0);
    for (std::size_t i = 0; i < roman.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(roman[i]);
    }
}

void readFailures(const DescriptionReader& r, const json& value, const std::string& at,
                  BridgeSpec& bridge) {
    // Every key of the fail object must be one of these step names; each value is read as a code,
    // and 0 means no forced failure.
    static const std::initializer_list<const char*> steps = {
        "class", "open", "release", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    r.expectObject(value, at, steps);
    for (const auto& [key, code] : value.items()) {
        bridge.fail[key] = r.code(code, DescriptionReader::member(at, key));
    }
}

// The largest capacity IDENTIFY data can give: 48-bit sector numbers of 512 bytes.
constexpr std::int64_t kMaxCapacity = ((std::int64_t(1) << 48) - 1) * 512;

// The field order matters: the passwords are read before security, because the security default
// and its consistency checks depend on hasPassword.
BridgeSpec readBridge(const DescriptionReader& r, const json& value, std::size_t index) {
    const std::string at = "bridges[" + std::to_string(index) + "]";
    r.expectObject(
        value, at,
        {"name", "password", "masterPassword", "eraseNeedsMasterPassword", "security",
         "attemptsLeft", "eraseTime", "eraseSeconds", "statusLength", "statusNoise", "fail",
         "capacityBytes", "enhancedErase", "enhancedEraseTime", "level", "enhancedEraseSeconds"});
    BridgeSpec bridge;
    // The default name uses the bridge's index; parseMachine checks uniqueness across default and
    // given names alike.
    bridge.name = "bridge" + std::to_string(index);
    if (value.contains("name")) {
        bridge.name = r.text(value["name"], at + ".name");
        if (bridge.name.empty())
            r.refuse(at + ".name", "expected a non-empty name");
        for (unsigned char c : bridge.name) {
            // Refuses space, control bytes and DEL; bytes of 0x80 and above, such as the UTF-8
            // bytes of accented letters, are allowed since c is unsigned.
            if (c <= ' ' || c == 0x7f)
                r.refuse(at + ".name", "must not contain blanks");
        }
    }
    if (value.contains("password")) {
        readPasswordBlock(r, value["password"], at + ".password", bridge.password);
        bridge.hasPassword = true;
    }
    if (value.contains("masterPassword"))
        readPasswordBlock(r, value["masterPassword"], at + ".masterPassword",
                          bridge.masterPassword);
    if (value.contains("eraseNeedsMasterPassword")) {
        bridge.eraseNeedsMasterPassword =
            r.boolean(value["eraseNeedsMasterPassword"], at + ".eraseNeedsMasterPassword");
    }
    // Without a security field, a password means "locked" and no password means "disabled".
    // "frozen" passes with or without a password.
    bridge.security = bridge.hasPassword ? "locked" : "disabled";
    if (value.contains("security")) {
        std::string where = at + ".security";
        bridge.security = r.text(value["security"], where);
        if (bridge.security != "disabled" && bridge.security != "locked" &&
            bridge.security != "unlocked" && bridge.security != "frozen") {
            r.refuse(where, "expected one of disabled, locked, unlocked, frozen");
        }
        if ((bridge.security == "locked" || bridge.security == "unlocked") && !bridge.hasPassword) {
            r.refuse(where, bridge.security + " needs a password");
        }
        if (bridge.security == "disabled" && bridge.hasPassword) {
            r.refuse(where, "disabled means the drive has no password, but one is given");
        }
    }
    if (value.contains("attemptsLeft")) {
        bridge.attemptsLeft =
            static_cast<int>(r.integer(value["attemptsLeft"], at + ".attemptsLeft", 0, 5));
    }
    if (value.contains("eraseTime")) {
        bridge.eraseTime =
            static_cast<std::uint16_t>(r.integer(value["eraseTime"], at + ".eraseTime", 0, 65535));
    }
    if (value.contains("capacityBytes")) {
        std::string where = at + ".capacityBytes";
        // The range check runs first, from one sector (512) to kMaxCapacity; the sector check then
        // refuses for example 1000, which lies in range.
        bridge.capacityBytes =
            static_cast<std::uint64_t>(r.integer(value["capacityBytes"], where, 512, kMaxCapacity));
        if (bridge.capacityBytes % 512 != 0)
            r.refuse(where, "expected a whole number of 512-byte sectors");
    }
    if (value.contains("enhancedErase"))
        bridge.enhancedErase = r.boolean(value["enhancedErase"], at + ".enhancedErase");
    if (value.contains("enhancedEraseTime")) {
        // At most 0x7FFF, so the estimate fits in 15 bits.
        bridge.enhancedEraseTime = static_cast<std::uint16_t>(
            r.integer(value["enhancedEraseTime"], at + ".enhancedEraseTime", 0, 0x7FFF));
    }
    if (value.contains("level")) {
        std::string level = r.text(value["level"], at + ".level");
        if (level != "high" && level != "maximum")
            r.refuse(at + ".level", "expected one of high, maximum");
        // Without a level field maximumLevel stays false, the "high" level.
        bridge.maximumLevel = level == "maximum";
    }
    if (value.contains("eraseSeconds")) {
        // Any finite value is accepted, including a negative one, which BridgeSpec takes as an
        // erase that never ends.
        bridge.eraseSeconds = r.number(value["eraseSeconds"], at + ".eraseSeconds");
    }
    if (value.contains("enhancedEraseSeconds")) {
        // Set only when given; otherwise the optional stays empty.
        bridge.enhancedEraseSeconds =
            r.number(value["enhancedEraseSeconds"], at + ".enhancedEraseSeconds");
    }
    if (value.contains("statusLength")) {
        // From 0 to 12 status bytes; 12 is also the default.
        bridge.statusLength =
            static_cast<int>(r.integer(value["statusLength"], at + ".statusLength", 0, 12));
    }
    if (value.contains("statusNoise"))
        bridge.statusNoise = r.boolean(value["statusNoise"], at + ".statusNoise");
    if (value.contains("fail"))
        readFailures(r, value["fail"], at + ".fail", bridge);
    return bridge;
}

// "[json.exception.parse_error.101] parse error at line 2, column 5: syntax error ..." becomes
// "line 2, column 5: syntax error ...".
std::string describeParseError(const json::parse_error& e) {
    // The library's message carries a bracketed prefix; the place and the problem begin at "line
    // ".
    std::string message = e.what();
    std::size_t at = message.find("line ");
    if (at == std::string::npos) {
        // Without a "line " part, only the bracketed prefix is dropped; with no prefix either, the
        // whole message is kept.
        std::size_t close = message.find("] ");
        return close == std::string::npos ? message : message.substr(close + 2);
    }
    return message.substr(at);
}

// Reads a document only to find where its first problem is, in bytes from the start.
class ProblemLocator : public json::json_sax_t {
  public:
    // Byte offset reported with the first problem; it stays 0 when the document has none.
    std::size_t position = 0;

    // Every event is accepted, so parsing stops only at a problem.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t at, const std::string&,
                     const nlohmann::detail::exception&) override {
        // Returning false stops the parse at the first problem, leaving its offset in position.
        position = at;
        return false;
    }
};

// A number too large for a double ("[json.exception.out_of_range.406] number overflow parsing
// '1e999'") carries no place: it becomes "line 1, column 6: number overflow parsing '1e999'".
std::string describeOverflow(const std::string& text, const json::out_of_range& e) {
    ProblemLocator locator;
    // Parses the text a second time, now only to learn where it stopped.
    json::sax_parse(text, &locator);
    // The reported position can lie past the end of the text, so it is clamped before lines are
    // counted.
    std::size_t end = std::min(locator.position, text.size());
    std::size_t line = 1, lineStart = 0;
    // Counts the newlines before the position: for "{\n \"a\": 1e999}" the line is 2 and the
    // column counts bytes from the character after the newline.
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    std::string message = e.what();
    std::size_t close = message.find("] ");
    // The column is the byte distance from the start of the line, not a count of characters.
    return "line " + std::to_string(line) + ", column " + std::to_string(end - lineStart) + ": " +
           (close == std::string::npos ? message : message.substr(close + 2));
}

}  // namespace

MachineSpec parseMachine(const std::string& text, const std::string& fileName) {
    DescriptionReader r(fileName);
    json document;
    // A JSON syntax error and a number too large for a double are both turned into a MachineError
    // naming the place; refuse never returns, so document is only used after a successful parse.
    try {
        document = json::parse(text);
    } catch (const json::parse_error& e) {
        r.refuse("", describeParseError(e));
    } catch (const json::out_of_range& e) {
        r.refuse("", describeOverflow(text, e));
    }
    // Checked before expectObject so that a top-level array or scalar gets a message about the top
    // level instead of the general one.
    if (!document.is_object())
        r.refuse("", "expected a JSON object at the top level");
    r.expectObject(document, "",
                   {"ticks", "front", "commandLog", "stateFile", "language", "mpCreateTaskError",
                    "iokit", "bridges"});

    MachineSpec spec;
    // Each top-level field is optional; absent ones keep the MachineSpec defaults, such as ticks 0
    // and front true.
    if (document.contains("ticks")) {
        spec.ticks =
            static_cast<std::uint32_t>(r.integer(document["ticks"], "ticks", 0, UINT32_MAX));
    }
    if (document.contains("front"))
        spec.front = r.boolean(document["front"], "front");
    if (document.contains("commandLog")) {
        spec.commandLog = r.path(document["commandLog"], "commandLog");
    }
    if (document.contains("stateFile"))
        spec.stateFile = r.path(document["stateFile"], "stateFile");
    if (document.contains("language")) {
        spec.language = r.text(document["language"], "language");
        // From 1 to 16 ASCII letters, digits, '_' or '-': "pt_BR" passes, while "en US" or "" are
        // refused.
        bool plain = !spec.language.empty() && spec.language.size() <= 16;
        for (char c : spec.language) {
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_' || c == '-');
        }
        if (!plain) {
            r.refuse("language",
                     "expected a language code such as \"de\" or \"pt_BR\" (letters, digits, _ "
                     "and -, at most 16)");
        }
    }
    if (document.contains("mpCreateTaskError")) {
        spec.mpCreateTaskError = r.code(document["mpCreateTaskError"], "mpCreateTaskError");
    }
    if (document.contains("iokit"))
        readIokit(r, document["iokit"], spec);
    if (document.contains("bridges")) {
        const json& bridges = document["bridges"];
        // Checked here because a missing array would otherwise let size() and indexing run on
        // another kind of value.
        if (!bridges.is_array())
            r.refuse("bridges", "expected an array");
        // Names seen so far; insert reports a duplicate when its second is false.
        std::set<std::string> names;
        for (std::size_t i = 0; i < bridges.size(); ++i) {
            BridgeSpec bridge = readBridge(r, bridges[i], i);
            // Catches a given name that repeats an earlier one, including a default name: a second
            // bridge named "bridge0" clashes with a first bridge left unnamed.
            if (!names.insert(bridge.name).second) {
                r.refuse("bridges[" + std::to_string(i) + "].name",
                         "\"" + bridge.name + "\" is already the name of another bridge");
            }
            // The bridges keep the document's order.
            spec.bridges.push_back(std::move(bridge));
        }
    }
    return spec;
}

}  // namespace plat
