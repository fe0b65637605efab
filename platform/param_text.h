// The parameter texts ^0 to ^3 that alerts and static texts show in place of their markers.
#pragma once

#include <string>

namespace plat {

// Replaces every ^0..^3 in text by the current parameter texts (UTF-8); other carets stay.
std::string substituteParamTexts(const std::string& text);
// Sets one parameter text (UTF-8); used by ParamText.
void setParamText(int index, const std::string& text);
// The platform's own texts: text with its first ^index (0..3) replaced by value, without the
// parameter texts above.
std::string withParam(std::string text, int index, const std::string& value);

}  // namespace plat
