/*
 * Checks how the display name is read from machine-info text and that this machine yields some
 * name.
 */
#include "core/support/machine_info.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

TEST(MachineInfo, PrettyHostnameFromMachineInfo) {
    struct Case {
        const char* contents;
        std::optional<std::string> expected;
    };
    // Values may be quoted either way or escaped with backslashes, and the last line may lack its
    // line feed. A commented entry does not count, and a value of blanks only is treated as
    // absent.
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Lab PC 3\"\nCHASSIS=desktop\n", "Lab PC 3"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='张老师的 \"电脑\"'", "张老师的 \"电脑\""},
        {"PRETTY_HOSTNAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
        {"PRETTY_HOSTNAME=Plain\\ name\n", "Plain name"},
        {"# PRETTY_HOSTNAME=commented\nICON_NAME=computer\n", std::nullopt},
        {"PRETTY_HOSTNAME=\"  \"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MachineInfo::prettyHostname(c.contents), c.expected) << c.contents;
    }
}

TEST(MachineInfo, NameIsNeverEmptyOnThisMachine) {
    EXPECT_FALSE(MachineInfo::name().empty());
}

}  // namespace
}  // namespace sonorvale
