#include "sat/drive_discovery.h"

#include <cerrno>

namespace plat::sat {

namespace {

struct Probe {
    bool opened = false;
    int openError = 0;
    bool identified = false;
    Verdict verdict = Verdict::Failed;
    std::uint16_t words[kIdentifyWords] = {};
    PassThroughSize passThrough = PassThroughSize::Sixteen;
};

Probe probe(const std::string& node, HostCalls& host) {
    Probe result;
    int fd = host.open(node.c_str(), driveOpenFlags());
    if (fd < 0) {
        result.openError = errno;
        return result;
    }
    result.opened = true;
    PassThrough passThrough;
    result.verdict = identifyDevice(host, fd, passThrough, result.words).verdict;
    result.identified = result.verdict == Verdict::Success;
    result.passThrough = passThrough.size();
    host.close(fd);
    return result;
}

void describe(ServedDrive& served, const Probe& found) {
    served.passThrough = found.passThrough;
    if (!found.identified)
        return;
    std::string model = identifyString(found.words, 27, 20);
    std::string serial = identifyString(found.words, 10, 10);
    if (!model.empty())
        served.info.model = model;
    if (!serial.empty())
        served.info.serial = serial;
}

}  // namespace

std::vector<ServedDrive> namedDrives(const std::vector<std::string>& paths, HostCalls& host) {
    std::vector<ServedDrive> drives;
    for (const std::string& path : paths) {
        ServedDrive served;
        served.info.name = path;
        describe(served, probe(path, host));
        drives.push_back(std::move(served));
    }
    return drives;
}

std::vector<ServedDrive> securityDrives(const std::vector<HostDisk>& disks, HostCalls& host) {
    std::vector<ServedDrive> drives;
    std::vector<ServedDrive> withoutPassThrough;
    for (const HostDisk& disk : disks) {
        ServedDrive served;
        served.info = {disk.devnode, disk.model, disk.serial};
        Probe found = probe(disk.devnode, host);
        // A disk this user may not open, or may open but not send ATA commands to.
        bool unprivileged = found.opened ? found.verdict == Verdict::NotPrivileged
                                         : found.openError == EACCES || found.openError == EPERM;
        describe(served, found);
        if (unprivileged || (found.identified && securityEnabled(found.words)))
            drives.push_back(std::move(served));
        else if (found.opened && (found.verdict == Verdict::InvalidOpcode ||
                                  found.verdict == Verdict::NoPassThrough))
            withoutPassThrough.push_back(std::move(served));
    }
    // With no drive to serve, the disks whose enclosure takes no ATA command are served, so
    // that the person learns why their drive cannot be used rather than that there is none.
    return drives.empty() ? withoutPassThrough : drives;
}

}  // namespace plat::sat
