// The commands the emulated USB drive answers, as a USB-to-ATA bridge in front of a disk does:
//
//   opcode  command                        answer
//   ------  -----------------------------  -------------------------------------------------
//   00h     TEST UNIT READY                GOOD
//   03h     REQUEST SENSE                  the sense of the command before (NO SENSE when it
//                                          had none), then forgotten; format: see below
//   12h     INQUIRY                        standard data: direct-access block device, not
//                                          removable, SPC-4; vendor from the description,
//                                          product the model's first 16 characters, revision
//                                          the firmware's first 4. Vital product data pages
//                                          00h (the list), 80h (unit serial number: the
//                                          drive's serial), 83h (device identification: one
//                                          T10 vendor ID designator, vendor + model + serial
//                                          as IDENTIFY pads them) and 89h (ATA Information,
//                                          with the drive's IDENTIFY data)
//   1Ah/5Ah MODE SENSE (6)/(10)            a header without block descriptors, not write
//                                          protected; pages 00h (none), 08h and 3Fh (the
//                                          caching page, write cache off); saved values
//                                          refused
//   1Eh     PREVENT ALLOW MEDIUM REMOVAL   GOOD
//   25h     READ CAPACITY (10)             last LBA (FFFFFFFFh past 2^32 sectors), 512
//   9Eh/10h READ CAPACITY (16)             last LBA, 512
//   28h/88h READ (10)/(16)                 the data file's sectors (zero past its end)
//   2Ah/8Ah WRITE (10)/(16)                into the data file
//   35h/91h SYNCHRONIZE CACHE (10)/(16)    the data file synchronised
//   85h/A1h ATA PASS-THROUGH (16)/(12)     through the SAT front to the drive model, as the
//                                          preload library carries it
//   other   -                              ILLEGAL REQUEST, invalid command operation code
//
// Reads and writes reach the drive: a locked drive aborts them (ABORTED COMMAND, as SAT
// translates an ATA abort), and like every command but erase unit they disarm erase prepare;
// so does SYNCHRONIZE CACHE. An LBA range past the capacity is ILLEGAL REQUEST, LBA out of
// range; a transfer over 16 MiB is ILLEGAL REQUEST, invalid field in CDB.
//
// While an erase unit runs, every command waits for its end (the erase unit itself returns when
// it ends); once it has ended the data file is emptied. The history gets the ATA PASS-THROUGH
// commands and the refused commands in the preload library's words.
//
// REQUEST SENSE's format: fixed or descriptor as its DESC bit asks, or always the bridge's own
// when the description says it makes one only. The ATA status return of an ATA PASS-THROUGH is
// kept as registers, so that it can be given in either.
#include "emulator/scsi_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace plat::emu {

namespace {

constexpr std::uint8_t kTestUnitReady = 0x00, kRequestSense = 0x03, kInquiry = 0x12;
constexpr std::uint8_t kModeSense6 = 0x1A, kPreventAllowMediumRemoval = 0x1E;
constexpr std::uint8_t kReadCapacity10 = 0x25, kRead10 = 0x28, kWrite10 = 0x2A;
constexpr std::uint8_t kSynchronizeCache10 = 0x35, kModeSense10 = 0x5A;
constexpr std::uint8_t kRead16 = 0x88, kWrite16 = 0x8A, kSynchronizeCache16 = 0x91;
constexpr std::uint8_t kServiceActionIn16 = 0x9E, kReadCapacity16Action = 0x10;

constexpr std::uint8_t kSenseMediumError = 0x03;
constexpr std::uint8_t kAscInvalidOpcode = 0x20, kAscLbaOutOfRange = 0x21;
constexpr std::uint8_t kAscInvalidField = 0x24, kAscSavingNotSupported = 0x39;
constexpr std::uint8_t kAscWriteError = 0x0C, kAscReadError = 0x11;

constexpr std::size_t kSector = 512;
constexpr std::size_t kMaxTransfer = 16 * 1024 * 1024;

// The translator's own name in the ATA Information page.
constexpr char kSatVendor[] = "ZANTREL ", kSatProduct[] = "ZT USB BRIDGE   ",
               kSatRevision[] = "1.0 ";

std::uint32_t big16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}

