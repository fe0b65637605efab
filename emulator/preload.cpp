// The emulated disks behind the interposed libc calls: made-up device paths that open as USB
// disks behind a SCSI/ATA Translation bridge and answer SG_IO from an AtaDrive whose state is
// shared through its state file (emulator/disk_file.h). The description is read once, from
// the file named by ZT_EMULATED_DISKS when the library is loaded, before the program's main
// (which may clear its environment, as the helper does); without it no path is emulated.
//
// What a descriptor opened on an emulated disk answers, as the kernel's SCSI disk driver does:
//
//   request               answer
//   --------------------  --------------------------------------------------------------------
//   SG_IO                 a version 3 header ('S'), cmd_len 1-16, no iovecs: ATA PASS-THROUGH
//                         (16)/(12) through the bridge's SAT front, TEST UNIT READY GOOD, any
//                         other command CHECK CONDITION, ILLEGAL REQUEST, invalid command
//                         operation code; EINVAL for a malformed header, EFAULT for a missing
//                         buffer. A command that finds the drive erasing waits for the erase;
//                         past its own timeout it ends with host_status DID_TIME_OUT.
//   BLKRRPART             0, counted in the state ("rescans"); EBUSY while partitions are held
//   BLKGETSIZE64,         the capacity in bytes, in 512-byte sectors, the logical and physical
//   BLKGETSIZE,           sector sizes (512), read-only flag (0), geometry (255 heads, 63
//   BLKSSZGET, BLKPBSZGET, sectors per track), the sg driver version (30527)
//   BLKROGET, HDIO_GETGEO,
//   SG_GET_VERSION_NUM
//   BLKFLSBUF             0
//   anything else         EINVAL (HDIO_DRIVE_CMD, HDIO_GET_IDENTITY, ... as on a USB disk)
//
// flock on an emulated descriptor locks the disk's block-device lock, shared by every process
// that uses the disk; closing a descriptor opened for writing sets off udev's probe
// (emulator/disk_file.h).
//
// open() fails with EACCES for a disk described with noRights, and with EBUSY for an O_EXCL
// open while its partitions are held. Each open is backed by a memfd, so the descriptor is a
// real one; reading it gives nothing. Descriptors copied with dup() are not emulated.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "emulator/disk_file.h"
#include "emulator/preload_api.h"
#include "emulator/sat_front.h"

