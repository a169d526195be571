/*
 * Builds one invocation from each builder and checks it against the allow list and the invocation
 * table. It then pins a few builders to exact values, and checks that every table row is allowed
 * and has a positive limit.
 */
#include "diagnostics/macos/tool_invocations.hpp"

#include <gtest/gtest.h>

namespace mv::diagnostics::macos {
namespace {

// The builders are what the collectors run; the table is what the product
// documents. They must agree on program and limit.
TEST(ToolInvocations, BuildersMatchTheTable) {
    // One call per builder, nine in all. The sample arguments only have to be non-empty strings.
    const ToolInvocation built[] = {
        invocations::system_profiler("SPHardwareDataType"),
        invocations::sysctl("hw.model"),
        invocations::pmset_therm(),
        invocations::networksetup_hardware_ports(),
        invocations::ipconfig_getifaddr("en0"),
        invocations::ifconfig("en1"),
        invocations::ioreg_smart_battery(),
        invocations::profiles_enrollment(),
        invocations::nvram_find_my_token(),
    };
    for (const auto& inv : built) {
        EXPECT_TRUE(lookup_allowed(product_allowed_tools(), inv.program)) << inv.program;
        EXPECT_FALSE(inv.args.empty()) << inv.program;
        bool in_table = false;
        for (const auto& row : kToolTable)
            if (row.program == inv.program && row.limit_secs == inv.timeout_secs) in_table = true;
        EXPECT_TRUE(in_table) << inv.program << " " << inv.timeout_secs;
    }
    // This uses ToolInvocation's defaulted ==, which compares program, then args in order, then
    // timeout.
    EXPECT_EQ(invocations::system_profiler("SPPowerDataType"),
              (ToolInvocation{"/usr/sbin/system_profiler", {"SPPowerDataType", "-json", "-detailLevel", "basic"}, 20}));
    EXPECT_EQ(invocations::networksetup_hardware_ports().timeout_secs, 10u);
    EXPECT_EQ(invocations::profiles_enrollment().timeout_secs, 8u);
    for (const auto& row : kToolTable) {
        EXPECT_TRUE(lookup_allowed(product_allowed_tools(), row.program)) << row.program;
        EXPECT_GT(row.limit_secs, 0u);
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
