#include "support/run_utility.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zt::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zt-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& text) const {
    std::ofstream out(file(name), std::ios::binary);
    out << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string blockHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned char c = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

namespace {

// A run without a simulated machine serves real drives: only ever the ones named with
// --device, and only made-up paths that name nothing on the real file system.
void refuseRealDrives(const RunSpec& run) {
    if (run.useMachine)
        return;
    bool named = false;
    for (std::size_t i = 0; i < run.arguments.size(); ++i) {
        if (run.arguments[i] != "--device")
            continue;
        struct stat st;
        if (i + 1 == run.arguments.size() || ::lstat(run.arguments[i + 1].c_str(), &st) == 0 ||
            errno != ENOENT)
            throw std::runtime_error("--device must name a made-up path");
        named = true;
    }
    if (!named)
        throw std::runtime_error("a run without a machine must name its drives with --device");
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const TempDir& dir) {
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    const std::string outPath = dir.file("stdout"), errPath = dir.file("stderr");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProcessResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

// Every run that shows its window first queries each drive's status, before anything is typed:
// that block of the log, up to the first release of the device iterator, is kept apart, so
// that the log shows what the person's requests sent.
static void splitOpeningCheck(const std::string& log, Outcome& outcome) {
    const std::string end = "release iterator\n";
    std::size_t at = log.find(end);
    if (at == std::string::npos) {
        outcome.busLog = log;
        return;
    }
    outcome.openingCheck = log.substr(0, at + end.size());
    outcome.busLog = log.substr(at + end.size());
}

Outcome runUtility(const RunSpec& run) {
    refuseRealDrives(run);
    TempDir dir;
    nlohmann::json machine = run.machine;
    if (!machine.contains("commandLog"))
        machine["commandLog"] = dir.file("bus.log");
    dir.write("machine.json", machine.dump(2));
    dir.write("script.txt", run.script);

    std::map<std::string, std::string> env;
    for (const char* name : {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                             "TSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env[name] = value;
    env["LANG"] = "C.UTF-8";
    if (run.useMachine)
        env["ZANTREL_MACHINE"] = dir.file("machine.json");
    env["ZANTREL_SCRIPT"] = dir.file("script.txt");
    env["ZANTREL_TRANSCRIPT"] = dir.file("transcript.txt");
    for (const auto& [name, value] : run.environment) env[name] = value;

    std::vector<std::string> argv = {ZT_BINARY};
    argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
    ProcessResult result = runProcess(argv, env, dir);

    Outcome outcome;
    outcome.exitStatus = result.exitStatus;
    outcome.out = std::move(result.out);
    outcome.err = std::move(result.err);
    outcome.transcript = readFile(dir.file("transcript.txt"));
    if (machine["commandLog"].is_string())
        splitOpeningCheck(readFile(machine["commandLog"].get<std::string>()), outcome);
    if (machine.contains("stateFile") && machine["stateFile"].is_string())
        outcome.stateFile = readFile(machine["stateFile"].get<std::string>());
    return outcome;
}

int finishChild(pid_t pid, int seconds) {
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "the child " << pid << " did not end in " << seconds << " s";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zt::test
