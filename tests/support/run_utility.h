// Runs the real zantrel-unlock binary headless, with a machine description and an input
// script, and collects everything it produced.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace zt::test {

struct RunSpec {
    nlohmann::json machine = nlohmann::json::object();  // "commandLog" is filled in when absent
    std::string script;                                 // the input script's text
    std::map<std::string, std::string> environment;     // extra variables
    bool useMachine = true;                             // false: no ZANTREL_MACHINE at all
    std::vector<std::string> arguments;                 // the command line after the name
};

struct Outcome {
    int exitStatus = -1;       // the process's exit status, or 128 + signal
    std::string out;           // standard output, byte for byte
    std::string err;           // standard error
    std::string transcript;    // the headless transcript
    std::string busLog;        // the simulated bridges' bus log after the opening check
    std::string openingCheck;  // the bus log's first block: the status query as the window opens
    std::string stateFile;     // the simulated drives' state file, when asked for
};

// Throws std::runtime_error, running nothing, for a run without a machine whose --device
// options do not all name made-up paths (that exist nowhere on the real file system), or that
// names no drive at all: it would reach this machine's real disks.
Outcome runUtility(const RunSpec& run);

struct ProcessResult {
    int exitStatus = -1;  // or 128 + signal
    std::string out;
    std::string err;
};

class TempDir;

// Runs argv (argv[0] a path) with exactly the environment env, standard input from /dev/null,
// in the folder dir, and waits; standard output and error pass through files in dir.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const TempDir& dir);

// A fresh temporary folder, removed when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const;

  private:
    std::string path_;
};

std::string readFile(const std::string& path);

// Waits for a child started by the test to end and gives its status as a shell would (128 plus
// the signal for one killed); one still running after `seconds` is killed, and the test fails.
int finishChild(pid_t pid, int seconds = 60);

// Polls `condition` every 10 ms for up to 30 s; whether it came true.
template <typename Condition>
bool eventually(Condition condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The 32-byte password block as the bus log shows it: hex of the bytes, zero-padded.
std::string blockHex(const std::string& bytes);

}  // namespace zt::test
