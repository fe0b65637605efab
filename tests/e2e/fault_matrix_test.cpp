// Every IOKit call and every bridge step of every flow failing, end to end: the real binary on
// a simulated machine with one forced failure, judged against a small model of the device
// sequences. The model says which message each failure prints, which later steps it skips and
// which result the flow acts on (that of the last step run on the last device; no device at
// all is kIOReturnNoDevice; a failed lookup runs no sequence). Each case checks standard
// output byte for byte, what the user is shown, the exact bus traffic, and that every
// connection opened was closed and every service and iterator taken was released.
#include <IOKit.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_utility.h"
#include "support/strings_table.h"

namespace {

using nlohmann::json;
using zt::test::alertLine;
using zt::test::en;
using zt::test::lines;
using zt::test::Outcome;
using zt::test::RunSpec;
using Lines = std::vector<std::string>;

// The code every forced device failure answers with, and the IOKit lookups' own codes.
constexpr kern_return_t kForcedCode = kIOReturnIOError;
constexpr kern_return_t kMasterPortCode = 5;  // KERN_FAILURE
constexpr kern_return_t kMatchingCode = kIOReturnNoMemory;
constexpr double kEraseSeconds = 1;

// What the user does. A confirmed erase runs three lookups in one process (the warning's
// status query, the worker's erase, the remount), so a forced failure there meets all three.
enum class Flow { Unlock, UnlockRemovingPassword, EraseWarningCancelled, Erase };

// A forced failure: an IOKit lookup failure (machine "iokit") or a device step ("fail").
struct Fault {
    const char* name;
    bool iokit;
    const char* key;
};

const Fault kNoFault = {"NoFault", false, ""};
const Fault kMasterPort = {"MasterPort", true, "masterPortError"};
const Fault kNoDictionary = {"NoDictionary", true, "noMatchingDictionary"};
const Fault kMatching = {"Matching", true, "matchingError"};
const Fault kNullIterator = {"NullIterator", true, "nullIterator"};
const Fault kClass = {"Class", false, "class"};
const Fault kOpen = {"Open", false, "open"};
const Fault kRelease = {"Release", false, "release"};
const Fault kStatus = {"Status4", false, "4"};
const Fault kUnlock = {"Unlock1", false, "1"};
const Fault kMount = {"Mount2", false, "2"};
const Fault kDisable = {"Disable6", false, "6"};
const Fault kPrepare = {"Prepare7", false, "7"};
const Fault kEraseUnit = {"EraseUnit8", false, "8"};

const Fault kIoKitFaults[] = {kMasterPort, kNoDictionary, kMatching, kNullIterator};

struct FlowInfo {
    Flow flow;
    const char* name;
    std::vector<Fault> deviceFaults;  // the device steps the flow's sequences take
};

const FlowInfo kFlows[] = {
    {Flow::Unlock, "Unlock", {kClass, kOpen, kRelease, kStatus, kUnlock, kMount}},
    {Flow::UnlockRemovingPassword,
     "UnlockRemovingPassword",
     {kClass, kOpen, kRelease, kStatus, kUnlock, kDisable, kMount}},
    {Flow::EraseWarningCancelled, "EraseWarning", {kClass, kOpen, kRelease, kStatus}},
    // Prepare and erase unit belong to the worker, mount to the remount after it.
    {Flow::Erase, "Erase", {kClass, kOpen, kRelease, kStatus, kPrepare, kEraseUnit, kMount}},
};

struct Case {
    FlowInfo flow;
    Fault fault;
    int devices;
    int failing;  // the device that carries a device fault, or -1
};

std::string caseName(const Case& c) {
    std::string name = std::string(c.flow.name) + "_" + c.fault.name + "_";
    if (c.failing < 0)
        return name + std::to_string(c.devices) + "Devices";
    if (c.devices == 1)
        return name + "OnlyDevice";
    const char* where = c.failing == 0 ? "First" : c.failing == c.devices - 1 ? "Last" : "Middle";
    return name + where + "Of" + std::to_string(c.devices);
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << caseName(c);
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const FlowInfo& flow : kFlows) {
        for (int devices = 0; devices <= 3; ++devices) {
            cases.push_back({flow, kNoFault, devices, -1});
            for (const Fault& fault : kIoKitFaults) cases.push_back({flow, fault, devices, -1});
            for (const Fault& fault : flow.deviceFaults)
                for (int failing = 0; failing < devices; ++failing)
                    cases.push_back({flow, fault, devices, failing});
        }
    }
    return cases;
}

std::string bridgeName(int index) {
    return "bridge" + std::to_string(index);
}

// The drive's erase estimate in units of two minutes: different for every device, so that
// the estimate shown tells which device's status answer was used.
int eraseTimeOf(int index) {
    return index + 1;
}

