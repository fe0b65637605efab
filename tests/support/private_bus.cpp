// Starting and stopping the private bus and the udisks2 stand-in.
#include "support/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace zt::test {

namespace {

using Clock = std::chrono::steady_clock;

// Starts argv with the environment plus `extra` ("NAME=value"), standard output to outFd (or
// the log file) and standard error to the log file. The child dies with the test process.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
            const std::string& logPath, int outFd, bool openSocketToAll) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        // Debian's python3 must not see the settings of another python installation.
        if (variable.rfind("PYTHONPATH=", 0) == 0 || variable.rfind("PYTHONHOME=", 0) == 0)
            continue;
        environment.push_back(variable);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> args, envp;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        return -1;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        if (openSocketToAll)
            umask(0);  // the bus's socket: every user may connect
        dup2(outFd >= 0 ? outFd : log, 1);
        dup2(log, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(log);
    return pid;
}

void stop(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

bool exited(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

struct Connection {
    sd_bus* bus = nullptr;
    explicit Connection(const std::string& address) {
        if (sd_bus_new(&bus) < 0)
            return;
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0)
            bus = sd_bus_flush_close_unref(bus);
    }
    ~Connection() { sd_bus_flush_close_unref(bus); }
};

bool nameOwned(sd_bus* bus, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name);
    if (r >= 0)
        sd_bus_message_read_basic(reply, 'b', &owned);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return owned;
}

}  // namespace

PrivateBus::PrivateBus() {
    // Other users (the person of a sudo run) reach the socket through the folder.
    chmod(dir_.path().c_str(), 0755);
    dir_.write(
        "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <listen>unix:path=" +
            dir_.file("socket") +
            "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n"
            "    <allow own=\"*\"/>\n"
            "    <allow send_destination=\"*\"/>\n"
            "    <allow receive_sender=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n");
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        failure_ = "pipe: " + std::string(std::strerror(errno));
        return;
    }
    daemon_ = spawn({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + dir_.file("bus.conf"),
                     "--print-address=1"},
                    {}, dir_.file("dbus-daemon.log"), pipeFds[1], true);
    close(pipeFds[1]);
    std::string printed;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (printed.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[256];
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        printed.append(buffer, std::size_t(n));
    }
    close(pipeFds[0]);
    if (printed.find('\n') == std::string::npos) {
        failure_ = "dbus-daemon gave no address: " + readFile(dir_.file("dbus-daemon.log"));
        stop(daemon_);
        return;
    }
    address_ = printed.substr(0, printed.find('\n'));
}

PrivateBus::~PrivateBus() {
    stop(standIn_);
    stop(daemon_);
}

bool PrivateBus::startUdisks(nlohmann::json parameters) {
    parameters["record"] = dir_.file("record");
    dir_.write("record", "");
    standIn_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "-t",
                      std::string(ZT_SOURCE_DIR) + "/tests/support/udisks2_stand_in.py", "-p",
                      parameters.dump()},
                     {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}, dir_.file("stand-in.log"), -1, false);
    return awaitStandIn("org.freedesktop.UDisks2", "the udisks2 stand-in");
}

bool PrivateBus::startNotifications() {
    dir_.write("notifications.log", "");
    standIn_ =
        spawn({"/usr/bin/python3", "-m", "dbusmock", "--session", "-t", "notification_daemon", "-l",
               dir_.file("notifications.log")},
              {"DBUS_SESSION_BUS_ADDRESS=" + address_}, dir_.file("stand-in.log"), -1, false);
    return awaitStandIn("org.freedesktop.Notifications", "the notification daemon");
}

std::vector<std::string> PrivateBus::notificationCalls() const {
    std::vector<std::string> lines;
    std::istringstream log(readFile(dir_.file("notifications.log")));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

nlohmann::json PrivateBus::diskWithOneFileSystem(const std::string& diskPath) {
    const std::string devices = "/org/freedesktop/UDisks2/block_devices/";
    return {{devices + "zt0",
             {{"Block", {{"Device", diskPath}}},
              {"PartitionTable", {{"Partitions", {devices + "zt0p1"}}}}}},
            {devices + "zt0p1",
             {{"Block", {{"Device", diskPath + "p1"}}},
              {"Partition", {{"Table", devices + "zt0"}}},
              {"Filesystem", nlohmann::json::object()}}}};
}

namespace {

// The notification daemon stand-in sends a signal of the Notifications interface: a u and a
// second argument of type `type`.
template <typename Second>
int emitNotificationSignal(const std::string& address, const char* signal, std::uint32_t id,
                           const char* type, Second second) {
    Connection connection(address);
    if (!connection.bus)
        return -ENOTCONN;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const std::string signature = std::string("u") + type;
    int r = sd_bus_call_method(
        connection.bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.DBus.Mock", "EmitSignal", &error, nullptr, "sssav",
        "org.freedesktop.Notifications", signal, signature.c_str(), 2, "u", id, type, second);
    sd_bus_error_free(&error);
    return r < 0 ? r : 0;
}

}  // namespace

int PrivateBus::clickNotification(std::uint32_t id) const {
    return emitNotificationSignal(address_, "ActionInvoked", id, "s", "default");
}

int PrivateBus::closeNotification(std::uint32_t id, std::uint32_t reason) const {
    return emitNotificationSignal(address_, "NotificationClosed", id, "u", reason);
}

bool PrivateBus::awaitStandIn(const char* name, const std::string& what) {
    if (standIn_ < 0) {
        failure_ = "cannot start " + what;
        return false;
    }
    Connection connection(address_);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (connection.bus && Clock::now() < deadline) {
        if (nameOwned(connection.bus, name))
            return true;
        if (exited(standIn_)) {
            standIn_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure_ = what + " did not come up: " + readFile(dir_.file("stand-in.log"));
    return false;
}

std::vector<std::string> PrivateBus::calls() const {
    std::vector<std::string> lines;
    std::istringstream record(readFile(dir_.file("record")));
    for (std::string line; std::getline(record, line);) lines.push_back(line);
    return lines;
}

int PrivateBus::rescan() const {
    Connection connection(address_);
    if (!connection.bus)
        return -ENOTCONN;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r =
        sd_bus_call_method(connection.bus, "org.freedesktop.UDisks2", "/org/freedesktop/UDisks2",
                           "org.zantrel.Test", "Rescan", &error, nullptr, "");
    sd_bus_error_free(&error);
    return r < 0 ? r : 0;
}

}  // namespace zt::test
