// Which devices of the udev database count as USB disks, and how they are described, from
// device properties alone: no device is needed.
#include "sat/usb_disks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using plat::sat::UdevFacts;

struct RuleCase {
    const char* name;
    UdevFacts device;
    bool listed;
};

void PrintTo(const RuleCase& ruleCase, std::ostream* out) {
    *out << ruleCase.name;
}

class UsbDiskRule : public testing::TestWithParam<RuleCase> {};

TEST_P(UsbDiskRule, ListsOnlyWholeDisksOnUsb) {
    EXPECT_EQ(plat::sat::isUsbWholeDisk(GetParam().device), GetParam().listed);
}

UdevFacts disk(const char* devnode, std::map<std::string, std::string> properties, bool usbAncestor,
               const char* devtype = "disk", const char* subsystem = "block") {
    return UdevFacts{subsystem, devtype, devnode, std::move(properties), usbAncestor};
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsbDiskRule,
    testing::Values(
        RuleCase{"UsbBridgeDisk",
                 disk("/dev/sdb", {{"ID_BUS", "usb"}, {"ID_USB_DRIVER", "uas"}}, true), true},
        RuleCase{"UsbDiskWithoutIdBus", disk("/dev/sdc", {}, true), true},
        RuleCase{"IdBusUsbWithoutParentSeen", disk("/dev/sdd", {{"ID_BUS", "usb"}}, false), true},
        RuleCase{"UsbCardReaderSlot",
                 disk("/dev/sde", {{"ID_BUS", "usb"}, {"ID_DRIVE_FLASH_SD", "1"}}, true), true},
        RuleCase{"NvmeInUsbEnclosure", disk("/dev/sdf", {{"ID_BUS", "usb"}}, true), true},
        RuleCase{"UsbPartition", disk("/dev/sdb1", {{"ID_BUS", "usb"}}, true, "partition"), false},
        RuleCase{"SataDisk", disk("/dev/sda", {{"ID_BUS", "ata"}, {"ID_ATA", "1"}}, false), false},
        RuleCase{"SasDisk", disk("/dev/sdg", {{"ID_BUS", "scsi"}}, false), false},
        RuleCase{"NvmeNamespace", disk("/dev/nvme0n1", {{"ID_WWN", "eui.0025"}}, false), false},
        RuleCase{"Virtio", disk("/dev/vda", {{"ID_PATH", "pci-0000:00:04.0"}}, false), false},
        RuleCase{"Loop", disk("/dev/loop0", {}, false), false},
        RuleCase{"DeviceMapper", disk("/dev/dm-0", {{"DM_NAME", "root"}}, false), false},
        RuleCase{"UsbDiskWithoutDevnode", disk("", {{"ID_BUS", "usb"}}, true), false},
        RuleCase{"UsbThatIsNotBlock",
                 disk("/dev/bus/usb/001/002", {{"ID_BUS", "usb"}}, true, "usb_device", "usb"),
                 false}),
    [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

struct DescriptionCase {
    const char* name;
    std::map<std::string, std::string> properties;
    const char* model;
    const char* serial;
};

void PrintTo(const DescriptionCase& descriptionCase, std::ostream* out) {
    *out << descriptionCase.name;
}

class UsbDiskDescription : public testing::TestWithParam<DescriptionCase> {};

TEST_P(UsbDiskDescription, ModelAndSerialComeFromTheDatabase) {
    auto described = plat::sat::hostDiskFrom(disk("/dev/sdb", GetParam().properties, true));
    EXPECT_EQ(described.devnode, "/dev/sdb");
    EXPECT_EQ(described.model, GetParam().model);
    EXPECT_EQ(described.serial, GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsbDiskDescription,
    testing::Values(DescriptionCase{"EncodedModelWins",
                                    {{"ID_MODEL_ENC", "Zantrel\\x20Disk\\x20\\x20\\x20"},
                                     {"ID_MODEL", "Zantrel_Disk"},
                                     {"ID_SERIAL_SHORT", "ZT0001"}},
                                    "Zantrel Disk",
                                    "ZT0001"},
                    DescriptionCase{"PlainModelHasItsUnderscoresAsSpaces",
                                    {{"ID_MODEL", "External_USB_3.0"}},
                                    "External USB 3.0",
                                    ""},
                    DescriptionCase{"BlankEncodedModelFallsBack",
                                    {{"ID_MODEL_ENC", "\\x20\\x20"}, {"ID_MODEL", "Bridge"}},
                                    "Bridge",
                                    ""},
                    DescriptionCase{"ControlCharactersAreDropped",
                                    {{"ID_MODEL_ENC", "Evil\\x0a\\x1b[2J\\xe2\\x80\\xaeDisk"},
                                     {"ID_SERIAL_SHORT",
                                      "\r\tZT\x7f"
                                      "01"}},
                                    "Evil[2JDisk",
                                    "ZT01"},
                    DescriptionCase{"NothingKnown", {}, "", ""}),
    [](const testing::TestParamInfo<DescriptionCase>& info) { return info.param.name; });

TEST(UdevString, EscapesAreBytesAndTheRestIsItself) {
    EXPECT_EQ(plat::sat::decodeUdevString("a\\x20b\\x5cc\\xe2\\x80\\xa6"), "a b\\c\xe2\x80\xa6");
    // A backslash that starts no complete escape stays.
    EXPECT_EQ(plat::sat::decodeUdevString("x\\x2"), "x\\x2");
    EXPECT_EQ(plat::sat::decodeUdevString("x\\xzz"), "x\\xzz");
    EXPECT_EQ(plat::sat::decodeUdevString("\\\\x41"), "\\A");
}

TEST(UsbDiskOrder, FollowsTheKernelsNaming) {
    std::vector<std::string> nodes = {"/dev/sdaa", "/dev/sdc", "/dev/sdb", "/dev/sdab"};
    std::sort(nodes.begin(), nodes.end(), plat::sat::devnodeBefore);
    EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/sdb", "/dev/sdc", "/dev/sdaa", "/dev/sdab"}));
}

}  // namespace
