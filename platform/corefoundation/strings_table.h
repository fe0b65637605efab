// The strings table of the bundle: a UTF-8 text file of entries
//     "Key" = "Value";
// with the escapes \" \\ \n and \t inside the quotes, /* */ and // comments, and blank lines.
// Each string ends on the line it starts on, and every key is defined once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

using StringsTable = std::map<std::string, std::string, std::less<>>;

// The entries of a table's text; throws FileProblem with the first problem when it is not well
// formed.
StringsTable parseStringsTable(std::string_view text);

// The table in the file at path. A file that cannot be read or parsed is reported on standard
// error with its line and problem and gives an empty table, so that every text falls back.
StringsTable loadStringsTable(const std::string& path);

}  // namespace plat
