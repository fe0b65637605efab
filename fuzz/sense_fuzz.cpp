// Feeds arbitrary answers of a bridge to the sense decoder and the verdict: byte 0 the SCSI
// status, bytes 1 and 2 the host and driver status (bit 7 clear: none, and DRIVER_SENSE),
// the rest the sense data. Reading past
// the sense given is a finding (the sanitizers see it), and so is a verdict of success for a
// command whose ATA registers carry ERR or DF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sat/sat_sense.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    plat::sat::SgResult result;
    result.scsiStatus = data[0];
    result.hostStatus = (data[1] & 0x80) ? (data[1] & 0x1f) : 0;
    result.driverStatus = (data[2] & 0x80) ? (data[2] & 0x0f) : 0x08;
    std::size_t length = std::min(size - 3, result.sense.size());
    std::copy(data + 3, data + 3 + length, result.sense.begin());
    result.senseLength = length;

    // The decoder on exactly the bytes given, in a buffer of that size.
    std::uint8_t* exact = new std::uint8_t[length ? length : 1];
    std::copy(data + 3, data + 3 + length, exact);
    auto sense = plat::sat::decodeSense(exact, length);
    delete[] exact;

    plat::sat::Outcome outcome = plat::sat::judge(result);
    if (outcome.verdict == plat::sat::Verdict::Success && outcome.sense &&
        outcome.sense->registers &&
        (outcome.sense->registers->status & (plat::sat::kAtaStatusErr | plat::sat::kAtaStatusDf)))
        std::abort();
    if (outcome.sense && !sense)
        std::abort();  // the verdict read sense that the decoder alone does not
    return 0;
}
