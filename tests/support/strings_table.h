// The English and German texts of the bundle, read straight from its strings table, so that
// end-to-end tests check which text the user sees without repeating its wording.
#pragma once

#include <string>
#include <vector>

namespace zt::test {

// The English text for key with ^0 replaced by param0, ^1 by param1 and ^2 by param2; fails
// the test when the key is missing.
std::string en(const std::string& key, const std::string& param0 = "",
               const std::string& param1 = "", const std::string& param2 = "");
// The same from the German table.
std::string de(const std::string& key, const std::string& param0 = "",
               const std::string& param1 = "", const std::string& param2 = "");

// A transcript's lines.
std::vector<std::string> lines(const std::string& text);

// A transcript line for an alert: alert "<title>" "<message>", quoted as the transcript does.
std::string alertLine(const std::string& title, const std::string& message);

// Quotes a text as the transcript and the script do.
std::string quoted(const std::string& text);

}  // namespace zt::test
