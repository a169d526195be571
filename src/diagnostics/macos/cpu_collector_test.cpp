/*
 * Tests collect_cpu by scripting sysctl and system_profiler answers into a RecordedToolRunner and
 * checking the record, its JSON form and which invocations were run. A key with no scripted answer
 * behaves as a failed run. The cases cover an Intel and an Apple silicon machine, the brand
 * fallback, the parsing limits of the logical count and the clock, and cleaning of the brand.
 */
#include "diagnostics/macos/cpu_collector.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/records_json.hpp"

namespace mv::diagnostics::macos {
namespace {

using Sysctls = std::map<std::string, std::string>;

// Registers each key's text as the answer to that sysctl invocation; returns the runner so calls
// can be chained.
RecordedToolRunner& script(RecordedToolRunner& runner, const Sysctls& values) {
    for (const auto& [key, text] : values) runner.output(invocations::sysctl(key), text);
    return runner;
}

// No arm64 key and no per-level key, so the record takes the x86_64 path with empty per-level
// counts.
const Sysctls kIntel = {
    {"machdep.cpu.brand_string", "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz\n"},
    {"hw.logicalcpu", "12\n"},
    {"hw.physicalcpu", "6\n"},
    {"hw.cpufrequency_max", "2600000000\n"},
};

const Sysctls kAppleSilicon = {
    {"hw.optional.arm64", "1\n"},
    {"machdep.cpu.brand_string", "Apple M1 Pro\n"},
    {"hw.logicalcpu", "10\n"},
    {"hw.physicalcpu", "10\n"},
    {"hw.nperflevels", "2\n"},
    {"hw.perflevel0.physicalcpu", "8\n"},
    {"hw.perflevel1.physicalcpu", "2\n"},
};

const char* kOverviewM2 = R"({"SPHardwareDataType":[{"_name":"hardware_overview","chip_type":"Apple M2",
  "machine_model":"Mac14,2","machine_name":"MacBook Air","number_processors":"proc 8:4:4"}]})";

// 2600000000 Hz becomes 2600 MHz. Because the brand string is present, the hardware overview is
// never run.
TEST(CpuCollector, IntelNotebook) {
    RecordedToolRunner runner;
    script(runner, kIntel);
    auto cpu = collect_cpu(runner);
    ASSERT_TRUE(cpu.ok());
    EXPECT_EQ(to_json(*cpu),
              R"({"brand":"Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz","architecture":"x86_64",)"
              R"("physicalCores":6,"logicalCores":12,"maxClockMhz":2600,"appleSilicon":false,)"
              R"("performanceCores":null,"efficiencyCores":null})");
    // Without a per-level answer the per-level keys are never asked.
    EXPECT_FALSE(runner.was_called(invocations::sysctl("hw.perflevel0.physicalcpu")));
    EXPECT_FALSE(runner.was_called(invocations::system_profiler("SPHardwareDataType")));
}

// Each call must be /usr/sbin/sysctl with a 5-second timeout and the key as its second argument,
// and the keys must come in this order.
TEST(CpuCollector, AppleSiliconRunsItsKeysInOrder) {
    RecordedToolRunner runner;
    script(runner, kAppleSilicon);
    auto cpu = collect_cpu(runner);
    ASSERT_TRUE(cpu.ok());
    EXPECT_EQ(to_json(*cpu),
              R"({"brand":"Apple M1 Pro","architecture":"arm64","physicalCores":10,"logicalCores":10,)"
              R"("maxClockMhz":null,"appleSilicon":true,"performanceCores":8,"efficiencyCores":2})");
    std::vector<std::string> keys;
    for (const auto& call : runner.calls()) {
        EXPECT_EQ(call.invocation.program, "/usr/sbin/sysctl");
        EXPECT_EQ(call.invocation.timeout_secs, 5u);
        keys.push_back(call.invocation.args.at(1));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"hw.optional.arm64", "machdep.cpu.brand_string", "hw.logicalcpu",
                                              "hw.physicalcpu", "hw.cpufrequency_max", "hw.nperflevels",
                                              "hw.perflevel0.physicalcpu", "hw.perflevel1.physicalcpu"}));
}

// "1" and "3" are not two levels, and "2 \n" is accepted as two.
TEST(CpuCollector, PerLevelCountsOnlyForTwoLevels) {
    for (const char* levels : {"1\n", "3\n", "2 \n"}) {
        RecordedToolRunner runner;
        auto values = kAppleSilicon;
        values["hw.nperflevels"] = levels;
        script(runner, values);
        auto cpu = collect_cpu(runner);
        ASSERT_TRUE(cpu.ok());
        // "2 " trims to "2"; the others are not two levels.
        bool two = std::string(levels) == "2 \n";
        EXPECT_EQ(cpu->performanceCores.has_value(), two) << levels;
        EXPECT_EQ(cpu->efficiencyCores.has_value(), two) << levels;
    }
}

