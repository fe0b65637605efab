// Reading the emulated disks' description, and keeping each disk's state file.
#include "emulator/disk_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace plat::emu {

namespace {

using nlohmann::json;

[[noreturn]] void refuse(const std::string& where, const std::string& problem) {
    throw DiskError(where + ": " + problem);
}

PasswordBlock passwordBytes(const json& value, const std::string& where) {
    if (!value.is_string())
        refuse(where, "expected a string");
    std::string text = value.get<std::string>();
    if (text.size() > 32)
        refuse(where, "is longer than 32 bytes");
    PasswordBlock block{};
    std::memcpy(block.data(), text.data(), text.size());
    return block;
}

std::string hex(const PasswordBlock& block) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : block) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

PasswordBlock unhex(const std::string& text) {
    PasswordBlock block{};
    for (std::size_t i = 0; i < block.size() && i * 2 + 1 < text.size(); ++i) {
        block[i] = std::uint8_t(std::stoi(text.substr(i * 2, 2), nullptr, 16));
    }
    return block;
}

std::string ascii(const json& value, const std::string& where, std::size_t limit) {
    if (!value.is_string())
        refuse(where, "expected a string");
    std::string text = value.get<std::string>();
    if (text.size() > limit)
        refuse(where, "is longer than " + std::to_string(limit) + " characters");
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E)
            refuse(where, "expected printable ASCII");
    }
    return text;
}