namespace plat::emu {

namespace {

// The made-up block devices: major 240 (local/experimental use), 16 minors per disk.
constexpr unsigned kEmulatedMajor = 240;
constexpr unsigned kDefaultTimeoutMs = 60000;
constexpr unsigned char kHostTimeOut = 0x03;  // DID_TIME_OUT
constexpr unsigned char kDriverSense = 0x08;  // DRIVER_SENSE
constexpr std::uint8_t kTestUnitReady = 0x00;

const std::vector<DiskDescription>& disks() {
    static const std::vector<DiskDescription>* described = [] {
        auto* list = new std::vector<DiskDescription>;
        const char* file = std::getenv("ZT_EMULATED_DISKS");
        if (!file || !*file)
            return list;
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        try {
            if (!in)
                throw DiskError(std::string(file) + ": cannot be read");
            *list = parseDisks(text.str(), file);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zt-emulated-disk: %s\n", e.what());
        }
        return list;
    }();
    return *described;
}

std::mutex& openMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// A descriptor opened on an emulated disk.
struct OpenDisk {
    int index;
    bool writable;
    int lockFd = -1;  // on "<stateFile>.blocklock", once the descriptor was flocked
};

std::map<int, OpenDisk>& openDisks() {
    static auto* open = new std::map<int, OpenDisk>;
    return *open;
}

// How long after a close for writing udev's probe may still read the disk.
constexpr double kUdevProbeSeconds = 2.0;

std::string blockLockPath(const DiskDescription& disk) {
    return disk.stateFile + ".blocklock";
}

// Whether any descriptor holds the disk's block-device lock (as udev checks before probing).
bool blockLockHeld(const DiskDescription& disk) {
    int fd = ::open(blockLockPath(disk).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

void sleepUntil(double when) {
    double left = when - wallClock();
    if (left <= 0)
        return;
    timespec wait{};
    wait.tv_sec = time_t(left);
    wait.tv_nsec = long((left - double(wait.tv_sec)) * 1e9);
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// The read of a udev probe still to come lands before a command that finds the drive armed
// for an erase unit, unless the block-device lock keeps udev waiting.
void udevProbeRead(const DiskDescription& disk, LockedState& locked, AtaDrive& drive) {
    if (!drive.state().erasePrepared || wallClock() >= locked.state().udevProbeUntil ||
        blockLockHeld(disk)) {
        return;
    }
    drive.cancelErasePrepare();
    locked.state().udevProbeUntil = 0;
    locked.state().history.push_back("udev probe read");
}

struct SgAnswer {
    ScsiReply reply;
    unsigned char hostStatus = 0;
};

// One ATA PASS-THROUGH on the shared drive. A command that finds the drive erasing waits for
// the erase to end, and so does the erase unit that begins one; each up to its deadline.
SgAnswer passThrough(const DiskDescription& disk, const AtaPassThrough& command, std::uint8_t* data,
                     double deadline) {
    for (;;) {
        double endsAt = 0;
        bool began = false;
        AtaResultRegisters registers;
        std::size_t transferred = 0;
        {
            LockedState locked(disk);
            AtaDrive drive = locked.drive();
            settleErase(locked, drive);
            if (!drive.state().erasing) {
                udevProbeRead(disk, locked, drive);
                registers = runOnDrive(drive, command, data, transferred);
                locked.state().history.push_back(passThroughEntry(command, registers));
                began = drive.state().erasing;
                if (began) {
                    locked.state().eraseEndsAt = eraseEndsAt(disk, drive);
                }
                locked.save(drive);
                if (!began)
                    return {satReply(disk.bridge, command, registers, transferred)};
            }
            endsAt = locked.state().eraseEndsAt;
        }
        if (endsAt < 0 || endsAt > deadline) {
            sleepUntil(deadline);
            SgAnswer timedOut;
            timedOut.hostStatus = kHostTimeOut;
            return timedOut;
        }
        sleepUntil(endsAt);
        if (began) {
            LockedState locked(disk);
            AtaDrive drive = locked.drive();
            settleErase(locked, drive);
            return {satReply(disk.bridge, command, registers, transferred)};
        }
    }
}

DataDirection directionOf(const sg_io_hdr_t& header) {
    if (header.dxfer_len == 0)
        return DataDirection::None;
    switch (header.dxfer_direction) {
        case SG_DXFER_TO_DEV:
            return DataDirection::ToDevice;
        case SG_DXFER_FROM_DEV:
        case SG_DXFER_TO_FROM_DEV:
            return DataDirection::FromDevice;
        default:
            return DataDirection::None;
    }
}

int sgIo(const DiskDescription& disk, sg_io_hdr_t* header) {
    if (!header) {
        errno = EFAULT;
        return -1;
    }
    if (header->interface_id != 'S' || header->cmd_len == 0 || header->cmd_len > 16 ||
        header->iovec_count != 0) {
        errno = EINVAL;
        return -1;
    }
    const DataDirection direction = directionOf(*header);
    if (!header->cmdp || (direction != DataDirection::None && !header->dxferp)) {
        errno = EFAULT;
        return -1;
    }
    const double started = wallClock();
    const double deadline =
        started + (header->timeout ? header->timeout : kDefaultTimeoutMs) / 1000.0;
    std::uint8_t cdb[16] = {};
    std::memcpy(cdb, header->cmdp, header->cmd_len);
    const std::size_t length = direction == DataDirection::None ? 0 : header->dxfer_len;
    std::vector<std::uint8_t> data(length);
    if (direction == DataDirection::ToDevice)
        std::memcpy(data.data(), header->dxferp, length);

    SgAnswer answer;
    AtaPassThrough command;
    if (cdb[0] == kTestUnitReady && header->cmd_len == 6) {
        // GOOD: the bridge answers for the drive.
    } else if (auto refused = decodeSatCommand(disk.bridge, cdb, header->cmd_len, direction, length,
                                               command)) {
        answer.reply = *refused;
        LockedState locked(disk);
        locked.state().history.push_back(refusedEntry(cdb));
        locked.save(locked.drive());
    } else {
        answer = passThrough(disk, command, data.data(), deadline);
    }

    const ScsiReply& reply = answer.reply;
    if (direction == DataDirection::FromDevice)
        std::memcpy(header->dxferp, data.data(), reply.transferred);
    header->status = reply.status;
    header->masked_status = (reply.status >> 1) & 0x7F;
    header->msg_status = 0;
    header->host_status = answer.hostStatus;
    header->driver_status = reply.status == kScsiStatusCheckCondition ? kDriverSense : 0;
    header->sb_len_wr = 0;
    if (header->sbp && header->mx_sb_len && !reply.sense.empty()) {
        std::size_t n = std::min<std::size_t>(header->mx_sb_len, reply.sense.size());
        std::memcpy(header->sbp, reply.sense.data(), n);
        header->sb_len_wr = static_cast<unsigned char>(n);
    }
    header->resid = int(length - reply.transferred);
    header->duration = unsigned((wallClock() - started) * 1000);
    header->info = (header->masked_status || header->host_status || header->driver_status)
                       ? SG_INFO_CHECK
                       : SG_INFO_OK;
    return 0;
}

template <typename T>
int put(void* arg, T value) {
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    std::memcpy(arg, &value, sizeof value);
    return 0;
}

int ioctlOn(int index, unsigned long request, void* arg) {
    const DiskDescription& disk = disks()[std::size_t(index)];
    const std::uint64_t sectors = disk.identity.sectors;
    switch (request) {
        case SG_IO:
            return sgIo(disk, static_cast<sg_io_hdr_t*>(arg));
        case BLKRRPART: {
            LockedState locked(disk);
            if (locked.state().partitionsHeld) {
                locked.state().history.push_back("blkrrpart ebusy");
                locked.save(locked.drive());
                errno = EBUSY;
                return -1;
            }
            ++locked.state().rescans;
            locked.state().history.push_back("blkrrpart");
            locked.save(locked.drive());
            return 0;
        }
        case BLKGETSIZE64:
            return put<std::uint64_t>(arg, sectors * 512);
        case BLKGETSIZE:
            return put<unsigned long>(arg, static_cast<unsigned long>(sectors));
        case BLKSSZGET:
            return put<int>(arg, 512);
        case BLKPBSZGET:
            return put<unsigned int>(arg, 512);
        case BLKROGET:
            return put<int>(arg, 0);
        case BLKFLSBUF:
            return 0;
        case SG_GET_VERSION_NUM:
            return put<int>(arg, 30527);
        case HDIO_GETGEO: {
            hd_geometry geometry{};
            geometry.heads = 255;
            geometry.sectors = 63;
            std::uint64_t cylinders = sectors / (255 * 63);
            geometry.cylinders =
                static_cast<unsigned short>(cylinders > 0xFFFF ? 0xFFFF : cylinders);
            return put(arg, geometry);
        }
        default:
            errno = EINVAL;
            return -1;
    }
}

void logOpen(const DiskDescription& disk, const std::string& entry) {
    LockedState locked(disk);
    locked.state().history.push_back(entry);
    locked.save(locked.drive());
}

int openDisk(int index, int flags) {
    const DiskDescription& disk = disks()[std::size_t(index)];
    if (disk.noRights) {
        logOpen(disk, "open eacces");
        errno = EACCES;
        return -1;
    }
    if (flags & O_DIRECTORY) {
        errno = ENOTDIR;
        return -1;
    }
    const bool exclusive = flags & O_EXCL;
    {
        LockedState locked(disk);
        if (exclusive && locked.state().partitionsHeld) {
            locked.state().history.push_back("open ebusy");
            locked.save(locked.drive());
            errno = EBUSY;
            return -1;
        }
        int access = flags & O_ACCMODE;
        locked.state().history.push_back(std::string("open ") + (access == O_RDONLY ? "ro" : "rw") +
                                         (exclusive ? " excl" : ""));
        locked.save(locked.drive());
    }
    int fd = memfd_create("zt-emulated-disk", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd < 0)
        return -1;
    std::lock_guard<std::mutex> lock(openMutex());
    openDisks()[fd] = OpenDisk{index, (flags & O_ACCMODE) != O_RDONLY};
    return fd;
}

void fillStat(int index, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_dev = makedev(0, 5);
    st->st_ino = 0x5A540000u + unsigned(index);
    st->st_mode = S_IFBLK | 0660;
    st->st_nlink = 1;
    st->st_uid = 0;
    st->st_gid = 6;  // disk
    st->st_rdev = makedev(kEmulatedMajor, unsigned(index) * 16);
    st->st_blksize = 4096;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    st->st_atim = st->st_mtim = st->st_ctim = now;
}

// Runs an entry point's body, turning a failure of the state file into EIO.
template <typename Body>
int guarded(Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zt-emulated-disk: %s\n", e.what());
        errno = EIO;
        return -1;
    }
}

// The description is read as the library is loaded: a program that clears its environment
// afterwards still has its emulated disks.
__attribute__((constructor)) void readDescriptionAtLoad() {
    disks();
}

}  // namespace

}  // namespace plat::emu

using namespace plat::emu;

extern "C" {

int zt_emu_disk_index(const char* path) {
    const auto& list = disks();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].path == path)
            return int(i);
    }
    return -1;
}

