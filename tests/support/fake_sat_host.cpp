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

std::vector<std::uint8_t> registersSense(bool descriptor, std::uint8_t key, std::uint8_t asc,
                                         std::uint8_t ascq,
                                         std::optional<std::array<std::uint8_t, 2>> errorStatus) {
    return descriptor ? descriptorSense(key, asc, ascq, errorStatus)
                      : fixedSense(key, asc, ascq, errorStatus);
}

void reply(sg_io_hdr_t* io, const std::vector<std::uint8_t>& sense) {
    io->host_status = 0;
    io->resid = 0;
    if (sense.empty()) {
        io->status = 0;
        io->driver_status = 0;
        io->sb_len_wr = 0;
        return;
    }
    io->status = 0x02;
    io->driver_status = 0x08;
    std::size_t length = std::min<std::size_t>(sense.size(), io->mx_sb_len);
    std::memcpy(io->sbp, sense.data(), length);
    io->sb_len_wr = static_cast<unsigned char>(length);
}

void putString(std::uint16_t* words, std::size_t first, std::size_t count, const std::string& s) {
    std::string text = s;
    text.resize(count * 2, ' ');
    for (std::size_t i = 0; i < count; ++i)
        words[first + i] =
            std::uint16_t((std::uint8_t(text[2 * i]) << 8) | std::uint8_t(text[2 * i + 1]));
}

}  // namespace

std::array<std::uint8_t, 32> passwordBlock(const std::string& text) {
    std::array<std::uint8_t, 32> block{};
    std::memcpy(block.data(), text.data(), std::min<std::size_t>(text.size(), block.size()));
    return block;
}

std::vector<std::uint8_t> descriptorSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                                          std::optional<std::array<std::uint8_t, 2>> errorStatus) {
    std::vector<std::uint8_t> sense = {0x72, key, asc, ascq, 0, 0, 0, 0};
    if (errorStatus) {
        std::vector<std::uint8_t> ata(14, 0);
        ata[0] = 0x09;
        ata[1] = 0x0c;
        ata[3] = (*errorStatus)[0];
        ata[5] = 0x01;
        ata[12] = 0xa0;
        ata[13] = (*errorStatus)[1];
        sense.insert(sense.end(), ata.begin(), ata.end());
    }
    sense[7] = std::uint8_t(sense.size() - 8);
    return sense;
}

std::vector<std::uint8_t> fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                                     std::optional<std::array<std::uint8_t, 2>> errorStatus) {
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    if (errorStatus) {
        sense[3] = (*errorStatus)[0];
        sense[4] = (*errorStatus)[1];
        sense[5] = 0xa0;
        sense[6] = 0x01;
    }
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

FakeDrive& FakeSatHost::drive(const std::string& path) {
    for (auto& d : drives)
        if (d.path == path)
            return d;
    throw std::runtime_error("no fake drive " + path);
}

std::vector<std::uint8_t> FakeSatHost::ataCommands() const {
    std::vector<std::uint8_t> commands;
    for (const auto& c : sent) commands.push_back(c.cdb[0] == 0x85 ? c.cdb[14] : c.cdb[9]);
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
        std::snprintf(name, sizeof name, "ata %02x",
                      unsigned(command.cdb[0] == 0x85 ? command.cdb[14] : command.cdb[9]));
        events.push_back(name);
    }
    if (answer && answer(command, io))
        return 0;
    if (d.sgIoError) {
        errno = d.sgIoError;
        return -1;
    }

    const std::uint8_t opcode = command.cdb[0];
    if ((opcode == 0x85 && !d.takes16) || (opcode == 0xa1 && !d.takes12) ||
        (opcode != 0x85 && opcode != 0xa1)) {
        reply(io, registersSense(d.descriptorSense, 0x05, 0x20, 0x00, std::nullopt));
        return 0;
    }
    const bool sixteen = opcode == 0x85;
    const std::uint8_t ata = sixteen ? command.cdb[14] : command.cdb[9];
    const bool checkCondition = command.cdb[2] & 0x20;
    const std::uint8_t* data = command.dataOut.size() >= 512 ? command.dataOut.data() : nullptr;
    std::array<std::uint8_t, 32> given{};
    bool masterGiven = false;
    if (data) {
        std::memcpy(given.data(), data + 2, 32);
        masterGiven = data[0] & 1;
    }

    bool ok = true;
    if (ata != 0xf4)
        d.erasePrepared = false;
    switch (ata) {
        case 0xec: {
            std::uint16_t words[256] = {};
            putString(words, 10, 10, d.serial);
            putString(words, 27, 20, d.model);
            words[85] = std::uint16_t((d.word85 & ~2u) | (d.enabled ? 2u : 0u));
            words[89] = d.word89;
            words[128] =
                std::uint16_t((d.supported ? 1 : 0) | (d.enabled ? 2 : 0) | (d.locked ? 4 : 0) |
                              (d.frozen ? 8 : 0) | (d.attemptsLeft <= 0 ? 16 : 0));
            words[255] = 0x00a5;
            auto* out = static_cast<std::uint8_t*>(io->dxferp);
            for (int i = 0; i < 256; ++i) {
                out[2 * i] = std::uint8_t(words[i]);
                out[2 * i + 1] = std::uint8_t(words[i] >> 8);
            }
            std::uint8_t sum = 0;
            for (int i = 0; i < 511; ++i) sum = std::uint8_t(sum + out[i]);
            out[511] = std::uint8_t(-sum);
            break;
        }
        case 0xf1:
            if (d.frozen || d.locked || !data) {
                ok = false;
            } else if (!masterGiven) {
                d.user = given;
                d.enabled = true;
            } else {
                d.master = given;
            }
            break;
        case 0xf2:
            if (d.frozen || d.attemptsLeft <= 0 || !data) {
                ok = false;
            } else if (d.enabled && given != (masterGiven ? d.master : d.user)) {
                --d.attemptsLeft;
                ok = false;
            } else {
                d.locked = false;
            }
            break;
        case 0xf3:
            if (d.frozen)
                ok = false;
            else
                d.erasePrepared = true;
            break;
        case 0xf4:
            if (d.frozen || !d.erasePrepared || !data) {
                ok = false;
            } else if (given != (masterGiven ? d.master : d.user)) {
                ok = false;
            } else {
                d.erased = true;
                d.enabled = false;
                d.locked = false;
                d.user = {};
            }
            d.erasePrepared = false;
            break;
        case 0xf6:
            if (d.frozen || d.locked || !data) {
                ok = false;
            } else if (d.enabled && given != (masterGiven ? d.master : d.user)) {
                ok = false;
            } else {
                d.enabled = false;
                d.user = {};
            }
            break;
        default:
            ok = false;
    }

    if (!ok && d.hidesErrors) {
        reply(io, {});
    } else if (!ok) {
        if (d.returnsRegisters) {
            reply(io, registersSense(d.descriptorSense, 0x0b, 0x00, 0x1d,
                                     std::array<std::uint8_t, 2>{0x04, 0x51}));
        } else {
            reply(io, registersSense(d.descriptorSense, 0x0b, 0x00, 0x00, std::nullopt));
        }
    } else if (checkCondition && d.successWithoutRegisters) {
        reply(io, registersSense(true, 0x01, 0x00, 0x1d, std::nullopt));
    } else if (checkCondition && d.returnsRegisters) {
        reply(io, registersSense(d.descriptorSense, 0x01, 0x00, 0x1d,
                                 std::array<std::uint8_t, 2>{0x00, 0x50}));
    } else {
        reply(io, {});
    }
    return 0;
}

}  // namespace zt::test