std::int64_t integer(const json& value, const std::string& where, std::int64_t low,
                     std::int64_t high) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < low ||
        value.get<std::int64_t>() > high) {
        refuse(where,
               "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value.get<std::int64_t>();
}

bool boolean(const json& value, const std::string& where) {
    if (!value.is_boolean())
        refuse(where, "expected true or false");
    return value.get<bool>();
}

UnplugTrigger unplugTrigger(const json& value, const std::string& where) {
    static const char expected[] = "expected \"ata XX\" or \"scsi XX\", XX two hex digits";
    if (!value.is_string())
        refuse(where, expected);
    const std::string text = value.get<std::string>();
    UnplugTrigger trigger;
    std::string digits;
    if (text.rfind("ata ", 0) == 0) {
        trigger.ataCommand = true;
        digits = text.substr(4);
    } else if (text.rfind("scsi ", 0) == 0) {
        digits = text.substr(5);
    }
    if (digits.size() != 2 || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
        !std::isxdigit(static_cast<unsigned char>(digits[1]))) {
        refuse(where, expected);
    }
    trigger.code = std::uint8_t(std::stoi(digits, nullptr, 16));
    return trigger;
}

DiskDescription readDisk(const json& value, const std::string& at) {
    static const std::initializer_list<const char*> known = {"path",
                                                             "stateFile",
                                                             "model",
                                                             "serial",
                                                             "firmware",
                                                             "sectors",
                                                             "password",
                                                             "masterPassword",
                                                             "masterPasswordId",
                                                             "security",
                                                             "level",
                                                             "attemptsLeft",
                                                             "eraseTimeWord",
                                                             "enhancedEraseTimeWord",
                                                             "enhancedErase",
                                                             "eraseSeconds",
                                                             "enhancedEraseSeconds",
                                                             "passThrough",
                                                             "sense",
                                                             "noRights",
                                                             "partitionsHeld",
                                                             "hidesErrors",
                                                             "returnsRegisters",
                                                             "successWithoutRegisters",
                                                             "vendor",
                                                             "answerDelayMs",
                                                             "unplugAt"};
    if (!value.is_object())
        refuse(at, "expected an object");
    for (const auto& [key, field] : value.items()) {
        bool isKnown = false;
        for (const char* name : known) isKnown = isKnown || key == name;
        if (!isKnown)
            refuse(at + "." + key, "unknown field");
    }
    DiskDescription disk;
    for (const char* required : {"path", "stateFile"}) {
        if (!value.contains(required) || !value[required].is_string() ||
            value[required].get<std::string>().empty()) {
            refuse(at + "." + required, "expected a non-empty string");
        }
    }
    disk.path = value["path"].get<std::string>();
    if (disk.path[0] != '/')
        refuse(at + ".path", "expected an absolute path");
    disk.stateFile = value["stateFile"].get<std::string>();
    if (value.contains("model"))
        disk.identity.model = ascii(value["model"], at + ".model", 40);
    if (value.contains("serial"))
        disk.identity.serial = ascii(value["serial"], at + ".serial", 20);
    if (value.contains("firmware"))
        disk.identity.firmware = ascii(value["firmware"], at + ".firmware", 8);
    if (value.contains("sectors")) {
        disk.identity.sectors =
            std::uint64_t(integer(value["sectors"], at + ".sectors", 1, 0xFFFFFFFFFFFFLL));
    }
    if (value.contains("eraseTimeWord")) {
        disk.identity.eraseTimeWord =
            std::uint16_t(integer(value["eraseTimeWord"], at + ".eraseTimeWord", 0, 0xFFFF));
    }
    if (value.contains("enhancedEraseTimeWord")) {
        disk.identity.enhancedEraseTimeWord = std::uint16_t(
            integer(value["enhancedEraseTimeWord"], at + ".enhancedEraseTimeWord", 0, 0xFFFF));
    }
    if (value.contains("enhancedErase")) {
        disk.identity.enhancedEraseSupported =
            boolean(value["enhancedErase"], at + ".enhancedErase");
    }

    AtaSecurityState& s = disk.initial;
    bool hasPassword = value.contains("password");
    if (hasPassword) {
        s.userPassword = passwordBytes(value["password"], at + ".password");
        s.enabled = true;
        s.locked = true;
    }
    if (value.contains("masterPassword"))
        s.masterPassword = passwordBytes(value["masterPassword"], at + ".masterPassword");
    if (value.contains("masterPasswordId")) {
        s.masterPasswordId =
            std::uint16_t(integer(value["masterPasswordId"], at + ".masterPasswordId", 0, 0xFFFF));
    }
    if (value.contains("security")) {
        if (!value["security"].is_string())
            refuse(at + ".security", "expected a string");
        std::string security = value["security"].get<std::string>();
        if (security == "disabled" || security == "frozen") {
            if (security == "disabled" && hasPassword)
                refuse(at + ".security", "disabled means no password, but one is given");
            s.locked = false;
            s.frozen = security == "frozen";
        } else if (security == "locked" || security == "unlocked") {
            if (!hasPassword)
                refuse(at + ".security", security + " needs a password");
            s.locked = security == "locked";
        } else {
            refuse(at + ".security", "expected one of disabled, locked, unlocked, frozen");
        }
    }
    if (value.contains("level")) {
        if (value["level"] != "high" && value["level"] != "maximum")
            refuse(at + ".level", "expected high or maximum");
        s.maximum = value["level"] == "maximum";
    }
    if (value.contains("attemptsLeft")) {
        s.attemptsLeft = int(integer(value["attemptsLeft"], at + ".attemptsLeft", 0, 5));
    }
    if (value.contains("eraseSeconds")) {
        if (!value["eraseSeconds"].is_number())
            refuse(at + ".eraseSeconds", "expected a number");
        disk.eraseSeconds = value["eraseSeconds"].get<double>();
    }
    if (value.contains("enhancedEraseSeconds")) {
        if (!value["enhancedEraseSeconds"].is_number())
            refuse(at + ".enhancedEraseSeconds", "expected a number");
        disk.enhancedEraseSeconds = value["enhancedEraseSeconds"].get<double>();
    }
    if (value.contains("passThrough")) {
        const json& sizes = value["passThrough"];
        if (!sizes.is_array())
            refuse(at + ".passThrough", "expected an array of 16 and 12");
        disk.bridge.passes16 = disk.bridge.passes12 = false;
        for (const json& size : sizes) {
            if (size == 16)
                disk.bridge.passes16 = true;
            else if (size == 12)
                disk.bridge.passes12 = true;
            else
                refuse(at + ".passThrough", "expected an array of 16 and 12");
        }
    }
    if (value.contains("sense")) {
        const json& sense = value["sense"];
        if (sense != "descriptor" && sense != "fixed" && sense != "descriptor-always")
            refuse(at + ".sense", "expected descriptor, fixed or descriptor-always");
        disk.bridge.senseFormat = sense == "fixed" ? SenseFormat::Fixed : SenseFormat::Descriptor;
        disk.bridge.followsDescBit = sense == "descriptor";
    }
    if (value.contains("noRights"))
        disk.noRights = boolean(value["noRights"], at + ".noRights");
    if (value.contains("partitionsHeld"))
        disk.partitionsHeld = boolean(value["partitionsHeld"], at + ".partitionsHeld");
    if (value.contains("hidesErrors"))
        disk.bridge.hidesErrors = boolean(value["hidesErrors"], at + ".hidesErrors");
    if (value.contains("returnsRegisters"))
        disk.bridge.returnsRegisters = boolean(value["returnsRegisters"], at + ".returnsRegisters");
    if (value.contains("successWithoutRegisters"))
        disk.bridge.successWithoutRegisters =
            boolean(value["successWithoutRegisters"], at + ".successWithoutRegisters");
    if (value.contains("vendor"))
        disk.vendor = ascii(value["vendor"], at + ".vendor", 8);
    if (value.contains("answerDelayMs"))
        disk.answerDelayMs = int(integer(value["answerDelayMs"], at + ".answerDelayMs", 0, 600000));
    if (value.contains("unplugAt"))
        disk.unplugAt = unplugTrigger(value["unplugAt"], at + ".unplugAt");
    return disk;
}

}  // namespace

