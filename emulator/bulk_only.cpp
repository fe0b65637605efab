// The Bulk-Only Transport's rules for the thirteen ways the host's and the device's expectations
// of a data phase can meet (H: the host, D: the command; n none, i in, o out):
//
//   case           the command  data moved                          CSW status    residue
//   -------------  -----------  ----------------------------------  ------------  ------------
//   1  Hn = Dn     runs         none                                its own       0
//   2  Hn < Di     does not     none                                phase error   0
//   3  Hn < Do     does not     none                                phase error   0
//   4  Hi > Dn     runs         none, bulk IN stalled               its own       H
//   5  Hi > Di     runs         what it gives, bulk IN stalled      its own       H - given
//   6  Hi = Di     runs         what it gives (stall if short)      its own       H - given
//   7  Hi < Di     does not     none, bulk IN stalled               phase error   H
//   8  Hi <> Do    does not     none, bulk IN stalled               phase error   H
//   9  Ho > Dn     runs         H taken and dropped                 its own       H
//   10 Ho <> Di    does not     none, bulk OUT stalled              phase error   H
//   11 Ho > Do     runs         D taken and used, the rest dropped  its own       H - used
//   12 Ho = Do     runs         D taken and used                    its own       H - used
//   13 Ho < Do     does not     none, bulk OUT stalled              phase error   H
//
// A command that does not run leaves no trace: no side effect, no sense data. An invalid or
// meaningless CBW stalls both endpoints and gets no CSW.
#include "emulator/bulk_only.h"

#include <algorithm>
#include <vector>

namespace plat::emu {

namespace {

// Bulk transfers are moved in pieces of this size, a multiple of every packet size.
constexpr std::size_t kPiece = 64 * 1024;

std::uint32_t little32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void putLittle32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(value >> (8 * i));
}

// Receives up to length bytes; fewer when the host's data ends early.
std::size_t receiveAll(BulkEndpoints& endpoints, std::uint8_t* data, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
        const std::size_t want = std::min(kPiece, length - got);
        const std::size_t n = endpoints.receive(data + got, want);
        got += n;
        if (n < want)
            break;
    }
    return got;
}

void sendAll(BulkEndpoints& endpoints, const std::uint8_t* data, std::size_t length) {
    for (std::size_t sent = 0; sent < length; sent += kPiece)
        endpoints.send(data + sent, std::min(kPiece, length - sent));
}

void dropIncoming(BulkEndpoints& endpoints, std::size_t length) {
    std::vector<std::uint8_t> sink(std::min(kPiece, length));
    std::size_t left = length;
    while (left > 0) {
        const std::size_t want = std::min(sink.size(), left);
        const std::size_t n = endpoints.receive(sink.data(), want);
        left -= n;
        if (n < want)
            break;
    }
}

}  // namespace

std::optional<Cbw> parseCbw(const std::uint8_t* bytes, std::size_t length) {
    if (length != kCbwLength || little32(bytes) != kCbwSignature)
        return std::nullopt;
    const std::uint8_t flags = bytes[12], lun = bytes[13], cdbLength = bytes[14];
    if ((flags & 0x7F) != 0 || lun != 0 || cdbLength < 1 || cdbLength > 16)
        return std::nullopt;
    Cbw cbw;
    cbw.tag = little32(bytes + 4);
    cbw.dataLength = little32(bytes + 8);
    cbw.dataIn = flags & 0x80;
    cbw.cdbLength = cdbLength;
    std::copy(bytes + 15, bytes + 15 + cdbLength, cbw.cdb.begin());
    return cbw;
}

std::array<std::uint8_t, kCswLength> cswBytes(std::uint32_t tag, std::uint32_t residue,
                                              std::uint8_t status) {
    std::array<std::uint8_t, kCswLength> csw{};
    putLittle32(csw.data(), kCswSignature);
    putLittle32(csw.data() + 4, tag);
    putLittle32(csw.data() + 8, residue);
    csw[12] = status;
    return csw;
}

DataPhasePlan planDataPhase(const Cbw& cbw, const DataIntent& intent) {
    const std::size_t host = cbw.dataLength;
    const bool deviceMoves = intent.direction != DataDirection::None && intent.length > 0;
    if (!deviceMoves)
        return {true, 0};  // cases 1, 4 and 9
    const DataDirection hostDirection = host == 0    ? DataDirection::None
                                        : cbw.dataIn ? DataDirection::FromDevice
                                                     : DataDirection::ToDevice;
    if (hostDirection != intent.direction || host < intent.length)
        return {false, 0};  // cases 2, 3, 7, 8, 10 and 13
    return {true, intent.length};
}

ServeOutcome serveOneCommand(BulkEndpoints& endpoints, ScsiCommands& commands) {
    std::uint8_t wrapper[512];
    const std::size_t got = endpoints.receive(wrapper, sizeof wrapper);
    const std::optional<Cbw> cbw = parseCbw(wrapper, got);
    if (!cbw) {
        endpoints.haltIn();
        endpoints.haltOut();
        return ServeOutcome::InvalidCbw;
    }
    const std::size_t host = cbw->dataLength;
    const DataIntent intent = commands.intent(cbw->cdb.data(), cbw->cdbLength);
    const DataPhasePlan plan = planDataPhase(*cbw, intent);

    std::uint8_t status = kCswPhaseError;
    std::size_t residue = host;
    if (!plan.runs) {
        if (host > 0 && cbw->dataIn)
            endpoints.haltIn();
        else if (host > 0)
            endpoints.haltOut();
    } else if (host == 0 || cbw->dataIn) {
        std::vector<std::uint8_t> data(plan.deviceLength);
        const CommandResult result =
            commands.execute(cbw->cdb.data(), cbw->cdbLength, data.data(), data.size());
        const std::size_t given = std::min(result.transferred, plan.deviceLength);
        sendAll(endpoints, data.data(), given);
        if (given < host)
            endpoints.haltIn();
        status = result.status == kScsiStatusGood ? kCswPassed : kCswFailed;
        residue = host - given;
    } else {
        std::vector<std::uint8_t> data(plan.deviceLength);
        const std::size_t taken = receiveAll(endpoints, data.data(), data.size());
        if (taken == data.size() && host > taken)
            dropIncoming(endpoints, host - taken);
        const CommandResult result =
            commands.execute(cbw->cdb.data(), cbw->cdbLength, data.data(), taken);
        status = result.status == kScsiStatusGood ? kCswPassed : kCswFailed;
        residue = host - std::min(result.transferred, taken);
    }
    const auto csw = cswBytes(cbw->tag, std::uint32_t(residue), status);
    endpoints.send(csw.data(), csw.size());
    return ServeOutcome::Answered;
}

}  // namespace plat::emu
