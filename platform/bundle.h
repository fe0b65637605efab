// The application bundle: where its resources are and the texts of its strings table.
#pragma once

#include <string>

namespace plat {

// The bundle folder: $ZANTREL_BUNDLE, else beside the executable (build tree), else the
// installed data folder.
const std::string& bundleDirectory();
// The language whose strings table is used ("en", "de", ...).
const std::string& bundleLanguage();
// Chooses the language of the strings table: a language code or a locale name ("de",
// "de_DE.UTF-8"); one without a folder in the bundle gives "en". Start-up calls it with the
// machine description's language, or with localeLanguage() when that is empty.
void setBundleLanguage(const std::string& language);
// The language of the locale: the first of LC_ALL, LC_MESSAGES and LANG that is set
// ("de_DE.UTF-8" gives "de"); "en" when none names a language.
std::string localeLanguage();
// The localized text for key in the default strings table, or key itself (UTF-8).
std::string localizedText(const std::string& key);

}  // namespace plat
