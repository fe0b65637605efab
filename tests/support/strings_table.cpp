#include "support/strings_table.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "support/run_utility.h"

namespace zt::test {

namespace {
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> readTable(const std::string& language) {
    std::map<std::string, std::string> entries;
    std::string text = readFile(std::string(ZT_SOURCE_DIR) + "/resources/" + language +
                                ".lproj/Localizable.strings");
    static const std::regex entry(R"re("((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*;)re");
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
        entries[unescape((*it)[1])] = unescape((*it)[2]);
    return entries;
}

std::string lookUp(const std::string& language, const std::string& key, const std::string& param0,
                   const std::string& param1, const std::string& param2) {
    static std::map<std::string, std::map<std::string, std::string>> tables;
    if (!tables.count(language))
        tables[language] = readTable(language);
    const auto& table = tables[language];
    auto found = table.find(key);
    EXPECT_NE(found, table.end()) << "no " << language << " text for " << key;
    if (found == table.end())
        return key;
    std::string text = found->second;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '2') {
            out += text[i + 1] == '0' ? param0 : text[i + 1] == '1' ? param1 : param2;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
}  // namespace

std::string en(const std::string& key, const std::string& param0, const std::string& param1,
               const std::string& param2) {
    return lookUp("en", key, param0, param1, param2);
}

std::string de(const std::string& key, const std::string& param0, const std::string& param1,
               const std::string& param2) {
    return lookUp("de", key, param0, param1, param2);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string alertLine(const std::string& title, const std::string& message) {
    return "alert " + quoted(title) + " " + quoted(message);
}

}  // namespace zt::test