std::vector<DiskDescription> parseDisks(const std::string& text, const std::string& fileName) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& e) {
        refuse(fileName, e.what());
    }
    if (!document.is_object() || !document.contains("disks") || !document["disks"].is_array())
        refuse(fileName, "expected an object with an array \"disks\"");
    for (const auto& [key, field] : document.items()) {
        if (key != "disks")
            refuse(fileName + ": " + key, "unknown field");
    }
    std::vector<DiskDescription> disks;
    for (std::size_t i = 0; i < document["disks"].size(); ++i) {
        disks.push_back(
            readDisk(document["disks"][i], fileName + ": disks[" + std::to_string(i) + "]"));
        for (std::size_t j = 0; j < i; ++j) {
            if (disks[j].path == disks[i].path)
                refuse(fileName + ": disks[" + std::to_string(i) + "].path", "used twice");
        }
    }
    return disks;
}

DiskState initialState(const DiskDescription& disk) {
    DiskState state;
    state.security = disk.initial;
    state.partitionsHeld = disk.partitionsHeld;
    return state;
}

nlohmann::ordered_json stateJson(const DiskState& state, const AtaDrive& drive) {
    const AtaSecurityState& s = state.security;
    return {{"security", drive.securityName()},
            {"passwordSet", s.enabled},
            {"locked", s.locked},
            {"frozen", s.frozen},
            {"level", s.maximum ? "maximum" : "high"},
            {"userPassword", hex(s.userPassword)},
            {"masterPassword", hex(s.masterPassword)},
            {"masterPasswordId", s.masterPasswordId},
            {"attemptsLeft", s.attemptsLeft},
            {"erasePrepared", s.erasePrepared},
            {"erasing", s.erasing},
            {"eraseEndsAt", state.eraseEndsAt},
            {"erases", s.erases},
            {"erased", s.erases > 0},
            {"eraseEnhanced", s.eraseEnhanced},
            {"rescans", state.rescans},
            {"partitionsHeld", state.partitionsHeld},
            {"udevProbeUntil", state.udevProbeUntil},
            {"history", state.history}};
}

