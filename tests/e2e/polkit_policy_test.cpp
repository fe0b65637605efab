// The polkit action under which pkexec starts the helper, as `cmake --install` puts it in place
// (into a DESTDIR staging folder): valid against polkit's own DTD, installed where polkit reads
// actions, naming as its program exactly the path the utility starts the helper by, and that path
// holds the installed helper. pkexec takes the action only when the annotation and the program
// it is asked to run match byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "helper/helper_launch.h"
#include "support/emulated_disk.h"

namespace {

using zt::test::findProgram;
using zt::test::runProgram;
using zt::test::TempDir;

const char kDtd[] = "/usr/share/polkit-1/policyconfig-1.dtd";
const char kAction[] = "/policyconfig/action[@id=\"org.zantrel.unlock.helper\"]";

// The build tree installed into a fresh staging folder, once for every test here.
class InstalledPolicy : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        staging_ = new TempDir;
        auto installed = runProgram({ZT_CMAKE_COMMAND, "--install", ZT_BUILD_DIR},
                                    {{"DESTDIR", staging_->path()}});
        ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
    }
    static void TearDownTestSuite() {
        delete staging_;
        staging_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(findProgram("xmllint").empty())
            << "xmllint is missing (libxml2-utils, scripts/install-deps.sh)";
        ASSERT_EQ(access(kDtd, R_OK), 0) << kDtd << " is missing (polkitd)";
    }

    static std::string staged(const std::string& absolute) { return staging_->path() + absolute; }
    static std::string policy() {
        return staged(std::string(ZT_POLKIT_ACTIONS_DIR) + "/org.zantrel.unlock.policy");
    }

    // The text an XPath expression selects in the installed policy.
    static std::string select(const std::string& path) {
        auto run =
            runProgram({"xmllint", "--nonet", "--xpath", "string(" + path + ")", policy()}, {});
        EXPECT_EQ(run.exitStatus, 0) << path << ": " << run.err;
        if (!run.out.empty() && run.out.back() == '\n')
            run.out.pop_back();  // xmllint ends what it prints with a line break
        return run.out;
    }

    static TempDir* staging_;
};

TempDir* InstalledPolicy::staging_ = nullptr;

TEST_F(InstalledPolicy, IsValidAgainstPolkitsDocumentTypeDefinition) {
    auto run = runProgram({"xmllint", "--nonet", "--noout", "--dtdvalid", kDtd, policy()}, {});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

// pkexec runs the program it is asked to under this action only when the annotation names it
// exactly: the path the utility starts the helper by, where the install put the helper.
TEST_F(InstalledPolicy, NamesTheHelperAsTheUtilityStartsItAndItIsThere) {
    const std::string helper = plat::helper::installedHelperPath();
    ASSERT_EQ(helper.front(), '/');
    EXPECT_EQ(
        select(std::string(kAction) + "/annotate[@key=\"org.freedesktop.policykit.exec.path\"]"),
        helper);
    struct stat st {};
    ASSERT_EQ(stat(staged(helper).c_str(), &st), 0) << staged(helper);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u) << "the helper is never set-user-ID itself";
}

// The person asked for an administrator's password sees which disks the helper will serve: they
// are its command line, which pkexec puts into the message (in every language the action has).
TEST_F(InstalledPolicy, TheMessageShowsTheCommandLineWithItsDisks) {
    EXPECT_EQ(select("count(" + std::string(kAction) + "/message)"), "2");
    EXPECT_EQ(select("count(" + std::string(kAction) +
                     "/message[contains(text(), \"$(command_line)\")])"),
              "2");
}

// What each kind of subject must do to be allowed (polkit does not check these words itself: a
// misspelt one denies everybody).
struct DefaultCase {
    const char* name;
    const char* element;
    const char* value;
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.name;
}

class PolicyDefaults : public InstalledPolicy, public testing::WithParamInterface<DefaultCase> {};

TEST_P(PolicyDefaults, AskForAnAdministrator) {
    const DefaultCase& c = GetParam();
    EXPECT_EQ(select(std::string(kAction) + "/defaults/" + c.element), c.value);
    EXPECT_EQ(select("count(" + std::string(kAction) + "/defaults/" + c.element + ")"), "1");
}

INSTANTIATE_TEST_SUITE_P(Subjects, PolicyDefaults,
                         testing::Values(
                             // At the machine too: the utility starts its helper once per run, so
                             // nothing is kept for polkit's few minutes.
                             DefaultCase{"ActiveSessionAsksEachTime", "allow_active", "auth_admin"},
                             DefaultCase{"InactiveSessionAsksEachTime", "allow_inactive",
                                         "auth_admin"},
                             DefaultCase{"AnyOtherAsksEachTime", "allow_any", "auth_admin"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
