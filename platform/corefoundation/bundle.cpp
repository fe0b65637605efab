// The main bundle: where it is, which language it speaks, and the texts of its strings tables.
#include "bundle.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "cf_object.h"
#include "corefoundation/bundle_location.h"
#include "corefoundation/cf_string.h"
#include "corefoundation/strings_table.h"

#ifndef ZT_INSTALLED_BUNDLE_DIR
// The installed data folder, used when neither ZANTREL_BUNDLE nor a resources folder beside the
// executable is found; a relative value is taken from the executable's parent folder, so
// "/opt/app/bin" gives "/opt/app/share/zantrel-unlock".
#define ZT_INSTALLED_BUNDLE_DIR "share/zantrel-unlock"
#endif

// The object behind CFBundleRef carries only the reference-counting base; the language and tables
// live in BundleState.
struct CFBundleObject : plat::CFObjectBase {};

namespace plat {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultLanguage = "en";
constexpr const char* kDefaultTable = "Localizable";

// The language and the tables read so far in it, by table name.
struct BundleState {
    std::mutex mutex;
    std::string language = kDefaultLanguage;
    // The transparent comparator lets lookUp search with a string_view without building a string;
    // the map is cleared whenever the language changes, so texts of the old language are never
    // served.
    std::map<std::string, StringsTable, std::less<>> tables;
};
BundleState& state() {
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed.
    static auto* bundle = new BundleState;
    return *bundle;
}

// The text for key in the named table of the current language, loading the table on first use.
std::optional<std::string> lookUp(std::string_view table, std::string_view key) {
    BundleState& bundle = state();
    // One lock covers both loading and finding, so two threads cannot load the same table at once
    // and setBundleLanguage cannot clear the map under a reader.
    std::lock_guard<std::mutex> lock(bundle.mutex);
    auto loaded = bundle.tables.find(table);
    if (loaded == bundle.tables.end()) {
        // For example, language "de" and table "Localizable" give
        // "<bundle>/de.lproj/Localizable.strings".
        std::string path =
            bundleDirectory() + "/" + bundle.language + ".lproj/" + std::string(table) + ".strings";
        // A table that cannot be read or parsed is stored empty, so its problem is reported once
        // and every key of it falls back.
        loaded = bundle.tables.emplace(std::string(table), loadStringsTable(path)).first;
    }
    auto entry = loaded->second.find(key);
    if (entry == loaded->second.end())
        return std::nullopt;
    // Returns a copy, because the entry may be dropped by setBundleLanguage once the lock is
    // released.
    return entry->second;
}

}  // namespace

std::string executableDirectory() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : executable.parent_path().string();
}

std::string findBundleDirectory(const char* fromEnvironment,
                                const std::string& executableDirectory) {
    // An empty variable counts as unset.
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    std::error_code error;
    fs::path beside = fs::path(executableDirectory) / "zantrel-unlock.resources";
    if (fs::is_directory(beside, error))
        return beside.string();
    fs::path installed(ZT_INSTALLED_BUNDLE_DIR);
    if (installed.is_relative())
        installed = fs::path(executableDirectory) / ".." / installed;
    return installed.lexically_normal().string();
}

std::string languageOfLocale(std::string_view locale) {
    // "de_DE.UTF-8" ends at 2 and gives "de"; with no separator, npos makes substr take the whole
    // text.
    std::size_t end = locale.find_first_of("_.@-");
    std::string_view code = locale.substr(0, end);
    // "C" is too short and "POSIX" too long, so both give no language.
    if (code.size() < 2 || code.size() > 3)
        return "";
    std::string language;
    for (char c : code) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return "";
        language += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return language;
}

const std::string& bundleDirectory() {
    // Computed on the first call only; a later change to ZANTREL_BUNDLE or the executable's place
    // has no effect.
    static const std::string directory =
        findBundleDirectory(std::getenv("ZANTREL_BUNDLE"), executableDirectory());
    return directory;
}

const std::string& bundleLanguage() {
    return state().language;
}

void setBundleLanguage(const std::string& language) {
    std::string code = languageOfLocale(language);
    std::error_code error;
    // A locale naming no language, or one without a .lproj folder in the bundle, falls back to
    // "en": "fr_FR" with no fr.lproj gives "en".
    if (code.empty() || !fs::is_directory(bundleDirectory() + "/" + code + ".lproj", error))
        code = kDefaultLanguage;
    BundleState& bundle = state();
    std::lock_guard<std::mutex> lock(bundle.mutex);
    // The same language keeps the tables already loaded.
    if (code == bundle.language)
        return;
    bundle.language = code;
    bundle.tables.clear();
}

std::string localeLanguage() {
    // The first variable that is set and not empty decides, even when it names no language:
    // LC_ALL=C with LANG=de_DE gives "en".
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        std::string language = languageOfLocale(value);
        return language.empty() ? kDefaultLanguage : language;
    }
    return kDefaultLanguage;
}

std::string localizedText(const std::string& key) {
    return lookUp(kDefaultTable, key).value_or(key);
}

}  // namespace plat

// The one bundle of the run.
CFBundleRef CFBundleGetMainBundle() {
    static auto* bundle = [] {
        auto* object = new CFBundleObject;
        // Immortal, so CFRetain and CFRelease leave it alone and it is never freed.
        object->immortal = true;
        return object;
    }();
    return bundle;
}

// A new string with the key's text from the named table (null: the default table), else a
// copy of value, or of the key when value is null or empty.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName) {
    auto keyText = plat::stringText(key);
    // Only the main bundle is served; a null or no longer live key gives null.
    if (bundle != CFBundleGetMainBundle() || !keyText)
        return nullptr;
    std::string table = plat::kDefaultTable;
    if (tableName != nullptr) {
        auto name = plat::stringText(tableName);
        // A slash is refused so that the name cannot reach a file outside the language's .lproj
        // folder.
        if (!name || name->empty() || name->find('/') != std::string_view::npos)
            return nullptr;
        table = *name;
    }
    if (auto text = plat::lookUp(table, *keyText))
        return plat::createString(*text, true);
    auto fallback = plat::stringText(value);
    if (fallback && !fallback->empty())
        return plat::createString(*fallback, true);
    return plat::createString(*keyText, true);
}