std::uint32_t big32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint64_t big64(const std::uint8_t* p) {
    return std::uint64_t(big32(p)) << 32 | big32(p + 4);
}

void putBig(std::uint8_t* p, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = std::uint8_t(value >> (8 * (bytes - 1 - i)));
}

std::string padded(const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

SenseFields senseOf(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0) {
    return {key, asc, ascq, std::nullopt};
}

// Copies an answer into the host's buffer, up to its allocation length.
std::size_t give(const std::vector<std::uint8_t>& answer, std::uint8_t* data, std::size_t length) {
    const std::size_t n = std::min(answer.size(), length);
    std::copy(answer.begin(), answer.begin() + std::ptrdiff_t(n), data);
    return n;
}

bool isRead(std::uint8_t op) {
    return op == kRead10 || op == kRead16;
}

bool isWrite(std::uint8_t op) {
    return op == kWrite10 || op == kWrite16;
}

// The LBA and block count of READ/WRITE (10) and (16).
void mediaRange(const std::uint8_t* cdb, std::uint64_t& lba, std::uint64_t& blocks) {
    if (cdb[0] == kRead10 || cdb[0] == kWrite10) {
        lba = big32(cdb + 2);
        blocks = big16(cdb + 7);
    } else {
        lba = big64(cdb + 2);
        blocks = big32(cdb + 10);
    }
}

}  // namespace

