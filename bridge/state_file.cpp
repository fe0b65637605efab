// Writing the drives' state file.
#include "bridge/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace plat {

// ordered_json keeps keys in insertion order, so equal drive states always give equal text, which
// saveState compares with the last text it wrote.
std::string describeDrives(const std::vector<NamedDrive>& drives) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const NamedDrive& d : drives) {
        nlohmann::ordered_json entry = {{"name", d.name},
                                        {"security", d.drive.securityName()},
                                        {"mounted", d.mounted},
                                        {"erased", d.drive.state().erases > 0},
                                        {"erasing", d.drive.state().erasing},
                                        {"passwordSet", d.drive.state().enabled},
                                        {"attemptsLeft", d.drive.state().attemptsLeft}};
        // Level high is the rule; only a password set at level maximum is told.
        if (d.drive.state().enabled && d.drive.state().maximum)
            entry["level"] = "maximum";
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json state = {{"bridges", list}};
    // dump() without an indent gives one line.
    return state.dump() + "\n";
}

bool replaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    // A short write counts as a failure, as does a file that would not open.
    bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Close can fail when buffered data is flushed, so it is checked too.
    if (out && std::fclose(out) != 0)
        written = false;
    // The rename replaces path in one step, so a reader sees the old or the new text, never a mix.
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::fprintf(stderr, "zantrel-unlock: cannot write the drive state file %s: %s\n", path.c_str(),
                 std::strerror(errno));
    // On any failure the temporary file is removed and path keeps its old text.
    std::remove(temporary.c_str());
    return false;
}

}  // namespace plat
