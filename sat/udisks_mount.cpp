// After an unlock: the rescan, the wait for udisks2's picture of the disk, and the mounts through
// udisks2 on the system bus.
#include "sat/udisks_mount.h"

#include <dirent.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "bridge_errors.h"
#include "sat/bus_identity.h"
#include "sat/host_disks.h"
#include "sat/mount_points.h"
#include "sat/system_libraries.h"
#include "sat/udisks_objects.h"

namespace plat::sat {

namespace {

// The udisks2 bus name, its ObjectManager path, and the four interfaces whose presence on an
// object readInterfaces records as flags.
constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManager = "/org/freedesktop/UDisks2";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kPartition = "org.freedesktop.UDisks2.Partition";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kPartitionTable = "org.freedesktop.UDisks2.PartitionTable";
// A mount may wait for the person to authenticate to polkit, or for a file system check.
constexpr uint64_t kMountTimeoutUsec = 120ULL * 1000 * 1000;

// One deleter for both kinds of handle, releasing through the loaded sd-bus; sdBus() dereferences
// the table, so these run only where a bus or message already exists.
struct BusUnref {
    void operator()(sd_bus* bus) const { sdBus().sd_bus_flush_close_unref(bus); }
    void operator()(sd_bus_message* message) const { sdBus().sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, BusUnref>;

// Owns the sd_bus_error a call fills; the destructor frees it whether or not the call failed.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sdBus().sd_bus_error_free(&error); }
    std::string text(int r) const {
        // Prefers the error's own message; otherwise describes r, which sd-bus gives as a negative
        // errno, so r = -13 is passed as strerror(13).
        return error.message ? error.message : std::strerror(r < 0 ? -r : r);
    }
};

// Each failure reported here becomes one line on standard error, naming the device node.
void complain(const std::string& devnode, const std::string& what) {
    std::fprintf(stderr, "zantrel-unlock: %s: %s\n", devnode.c_str(), what.c_str());
}

// udisks2 names devices as byte strings ending in a NUL.
int readByteString(sd_bus_message* m, std::string& out) {
    const void* data = nullptr;
    size_t size = 0;
    int r = sdBus().sd_bus_message_read_array(m, 'y', &data, &size);
    if (r < 0)
        return r;
    // Copies the bytes whole and then drops trailing NULs: the 10 bytes "/dev/sdb1\0" become the
    // 9-character "/dev/sdb1", and an empty or all-NUL array becomes empty.
    out.assign(static_cast<const char*>(data), size);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return 0;
}

int readByteStrings(sd_bus_message* m, std::vector<std::string>& out) {
    int r = sdBus().sd_bus_message_enter_container(m, 'a', "ay");
    if (r < 0)
        return r;
    // at_end gives 0 while elements remain, a positive value at the end and a negative one on
    // error; the loop stops on either of the last two, and r keeps which it was.
    while ((r = sdBus().sd_bus_message_at_end(m, false)) == 0) {
        std::string text;
        if ((r = readByteString(m, text)) < 0)
            return r;
        out.push_back(std::move(text));
    }
    if (r < 0)
        return r;
    return sdBus().sd_bus_message_exit_container(m);
}

int readObjectPaths(sd_bus_message* m, std::vector<std::string>& out) {
    int r = sdBus().sd_bus_message_enter_container(m, 'a', "o");
    if (r < 0)
        return r;
    const char* path = nullptr;
    while ((r = sdBus().sd_bus_message_read_basic(m, 'o', &path)) > 0) out.push_back(path);
    if (r < 0)
        return r;
    return sdBus().sd_bus_message_exit_container(m);
}

// One property's variant: read when it is one the plan needs and has the expected type,
// skipped otherwise.
int readProperty(sd_bus_message* m, const std::string& interface, const std::string& name,
                 UdisksObject& object) {
    using Reader = int (*)(sd_bus_message*, UdisksObject&);
    struct Known {
        const char* interface;
        const char* name;
        const char* signature;
        Reader read;
    };
    // Each entry pairs an interface and a property with the signature its variant must carry, and
    // with a reader that fills one UdisksObject field; a property with the right name but another
    // type is skipped, not misread.
    static const Known known[] = {
        {kBlock, "Device", "ay",
         [](sd_bus_message* m, UdisksObject& o) { return readByteString(m, o.device); }},
        {kBlock, "PreferredDevice", "ay",
         [](sd_bus_message* m, UdisksObject& o) { return readByteString(m, o.preferredDevice); }},
        {kBlock, "Symlinks", "aay",
         [](sd_bus_message* m, UdisksObject& o) { return readByteStrings(m, o.symlinks); }},
        {kPartition, "Table", "o",
         [](sd_bus_message* m, UdisksObject& o) {
             const char* path = nullptr;
             int r = sdBus().sd_bus_message_read_basic(m, 'o', &path);
             if (r > 0)
                 o.table = path;
             return r;
         }},
        {kFilesystem, "MountPoints", "aay",
         [](sd_bus_message* m, UdisksObject& o) { return readByteStrings(m, o.mountPoints); }},
        {kPartitionTable, "Partitions", "ao",
         [](sd_bus_message* m, UdisksObject& o) {
             // emplace marks the list as read even when it stays empty, so a table with no
             // partitions differs from one whose Partitions was never read.
             o.partitions.emplace();
             return readObjectPaths(m, *o.partitions);
         }},
    };
    const char* contents = nullptr;
    // Peeks at the variant's contained signature without consuming it, so the matching entry can
    // still enter the variant, or the variant can be skipped whole.
    int r = sdBus().sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0)
        return r;
    for (const auto& property : known) {
        if (interface != property.interface || name != property.name || !contents ||
            std::strcmp(contents, property.signature) != 0)
            continue;
        if ((r = sdBus().sd_bus_message_enter_container(m, 'v', property.signature)) < 0)
            return r;
        if ((r = property.read(m, object)) < 0)
            return r;
        return sdBus().sd_bus_message_exit_container(m);
    }
    // Skips any other property, including a known one with an unexpected signature, whole, so that
    // the next dict entry is read from the right place.
    return sdBus().sd_bus_message_skip(m, "v");
}

// Walks one object's a{sa{sv}}; the interface flags are or-ed, so a later interface never clears
// one already seen.
int readInterfaces(sd_bus_message* m, UdisksObject& object) {
    int r = sdBus().sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
    if (r < 0)
        return r;
    while ((r = sdBus().sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
        const char* name = nullptr;
        if ((r = sdBus().sd_bus_message_read_basic(m, 's', &name)) < 0)
            return r;
        const std::string interface = name;
        object.block |= interface == kBlock;
        object.partition |= interface == kPartition;
        object.filesystem |= interface == kFilesystem;
        object.partitionTable |= interface == kPartitionTable;
        if ((r = sdBus().sd_bus_message_enter_container(m, 'a', "{sv}")) < 0)
            return r;
        while ((r = sdBus().sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* property = nullptr;
            if ((r = sdBus().sd_bus_message_read_basic(m, 's', &property)) < 0)
                return r;
            if ((r = readProperty(m, interface, property, object)) < 0)
                return r;
            if ((r = sdBus().sd_bus_message_exit_container(m)) < 0)
                return r;
        }
        // An error from the inner loop returns here; otherwise the two exits close the a{sv} array
        // and then the interface's dict entry, in that order.
        if (r < 0 || (r = sdBus().sd_bus_message_exit_container(m)) < 0 ||
            (r = sdBus().sd_bus_message_exit_container(m)) < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sdBus().sd_bus_message_exit_container(m);
}

// Every object udisks2 manages, from one GetManagedObjects call.
int managedObjects(sd_bus* bus, std::vector<UdisksObject>& objects, std::string& failure) {
    BusError error;
    sd_bus_message* raw = nullptr;
    int r =
        sdBus().sd_bus_call_method(bus, kService, kManager, "org.freedesktop.DBus.ObjectManager",
                                   "GetManagedObjects", &error.error, &raw, "");
    // The reply goes into the unique_ptr before r is checked, so it is released on every path.
    Message reply(raw);
    if (r < 0) {
        failure = "udisks2 does not list its devices: " + error.text(r);
        return r;
    }
    if ((r = sdBus().sd_bus_message_enter_container(reply.get(), 'a', "{oa{sa{sv}}}")) < 0)
        return r;
    // An object is kept only once it has been read whole. A read error breaks out of the loop, so
    // failure is set below, and objects keeps the objects read before that error.
    while ((r = sdBus().sd_bus_message_enter_container(reply.get(), 'e', "oa{sa{sv}}")) > 0) {
        UdisksObject object;
        const char* path = nullptr;
        if ((r = sdBus().sd_bus_message_read_basic(reply.get(), 'o', &path)) < 0)
            break;
        object.path = path;
        if ((r = readInterfaces(reply.get(), object)) < 0 ||
            (r = sdBus().sd_bus_message_exit_container(reply.get())) < 0)
            break;
        objects.push_back(std::move(object));
    }
    if (r < 0)
        failure = std::string("udisks2's list of devices cannot be read: ") + std::strerror(-r);
    return r;
}

// Whether udisks2 runs on this bus, or would be started by the first call to it: 1 or 0, or a
// negative errno when the bus itself did not answer.
int udisksOnBus(sd_bus* bus) {
    // NameHasOwner comes first, and a running udisks2 answers 1 at once; only an error from this
    // call is passed on as a negative value.
    BusError ownerError;
    sd_bus_message* raw = nullptr;
    int r = sdBus().sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner", &ownerError.error,
                                       &raw, "s", kService);
    Message reply(raw);
    if (r < 0)
        return r;
    int owned = 0;
    // A reply that cannot be read counts as not owned, and the check falls through to the
    // activatable names.
    if (sdBus().sd_bus_message_read_basic(reply.get(), 'b', &owned) > 0 && owned)
        return 1;
    BusError listError;
    raw = nullptr;
    r = sdBus().sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "ListActivatableNames", &listError.error,
                                   &raw, "");
    Message names(raw);
    // A failure of this second call is no error: the answer is 0, and mountFileSystems then treats
    // udisks2 as absent and succeeds.
    if (r < 0 || sdBus().sd_bus_message_enter_container(names.get(), 'a', "s") < 0)
        return 0;
    const char* name = nullptr;
    while (sdBus().sd_bus_message_read_basic(names.get(), 's', &name) > 0) {
        if (std::strcmp(name, kService) == 0)
            return 1;
    }
    return 0;
}

// A bus that is not there (no socket, or no one listening on it), or no sd-bus on this system:
// nothing mounts disks here. Any other failure to connect is a bus that refused.
bool noSystemBus(int r) {
    return r == -ENOENT || r == -ECONNREFUSED || r == -ENOSYS;
}

// What udisks2 shows of the disk at one look, and what is still missing from it.
struct Picture {
    MountPlan plan;
    std::vector<std::string> missingPartitions;  // the kernel's, not shown by udisks2
    bool emptyTable = false;  // a partition table shown, and no partition of it yet
    bool blank = false;       // no partition table, no partition, no file system
    bool ready = false;       // a picture to act on: see udisks_mount.h

    // Two looks count as the same when they show the same present partitions and the same file
    // systems; the flags and missingPartitions are not compared.
    bool operator==(const Picture& other) const {
        return plan.present == other.plan.present && plan.fileSystems == other.plan.fileSystems;
    }
};

Picture lookAt(const std::vector<UdisksObject>& objects, const std::string& devnode,
               const MountSteps& steps) {
    Picture picture;
    picture.plan = planMounts(objects, devnode, resolvedPath);
    const MountPlan& plan = picture.plan;
    // With no kernelPartitions step, or a disk the kernel does not know (nullopt), nothing is
    // missing, so the kernel adds nothing to wait for.
    if (const auto kernel = steps.kernelPartitions ? steps.kernelPartitions(devnode)
                                                   : std::optional<std::vector<std::string>>()) {
        for (const auto& node : *kernel) {
            const bool shown = std::any_of(
                plan.partitionDevices.begin(), plan.partitionDevices.end(),
                [&](const std::string& device) {
                    // With the kernel listing /dev/sdb1 and /dev/sdb2 and udisks2 showing only
                    // /dev/sdb1, missingPartitions becomes {/dev/sdb2}; a device also matches when
                    // resolvedPath of it equals the kernel's node.
                    return device == node || (!device.empty() && resolvedPath(device) == node);
                });
            if (!shown)
                picture.missingPartitions.push_back(node);
        }
    }
    picture.emptyTable = plan.table && plan.present.empty();
    picture.blank = !plan.table && plan.present.empty() && plan.fileSystems.empty();
    // Both emptyTable and blank keep ready false, so a disk that shows either is looked at again
    // until the deadline.
    picture.ready = !plan.disk.empty() && plan.complete && picture.missingPartitions.empty() &&
                    !picture.emptyTable && !picture.blank;
    return picture;
}

// Asks udisks2 about devnode's disk every poll interval until `done` says its picture will do,
// or `deadline` has passed; `picture` is the last look's either way.
template <typename Done>
int awaitPicture(sd_bus* bus, const std::string& devnode, const MountSteps& steps,
                 std::chrono::steady_clock::time_point deadline, Done done, Picture& picture,
                 std::string& failure) {
    using Clock = std::chrono::steady_clock;
    // There is no previous picture on the first look, so a `done` that compares with the look
    // before cannot end the wait on that look.
    std::optional<Picture> previous;
    for (;;) {
        std::vector<UdisksObject> objects;
        int r = managedObjects(bus, objects, failure);
        if (r < 0)
            return r;
        picture = lookAt(objects, devnode, steps);
        // done is checked before the deadline, so a look that satisfies it ends the wait even when
        // it came late.
        if (done(picture, previous))
            return 0;
        previous = picture;
        const auto now = Clock::now();
        // Time up returns 0, not an error; the caller judges the last picture.
        if (now >= deadline)
            return 0;
        // Never sleeps past the deadline: with 100 ms polls and 40 ms left it sleeps 40 ms, looks
        // once more, and then returns.
        std::this_thread::sleep_for(std::min<Clock::duration>(steps.pollInterval, deadline - now));
    }
}

// Block.Rescan of the disk's object: udisks2 makes the kernel read the partition table again.
int rescanThroughUdisks(sd_bus* bus, const std::string& path, std::string& failure) {
    BusError error;
    sd_bus_message* raw = nullptr;
    int r =
        sdBus().sd_bus_message_new_method_call(bus, &raw, kService, path.c_str(), kBlock, "Rescan");
    Message call(raw);
    if (r >= 0)
        r = sdBus().sd_bus_message_append(call.get(), "a{sv}", 0);
    // Resetting raw matters: if an earlier step failed and sd_bus_call is skipped, reply must not
    // take the call's message a second time.
    raw = nullptr;
    if (r >= 0)
        r = sdBus().sd_bus_call(bus, call.get(), kMountTimeoutUsec, &error.error, &raw);
    Message reply(raw);
    if (r < 0)
        failure = "udisks2 did not read its partition table again: " + error.text(r);
    return r;
}

// Joins paths with ", ".
std::string listed(const std::vector<std::string>& paths) {
    std::string text;
    // Two paths give "/dev/sdb2, /dev/sdb3", and none gives "".
    for (const auto& path : paths) text += (text.empty() ? "" : ", ") + path;
    return text;
}

// Filesystem.Mount of the object; its answer, where udisks2 mounted it, goes to mountPoint.
int mountFilesystem(sd_bus* bus, const std::string& path, std::string& mountPoint,
                    std::string& failure) {
    BusError error;
    sd_bus_message* raw = nullptr;
    int r = sdBus().sd_bus_message_new_method_call(bus, &raw, kService, path.c_str(), kFilesystem,
                                                   "Mount");
    Message call(raw);
    // No options: udisks2 picks the mount point and options as for any removable disk.
    if (r >= 0)
        r = sdBus().sd_bus_message_append(call.get(), "a{sv}", 0);
    // Reset for the same reason as in rescanThroughUdisks: reply must never own the call's
    // message.
    raw = nullptr;
    if (r >= 0)
        r = sdBus().sd_bus_call(bus, call.get(), kMountTimeoutUsec, &error.error, &raw);
    Message reply(raw);
    if (r < 0) {
        failure = path + " could not be mounted: " + error.text(r);
        return r;
    }
    const char* where = nullptr;
    // Mount answers with the mount point as a string; an answer that cannot be read leaves
    // mountPoint empty, and the mount still counts as done.
    if (sdBus().sd_bus_message_read_basic(reply.get(), 's', &where) > 0 && where)
        mountPoint = where;
    return r;
}

}  // namespace

MountSteps realMountSteps() {
    MountSteps steps;
    // BLKRRPART asks the kernel to read fd's partition table again; a failure becomes the negative
    // errno that MountSteps expects.
    steps.rescan = [](int fd) { return ioctl(fd, BLKRRPART) == 0 ? 0 : -errno; };
    steps.kernelPartitions = sysfsPartitions;
    return steps;
}

std::optional<std::vector<std::string>> sysfsPartitions(const std::string& devnode) {
    // Only a block device has a sysfs folder named by its major:minor, such as 8:16; anything else
    // gives nothing, not an empty list.
    struct stat info {};
    if (stat(devnode.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
        return std::nullopt;
    const std::string folder = "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" +
                               std::to_string(minor(info.st_rdev));
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> partitions;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat partition {};
        // A child folder that holds an entry named partition is taken as a partition, and its
        // folder name becomes its node under /dev, so sdb1 gives /dev/sdb1.
        if (name != "." && name != ".." &&
            stat((folder + "/" + name + "/partition").c_str(), &partition) == 0)
            partitions.push_back("/dev/" + name);
    }
    closedir(dir);
    // readdir's order is unspecified; sorting keeps the list, and with it missingPartitions, in
    // the same order from look to look.
    std::sort(partitions.begin(), partitions.end());
    return partitions;
}

kern_return_t rescanDisk(int fd, const std::string& devnode, const MountSteps& steps) {
    // rescan returns a negative errno, which is negated back for strerror.
    if (int r = steps.rescan(fd); r < 0) {
        complain(devnode,
                 std::string("the partition table cannot be read again: ") + std::strerror(-r));
        return kZTReturnNotMounted;
    }
    return kIOReturnSuccess;
}

kern_return_t mountFileSystems(const std::string& devnode, const MountSteps& steps,
                               BusCaller caller, Rescan rescan) {
    // keepMountPoints gets an empty list before anything can fail, and the mount points gathered
    // at the end, so an early return leaves the empty list recorded.
    keepMountPoints(devnode, {});
    sd_bus* raw = nullptr;
    // An identity is derived, from the effective uid and the environment, only for SudoPerson;
    // Self opens the bus as this process.
    const auto person = caller == BusCaller::SudoPerson ? sudoIdentity(geteuid(), std::getenv)
                                                        : std::optional<BusIdentity>();
    // Should the bus refuse the person, root's mount is still better than none.
    int r = openSystemBusAs(person, &raw);
    // A failure under the person's identity is retried once as the process itself, so only this
    // second attempt decides what follows.
    if (r < 0 && person)
        r = openSystemBusAs(std::nullopt, &raw);
    if (r < 0 && noSystemBus(r))
        return kIOReturnSuccess;
    if (r < 0) {
        complain(devnode, std::string("the system bus refused the connection, so udisks2 "
                                      "cannot be asked to mount it: ") +
                              std::strerror(-r));
        return kZTReturnNotMounted;
    }
    Bus bus(raw);
    r = udisksOnBus(bus.get());
    if (r < 0) {
        complain(devnode, std::string("the system bus did not answer, so udisks2 cannot be "
                                      "asked to mount it: ") +
                              std::strerror(-r));
        return kZTReturnNotMounted;
    }
    // When udisks2 neither runs nor can be started, there is nothing here to mount with, and that
    // is a success.
    if (r == 0)
        return kIOReturnSuccess;

    using Clock = std::chrono::steady_clock;
    // One deadline covers both waits: on the ByUdisks path, with 15000 ms and the disk shown after
    // 2000 ms, the settling wait has about 13000 ms left.
    const auto deadline = Clock::now() + steps.partitionWait;
    // Rounds up to whole seconds for the messages: 15000 ms gives "15 s", and 1500 ms gives "2 s".
    const auto seconds = std::to_string((steps.partitionWait.count() + 999) / 1000) + " s";
    Picture picture;
    std::string failure;
    if (rescan == Rescan::ByUdisks) {
        // Rescan needs only the disk's object path, so any look that knows the disk ends this
        // first wait.
        auto known = [](const Picture& p, const auto&) { return !p.plan.disk.empty(); };
        if (awaitPicture(bus.get(), devnode, steps, deadline, known, picture, failure) < 0) {
            complain(devnode, failure);
            return kZTReturnNotMounted;
        }
        // A disk still unknown at the deadline skips Rescan; the settling wait then looks once,
        // finds no look before to match, returns, and the unknown disk is reported.
        if (!picture.plan.disk.empty() &&
            rescanThroughUdisks(bus.get(), picture.plan.disk, failure) < 0) {
            complain(devnode, failure);
            return kZTReturnNotMounted;
        }
    }
    // Settled means ready and equal to the look before, so at least two looks are needed; a
    // partition that arrives alone changes the picture and starts the matching again.
    auto settled = [](const Picture& p, const std::optional<Picture>& before) {
        return p.ready && before && *before == p;
    };
    if (awaitPicture(bus.get(), devnode, steps, deadline, settled, picture, failure) < 0) {
        complain(devnode, failure);
        return kZTReturnNotMounted;
    }
    const MountPlan& plan = picture.plan;
    // Whatever the last look showed is acted on; only an unknown disk stops the run before the
    // mounts.
    if (plan.disk.empty()) {
        complain(devnode, "udisks2 did not show the disk within " + seconds +
                              ", so its file systems cannot be mounted");
        return kZTReturnNotMounted;
    }
    kern_return_t result = kIOReturnSuccess;
    std::vector<std::string> mountPoints;
    // Every file system in the plan is tried, even after one has failed; a single failed mount
    // makes the result kZTReturnNotMounted without stopping the rest.
    for (const auto& path : plan.toMount) {
        std::string mountPoint;
        if (mountFilesystem(bus.get(), path, mountPoint, failure) < 0) {
            complain(devnode, failure);
            result = kZTReturnNotMounted;
        } else if (!mountPoint.empty()) {
            mountPoints.push_back(mountPoint);
        }
    }
    // Only the mount points that udisks2 reported are kept.
    keepMountPoints(devnode, std::move(mountPoints));
    // At most one of these reasons is printed, checked in this order, and it fails the result even
    // when every mount worked; a blank disk is left out of the incomplete case, so it ends as a
    // success with nothing mounted.
    if (!picture.missingPartitions.empty()) {
        complain(devnode, "udisks2 did not show its partitions " +
                              listed(picture.missingPartitions) + " within " + seconds +
                              ", so they are not mounted");
        result = kZTReturnNotMounted;
    } else if (!plan.complete && !picture.blank) {
        complain(devnode, "udisks2 did not show every partition of its table within " + seconds +
                              ", so they are not mounted");
        result = kZTReturnNotMounted;
    } else if (picture.emptyTable) {
        complain(devnode, "udisks2 showed its partition table but no partition in it within " +
                              seconds + ", so nothing is mounted");
        result = kZTReturnNotMounted;
    }
    return result;
}

kern_return_t mountUnlockedDisk(int fd, const std::string& devnode, const MountSteps& steps) {
    // A failed rescan returns its code at once, and udisks2 is never asked.
    if (kern_return_t code = rescanDisk(fd, devnode, steps))
        return code;
    return mountFileSystems(devnode, steps, BusCaller::SudoPerson);
}

kern_return_t mountUnlockedDisk(int fd, const std::string& devnode) {
    return mountUnlockedDisk(fd, devnode, realMountSteps());
}

kern_return_t mountFileSystemsAsSelf(const std::string& devnode) {
    return mountFileSystems(devnode, realMountSteps(), BusCaller::Self, Rescan::ByUdisks);
}

}  // namespace plat::sat
