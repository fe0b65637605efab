/*
 * Decides whether the process at the other end of the helper's standard input is the one that
 * started it. systemAncestry reads parent ids and command names from /proc. refuseClient compares
 * the SO_PEERCRED user and process ids against the starting user and the parent chain, and it
 * walks upward only through processes named sudo.
 */
#include "helper/peer_check.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace plat::helper {

Ancestry systemAncestry() {
    Ancestry ancestry;
    // The command name sits in parentheses and may itself hold spaces or ')'. Parsing therefore
    // starts after the last ')': for "42 (a) b) S 7 …" it reads state S and parent 7. A missing
    // file or a failed read gives 0.
    ancestry.parentOf = [](pid_t pid) -> pid_t {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        return fields >> state >> parent ? parent : 0;
    };
    // Takes the first line of /proc/PID/comm, which is empty when the file cannot be read.
    ancestry.nameOf = [](pid_t pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    };
    return ancestry;
}

std::string refuseClient(int fd, pid_t parent, const char* startedBy, bool throughSudo,
                         const Ancestry& ancestry) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    // getsockopt fails on anything that is not a socket, so a helper whose input is a pipe or a
    // terminal is refused here.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::string("its standard input is not a socket (") + std::strerror(errno) + ")";
    if (startedBy) {
        char* end = nullptr;
        errno = 0;
        unsigned long uid = std::strtoul(startedBy, &end, 10);
        // The whole string must parse as one decimal number equal to the peer's uid. An empty
        // string, trailing characters such as "1000x" and an overflowing value are all refused.
        if (errno || end == startedBy || *end || uid != peer.uid)
            return "the client runs as user " + std::to_string(peer.uid) +
                   ", not as the user who started the helper (" + startedBy + ")";
    }
    // sudo stays between the client and the helper: one process, or two with a terminal of its
    // own (its monitor).
    pid_t above = parent;
    // Checks at most three processes. For client 100 → sudo 200 → sudo 300 → helper, the parent
    // 300 is not the peer but is named sudo, so 200 is checked, then 100 matches. Without
    // throughSudo, only the parent itself can match, and a parent id of 0 stops the walk.
    for (int level = 0; level < 3 && above > 0; ++level) {
        if (above == peer.pid)
            return "";
        if (!throughSudo || ancestry.nameOf(above) != "sudo")
            break;
        above = ancestry.parentOf(above);
    }
    return "the client (process " + std::to_string(peer.pid) +
           ") is not the process that started the helper";
}

}  // namespace plat::helper