json machineFor(const Case& c) {
    json bridges = json::array();
    for (int i = 0; i < c.devices; ++i) {
        json drive = {{"name", bridgeName(i)},
                      {"password", "secret"},
                      {"security", "locked"},
                      {"eraseTime", eraseTimeOf(i)},
                      {"eraseSeconds", kEraseSeconds}};
        if (i == c.failing)
            drive["fail"] = {{c.fault.key, kForcedCode}};
        bridges.push_back(drive);
    }
    json machine = {{"bridges", bridges}};
    if (c.fault.iokit) {
        json iokit;
        if (c.fault.key == kMasterPort.key)
            iokit[c.fault.key] = kMasterPortCode;
        if (c.fault.key == kMatching.key)
            iokit[c.fault.key] = kMatchingCode;
        if (c.fault.key == kNoDictionary.key || c.fault.key == kNullIterator.key)
            iokit[c.fault.key] = true;
        machine["iokit"] = iokit;
    }
    return machine;
}

std::string scriptFor(Flow flow) {
    switch (flow) {
        case Flow::Unlock:
            return "text 128 \"secret\"\ncommand \"ok  \"\nalert 1\n";
        case Flow::UnlockRemovingPassword:
            return "text 128 \"secret\"\nvalue 129 1\ncommand \"ok  \"\nalert 1\n";
        case Flow::EraseWarningCancelled:
            return "command \"fgot\"\nalert 2\n";
        case Flow::Erase:
            return "command \"fgot\"\nalert 1\nwait 10\nalert 1\n";
    }
    return "";
}

std::string hex(kern_return_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(code));
    return text;
}

// The rules of discovery and of the four device sequences, run on the simulated drives.
class SequenceModel {
  public:
    explicit SequenceModel(const Case& c) : case_(c) {
        for (int i = 0; i < c.devices; ++i) drives_.push_back({bridgeName(i), eraseTimeOf(i)});
    }

    enum class Operation { Unlock, Status, Erase, Mount };

    // A whole operation as its caller runs it: lookup, sequence, iterator release. Sets
    // *looked to whether the lookup succeeded.
    kern_return_t operation(Operation op, std::uint16_t* record, bool* looked = nullptr) {
        bool nullIterator = false;
        kern_return_t result = discover(&nullIterator);
        if (looked)
            *looked = result == 0;
        if (result != 0)
            return result;
        result = sequence(op, record);
        if (op == Operation::Status)
            out += "status.secureEraseTime " + std::to_string(*record) + "\n";
        if (!nullIterator) {
            bus.push_back("release iterator");
            ++iteratorsReleased;
        }
        return result;
    }

    std::string out;  // standard output
    Lines bus;        // the bus log without data fields
    int iteratorsReleased = 0;
    int erased = 0;  // drives whose erase unit ran
    bool removePassword = false;

  private:
    struct Drive {
        std::string name;
        int eraseTime;
        bool locked = true;
        bool prepared = false;
    };

    bool fails(int index, const std::string& step) const {
        return !case_.fault.iokit && index == case_.failing && step == case_.fault.key;
    }

    kern_return_t forced(int index, const std::string& step) const {
        return fails(index, step) ? kForcedCode : 0;
    }

    kern_return_t discover(bool* nullIterator) {
        const std::string key = case_.fault.iokit ? case_.fault.key : "";
        if (key == kMasterPort.key) {
            out += "Couldn't get a master IOKit port.";
            return kMasterPortCode;
        }
        if (key == kNoDictionary.key) {
            out += "Couldn't create a matching dictionary.Couldn't create a matching dictionary.";
            return -1;
        }
        if (key == kMatching.key) {
            out += "No matching USB devices found.";
            return kMatchingCode;
        }
        *nullIterator = key == kNullIterator.key && drives_.empty();
        if (*nullIterator)
            out += "No matching USB devices found.";
        return 0;
    }

    // One command on an open connection, as the drive answers it.
    kern_return_t command(int index, int selector, std::uint16_t* record) {
        Drive& drive = drives_[std::size_t(index)];
        kern_return_t result = forced(index, std::to_string(selector));
        if (result == 0) {
            bool wasPrepared = drive.prepared;
            drive.prepared = false;
            switch (selector) {
                case 1:  // the right password
                    drive.locked = false;
                    break;
                case 2:
                case 6:
                    if (drive.locked)
                        result = kIOReturnNotPermitted;
                    break;
                case 4:
                    if (record)
                        *record = std::uint16_t(drive.eraseTime);
                    break;
                case 7:
                    drive.prepared = true;
                    break;
                case 8:
                    if (!wasPrepared) {
                        result = kIOReturnNotReady;
                    } else {
                        drive.locked = false;
                        ++erased;
                    }
                    break;
            }
        }
        bus.push_back("cmd " + drive.name + " " + std::to_string(selector) + " -> " + hex(result));
        return result;
    }

