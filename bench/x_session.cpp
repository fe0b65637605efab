// Runs one command on an X display (a virtual one in scripts/bench.sh), the way a person at
// that display would: it waits for the command's windows to be drawn, types through a helper
// command and lets time pass, in the order given, then waits for the command to end. Prints
// one JSON line with what it measured:
//
//   drawn_ms      exec to the first window drawn: a top-level window mapped whose pixels show
//                 at least three colours (the window's background alone is one; anything drawn
//                 on it, text above all, adds more). The X server's root is black (-br), so a
//                 window mapped but not yet painted shows one colour.
//   drawn_cpu_ms  processor time the command had used by then (every thread)
//   hold_ms, hold_cpu_ms  the length of the --hold and the processor time used during it
//   exit_ms       exec to the end of the command
//   cpu_ms        processor time of the command over its whole run
//   maxrss_kb     its peak resident memory
//   status        exit status (128 + signal)
//
//   x_session [--timeout SECONDS] [--drawn | --run SHELL-COMMAND | --hold SECONDS |
//              --terminate]... -- command [args...]
//
// --drawn waits for the next top-level window to be mapped and drawn, then raises it and gives
// it the keyboard focus; --run runs a shell command (xdotool, say) with $WINDOW set to that
// window and waits for it; --terminate sends SIGTERM. Exits 1 when a step never came to pass.
// The command's standard input and output are /dev/null. Used by scripts/bench.sh.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

struct Step {
    enum class Kind { Drawn, Run, Hold, Terminate } kind;
    std::string command;  // Run
    double seconds = 0;   // Hold
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "x_session: %s\n", problem);
    std::exit(2);
}

double millisSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Processor time of every thread of the process so far, from each thread's schedstat (ns).
double processorMillis(pid_t pid) {
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(folder.c_str());
    if (!tasks)
        return -1;
    double total = 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string path = folder + "/" + entry->d_name + "/schedstat";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(f, "%llu", &ns) == 1)
                total += double(ns) / 1e6;
            std::fclose(f);
        }
    }
    closedir(tasks);
    return total;
}

// Whether the window's pixels show at least three distinct values.
bool drawn(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width < 2 || attributes.height < 2)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    std::set<unsigned long> seen;
    for (int y = 0; y < image->height && seen.size() < 3; y += 1)
        for (int x = 0; x < image->width && seen.size() < 3; x += 1)
            seen.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return seen.size() >= 3;
}

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;  // a window that went away between the event and the look at it
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Step> steps;
    double timeoutSeconds = 60;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc)
                usage((std::string(name) + " needs a value").c_str());
            return argv[++i];
        };
        if (arg == "--") {
            ++i;
            break;
        } else if (arg == "--timeout") {
            timeoutSeconds = std::stod(value("--timeout"));
        } else if (arg == "--drawn") {
            steps.push_back({Step::Kind::Drawn, "", 0});
        } else if (arg == "--run") {
            steps.push_back({Step::Kind::Run, value("--run"), 0});
        } else if (arg == "--hold") {
            steps.push_back({Step::Kind::Hold, "", std::stod(value("--hold"))});
        } else if (arg == "--terminate") {
            steps.push_back({Step::Kind::Terminate, "", 0});
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    if (i >= argc)
        usage("no command");

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        usage("cannot open the display");
    XSetErrorHandler(ignoreErrors);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    Steady::time_point start = Steady::now();
    pid_t child = fork();
    if (child < 0)
        usage("fork failed");
    if (child == 0) {
        // What the command prints (zenity prints the password) is not the measurement's.
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
        }
        execvp(argv[i], argv + i);
        _exit(127);
    }
    Steady::time_point deadline = start + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(timeoutSeconds));

    double drawnMs = -1, drawnCpuMs = -1, holdMs = -1, holdCpuMs = -1;
    Window window = 0;
    std::vector<Window> mapped;  // top-level windows mapped since the last --drawn
    std::size_t step = 0;
    bool failed = false;
    for (; step < steps.size() && !failed; ++step) {
        const Step& s = steps[step];
        if (s.kind == Step::Kind::Drawn) {
            Window found = 0;
            while (!found && Steady::now() < deadline && waitpid(child, nullptr, WNOHANG) == 0) {
                while (XPending(display)) {
                    XEvent event;
                    XNextEvent(display, &event);
                    if (event.type == MapNotify && !event.xmap.override_redirect)
                        mapped.push_back(event.xmap.window);
                }
                for (Window w : mapped)
                    if (drawn(display, w)) {
                        found = w;
                        break;
                    }
                if (!found)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!found) {
                failed = true;
                break;
            }
            if (drawnMs < 0) {
                drawnMs = millisSince(start);
                drawnCpuMs = processorMillis(child);
            }
            mapped.clear();
            window = found;
            XRaiseWindow(display, window);
            XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
        } else if (s.kind == Step::Kind::Run) {
            std::string command =
                "WINDOW=" + std::to_string(window) + "; export WINDOW; " + s.command;
            failed = std::system(command.c_str()) != 0;
        } else if (s.kind == Step::Kind::Hold) {
            double before = processorMillis(child);
            Steady::time_point holdStart = Steady::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
            holdMs = millisSince(holdStart);
            holdCpuMs = processorMillis(child) - before;
            siginfo_t ended{};
            failed = waitid(P_PID, id_t(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                     ended.si_pid != 0;  // it ended meanwhile
        } else {
            kill(child, SIGTERM);
        }
    }

    int status = 0;
    rusage usage{};
    bool timedOut = false;
    for (;;) {
        pid_t got = wait4(child, &status, WNOHANG, &usage);
        if (got == child)
            break;
        if (got < 0 && errno != EINTR)
            break;
        if (Steady::now() >= deadline) {
            kill(child, SIGKILL);
            timedOut = true;
            deadline = Steady::now() + std::chrono::hours(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double exitMs = millisSince(start);
    XCloseDisplay(display);
    int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    double cpuMs = (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
                   (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
    std::printf(
        "{\"drawn_ms\": %.3f, \"drawn_cpu_ms\": %.3f, \"hold_ms\": %.3f, \"hold_cpu_ms\": %.3f, "
        "\"exit_ms\": %.3f, \"cpu_ms\": %.3f, \"maxrss_kb\": %ld, \"status\": %d}\n",
        drawnMs, drawnCpuMs, holdMs, holdCpuMs, exitMs, cpuMs, usage.ru_maxrss, exitStatus);
    if (step < steps.size() || failed)
        std::fprintf(stderr, "x_session: %s at step %zu of %zu\n",
                     timedOut ? "timed out" : "stopped", step + 1, steps.size());
    return step < steps.size() || failed ? 1 : 0;
}
