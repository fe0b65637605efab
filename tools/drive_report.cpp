// Tells a person, in a line per drive, what happened to the simulated drives of a run, from
// the state file the simulated bridge wrote.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Checks the cases in a fixed order: erasing, then erased, then locked, then password removed,
// else password kept. Missing keys take defaults, so an empty object gives "drive is unlocked; its
// password was removed."
std::string describe(const nlohmann::json& drive) {
    std::string name = drive.value("name", "drive");
    std::string security = drive.value("security", "");
    bool mounted = drive.value("mounted", false);
    std::string where = mounted ? " and mounted" : "";
    if (drive.value("erasing", false))
        return name + " was still being erased when the utility ended.";
    if (drive.value("erased", false))
        return name + " was erased: its data is gone and it has no password any more" +
               (mounted ? "; it is mounted." : ".");
    if (security == "locked") {
        // With no "attemptsLeft" the count is 0. Any count but 1 takes the plural, so 0 reads "0
        // unlock attempts".
        int left = drive.value("attemptsLeft", 0);
        return name + " is still locked (" + std::to_string(left) + " unlock attempt" +
               (left == 1 ? "" : "s") + " left before it must be power-cycled).";
    }
    if (!drive.value("passwordSet", false))
        return name + " is unlocked" + where + "; its password was removed.";
    return name + " is unlocked" + where + "; it keeps its password.";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s STATE-FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    // A state file that is missing or cannot be opened means no drive was touched, which exits 0
    // rather than as an error.
    if (!in) {
        std::printf("The simulated drive was never touched.\n");
        return 0;
    }
    // With exceptions off, bad JSON gives a discarded value instead of throwing, and the next
    // check rejects it.
    nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
    if (state.is_discarded() || !state.contains("bridges")) {
        std::fprintf(stderr, "%s: not a drive state file\n", argv[1]);
        return 2;
    }
    // Prints one line for each entry under "bridges".
    for (const auto& drive : state["bridges"])
        std::printf("Simulated drive %s\n", describe(drive).c_str());
    return 0;
}
