// Whom a run through sudo talks to udisks2 as, from the environment sudo leaves.
#include "sat/bus_identity.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// environment replaces the real process environment. An empty expected means no identity should be
// found.
struct IdentityCase {
    const char* name;
    uid_t euid;
    std::map<std::string, std::string> environment;
    std::optional<plat::sat::BusIdentity> expected;
};

// Names the case in failure output instead of printing its fields.
void PrintTo(const IdentityCase& identityCase, std::ostream* out) {
    *out << identityCase.name;
}

class SudoIdentity : public testing::TestWithParam<IdentityCase> {};

// The lambda looks names up in the case's map and gives null for an absent name, as getenv does.
TEST_P(SudoIdentity, IsThePersonWhoRanSudo) {
    const auto& environment = GetParam().environment;
    auto identity = plat::sat::sudoIdentity(GetParam().euid, [&](const char* name) {
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
    // Presence is asserted first, so that uid and gid are compared only when both sides have an
    // identity.
    ASSERT_EQ(identity.has_value(), GetParam().expected.has_value());
    if (identity) {
        EXPECT_EQ(identity->uid, GetParam().expected->uid);
        EXPECT_EQ(identity->gid, GetParam().expected->gid);
    }
}

using plat::sat::BusIdentity;

// Only an effective uid of 0 yields an identity, and a sudo from root yields none. SUDO_UID wins
// over SUDO_USER. A name alone is resolved through the user database, and root or an unknown name
// gives none. A uid without a gid takes its group from the user database, or the same number when
// there is no entry.
INSTANTIATE_TEST_SUITE_P(
    Table, SudoIdentity,
    testing::Values(
        IdentityCase{"UidAndGid",
                     0,
                     {{"SUDO_UID", "1000"}, {"SUDO_GID", "1001"}, {"SUDO_USER", "nobody"}},
                     BusIdentity{1000, 1001}},
        IdentityCase{"NotRootIsItself", 1000, {{"SUDO_UID", "1000"}}, std::nullopt},
        IdentityCase{"RootWithoutSudo", 0, {}, std::nullopt},
        IdentityCase{"SudoFromRoot", 0, {{"SUDO_UID", "0"}, {"SUDO_GID", "0"}}, std::nullopt},
        IdentityCase{"GarbledUid", 0, {{"SUDO_UID", "12x"}, {"SUDO_GID", "5"}}, std::nullopt},
        IdentityCase{"EmptyUid", 0, {{"SUDO_UID", ""}}, std::nullopt},
        IdentityCase{"UserNameAlone", 0, {{"SUDO_USER", "nobody"}}, BusIdentity{65534, 65534}},
        IdentityCase{"UserNameRoot", 0, {{"SUDO_USER", "root"}}, std::nullopt},
        IdentityCase{"UnknownUserName", 0, {{"SUDO_USER", "zt-no-such-user"}}, std::nullopt},
        // A user the database does not know keeps a group of the same number.
        IdentityCase{
            "UidWithoutGidOrEntry", 0, {{"SUDO_UID", "3999999"}}, BusIdentity{3999999, 3999999}},
        IdentityCase{"UidWithoutGid", 0, {{"SUDO_UID", "65534"}}, BusIdentity{65534, 65534}}),
    [](const testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

}  // namespace
