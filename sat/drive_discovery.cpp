#include "sat/drive_discovery.h"

#include <sys/stat.h>

#include <cerrno>

namespace plat::sat {

namespace {

struct Probe {
    bool opened = false;
    int openError = 0;
    dev_t device = 0;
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
    struct stat info {};
    if (host.fstat(fd, &info) == 0)
        result.device = info.st_rdev;
    PassThrough passThrough;
    result.verdict = identifyDevice(host, fd, passThrough, result.words).verdict;
    result.identified = result.verdict == Verdict::Success;
    result.passThrough = passThrough.size();
    host.close(fd);
    return result;
}

void describe(ServedDrive& served, const Probe& found) {
    served.passThrough = found.passThrough;
    served.device = found.device;
    if (!found.identified)
        return;
    served.identified = true;
    served.model = identifyString(found.words, 27, 20);
    served.serial = identifyString(found.words, 10, 10);
    if (!served.model.empty())
        served.info.model = served.model;
    if (!served.serial.empty())
        served.info.serial = served.serial;
}

// Whether a drive already served is this node (a path named twice, or a link and its node).
bool alreadyServed(const std::vector<ServedDrive>& drives, const Probe& found) {
    for (const ServedDrive& served : drives) {
        if (found.device != 0 && served.device == found.device)
            return true;
    }
    return false;
}

}  // namespace

std::vector<ServedDrive> namedDrives(const std::vector<std::string>& paths, HostCalls& host) {
    std::vector<ServedDrive> drives;
    for (const std::string& path : paths) {
        ServedDrive served;
        served.info.name = path;
        Probe found = probe(path, host);
        if (alreadyServed(drives, found))
            continue;
        describe(served, found);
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
        if (alreadyServed(drives, found) || alreadyServed(withoutPassThrough, found))
            continue;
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
