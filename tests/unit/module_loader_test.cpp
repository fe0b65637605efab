// Where the desktop front-end's module is looked for: the variable, beside the executable (the
// build tree), else its installed place relative to the executable's folder.
#include "desktop/module_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_utility.h"

namespace {

namespace fs = std::filesystem;

TEST(DesktopModulePath, TheVariableThenBesideTheExecutableThenTheInstalledPlace) {
    zt::test::TempDir dir;
    fs::path bin = fs::path(dir.path()) / "bin";
    fs::create_directories(bin);

    EXPECT_EQ(plat::findDesktopModule("/elsewhere/m.so", bin.string()), "/elsewhere/m.so");

    std::string installed = plat::findDesktopModule("", bin.string());
    EXPECT_EQ(installed.rfind(dir.path() + "/", 0), 0u) << installed;
    EXPECT_EQ(installed.find("/bin/"), std::string::npos) << installed;
    EXPECT_EQ(installed.find(".."), std::string::npos) << "named plainly: " << installed;
    const std::string tail = "/zantrel-unlock/zantrel-unlock-desktop.so";
    ASSERT_GE(installed.size(), tail.size());
    EXPECT_EQ(installed.substr(installed.size() - tail.size()), tail) << installed;

    fs::create_directories(bin / "zantrel-unlock-desktop.so");  // a folder is no module
    EXPECT_EQ(plat::findDesktopModule(nullptr, bin.string()), installed);
    fs::remove(bin / "zantrel-unlock-desktop.so");
    std::ofstream(bin / "zantrel-unlock-desktop.so") << "module";
    EXPECT_EQ(plat::findDesktopModule(nullptr, bin.string()),
              (bin / "zantrel-unlock-desktop.so").string());
}

}  // namespace
