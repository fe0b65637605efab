// Where the bundle is and which of its languages a locale asks for.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The folder of the running executable (from /proc/self/exe); "." when it cannot be read.
std::string executableDirectory();

// The bundle folder: fromEnvironment ($ZANTREL_BUNDLE) when set and not empty; else
// zantrel-unlock.resources beside the executable when it exists; else the installed data
// folder relative to the executable's folder (also when it does not exist, so that what is
// missing is named by its installed place).
std::string findBundleDirectory(const char* fromEnvironment,
                                const std::string& executableDirectory);

// The language code of a locale or language name in lower case ("de_DE.UTF-8", "de-DE" and
// "DE" give "de"); empty when it names no language ("C", "POSIX", "", anything but two or
// three letters before the region).
std::string languageOfLocale(std::string_view locale);

}  // namespace plat
