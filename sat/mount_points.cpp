// The mount points kept per disk, behind one lock.
#include "sat/mount_points.h"

#include <map>
#include <mutex>

namespace plat::sat {

namespace {

std::mutex keptMutex;
std::map<std::string, std::vector<std::string>>& kept() {
    static auto* points = new std::map<std::string, std::vector<std::string>>;
    return *points;
}

}  // namespace

void keepMountPoints(const std::string& devnode, std::vector<std::string> mountPoints) {
    std::lock_guard<std::mutex> lock(keptMutex);
    kept()[devnode] = std::move(mountPoints);
}

std::vector<std::string> keptMountPoints(const std::string& devnode) {
    std::lock_guard<std::mutex> lock(keptMutex);
    auto it = kept().find(devnode);
    return it == kept().end() ? std::vector<std::string>() : it->second;
}

}  // namespace plat::sat
