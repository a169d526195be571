/*
 * Checks the pmset speed-limit parser against a table of outputs. It also checks how raw thermal
 * states map when pmset fails, and that a recorded pmset output is still read when the default
 * state source is used.
 */
#include "diagnostics/macos/thermal_collector.hpp"

#include <gtest/gtest.h>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {
namespace {

TEST(ThermalCollector, PmsetSpeedLimit) {
    // Each case pairs raw pmset text with the expected limit. A leading '+' still parses and a
    // trailing CR is trimmed. A negative value, a missing '=', an empty value, no key line or
    // empty text all give nothing.
    struct Case {
        const char* output;
        std::optional<u32> limit;
    } cases[] = {
        {"CPU_Speed_Limit \t= 100\n", 100u},
        {"Note: No thermal warning level has been recorded\n"
         "2024-05-02 09:14:31 +0700 CPU Power notify\n"
         "\tCPU_Scheduler_Limit \t= 100\n\tCPU_Available_CPUs \t= 16\n\tCPU_Speed_Limit \t= 87\n",
         87u},
        {"CPU_Speed_Limit = unknown\nCPU_Speed_Limit = 55\n", 55u},
        {"CPU_Speed_Limit = 70 = extra\n", 70u},
        {"CPU_Speed_Limit = +64\n", 64u},
        {"CPU_Speed_Limit = -5\n", std::nullopt},
        {"CPU_Speed_Limit 100\n", std::nullopt},
        {"CPU_Speed_Limit =\n", std::nullopt},
        {"Note: No CPU power status has been recorded\n", std::nullopt},
        {"", std::nullopt},
        {"CPU_Speed_Limit = 100\r\n", 100u},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cpu_speed_limit(c.output), c.limit) << c.output;
}

TEST(ThermalCollector, StateAndFailedPmset) {
    struct Case {
        long raw;
        ThermalState state;
    } cases[] = {
        {0, ThermalState::Nominal}, {1, ThermalState::Fair},    {2, ThermalState::Serious},
        {3, ThermalState::Critical}, {4, ThermalState::Unknown}, {-1, ThermalState::Unknown},
    };
    for (const auto& c : cases) {
        platform::ScriptedThermalState source(c.raw);
        RecordedToolRunner runner;
        // pmset is scripted to exit with status 1, so every state case also checks that a failed
        // run leaves the limit empty and the collector still answers.
        runner.exit(invocations::pmset_therm(), 1);
        ThermalInfo info = collect_thermal(runner, source);
        EXPECT_EQ(info.state, c.state) << c.raw;
        EXPECT_EQ(info.cpuSpeedLimitPercent, std::nullopt);
        EXPECT_TRUE(info.temperaturesC.empty());
        EXPECT_TRUE(info.fanRpm.empty());
        EXPECT_EQ(info.source, "NSProcessInfo.thermalState + pmset");
        // Each collection makes exactly one tool run: pmset with "-g therm" and a 5 s limit.
        ASSERT_EQ(runner.calls().size(), 1u);
        EXPECT_EQ(runner.calls()[0].invocation, (ToolInvocation{"/usr/bin/pmset", {"-g", "therm"}, 5}));
    }
}

TEST(ThermalCollector, ReadsLimitAndTheMachineSourceIsUnknownHere) {
    RecordedToolRunner runner;
    runner.output(invocations::pmset_therm(), "CPU_Speed_Limit \t= 100\n");
    // With no source passed, the default platform::system_thermal_state() is used, and here it is
    // expected to answer Unknown while the recorded limit of 100 is still parsed.
    ThermalInfo info = collect_thermal(runner);
    EXPECT_EQ(info.state, ThermalState::Unknown);
    EXPECT_EQ(info.cpuSpeedLimitPercent, 100u);
}

}  // namespace
}  // namespace mv::diagnostics::macos