    kern_return_t step(int index, int selector, const char* message) {
        kern_return_t result = command(index, selector, nullptr);
        if (result != 0)
            out += message;
        return result;
    }

    kern_return_t operationSteps(Operation op, int index) {
        kern_return_t result = 0;
        switch (op) {
            case Operation::Unlock:
                if ((result = step(index, 1, "Error ZTCmdUnlock failed!")) != 0)
                    return result;
                if (removePassword &&
                    (result = step(index, 6, "Error ZTCmdDisableSecurityPassword failed!")) != 0)
                    return result;
                return step(index, 2, "Error ZTCmdMountDrive failed!");
            case Operation::Erase:
                if ((result = step(index, 7, "Error ZTCmdPrepareSecureErase failed!")) != 0)
                    return result;
                return step(index, 8, "Error ZTCmdSecureEraseUnit failed!");
            case Operation::Mount:
                return step(index, 2, "Error ZTCmdMountDrive failed!");
            case Operation::Status:
                break;
        }
        return result;
    }

    kern_return_t sequence(Operation op, std::uint16_t* record) {
        kern_return_t result = 0;
        std::uint16_t local = 0;
        for (int i = 0; i < int(drives_.size()); ++i) {
            const std::string& name = drives_[std::size_t(i)].name;
            if ((result = forced(i, "class")) != 0) {
                out += "Failed to get class name.";
            } else if ((result = forced(i, "open")) != 0) {
                out += "Failed to connect to class.";
            } else {
                bus.push_back("open " + name);
                drives_[std::size_t(i)].prepared = false;
                bool isStatus = op == Operation::Status;
                kern_return_t status = command(i, 4, isStatus ? record : &local);
                if (status != 0)
                    out += "Error ZTCmdTest failed!";
                if (isStatus)
                    result = status;
                if (!isStatus)
                    result = operationSteps(op, i);
                bus.push_back("close " + name);
                drives_[std::size_t(i)].prepared = false;
            }
            bus.push_back("release " + name);
            if (forced(i, "release") != 0)
                out += "Error releasing USB device object.";
        }
        return drives_.empty() ? kIOReturnNoDevice : result;
    }

    Case case_;
    std::vector<Drive> drives_;
};

// What the whole run should show, from the model.
struct Expected {
    std::string out;
    Lines transcript;  // without the progress window's once-a-second updates
    int exitStatus;
    Lines bus;
    int lookups;  // lookups that handed out an iterator to release
    int progressUpdates;
};

const Lines kStartUp = {"menubar", "focus 128", "window MainWindow show"};

std::string warningLine(const std::string& minutes, bool withTime, const std::string& names) {
    std::string message = en("ExplanationString", minutes);
    if (withTime)
        message += en("TimeRequired", minutes);
    if (!names.empty())
        message += en("EraseDriveNames", minutes, names);
    return alertLine(en("WarnString", minutes), message);
}

