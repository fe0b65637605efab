// Choosing the disk among udisks2's objects and the file systems of it to mount.
#include "sat/udisks_objects.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace plat::sat {

namespace {

bool namesDevice(const UdisksObject& object, const std::string& devnode,
                 const std::string& resolvedDevnode, const PathResolver& resolve) {
    if (!object.block || object.partition)
        return false;
    if (object.device == devnode || object.preferredDevice == devnode)
        return true;
    if (std::find(object.symlinks.begin(), object.symlinks.end(), devnode) != object.symlinks.end())
        return true;
    return !resolvedDevnode.empty() && !object.device.empty() &&
           resolve(object.device) == resolvedDevnode;
}

}  // namespace

MountPlan planMounts(const std::vector<UdisksObject>& objects, const std::string& devnode,
                     const PathResolver& resolve) {
    MountPlan plan;
    const std::string resolvedDevnode = resolve(devnode);
    const UdisksObject* disk = nullptr;
    for (const auto& object : objects) {
        if (namesDevice(object, devnode, resolvedDevnode, resolve)) {
            disk = &object;
            break;
        }
    }
    if (!disk)
        return plan;
    plan.disk = disk->path;
    plan.table = disk->partitionTable;

    std::vector<const UdisksObject*> partitions;
    for (const auto& object : objects) {
        if (object.block && object.partition && object.table == disk->path)
            partitions.push_back(&object);
    }
    std::sort(partitions.begin(), partitions.end(),
              [](const UdisksObject* a, const UdisksObject* b) { return a->path < b->path; });
    for (const auto* partition : partitions) {
        plan.present.push_back(partition->path);
        plan.partitionDevices.push_back(partition->device);
    }

    if (disk->filesystem) {
        plan.complete = true;
    } else if (disk->partitionTable && disk->partitions) {
        plan.complete = std::all_of(
            disk->partitions->begin(), disk->partitions->end(), [&](const std::string& path) {
                return std::find(plan.present.begin(), plan.present.end(), path) !=
                       plan.present.end();
            });
    } else if (!plan.present.empty()) {
        plan.complete = true;
    }

    auto consider = [&plan](const UdisksObject& object) {
        if (!object.filesystem)
            return;
        plan.fileSystems.push_back(object.path);
        if (object.mountPoints.empty())
            plan.toMount.push_back(object.path);
    };
    consider(*disk);
    for (const auto* partition : partitions) consider(*partition);
    return plan;
}

std::string resolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace plat::sat