DiskState stateFromJson(const json& j) {
    DiskState state;
    AtaSecurityState& s = state.security;
    s.enabled = j.at("passwordSet").get<bool>();
    s.locked = j.at("locked").get<bool>();
    s.frozen = j.at("frozen").get<bool>();
    s.maximum = j.at("level") == "maximum";
    s.userPassword = unhex(j.at("userPassword").get<std::string>());
    s.masterPassword = unhex(j.at("masterPassword").get<std::string>());
    s.masterPasswordId = j.at("masterPasswordId").get<std::uint16_t>();
    s.attemptsLeft = j.at("attemptsLeft").get<int>();
    s.erasePrepared = j.at("erasePrepared").get<bool>();
    s.erasing = j.at("erasing").get<bool>();
    s.erases = j.at("erases").get<int>();
    s.eraseEnhanced = j.value("eraseEnhanced", false);
    state.eraseEndsAt = j.at("eraseEndsAt").get<double>();
    state.rescans = j.at("rescans").get<int>();
    state.partitionsHeld = j.at("partitionsHeld").get<bool>();
    state.udevProbeUntil = j.value("udevProbeUntil", 0.0);
    state.history = j.at("history").get<std::vector<std::string>>();
    return state;
}

LockedState::LockedState(const DiskDescription& disk) : disk_(disk) {
    const std::string lockPath = disk.stateFile + ".lock";
    // Read-only, and readable by all: a process of another user (the helper once it has given
    // up root) takes the same lock.
    lockFd_ = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0)
        throw DiskError("cannot open " + lockPath + ": " + std::strerror(errno));
    while (::flock(lockFd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lockFd_);
            throw DiskError("cannot lock " + lockPath + ": " + std::strerror(errno));
        }
    }
    std::ifstream in(disk.stateFile);
    if (!in) {
        state_ = initialState(disk);
        save(drive());
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        state_ = stateFromJson(json::parse(text.str()));
    } catch (const json::exception& e) {
        ::close(lockFd_);
        throw DiskError(disk.stateFile + ": " + e.what());
    }
}

LockedState::~LockedState() {
    ::close(lockFd_);  // releases the lock
}

void LockedState::save(const AtaDrive& drive) {
    state_.security = drive.state();
    const std::string temporary = disk_.stateFile + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << stateJson(state_, drive).dump() << "\n";
        if (!out)
            throw DiskError("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), disk_.stateFile.c_str()) != 0)
        throw DiskError("cannot replace " + disk_.stateFile + ": " + std::strerror(errno));
}

double eraseEndsAt(const DiskDescription& disk, const AtaDrive& drive) {
    const double seconds = drive.state().eraseEnhanced
                               ? disk.enhancedEraseSeconds.value_or(disk.eraseSeconds)
                               : disk.eraseSeconds;
    return seconds < 0 ? -1 : wallClock() + seconds;
}

void settleErase(LockedState& locked, AtaDrive& drive) {
    if (!drive.state().erasing || locked.state().eraseEndsAt < 0 ||
        wallClock() < locked.state().eraseEndsAt) {
        return;
    }
    drive.finishEraseUnit();
    locked.state().history.push_back("erase done");
    locked.save(drive);
}

namespace {

std::string hexByte(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

}  // namespace

std::string passThroughEntry(const AtaPassThrough& command, const AtaResultRegisters& registers) {
    return (command.cdbLength == 16 ? "ata16 " : "ata12 ") + hexByte(command.command) + " " +
           hexByte(registers.status) + "/" + hexByte(registers.error);
}

std::string refusedEntry(const std::uint8_t* cdb) {
    std::string name = cdb[0] == kScsiAtaPassThrough16   ? "ata16"
                       : cdb[0] == kScsiAtaPassThrough12 ? "ata12"
                                                         : "scsi " + hexByte(cdb[0]);
    return name + " refused";
}

double wallClock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace plat::emu
