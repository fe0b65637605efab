// Which identity the helper gives up root for, from the machine's accounts (a lookup seam: no
// account is made or read here): its system user when a package made one, else the fixed
// fallback uid as long as no account has it; the disk group either way; and no identity at all,
// said why, where either would be wrong.
#include "helper/helper_identity.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace {

using plat::helper::AccountLookups;
using plat::helper::helperIdentity;
using plat::helper::kFallbackUid;

struct IdentityCase {
    const char* name;
    std::map<std::string, uid_t> users;
    std::map<std::string, gid_t> groups;
    std::optional<uid_t> uid;  // nothing: no identity
    gid_t gid;
    std::string error;
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name;
}

class HelperIdentityChoice : public testing::TestWithParam<IdentityCase> {};

TEST_P(HelperIdentityChoice, FromTheMachinesAccounts) {
    const IdentityCase& c = GetParam();
    AccountLookups accounts;
    accounts.userNamed = [&](const char* user) -> std::optional<uid_t> {
        auto it = c.users.find(user);
        return it == c.users.end() ? std::nullopt : std::optional<uid_t>(it->second);
    };
    accounts.nameOfUid = [&](uid_t uid) -> std::optional<std::string> {
        for (const auto& [name, id] : c.users)
            if (id == uid)
                return name;
        return std::nullopt;
    };
    accounts.groupNamed = [&](const char* group) -> std::optional<gid_t> {
        auto it = c.groups.find(group);
        return it == c.groups.end() ? std::nullopt : std::optional<gid_t>(it->second);
    };
    std::string error;
    std::optional<plat::helper::HelperIdentity> identity;
    try {
        identity = helperIdentity(accounts);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    ASSERT_EQ(identity.has_value(), c.uid.has_value()) << error;
    if (identity) {
        EXPECT_EQ(identity->uid, *c.uid);
        EXPECT_EQ(identity->gid, c.gid);
        EXPECT_EQ(error, "");
    } else {
        EXPECT_EQ(error, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HelperIdentityChoice,
    testing::Values(
        IdentityCase{"ThePackagesSystemUser",
                     {{"root", 0}, {"_zantrel-unlock", 998}},
                     {{"disk", 6}},
                     998,
                     6,
                     ""},
        IdentityCase{"NoSystemUserTheFallback", {{"root", 0}}, {{"disk", 6}}, kFallbackUid, 6, ""},
        IdentityCase{"TheFallbackUidIsSomeonesElse",
                     {{"root", 0}, {"someone", kFallbackUid}},
                     {{"disk", 6}},
                     std::nullopt,
                     0,
                     "there is no user _zantrel-unlock, and the uid 61183 that stands in for it "
                     "is the account someone's"},
        IdentityCase{"NoDiskGroup",
                     {{"_zantrel-unlock", 998}},
                     {},
                     std::nullopt,
                     0,
                     "there is no group \"disk\" to open the disks with"},
        IdentityCase{"TheSystemUserIsRoot",
                     {{"_zantrel-unlock", 0}},
                     {{"disk", 6}},
                     std::nullopt,
                     0,
                     "the user _zantrel-unlock is root"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