void sleepUntilTime(double when) {
    for (;;) {
        double left = when - wallClock();
        if (left <= 0)
            return;
        left = std::min(left, 86400.0);
        timespec wait{};
        wait.tv_sec = time_t(left);
        wait.tv_nsec = long((left - double(wait.tv_sec)) * 1e9);
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
}

ScsiTarget::ScsiTarget(const DiskDescription& disk, const std::string& dataFile,
                       SleepUntil sleepUntil)
    : disk_(disk), sleepUntil_(std::move(sleepUntil)) {
    dataFd_ = ::open(dataFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (dataFd_ < 0)
        throw DiskError("cannot open " + dataFile + ": " + std::strerror(errno));
    LockedState locked(disk_);
    erasesSeen_ = locked.state().security.erases;
}

ScsiTarget::~ScsiTarget() {
    ::close(dataFd_);
}

DataIntent ScsiTarget::intent(const std::uint8_t* cdb, std::size_t cdbLength) {
    std::uint8_t c[16] = {};
    std::copy(cdb, cdb + std::min<std::size_t>(cdbLength, 16), c);
    DataIntent intent;
    auto in = [&](std::size_t length) { intent = {DataDirection::FromDevice, length}; };
    switch (c[0]) {
        case kRequestSense:
        case kModeSense6:
            in(c[4]);
            break;
        case kInquiry:
            in(big16(c + 3));
            break;
        case kModeSense10:
            in(big16(c + 7));
            break;
        case kReadCapacity10:
            in(8);
            break;
        case kServiceActionIn16:
            if ((c[1] & 0x1F) == kReadCapacity16Action)
                in(big32(c + 10));
            break;
        case kRead10:
        case kRead16:
        case kWrite10:
        case kWrite16: {
            std::uint64_t lba = 0, blocks = 0;
            mediaRange(c, lba, blocks);
            if (blocks * kSector <= kMaxTransfer) {
                intent = {isRead(c[0]) ? DataDirection::FromDevice : DataDirection::ToDevice,
                          std::size_t(blocks * kSector)};
            }
            break;
        }
        case kScsiAtaPassThrough16:
        case kScsiAtaPassThrough12: {
            std::optional<AtaPassThrough> command = takeApart(disk_.bridge, c, cdbLength);
            if (command && !command->lengthInTpsiu) {
                intent = {command->fromDevice ? DataDirection::FromDevice : DataDirection::ToDevice,
                          command->transferBytes};
            }
            break;
        }
        default:
            break;
    }
    if (intent.length == 0)
        intent.direction = DataDirection::None;
    return intent;
}

CommandResult ScsiTarget::execute(const std::uint8_t* cdb, std::size_t cdbLength,
                                  std::uint8_t* data, std::size_t length) {
    std::uint8_t c[16] = {};
    std::copy(cdb, cdb + std::min<std::size_t>(cdbLength, 16), c);
    Answer answer = c[0] == kRequestSense ? requestSense(c, data, length)
                                          : dispatch(c, cdbLength, data, length);
    if (c[0] != kRequestSense)
        pendingSense_ = answer.sense;
    if (answer.sense)
        answer.result.status = kScsiStatusCheckCondition;
    return answer.result;
}

template <typename Body>
auto ScsiTarget::withDrive(Body body) {
    for (;;) {
        double endsAt = 0;
        {
            LockedState locked(disk_);
            AtaDrive drive = locked.drive();
            settleErase(locked, drive);
            dropDataAfterErase(locked.state());
            if (!drive.state().erasing)
                return body(locked, drive);
            endsAt = locked.state().eraseEndsAt;
        }
        sleepUntil_(endsAt < 0 ? HUGE_VAL : endsAt);
    }
}

void ScsiTarget::dropDataAfterErase(const DiskState& state) {
    if (state.security.erases == erasesSeen_)
        return;
    if (::ftruncate(dataFd_, 0) != 0)
        throw DiskError(std::string("cannot empty the data file: ") + std::strerror(errno));
    erasesSeen_ = state.security.erases;
}

ScsiTarget::Answer ScsiTarget::dispatch(const std::uint8_t* cdb, std::size_t cdbLength,
                                        std::uint8_t* data, std::size_t length) {
    const std::uint8_t op = cdb[0];
    if (op == kScsiAtaPassThrough16 || op == kScsiAtaPassThrough12)
        return passThrough(cdb, cdbLength, data, length);
    if (isRead(op) || isWrite(op))
        return media(cdb, data, length);
    if (op == kSynchronizeCache10 || op == kSynchronizeCache16)
        return synchronizeCache();
    const bool known = op == kTestUnitReady || op == kInquiry || op == kModeSense6 ||
                       op == kModeSense10 || op == kPreventAllowMediumRemoval ||
                       op == kReadCapacity10 ||
                       (op == kServiceActionIn16 && (cdb[1] & 0x1F) == kReadCapacity16Action);
    if (!known)
        return refuse(cdb);
    // Answered by the bridge itself, once no erase holds the drive.
    withDrive([](LockedState&, AtaDrive&) {});

    Answer answer;
    const std::uint64_t lastLba = disk_.identity.sectors - 1;
    switch (op) {
        case kInquiry: {
            const bool vitalData = cdb[1] & 0x01;
            if (cdb[1] & 0x02 || (!vitalData && cdb[2] != 0))
                return {{}, senseOf(kSenseIllegalRequest, kAscInvalidField)};
            if (vitalData)
                return vitalProductData(cdb[2], data, length);
            std::vector<std::uint8_t> standard(36, 0);
            standard[2] = 0x06;  // SPC-4
            standard[3] = 0x02;  // response data format 2
            standard[4] = std::uint8_t(standard.size() - 5);
            const std::string ids = padded(disk_.vendor, 8) + padded(disk_.identity.model, 16) +
                                    padded(disk_.identity.firmware, 4);
            std::copy(ids.begin(), ids.end(), standard.begin() + 8);
            answer.result.transferred = give(standard, data, length);
            break;
        }
        case kModeSense6:
        case kModeSense10: {
            const int control = cdb[2] >> 6;
            const std::uint8_t page = cdb[2] & 0x3F, subpage = cdb[3];
            if (control == 3)
                return {{}, senseOf(kSenseIllegalRequest, kAscSavingNotSupported)};
            const bool known = (page == 0x00 || page == 0x08 || page == 0x3F) &&
                               (subpage == 0 || (page == 0x3F && subpage == 0xFF));
            if (!known)
                return {{}, senseOf(kSenseIllegalRequest, kAscInvalidField)};
            std::vector<std::uint8_t> caching;
            if (page != 0x00) {
                caching.assign(20, 0);
                caching[0] = 0x08;
                caching[1] = 0x12;
            }
            const std::size_t header = op == kModeSense6 ? 4 : 8;
            std::vector<std::uint8_t> sense(header, 0);
            sense.insert(sense.end(), caching.begin(), caching.end());
            if (op == kModeSense6)
                sense[0] = std::uint8_t(sense.size() - 1);
            else
                putBig(sense.data(), sense.size() - 2, 2);
            answer.result.transferred = give(sense, data, length);
            break;
        }
        case kReadCapacity10: {
            std::vector<std::uint8_t> capacity(8, 0);
            putBig(capacity.data(), std::min<std::uint64_t>(lastLba, 0xFFFFFFFF), 4);
            putBig(capacity.data() + 4, kSector, 4);
            answer.result.transferred = give(capacity, data, length);
            break;
        }
        case kServiceActionIn16: {
            std::vector<std::uint8_t> capacity(32, 0);
            putBig(capacity.data(), lastLba, 8);
            putBig(capacity.data() + 8, kSector, 4);
            answer.result.transferred = give(capacity, data, length);
            break;
        }
        default:  // TEST UNIT READY, PREVENT ALLOW MEDIUM REMOVAL
            break;
    }
    return answer;
}

ScsiTarget::Answer ScsiTarget::requestSense(const std::uint8_t* cdb, std::uint8_t* data,
                                            std::size_t length) {
    withDrive([](LockedState&, AtaDrive&) {});
    const bool descriptorAsked = cdb[1] & 0x01;
    const SatSettings& bridge = disk_.bridge;
    const SenseFormat format = !bridge.followsDescBit ? bridge.senseFormat
                               : descriptorAsked      ? SenseFormat::Descriptor
                                                      : SenseFormat::Fixed;
    const SenseFields fields = pendingSense_.value_or(SenseFields{});
    pendingSense_.reset();
    Answer answer;
    answer.result.transferred = give(senseBytes(format, fields), data, length);
    return answer;
}

ScsiTarget::Answer ScsiTarget::refuse(const std::uint8_t* cdb) {
    withDrive([&](LockedState& locked, AtaDrive& drive) {
        locked.state().history.push_back(refusedEntry(cdb));
        locked.save(drive);
    });
    return {{}, senseOf(kSenseIllegalRequest, kAscInvalidOpcode)};
}

ScsiTarget::Answer ScsiTarget::passThrough(const std::uint8_t* cdb, std::size_t cdbLength,
                                           std::uint8_t* data, std::size_t length) {
    const DataIntent wanted = intent(cdb, cdbLength);
    AtaPassThrough command;
    if (auto refusal =
            checkSatCommand(disk_.bridge, cdb, cdbLength, wanted.direction, length, command)) {
        withDrive([&](LockedState& locked, AtaDrive& drive) {
            locked.state().history.push_back(refusedEntry(cdb));
            locked.save(drive);
        });
        return {{}, refusal};
    }
    AtaResultRegisters registers;
    std::size_t transferred = 0;
    double endsAt = 0;
    const bool began = withDrive([&](LockedState& locked, AtaDrive& drive) {
        registers = runOnDrive(drive, command, data, transferred);
        locked.state().history.push_back(passThroughEntry(command, registers));
        const bool erasing = drive.state().erasing;
        if (erasing) {
            locked.state().eraseEndsAt = eraseEndsAt(disk_, drive);
            endsAt = locked.state().eraseEndsAt;
        }
        locked.save(drive);
        return erasing;
    });
    if (began) {
        // Erase unit returns when the erase has ended.
        sleepUntil_(endsAt < 0 ? HUGE_VAL : endsAt);
        withDrive([](LockedState&, AtaDrive&) {});
    }
    return {{kScsiStatusGood, transferred}, satSense(disk_.bridge, command, registers)};
}

ScsiTarget::Answer ScsiTarget::media(const std::uint8_t* cdb, std::uint8_t* data,
                                     std::size_t length) {
    std::uint64_t lba = 0, blocks = 0;
    mediaRange(cdb, lba, blocks);
    const std::uint64_t sectors = disk_.identity.sectors;
    if (lba > sectors || blocks > sectors - lba)
        return {{}, senseOf(kSenseIllegalRequest, kAscLbaOutOfRange)};
    const std::size_t bytes = std::size_t(blocks * kSector);
    if (blocks * kSector > kMaxTransfer || length < bytes)
        return {{}, senseOf(kSenseIllegalRequest, kAscInvalidField)};
    const bool writing = isWrite(cdb[0]);
    return withDrive([&](LockedState& locked, AtaDrive& drive) -> Answer {
        if (drive.state().locked)
            return {{}, senseOf(kSenseAbortedCommand, 0)};
        if (drive.state().erasePrepared) {
            drive.cancelErasePrepare();
            locked.save(drive);
        }
        const off_t offset = off_t(lba * kSector);
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n =
                writing ? ::pwrite(dataFd_, data + done, bytes - done, offset + off_t(done))
                        : ::pread(dataFd_, data + done, bytes - done, offset + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (n == 0 && writing)) {
                return {{}, senseOf(kSenseMediumError, writing ? kAscWriteError : kAscReadError)};
            }
            if (n == 0) {
                std::fill(data + done, data + bytes, 0);  // past the end of the file: never written
                break;
            }
            done += std::size_t(n);
        }
        return {{kScsiStatusGood, bytes}, std::nullopt};
    });
}

ScsiTarget::Answer ScsiTarget::synchronizeCache() {
    return withDrive([&](LockedState& locked, AtaDrive& drive) -> Answer {
        if (drive.state().erasePrepared) {
            drive.cancelErasePrepare();
            locked.save(drive);
        }
        if (::fdatasync(dataFd_) != 0)
            return {{}, senseOf(kSenseMediumError, kAscWriteError)};
        return {};
    });
}

ScsiTarget::Answer ScsiTarget::vitalProductData(std::uint8_t page, std::uint8_t* data,
                                                std::size_t length) {
    std::vector<std::uint8_t> vpd = {0x00, page, 0, 0};
    auto append = [&](const std::string& text) { vpd.insert(vpd.end(), text.begin(), text.end()); };
    switch (page) {
        case 0x00:
            vpd.insert(vpd.end(), {0x00, 0x80, 0x83, 0x89});
            break;
        case 0x80:
            append(disk_.identity.serial);
            break;
        case 0x83: {
            const std::string id = padded(disk_.vendor, 8) + padded(disk_.identity.model, 40) +
                                   padded(disk_.identity.serial, 20);
            // Code set ASCII, association logical unit, type T10 vendor ID.
            vpd.insert(vpd.end(), {0x02, 0x01, 0x00, std::uint8_t(id.size())});
            append(id);
            break;
        }
        case 0x89: {
            vpd.resize(572, 0);
            std::copy(kSatVendor, kSatVendor + 8, vpd.begin() + 8);
            std::copy(kSatProduct, kSatProduct + 16, vpd.begin() + 16);
            std::copy(kSatRevision, kSatRevision + 4, vpd.begin() + 32);
            // The device signature, as a Register - Device to Host FIS: status DRDY, error 01h,
            // LBA low and count 01h (an ATA device).
            vpd[36] = 0x34;
            vpd[38] = kAtaStatusGood;
            vpd[39] = 0x01;
            vpd[40] = 0x01;
            vpd[48] = 0x01;
            vpd[56] = kAtaIdentifyDevice;
            const SectorBlock identify =
                withDrive([](LockedState&, AtaDrive& drive) { return drive.identifyData(); });
            std::copy(identify.begin(), identify.end(), vpd.begin() + 60);
            break;
        }
        default:
            return {{}, senseOf(kSenseIllegalRequest, kAscInvalidField)};
    }
    putBig(vpd.data() + 2, vpd.size() - 4, 2);
    Answer answer;
    answer.result.transferred = give(vpd, data, length);
    return answer;
}

bool unplugsAt(const UnplugTrigger& trigger, const std::uint8_t* cdb, std::size_t cdbLength) {
    if (cdbLength == 0)
        return false;
    if (!trigger.ataCommand)
        return cdb[0] == trigger.code;
    if (cdb[0] == kScsiAtaPassThrough16 && cdbLength == 16)
        return cdb[14] == trigger.code;
    if (cdb[0] == kScsiAtaPassThrough12 && cdbLength == 12)
        return cdb[9] == trigger.code;
    return false;
}

}  // namespace plat::emu
