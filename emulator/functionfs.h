// The USB side of the emulated USB drive: a FunctionFS function (the kernel's usb_f_fs, mounted
// from a configfs gadget) with one mass storage interface, and the I/O on its endpoints. Only
// descriptors, ep0's events and endpoint reads and writes live here; the Bulk-Only Transport
// is in bulk_only.h.
#pragma once

#include <functional>
#include <string>

#include "emulator/bulk_only.h"
#include "emulator/usb_session.h"

struct usb_ctrlrequest;

namespace plat::emu {

// What ep0 tells the function.
enum class ControlEvent { Bound, Unbound, Enabled, Disabled, Suspended, Resumed, Reset };

const char* controlEventName(ControlEvent event);

class FunctionFs {
  public:
    // Writes the descriptors and strings to dir/ep0 and opens the bulk endpoints ep1 (IN) and
    // ep2 (OUT) they create. Throws std::runtime_error when the kernel refuses them.
    explicit FunctionFs(const std::string& dir);
    ~FunctionFs();
    FunctionFs(const FunctionFs&) = delete;
    FunctionFs& operator=(const FunctionFs&) = delete;

    // Reads and answers ep0's events until ep0 fails. Get Max LUN is answered 0; a Bulk-Only
    // Mass Storage Reset is handed to onEvent before its status stage; any other request to
    // the interface is stalled. Every other event is handed to onEvent as it comes.
    void serveControl(const std::function<void(ControlEvent)>& onEvent);

    int bulkIn() const { return in_; }
    int bulkOut() const { return out_; }

  private:
    void answerSetup(const usb_ctrlrequest& setup,
                     const std::function<void(ControlEvent)>& onEvent);

    int ep0_ = -1;
    int in_ = -1;
    int out_ = -1;
};

// The bulk endpoints for the Bulk-Only Transport, within the command loop's current session:
// an interrupted call, or one that fails because the host disabled the function, ends with
// SessionEnded. A STALL is made the FunctionFS way, by I/O against the endpoint's direction.
class FunctionFsEndpoints : public BulkEndpoints {
  public:
    // session is read at each call: the command loop's current one.
    FunctionFsEndpoints(const FunctionFs& function, const Session& sessions,
                        const unsigned& session)
        : function_(function), sessions_(sessions), session_(session) {}

    std::size_t receive(std::uint8_t* data, std::size_t length) override;
    void send(const std::uint8_t* data, std::size_t length) override;
    void haltIn() override;
    void haltOut() override;

  private:
    // The outcome of one read or write: the bytes moved, SessionEnded, or a retry.
    template <typename Io>
    std::size_t transfer(Io io);
    void halt(int fd, bool byReading);

    const FunctionFs& function_;
    const Session& sessions_;
    const unsigned& session_;
};

}  // namespace plat::emu