int zt_emu_open(int index, int flags) {
    return guarded([&] { return openDisk(index, flags); });
}

int zt_emu_fd_disk(int fd) {
    if (disks().empty())
        return -1;
    std::lock_guard<std::mutex> lock(openMutex());
    auto it = openDisks().find(fd);
    return it == openDisks().end() ? -1 : it->second.index;
}

int zt_emu_flock(int fd, int operation) {
    int lockFd = -1;
    {
        std::lock_guard<std::mutex> lock(openMutex());
        auto it = openDisks().find(fd);
        if (it == openDisks().end()) {
            errno = EBADF;
            return -1;
        }
        if (it->second.lockFd < 0) {
            const std::string path = blockLockPath(disks()[std::size_t(it->second.index)]);
            it->second.lockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (it->second.lockFd < 0)
                return -1;
        }
        lockFd = it->second.lockFd;
    }
    return ::flock(lockFd, operation);
}

void zt_emu_forget(int fd) {
    if (disks().empty())
        return;
    OpenDisk closing{};
    {
        std::lock_guard<std::mutex> lock(openMutex());
        auto it = openDisks().find(fd);
        if (it == openDisks().end())
            return;
        closing = it->second;
        openDisks().erase(it);
    }
    if (closing.lockFd >= 0)
        ::close(closing.lockFd);  // its lock goes with the descriptor
    guarded([&] {
        const DiskDescription& disk = disks()[std::size_t(closing.index)];
        LockedState locked(disk);
        locked.state().history.push_back("close");
        if (closing.writable)
            locked.state().udevProbeUntil = wallClock() + kUdevProbeSeconds;
        locked.save(locked.drive());
        return 0;
    });
}

