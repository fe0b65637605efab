#include "support/tmux_terminal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zt::test {

namespace {

// Runs tmux with the arguments and returns its standard output; throws when it cannot be run
// or fails. A command that starts the server gets /dev/null for its standard files, since the
// server keeps them open for as long as it runs.
std::string runTmux(const std::vector<std::string>& args, bool startsServer) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (startsServer) {
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    }
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<std::string> all = {"tmux"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot run tmux (is it installed? scripts/install-deps.sh)");
    }
    std::string out;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("tmux " + (args.size() > 2 ? args[2] : std::string()) +
                                 " failed (status " + std::to_string(status) + ")");
    return out;
}

std::string uniqueSocket() {
    static std::atomic<int> counter{0};
    return "zt-term-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

std::string shellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TmuxTerminal::TmuxTerminal(const std::string& shellCommand,
                           const std::map<std::string, std::string>& env, int cols, int rows)
    : socket_(uniqueSocket()) {
    // tmux wants a UTF-8 locale to pass the utility's characters through.
    setenv("LANG", "C.UTF-8", 0);
    std::vector<std::string> args = {"new-session",        "-d", "-x",
                                     std::to_string(cols), "-y", std::to_string(rows)};
    for (const auto& [name, value] : env) {
        args.push_back("-e");
        args.push_back(name + "=" + value);
    }
    args.push_back(shellCommand);
    // In the same command list, so that the option is set before the command can end.
    for (const char* more : {";", "set-option", "-g", "remain-on-exit", "on"}) args.push_back(more);
    tmux(args, true);
    socketPath_ = tmux({"display-message", "-p", "#{socket_path}"});
    if (!socketPath_.empty() && socketPath_.back() == '\n')
        socketPath_.pop_back();
}

TmuxTerminal::~TmuxTerminal() {
    try {
        tmux({"kill-server"});
    } catch (const std::exception&) {
    }
    if (!socketPath_.empty())
        unlink(socketPath_.c_str());
}

std::string TmuxTerminal::tmux(const std::vector<std::string>& args, bool startsServer) {
    std::vector<std::string> all = {"-L", socket_, "-f", "/dev/null"};
    all.insert(all.end(), args.begin(), args.end());
    return runTmux(all, startsServer);
}

void TmuxTerminal::keys(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        tmux({"send-keys", name});
        // One key at a time: an Escape followed at once by more would read as an Alt key.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

void TmuxTerminal::type(const std::string& text) {
    tmux({"send-keys", "-l", text});
}

void TmuxTerminal::resize(int cols, int rows) {
    tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

void TmuxTerminal::paste(const std::string& text) {
    tmux({"set-buffer", "-b", "zt-paste", "--", text});
    tmux({"paste-buffer", "-p", "-d", "-b", "zt-paste"});
}

std::string TmuxTerminal::screen() {
    return tmux({"capture-pane", "-p"});
}

bool TmuxTerminal::waitFor(const std::string& text, std::chrono::seconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (screen().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool TmuxTerminal::waitForGone(const std::string& text, std::chrono::seconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (screen().find(text) == std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string TmuxTerminal::settledScreen(const std::function<bool(const std::string&)>& wanted,
                                        std::chrono::seconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    std::string previous, current = screen();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        previous = std::move(current);
        current = screen();
        if (current == previous && wanted(current))
            return current;
    }
    return current;
}

std::string TmuxTerminal::title() {
    std::string title = tmux({"display-message", "-p", "#{pane_title}"});
    if (!title.empty() && title.back() == '\n')
        title.pop_back();
    return title;
}

int TmuxTerminal::panePid() {
    return std::stoi(format("#{pane_pid}"));
}

std::string TmuxTerminal::format(const std::string& format) {
    std::string value = tmux({"display-message", "-p", format});
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

int childOf(int parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state;
        int ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            return std::stoi(entry.path().filename());
    }
    return 0;
}

}  // namespace zt::test
