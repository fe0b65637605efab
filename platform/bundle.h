// The application bundle: where its resources are and the texts of its strings table.
#pragma once

#include <string>

namespace plat {

// The bundle folder: $ZANTREL_BUNDLE, else beside the executable (build tree), else the
// installed data folder.
const std::string& bundleDirectory();
// The language whose strings table is used ("en", "de", ...).
const std::string& bundleLanguage();
// The localized text for key in the default strings table, or key itself (UTF-8).
std::string localizedText(const std::string& key);

}  // namespace plat