int zt_emu_ioctl(int fd, unsigned long request, void* arg) {
    int index = zt_emu_fd_disk(fd);
    if (index < 0) {
        errno = EBADF;
        return -1;
    }
    return guarded([&] { return ioctlOn(index, request, arg); });
}

int zt_emu_stat(int index, struct stat* st) {
    if (!st) {
        errno = EFAULT;
        return -1;
    }
    fillStat(index, st);
    return 0;
}

int zt_emu_statx(int index, unsigned int, struct statx* stx) {
    if (!stx) {
        errno = EFAULT;
        return -1;
    }
    struct stat st;
    fillStat(index, &st);
    std::memset(stx, 0, sizeof *stx);
    stx->stx_mask = STATX_BASIC_STATS;
    stx->stx_blksize = std::uint32_t(st.st_blksize);
    stx->stx_nlink = std::uint32_t(st.st_nlink);
    stx->stx_uid = st.st_uid;
    stx->stx_gid = st.st_gid;
    stx->stx_mode = std::uint16_t(st.st_mode);
    stx->stx_ino = st.st_ino;
    stx->stx_atime = {st.st_atim.tv_sec, std::uint32_t(st.st_atim.tv_nsec), 0};
    stx->stx_mtime = stx->stx_ctime = stx->stx_atime;
    stx->stx_rdev_major = major(st.st_rdev);
    stx->stx_rdev_minor = minor(st.st_rdev);
    stx->stx_dev_major = major(st.st_dev);
    stx->stx_dev_minor = minor(st.st_dev);
    return 0;
}

const char* zt_emu_state_file(int index) {
    const auto& list = disks();
    return index >= 0 && std::size_t(index) < list.size()
               ? list[std::size_t(index)].stateFile.c_str()
               : nullptr;
}

int zt_emu_access(int index, int mode) {
    if (mode != F_OK && disks()[std::size_t(index)].noRights) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

}  // extern "C"
