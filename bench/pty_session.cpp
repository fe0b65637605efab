// Runs one command in a pseudo-terminal of its own, the way a person at a terminal would: it
// waits for texts on the screen, lets time pass and types keys, in the order given, then waits
// for the command to end. Prints one JSON line with what it measured:
//
//   frame_ms   exec to the first output that contains the first --wait-for text
//   settled_ms exec to the last byte written before the output first went quiet for the
//              --settle time (the first settled frame); -1 without --settle
//   settled_cpu_ms  processor time the command had used by then (its own process only, from
//              /proc/<pid>/schedstat); -1 without --settle
//   exit_ms    exec to the end of the command
//   cpu_ms     processor time of the command and everything it waited for
//   maxrss_kb  peak resident memory of the largest of those processes
//   status     exit status (128 + signal when killed at the timeout)
//
//   pty_session [--size 100x30] [--timeout SECONDS]
//               [--wait-for TEXT | --settle MILLISECONDS | --hold SECONDS | --keys KEYS]...
//               -- command [args...]
//
// --settle waits until nothing has been written for that long (after at least one byte).
//
// KEYS understands \r, \n, \t, \e and \xHH. Exits 1 when a text never showed. Used by
// scripts/bench.sh.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

struct Step {
    enum class Kind { WaitFor, Settle, Hold, Keys } kind;
    std::string text;    // WaitFor: what to look for; Keys: what to type
    double seconds = 0;  // Hold; Settle: the quiet time
};

struct Options {
    unsigned short cols = 100, rows = 30;
    std::vector<Step> steps;
    double timeoutSeconds = 30;
    std::vector<char*> command;
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "pty_session: %s\n", problem);
    std::exit(2);
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        switch (c) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'e':
                out += '\x1b';
                break;
            case 'x':
                if (i + 2 >= text.size())
                    usage("\\x needs two hex digits");
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            default:
                out += c;
        }
    }
    return out;
}

Options parse(int argc, char** argv) {
    Options o;
    int i = 1;
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc)
            usage((std::string(name) + " needs a value").c_str());
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--size") {
            unsigned cols = 0, rows = 0;
            if (std::sscanf(value("--size").c_str(), "%ux%u", &cols, &rows) != 2)
                usage("--size COLSxROWS");
            o.cols = static_cast<unsigned short>(cols);
            o.rows = static_cast<unsigned short>(rows);
        } else if (arg == "--wait-for") {
            o.steps.push_back({Step::Kind::WaitFor, value("--wait-for"), 0});
        } else if (arg == "--settle") {
            o.steps.push_back({Step::Kind::Settle, "", std::stod(value("--settle")) / 1e3});
        } else if (arg == "--hold") {
            o.steps.push_back({Step::Kind::Hold, "", std::stod(value("--hold"))});
        } else if (arg == "--keys") {
            o.steps.push_back({Step::Kind::Keys, unescape(value("--keys")), 0});
        } else if (arg == "--timeout") {
            o.timeoutSeconds = std::stod(value("--timeout"));
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    for (; i < argc; ++i) o.command.push_back(argv[i]);
    if (o.command.empty())
        usage("no command");
    o.command.push_back(nullptr);
    return o;
}

// The processor time a live process has used so far, in milliseconds; -1 when unknown.
double processorMillis(pid_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
    if (!file)
        return -1;
    unsigned long long nanos = 0;
    bool read = std::fscanf(file, "%llu", &nanos) == 1;
    std::fclose(file);
    return read ? double(nanos) / 1e6 : -1;
}

double millisSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    winsize size{};
    size.ws_col = o.cols;
    size.ws_row = o.rows;
    int master = -1;
    Steady::time_point start = Steady::now();
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0)
        usage(std::strerror(errno));
    if (child == 0) {
        execvp(o.command[0], o.command.data());
        std::fprintf(stderr, "pty_session: cannot run %s: %s\n", o.command[0],
                     std::strerror(errno));
        _exit(127);
    }

    auto after = [](Steady::time_point from, double seconds) {
        return from +
               std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    };
    Steady::time_point deadline = after(start, o.timeoutSeconds);
    std::string screen;  // output since the last text was found
    double frameMs = -1;
    double settledMs = -1;
    double settledCpuMs = -1;
    bool sawOutput = false;
    Steady::time_point lastOutput = start;  // when the last byte arrived
    std::size_t step = 0;
    Steady::time_point holdUntil{};
    bool holding = false;
    bool open = true;
    bool timedOut = false;
    while (open) {
        Steady::time_point now = Steady::now();
        if (now >= deadline) {
            timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        // Steps that need no more output: keys, holds that are over, and quiet that has lasted.
        Steady::time_point settleAt = deadline;
        while (step < o.steps.size() && o.steps[step].kind != Step::Kind::WaitFor) {
            const Step& s = o.steps[step];
            if (s.kind == Step::Kind::Settle) {
                if (!sawOutput || now < after(lastOutput, s.seconds)) {
                    if (sawOutput)
                        settleAt = after(lastOutput, s.seconds);
                    break;
                }
                if (settledMs < 0) {
                    settledMs =
                        std::chrono::duration<double, std::milli>(lastOutput - start).count();
                    settledCpuMs = processorMillis(child);
                }
            } else if (s.kind == Step::Kind::Keys) {
                if (write(master, s.text.data(), s.text.size()) < 0)
                    open = false;
            } else if (!holding) {
                holding = true;
                holdUntil = after(now, s.seconds);
                break;
            } else if (now < holdUntil) {
                break;
            } else {
                holding = false;
            }
            ++step;
        }
        Steady::time_point wake = std::min(holding ? holdUntil : deadline, settleAt);
        auto timeout =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, int(timeout)) < 0 && errno != EINTR)
            break;
        if (!(fd.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[65536];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            open = false;  // the command closed the terminal (EIO once it has ended)
            continue;
        }
        lastOutput = Steady::now();
        sawOutput = true;
        if (step < o.steps.size() && o.steps[step].kind == Step::Kind::WaitFor) {
            screen.append(buffer, std::size_t(got));
            if (screen.find(o.steps[step].text) != std::string::npos) {
                if (frameMs < 0)
                    frameMs = millisSince(start);
                screen.clear();
                ++step;
            }
        }
    }

    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    double exitMs = millisSince(start);
    close(master);
    int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    double cpuMs = (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
                   (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
    std::printf(
        "{\"frame_ms\": %.3f, \"settled_ms\": %.3f, \"settled_cpu_ms\": %.3f, "
        "\"exit_ms\": %.3f, \"cpu_ms\": %.3f, \"maxrss_kb\": %ld, \"status\": %d}\n",
        frameMs, settledMs, settledCpuMs, exitMs, cpuMs, usage.ru_maxrss, exitStatus);
    if (step < o.steps.size())
        std::fprintf(stderr, "pty_session: %s before step %zu of %zu\n",
                     timedOut ? "timed out" : "the command ended", step + 1, o.steps.size());
    return step < o.steps.size() ? 1 : 0;
}
