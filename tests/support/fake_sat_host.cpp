#include "fake_sat_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zt::test {

namespace {

// The registers a bridge returns after one of the driver's commands: its count of one block
// and the device register 0xa0, with the given error and status.
plat::AtaResultRegisters driverRegisters(const std::array<std::uint8_t, 2>& errorStatus) {
    plat::AtaResultRegisters registers;
    registers.error = errorStatus[0];
    registers.status = errorStatus[1];
    registers.count = 1;
    registers.device = 0xa0;
    return registers;
}

std::vector<std::uint8_t> senseOf(plat::SenseFormat format, std::uint8_t key, std::uint8_t asc,
                                  std::uint8_t ascq,
                                  std::optional<std::array<std::uint8_t, 2>> errorStatus) {
    plat::SenseFields fields{key, asc, ascq, std::nullopt};
    if (errorStatus)
        fields.registers = driverRegisters(*errorStatus);
    return plat::senseBytes(format, fields);
}

plat::DataDirection directionOf(const sg_io_hdr_t& io) {
    if (io.dxfer_len == 0)
        return plat::DataDirection::None;
    switch (io.dxfer_direction) {
        case SG_DXFER_TO_DEV:
            return plat::DataDirection::ToDevice;
        case SG_DXFER_FROM_DEV:
        case SG_DXFER_TO_FROM_DEV:
            return plat::DataDirection::FromDevice;
        default:
            return plat::DataDirection::None;
    }
}

// The SCSI reply in the SG_IO header, as the kernel hands it back.
void answerWith(sg_io_hdr_t* io, const plat::ScsiReply& reply, std::size_t length) {
    io->status = reply.status;
    io->masked_status = (reply.status >> 1) & 0x7f;
    io->host_status = 0;
    io->driver_status = reply.status == plat::kScsiStatusCheckCondition ? 0x08 : 0;
    io->sb_len_wr = 0;
    if (io->sbp && io->mx_sb_len && !reply.sense.empty()) {
        std::size_t n = std::min<std::size_t>(io->mx_sb_len, reply.sense.size());
        std::memcpy(io->sbp, reply.sense.data(), n);
        io->sb_len_wr = static_cast<unsigned char>(n);
    }
    io->resid = int(length - reply.transferred);
}

std::uint8_t ataCommandOf(const std::vector<std::uint8_t>& cdb) {
    if (cdb.size() == 16 && cdb[0] == plat::kScsiAtaPassThrough16)
        return cdb[14];
    return cdb.size() >= 12 ? cdb[9] : 0;
}

}  // namespace

plat::AtaDrive fakeAtaDrive() {
    plat::AtaIdentity identity;
    identity.model = "FAKE DISK";
    identity.serial = "S123";
    return plat::AtaDrive(identity, plat::AtaSecurityState{});
}

std::array<std::uint8_t, 32> passwordBlock(const std::string& text) {
    std::array<std::uint8_t, 32> block{};
    std::memcpy(block.data(), text.data(), std::min<std::size_t>(text.size(), block.size()));
    return block;
}

std::vector<std::uint8_t> descriptorSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                                          std::optional<std::array<std::uint8_t, 2>> errorStatus) {
    return senseOf(plat::SenseFormat::Descriptor, key, asc, ascq, errorStatus);
}

std::vector<std::uint8_t> fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                                     std::optional<std::array<std::uint8_t, 2>> errorStatus) {
    return senseOf(plat::SenseFormat::Fixed, key, asc, ascq, errorStatus);
}

FakeDrive& FakeSatHost::drive(const std::string& path) {
    for (auto& d : drives)
        if (d.path == path)
            return d;
    throw std::runtime_error("no fake drive " + path);
}

std::vector<std::uint8_t> FakeSatHost::ataCommands() const {
    std::vector<std::uint8_t> commands;
    for (const auto& c : sent) commands.push_back(ataCommandOf(c.cdb));
    return commands;
}