Expected expect(const Case& c) {
    SequenceModel model(c);
    Expected e;
    e.transcript = kStartUp;
    using Op = SequenceModel::Operation;
    if (c.flow.flow == Flow::Unlock || c.flow.flow == Flow::UnlockRemovingPassword) {
        model.removePassword = c.flow.flow == Flow::UnlockRemovingPassword;
        kern_return_t result = model.operation(Op::Unlock, nullptr);
        if (result == 0) {
            e.transcript.push_back("quit");
            e.exitStatus = 0;
        } else {
            bool none = result == kIOReturnNoDevice;
            e.transcript.push_back("beep");
            e.transcript.push_back(none ? alertLine(en("NoDeviceError"), en("NoDeviceErrorDesc"))
                                        : alertLine(en("PasswordError"), en("PasswordErrorDesc")));
            e.transcript.push_back("dismiss 1");
            e.transcript.push_back("end-of-script");
            e.exitStatus = 120;
        }
    } else {
        // The warning: the estimate in two-minute units, doubled to minutes; unknown (0, and
        // no number for the text) when the query fails. It names every drive the lookup
        // found. No drive at all: the no-device alert instead, and the script's next step
        // finds no warning to answer.
        std::uint16_t record = 0;
        bool looked = false;
        kern_return_t result = model.operation(Op::Status, &record, &looked);
        int minutes = result == 0 ? 2 * record : 0;
        std::string names;
        for (int i = 0; looked && i < c.devices; ++i) names += (i > 0 ? ", " : "") + bridgeName(i);
        if (result == kIOReturnNoDevice) {
            e.transcript.push_back(alertLine(en("NoDeviceError"), en("NoDeviceErrorDesc")));
            if (c.flow.flow == Flow::EraseWarningCancelled) {
                e.transcript.push_back("error 2 no such button");
            } else {
                e.transcript.push_back("dismiss 1");
                e.transcript.push_back("error 4 no alert on screen");
            }
            e.exitStatus = 121;
        } else if (c.flow.flow == Flow::EraseWarningCancelled) {
            e.transcript.push_back(
                warningLine(result == 0 ? std::to_string(minutes) : "", minutes > 0, names));
            e.transcript.push_back("dismiss 2");
            e.transcript.push_back("end-of-script");
            e.exitStatus = 120;
        } else {
            e.transcript.push_back(
                warningLine(result == 0 ? std::to_string(minutes) : "", minutes > 0, names));
            kern_return_t erase = model.operation(Op::Erase, nullptr);
            kern_return_t mount = model.operation(Op::Mount, nullptr);
            for (const std::string& line :
                 {std::string("dismiss 1"), std::string("window MainWindow hide"),
                  "maximum 202 " + std::to_string(minutes * 60),
                  std::string("window SecureErase show"), std::string("window SecureErase hide"),
                  erase == 0 ? alertLine(en("SecureEraseComplete"), en("SecureEraseInfo"))
                             : alertLine(en("SecureEraseFailed"), en("SecureEraseFailedInfo")),
                  std::string("dismiss 1"), std::string("quit")})
                e.transcript.push_back(line);
            // The erase failed (4), or it finished and the drive was mounted (0) or not (8).
            e.exitStatus = erase != 0 ? 4 : mount != 0 ? 8 : 0;
        }
    }
    e.out = model.out;
    e.bus = model.bus;
    e.lookups = model.iteratorsReleased;
    e.progressUpdates = int(model.erased * kEraseSeconds);
    return e;
}

// The bus log without command data: "cmd bridge0 4 -> 0x00000000".
Lines busTrace(const std::string& log) {
    Lines trace;
    for (const std::string& line : lines(log)) {
        std::size_t data = line.find(" in=");
        trace.push_back(data == std::string::npos
                            ? line
                            : line.substr(0, data) + line.substr(line.find(" -> ")));
    }
    return trace;
}

// Each connection closed before its device is released and before the next opens, every
// device released once per lookup, every iterator handed out released.
void expectEverythingReturned(const Lines& bus, int devices, int lookups) {
    std::map<std::string, int> open, released;
    int iterators = 0;
    std::string connected;
    for (const std::string& line : bus) {
        std::string name = line.substr(line.find(' ') + 1);
        if (line.rfind("open ", 0) == 0) {
            EXPECT_EQ(connected, "") << "opened " << name << " while " << connected << " is open";
            connected = name;
        } else if (line.rfind("close ", 0) == 0) {
            EXPECT_EQ(connected, name) << line;
            connected.clear();
        } else if (line == "release iterator") {
            ++iterators;
        } else if (line.rfind("release ", 0) == 0) {
            EXPECT_EQ(connected, "") << "released " << name << " with a connection open";
            ++released[name];
        }
    }
    EXPECT_EQ(connected, "") << "left open";
    for (int i = 0; i < devices; ++i) EXPECT_EQ(released[bridgeName(i)], lookups) << bridgeName(i);
    EXPECT_EQ(iterators, lookups);
}

Lines withoutProgress(const std::string& transcript, int* updates) {
    Lines kept;
    *updates = 0;
    for (const std::string& line : lines(transcript)) {
        if (line.rfind("value 202 ", 0) == 0)
            ++*updates;
        if (line.rfind("value 202 ", 0) != 0 && line.rfind("text 201 ", 0) != 0)
            kept.push_back(line);
    }
    return kept;
}

class FaultMatrix : public testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, DiagnosticsResultAndReleasesFollowTheSequenceRules) {
    const Case& c = GetParam();
    RunSpec run;
    run.machine = machineFor(c);
    run.script = scriptFor(c.flow.flow);
    Outcome o = zt::test::runUtility(run);
    Expected e = expect(c);

    EXPECT_EQ(o.out, e.out);
    int updates = 0;
    EXPECT_EQ(withoutProgress(o.transcript, &updates), e.transcript);
    EXPECT_EQ(o.exitStatus, e.exitStatus);
    if (c.flow.flow == Flow::Erase) {
        EXPECT_EQ(updates, e.progressUpdates);
    }
    Lines bus = busTrace(o.busLog);
    EXPECT_EQ(bus, e.bus);
    expectEverythingReturned(bus, c.devices, e.lookups);
}

INSTANTIATE_TEST_SUITE_P(Table, FaultMatrix, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return caseName(info.param);
                         });

}  // namespace