// The brand key answers only blanks, and every case expects the overview to run exactly once, so a
// blank brand counts as missing. No arm64 key is scripted, so Apple silicon follows from the brand
// prefix alone.
TEST(CpuCollector, BrandFromTheHardwareOverview) {
    struct Case {
        const char* name;
        std::optional<std::string> overview;  // nothing: the run fails
        std::string brand;
        bool apple_silicon;
    };
    const Case cases[] = {
        {"chip type", std::string(kOverviewM2), "Apple M2", true},
        {"processor type",
         std::string(R"({"SPHardwareDataType":[{"cpu_type":"Quad-Core Intel Core i5","machine_model":"iMac19,1"}]})"),
         "Quad-Core Intel Core i5", false},
        {"neither", std::string(R"({"SPHardwareDataType":[{"machine_model":"iMac19,1"}]})"), "", false},
        {"not json", std::string("Hardware:\n"), "", false},
        {"run fails", std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        script(runner, {{"hw.logicalcpu", "8\n"}, {"machdep.cpu.brand_string", "  \n"}});
        if (c.overview) runner.output(invocations::system_profiler("SPHardwareDataType"), *c.overview);
        auto cpu = collect_cpu(runner);
        ASSERT_TRUE(cpu.ok()) << c.name;
        EXPECT_EQ(cpu->brand, c.brand) << c.name;
        EXPECT_EQ(cpu->appleSilicon, c.apple_silicon) << c.name;
        EXPECT_EQ(cpu->architecture, c.apple_silicon ? "arm64" : "x86_64") << c.name;
        EXPECT_EQ(runner.call_count(invocations::system_profiler("SPHardwareDataType")), 1u) << c.name;
    }
}

// A leading plus sign is accepted; a minus sign, trailing words, a bare sign, a blank answer, a
// value past 4294967295 and a failed run all give PARSE_FAILED.
TEST(CpuCollector, LogicalCountDecidesTheSection) {
    struct Case {
        std::optional<std::string> text;  // nothing: the run fails
        std::optional<u32> logical;       // nothing: PARSE_FAILED
    };
    const Case cases[] = {
        {"+8\n", 8u},          {"4294967295", 4294967295u}, {"-8\n", std::nullopt},
        {"8 cores", std::nullopt}, {"+", std::nullopt},       {"4294967296", std::nullopt},
        {"\n", std::nullopt},  {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        script(runner, {{"machdep.cpu.brand_string", "Apple M1\n"}, {"hw.physicalcpu", "8\n"}});
        if (c.text) runner.output(invocations::sysctl("hw.logicalcpu"), *c.text);
        auto cpu = collect_cpu(runner);
        if (c.logical) {
            ASSERT_TRUE(cpu.ok()) << c.text.value_or("(fails)");
            EXPECT_EQ(cpu->logicalCores, *c.logical);
        } else {
            ASSERT_FALSE(cpu.ok()) << c.text.value_or("(fails)");
            EXPECT_EQ(error_code(cpu.error()), "PARSE_FAILED");
            EXPECT_EQ(cpu.error().detail(), "hw.logicalcpu");
            // Nothing after the logical count is read.
            EXPECT_FALSE(runner.was_called(invocations::sysctl("hw.physicalcpu")));
        }
    }
}

// 4294967295999999 Hz divides to 4294967295 MHz, which fits; 4294967296000000 divides to one more
// and is left unknown; 18446744073709551616 does not parse as u64 at all.
TEST(CpuCollector, OptionalCountsAndClock) {
    struct Case {
        const char* key;
        const char* text;
        std::string fragment;
    };
    const Case cases[] = {
        {"hw.physicalcpu", "six", R"("physicalCores":null)"},
        {"hw.physicalcpu", "-6", R"("physicalCores":null)"},
        {"hw.cpufrequency_max", "2599999999", R"("maxClockMhz":2599)"},
        {"hw.cpufrequency_max", "999999", R"("maxClockMhz":0)"},
        {"hw.cpufrequency_max", "2.6e9", R"("maxClockMhz":null)"},
        // A clock rate past 32 bits of megahertz is unknown, never wrapped.
        {"hw.cpufrequency_max", "4294967296000000", R"("maxClockMhz":null)"},
        {"hw.cpufrequency_max", "4294967295999999", R"("maxClockMhz":4294967295)"},
        {"hw.cpufrequency_max", "18446744073709551616", R"("maxClockMhz":null)"},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        auto values = kIntel;
        values[c.key] = c.text;
        script(runner, values);
        auto cpu = collect_cpu(runner);
        ASSERT_TRUE(cpu.ok());
        auto json = to_json(*cpu);
        EXPECT_NE(json.find(c.fragment), std::string::npos) << c.key << "=" << c.text << "\n" << json;
    }
}

// The bell and escape characters are dropped, then the text is cut to 80 characters: "Intel(R)
// Core" takes 13, leaving 67 X.
TEST(CpuCollector, BrandIsCleanedAndCut) {
    RecordedToolRunner runner;
    auto values = kIntel;
    values["machdep.cpu.brand_string"] = "Intel\x07(R)\x1b Core" + std::string(100, 'X');
    script(runner, values);
    auto cpu = collect_cpu(runner);
    ASSERT_TRUE(cpu.ok());
    EXPECT_EQ(cpu->brand, "Intel(R) Core" + std::string(67, 'X'));
}

// No arm64 key is scripted here, so the "Apple" brand prefix alone must set Apple silicon and
// arm64.
TEST(CpuCollector, AppleBrandMeansAppleSiliconEvenWithoutTheArmKey) {
    RecordedToolRunner runner;
    script(runner, {{"machdep.cpu.brand_string", "Apple M3 Max\n"}, {"hw.logicalcpu", "16\n"}});
    auto cpu = collect_cpu(runner);
    ASSERT_TRUE(cpu.ok());
    EXPECT_TRUE(cpu->appleSilicon);
    EXPECT_EQ(cpu->architecture, "arm64");
}

}  // namespace
}  // namespace mv::diagnostics::macos