int FakeSatHost::open(const char* path, int flags) {
    opens.emplace_back(path, flags);
    for (std::size_t i = 0; i < drives.size(); ++i) {
        if (drives[i].path != path)
            continue;
        int error = drives[i].openError;
        if (!error && (flags & O_EXCL))
            error = drives[i].exclusiveError;
        if (error) {
            errno = error;
            return -1;
        }
        int fd = nextFd_++;
        bool writable = (flags & O_ACCMODE) != O_RDONLY;
        open_.push_back({fd, i, (flags & O_EXCL) != 0, writable});
        events.push_back(std::string("open ") + (writable ? "rw" : "ro") +
                         ((flags & O_EXCL) ? " excl" : ""));
        ++openDescriptors;
        return fd;
    }
    errno = ENOENT;
    return -1;
}

int FakeSatHost::close(int fd) {
    auto it = std::find_if(open_.begin(), open_.end(), [fd](const Open& o) { return o.fd == fd; });
    if (it == open_.end()) {
        errno = EBADF;
        return -1;
    }
    events.push_back(it->writable ? "close rw" : "close ro");
    open_.erase(it);
    --openDescriptors;
    return 0;
}

int FakeSatHost::fstat(int fd, struct stat* info) {
    auto it = std::find_if(open_.begin(), open_.end(), [fd](const Open& o) { return o.fd == fd; });
    if (it == open_.end()) {
        errno = EBADF;
        return -1;
    }
    std::memset(info, 0, sizeof *info);
    info->st_mode = S_IFBLK | 0660;
    const FakeDrive& d = drives[it->drive];
    info->st_rdev = d.device ? d.device : makedev(8, 16 * unsigned(it->drive + 1));
    return 0;
}

int FakeSatHost::flock(int fd, int operation) {
    auto it = std::find_if(open_.begin(), open_.end(), [fd](const Open& o) { return o.fd == fd; });
    if (it == open_.end()) {
        errno = EBADF;
        return -1;
    }
    if (operation & LOCK_UN) {
        it->locked = false;
        events.push_back("unlock");
        return 0;
    }
    if (drives[it->drive].lockedElsewhere) {
        errno = EWOULDBLOCK;
        return -1;
    }
    it->locked = true;
    events.push_back("lock");
    return 0;
}

kern_return_t FakeSatHost::mount(int fd, const std::string&) {
    auto it = std::find_if(open_.begin(), open_.end(), [fd](const Open& o) { return o.fd == fd; });
    if (it == open_.end())
        return kIOReturnBadArgument;
    FakeDrive& d = drives[it->drive];
    ++d.mounts;
    return d.mountResult;
}

int FakeSatHost::sgIo(int fd, sg_io_hdr_t* io) {
    auto it = std::find_if(open_.begin(), open_.end(), [fd](const Open& o) { return o.fd == fd; });
    if (it == open_.end()) {
        errno = EBADF;
        return -1;
    }
    FakeDrive& d = drives[it->drive];
    SentCommand command;
    command.path = d.path;
    command.cdb.assign(io->cmdp, io->cmdp + io->cmd_len);
    command.direction = io->dxfer_direction;
    command.length = io->dxfer_len;
    command.timeoutMs = io->timeout;
    command.exclusive = it->exclusive;
    command.locked = it->locked;
    if (io->dxfer_direction == SG_DXFER_TO_DEV && io->dxferp) {
        auto* data = static_cast<const std::uint8_t*>(io->dxferp);
        command.dataOut.assign(data, data + io->dxfer_len);
    }
    sent.push_back(command);
    {
        char name[8];
        std::snprintf(name, sizeof name, "ata %02x", unsigned(ataCommandOf(command.cdb)));
        events.push_back(name);
    }
    if (answer && answer(command, io))
        return 0;
    if (d.sgIoError) {
        errno = d.sgIoError;
        return -1;
    }

    // The bridge and the drive behind it, on a copy of the data as the kernel's bounce buffer.
    const plat::DataDirection direction = directionOf(*io);
    const std::size_t length = direction == plat::DataDirection::None ? 0 : io->dxfer_len;
    std::vector<std::uint8_t> data(length);
    if (direction == plat::DataDirection::ToDevice)
        std::memcpy(data.data(), io->dxferp, length);
    const plat::ScsiReply reply = plat::executeSat(
        d.bridge, d.ata, command.cdb.data(), command.cdb.size(), direction, data.data(), length);
    if (direction == plat::DataDirection::FromDevice)
        std::memcpy(io->dxferp, data.data(), reply.transferred);
    answerWith(io, reply, length);
    return 0;
}

}  // namespace zt::test
