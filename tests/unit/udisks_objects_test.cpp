// Choosing the disk and its file systems among udisks2's objects, without a bus.
#include "sat/udisks_objects.h"

#include <gtest/gtest.h>

namespace {

using plat::sat::UdisksObject;

UdisksObject diskObject(const std::string& name,
                        std::optional<std::vector<std::string>> partitions) {
    UdisksObject disk;
    disk.path = "/d/" + name;
    disk.block = true;
    disk.device = "/dev/" + name;
    disk.partitionTable = partitions.has_value();
    disk.partitions = partitions;
    return disk;
}

UdisksObject partitionObject(const std::string& name, const std::string& disk) {
    UdisksObject partition;
    partition.path = "/d/" + name;
    partition.block = true;
    partition.device = "/dev/" + name;
    partition.partition = true;
    partition.table = "/d/" + disk;
    partition.filesystem = true;
    return partition;
}

std::string identity(const std::string& path) {
    return path;
}

struct PlanCase {
    const char* name;
    std::vector<UdisksObject> objects;
    std::string devnode;
    std::string disk;
    bool complete;
    std::vector<std::string> toMount;
};

void PrintTo(const PlanCase& planCase, std::ostream* out) {
    *out << planCase.name;
}

class MountPlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(MountPlanTable, ChoosesTheDiskAndKnowsWhenItsPartitionsAreAllThere) {
    auto plan = plat::sat::planMounts(GetParam().objects, GetParam().devnode, identity);
    EXPECT_EQ(plan.disk, GetParam().disk);
    EXPECT_EQ(plan.complete, GetParam().complete);
    EXPECT_EQ(plan.toMount, GetParam().toMount);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MountPlanTable,
    testing::Values(
        PlanCase{"OnePartitionOfTwoListed",
                 {diskObject("sdx", std::vector<std::string>{"/d/sdx1", "/d/sdx2"}),
                  partitionObject("sdx1", "sdx")},
                 "/dev/sdx",
                 "/d/sdx",
                 false,
                 {"/d/sdx1"}},
        PlanCase{"BothListedPartitions",
                 {partitionObject("sdx2", "sdx"),
                  diskObject("sdx", std::vector<std::string>{"/d/sdx1", "/d/sdx2"}),
                  partitionObject("sdx1", "sdx")},
                 "/dev/sdx",
                 "/d/sdx",
                 true,
                 {"/d/sdx1", "/d/sdx2"}},
        PlanCase{"EmptyTable",
                 {diskObject("sdx", std::vector<std::string>{})},
                 "/dev/sdx",
                 "/d/sdx",
                 true,
                 {}},
        PlanCase{"NoTableYet", {diskObject("sdx", std::nullopt)}, "/dev/sdx", "/d/sdx", false, {}},
        // A partition's node names no disk, even though it is a Block object.
        PlanCase{"PartitionNodeIsNoDisk",
                 {diskObject("sdx", std::vector<std::string>{"/d/sdx1"}),
                  partitionObject("sdx1", "sdx")},
                 "/dev/sdx1",
                 "",
                 false,
                 {}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

TEST(MountPlan, ComparesResolvedPathsToo) {
    std::vector<UdisksObject> objects = {diskObject("sdx", std::vector<std::string>{})};
    auto resolve = [](const std::string& path) {
        return path == "/dev/by-id/zt" ? std::string("/dev/sdx") : path;
    };
    EXPECT_EQ(plat::sat::planMounts(objects, "/dev/by-id/zt", resolve).disk, "/d/sdx");
    EXPECT_EQ(plat::sat::planMounts(objects, "/dev/by-id/other", resolve).disk, "");
}

}  // namespace
