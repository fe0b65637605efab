// Works a disk the way a driver does, one step per argument, and prints one line per step, so
// that tests can see what a process running with the emulated-disk preload gets back:
//
//   zt-disk-probe <path> <step>...
//
//   step                          prints
//   ----------------------------  ------------------------------------------------------------
//   open:<r|w>[x][n]              "open ok" or "open <errno name>" (x O_EXCL, n O_NONBLOCK)
//   close                         "close ok"
//   lock, unlock                  "lock ok" or "lock <errno name>" (flock LOCK_EX | LOCK_NB),
//                                 "unlock ok" (LOCK_UN)
//   fstat                         "fstat <blk|chr|reg|other> <major>:<minor> size=<st_size>"
//   stat                          the same, by path
//   size                          "size <bytes>" (BLKGETSIZE64) or "size <errno name>"
//   rrpart                        "rrpart ok" or "rrpart <errno name>" (BLKRRPART)
//   hdio                          "hdio <errno name>" (HDIO_GET_IDENTITY)
//   timeout:<ms>                  "timeout <ms>": the SG_IO timeout of the steps after it
//                                 (20000 until then)
//   sgio:<cdb hex>:<in|out|none>:<length>[:<data hex>]
//                                 "sgio ok status=<hex> masked=<hex> host=<hex> driver=<hex>
//                                 resid=<n> info=<n> sense=<hex> data=<hex of the first 16
//                                 bytes in>" or "sgio <errno name>"
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string errnoName(int error) {
    switch (error) {
        case EACCES:
            return "EACCES";
        case EBUSY:
            return "EBUSY";
        case EINVAL:
            return "EINVAL";
        case ENOTTY:
            return "ENOTTY";
        case ENOENT:
            return "ENOENT";
        case EFAULT:
            return "EFAULT";
        case EIO:
            return "EIO";
        case EPERM:
            return "EPERM";
        case EBADF:
            return "EBADF";
        default:
            return "errno" + std::to_string(error);
    }
}

std::vector<std::uint8_t> unhex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char two[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0, at;
    while ((at = text.find(separator, start)) != std::string::npos) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string describe(const struct stat& st) {
    const char* kind = S_ISBLK(st.st_mode)   ? "blk"
                       : S_ISCHR(st.st_mode) ? "chr"
                       : S_ISREG(st.st_mode) ? "reg"
                                             : "other";
    return std::string(kind) + " " + std::to_string(major(st.st_rdev)) + ":" +
           std::to_string(minor(st.st_rdev)) + " size=" + std::to_string(st.st_size);
}

unsigned timeoutMs = 20000;

std::string sgio(int fd, const std::string& step) {
    std::vector<std::string> parts = split(step, ':');
    if (parts.size() < 4)
        return "sgio bad-step";
    std::vector<std::uint8_t> cdb = unhex(parts[1]);
    std::size_t length = std::stoul(parts[3]);
    std::vector<std::uint8_t> data(length, 0);
    if (parts.size() > 4) {
        std::vector<std::uint8_t> given = unhex(parts[4]);
        std::memcpy(data.data(), given.data(), std::min(given.size(), length));
    }
    std::uint8_t sense[32] = {};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = static_cast<unsigned char>(cdb.size());
    header.cmdp = cdb.data();
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    header.dxfer_direction = parts[2] == "in"    ? SG_DXFER_FROM_DEV
                             : parts[2] == "out" ? SG_DXFER_TO_DEV
                                                 : SG_DXFER_NONE;
    header.dxfer_len = static_cast<unsigned>(length);
    header.dxferp = length ? data.data() : nullptr;
    header.timeout = timeoutMs;
    if (ioctl(fd, SG_IO, &header) != 0)
        return "sgio " + errnoName(errno);
    char line[160];
    std::snprintf(line, sizeof line,
                  "sgio ok status=%02x masked=%02x host=%02x driver=%02x resid=%d info=%u",
                  header.status, header.masked_status, header.host_status, header.driver_status,
                  header.resid, header.info);
    return std::string(line) + " sense=" + hex(sense, header.sb_len_wr) + " data=" +
           (parts[2] == "in" ? hex(data.data(), std::min<std::size_t>(16, length)) : std::string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zt-disk-probe <path> <step>...\n");
        return 2;
    }
    const char* path = argv[1];
    int fd = -1;
    for (int i = 2; i < argc; ++i) {
        std::string step = argv[i];
        std::string line;
        if (step.rfind("open:", 0) == 0) {
            int flags = step.find('w') != std::string::npos ? O_RDWR : O_RDONLY;
            if (step.find('x', 5) != std::string::npos)
                flags |= O_EXCL;
            if (step.find('n', 5) != std::string::npos)
                flags |= O_NONBLOCK;
            fd = open(path, flags);
            line = fd >= 0 ? "open ok" : "open " + errnoName(errno);
        } else if (step == "close") {
            line = close(fd) == 0 ? "close ok" : "close " + errnoName(errno);
            fd = -1;
        } else if (step == "lock" || step == "unlock") {
            int result = flock(fd, step == "lock" ? LOCK_EX | LOCK_NB : LOCK_UN);
            line = step + " " + (result == 0 ? std::string("ok") : errnoName(errno));
        } else if (step == "fstat" || step == "stat") {
            struct stat st {};
            int result = step == "fstat" ? fstat(fd, &st) : stat(path, &st);
            line = step + " " + (result == 0 ? describe(st) : errnoName(errno));
        } else if (step == "size") {
            std::uint64_t bytes = 0;
            line = ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? "size " + std::to_string(bytes)
                                                        : "size " + errnoName(errno);
        } else if (step == "rrpart") {
            line = ioctl(fd, BLKRRPART, nullptr) == 0 ? "rrpart ok" : "rrpart " + errnoName(errno);
        } else if (step == "hdio") {
            std::uint16_t identity[256];
            line = ioctl(fd, HDIO_GET_IDENTITY, identity) == 0 ? "hdio ok"
                                                               : "hdio " + errnoName(errno);
        } else if (step.rfind("timeout:", 0) == 0) {
            timeoutMs = unsigned(std::stoul(step.substr(8)));
            line = "timeout " + std::to_string(timeoutMs);
        } else if (step.rfind("sgio:", 0) == 0) {
            line = sgio(fd, step);
        } else {
            line = "unknown step " + step;
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
