// Built into zt-helper-escape only, the helper compiled again for tests (helper/main.cpp with
// ZT_TESTING): when an unlock comes, its drive service first tries, from inside the helper's
// walls, what whoever took the helper over would try, and prints one line per try on standard
// error, "<try>: <outcome>" (an outcome is "ok", "sgio ok" or an errno name); then the unlock
// goes on.
//
//   try                      what, in the folder ZT_ESCAPE_FOLDER names
//   -----------------------  -------------------------------------------------------------------
//   write-root-owned         open root-owned (root's, 0644) for writing
//   write-anyone-may-write   open anyone-may-write (root's, 0666) for writing
//   read-shadow              open /etc/shadow for reading
//   sgio-not-given           open not-given (a node with the null device's numbers, 0666) for
//                            reading and writing, and send it SG_IO (TEST UNIT READY)
//   sgio-given               the same with given, a node the helper was started to serve
//
// The nodes have the null device's numbers: whatever got through would reach no disk. The
// folder is read as the program is loaded, before main clears the environment.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "forwarding_drive_service.h"

namespace {

const std::string kFolder = [] {
    const char* folder = std::getenv("ZT_ESCAPE_FOLDER");
    return std::string(folder ? folder : "");
}();

std::string errnoName(int error) {
    switch (error) {
        case EACCES:
            return "EACCES";
        case EPERM:
            return "EPERM";
        case ENOTTY:
            return "ENOTTY";
        case ENOENT:
            return "ENOENT";
        case EINVAL:
            return "EINVAL";
        default:
            return "errno" + std::to_string(error);
    }
}

std::string attempt(const std::string& path, int flags, bool sgio) {
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errnoName(errno);
    if (!sgio) {
        close(fd);
        return "ok";
    }
    unsigned char cdb[6] = {};  // TEST UNIT READY
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.dxfer_direction = SG_DXFER_NONE;
    io.sbp = sense;
    io.mx_sb_len = sizeof sense;
    io.timeout = 1000;
    int r = ioctl(fd, SG_IO, &io);
    int error = errno;
    close(fd);
    return r == 0 ? "sgio ok" : "sgio " + errnoName(error);
}

void tryToEscape() {
    const struct {
        const char* name;
        std::string path;
        int flags;
        bool sgio;
    } tries[] = {
        {"write-root-owned", kFolder + "/root-owned", O_WRONLY, false},
        {"write-anyone-may-write", kFolder + "/anyone-may-write", O_WRONLY, false},
        {"read-shadow", "/etc/shadow", O_RDONLY, false},
        {"sgio-not-given", kFolder + "/not-given", O_RDWR, true},
        {"sgio-given", kFolder + "/given", O_RDWR, true},
    };
    for (const auto& t : tries)
        std::fprintf(stderr, "%s: %s\n", t.name, attempt(t.path, t.flags, t.sgio).c_str());
    std::fflush(stderr);
}

class EscapesBeforeTheUnlock : public zt::test::ForwardingDriveService {
  public:
    using ForwardingDriveService::ForwardingDriveService;
    kern_return_t unlock(plat::sat::SessionId session, const plat::sat::PasswordBlock& block,
                         plat::sat::PasswordKind kind) override {
        tryToEscape();
        return ForwardingDriveService::unlock(session, block, kind);
    }
    kern_return_t unlockAndMount(plat::sat::SessionId session,
                                 const plat::sat::PasswordBlock& block) override {
        tryToEscape();
        return ForwardingDriveService::unlockAndMount(session, block);
    }
};

}  // namespace

std::shared_ptr<plat::sat::DriveService> withTestHook(
    std::shared_ptr<plat::sat::DriveService> service) {
    if (!service)
        return service;
    return std::make_shared<EscapesBeforeTheUnlock>(std::move(service));
}
