/*
 * Tests drive collect_memory through RecordedToolRunner, which answers each invocation with
 * scripted output, a timeout or an exit code and records the calls made, and compare the result's
 * to_json text. The collector tests cover an Intel listing, an Apple silicon listing with no
 * slots, the hw.memsize fallback to the hardware overview, and how tool failures map to error
 * codes. The listing tests call parse_memory_listing directly on edge cases: several items,
 * upgrade flag spellings, odd sizes and names, and speed strings with many kinds of white space.
 */
#include "diagnostics/macos/memory_collector.hpp"

#include <gtest/gtest.h>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/records_json.hpp"

namespace mv::diagnostics::macos {
namespace {

// An Intel iMac with four SO-DIMM slots, two of them filled.
constexpr const char* kIntelListing = R"({
  "SPMemoryDataType" : [
    {
      "_items" : [
        { "_name" : "DIMM0/0", "dimm_manufacturer" : "0x80AD000080AD",
          "dimm_part_number" : "HMA81GS6CJR8N-VK", "dimm_serial_number" : "0x12345678",
          "dimm_size" : "8 GB", "dimm_speed" : "2667 MHz", "dimm_status" : "ok", "dimm_type" : "DDR4" },
        { "_name" : "DIMM0/1", "dimm_manufacturer" : "Empty", "dimm_part_number" : "Empty",
          "dimm_size" : "empty", "dimm_speed" : "Empty", "dimm_type" : "Empty" },
        { "_name" : "DIMM1/0", "dimm_manufacturer" : "Micron", "dimm_part_number" : "16ATF2G64HZ-2G6E1",
          "dimm_size" : "16 GB", "dimm_speed" : "2667 MHz", "dimm_type" : "DDR4" },
        { "_name" : "DIMM1/1", "dimm_size" : "0 GB" }
      ],
      "_name" : "Memory Slots",
      "global_ecc_state" : "ecc_disabled",
      "is_memory_upgradeable" : "Yes"
    }
  ]
})";

// Apple silicon: one item with the memory's total, no slots.
constexpr const char* kAppleSiliconListing = R"({
  "SPMemoryDataType" : [
    { "SPMemoryDataType" : "16 GB", "dimm_manufacturer" : "Hynix", "dimm_type" : "LPDDR5" }
  ]
})";

// Reports 24 GB, so any case that reaches the fallback expects 24ull << 30 = 25769803776 bytes.
constexpr const char* kHardwareOverview = R"({"SPHardwareDataType":[{"_name":"hardware_overview",
  "machine_model":"iMac19,1","physical_memory":"24 GB"}]})";

// Scripts the memory listing invocation and returns the runner so calls can be chained.
RecordedToolRunner& with_listing(RecordedToolRunner& runner, const char* listing) {
    return runner.output(invocations::system_profiler("SPMemoryDataType"), listing);
}

TEST(MemoryCollector, IntelSlotsModulesAndUpgradeability) {
    RecordedToolRunner runner;
    // Output carries sysctl's trailing newline, which reading the value must tolerate.
    runner.output(invocations::sysctl("hw.memsize"), "25769803776\n");
    with_listing(runner, kIntelListing);
    auto info = collect_memory(runner);
    ASSERT_TRUE(info.ok()) << info.error().detail();
    // 8 GB becomes 8589934592 and 16 GB 17179869184 bytes; DIMM0/1 ("empty") and DIMM1/1 ("0 GB")
    // produce no module, yet slotsTotal still counts all four entries.
    EXPECT_EQ(to_json(*info),
              R"({"totalBytes":25769803776,"modules":[)"
              R"({"slot":"DIMM0/0","sizeBytes":8589934592,"kind":"DDR4","speedMhz":2667,"manufacturer":"SK hynix","partNumber":"HMA81GS6CJR8N-VK"},)"
              R"({"slot":"DIMM1/0","sizeBytes":17179869184,"kind":"DDR4","speedMhz":2667,"manufacturer":"Micron","partNumber":"16ATF2G64HZ-2G6E1"}],)"
              R"("slotsTotal":4,"upgradeable":true})");
    // The hardware overview is only a fallback.
    EXPECT_FALSE(runner.was_called(invocations::system_profiler("SPHardwareDataType")));
    // Exactly two calls, total before listing, and the listing invocation carries a 20 second
    // timeout.
    const auto calls = runner.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].invocation, invocations::sysctl("hw.memsize"));
    EXPECT_EQ(calls[1].invocation, invocations::system_profiler("SPMemoryDataType"));
    EXPECT_EQ(calls[1].invocation.timeout_secs, 20u);
}

TEST(MemoryCollector, AppleSiliconHasNoSlots) {
    RecordedToolRunner runner;
    runner.output(invocations::sysctl("hw.memsize"), "17179869184\n");
    with_listing(runner, kAppleSiliconListing);
    auto info = collect_memory(runner);
    ASSERT_TRUE(info.ok());
    // The item has no _items, so modules is empty and both slotsTotal and upgradeable serialize as
    // null; its own total and maker fields are not read.
    EXPECT_EQ(to_json(*info), R"({"totalBytes":17179869184,"modules":[],"slotsTotal":null,"upgradeable":null})");
}

TEST(MemoryCollector, InstalledMemoryFallsBackToTheHardwareOverview) {
    struct Case {
        const char* name;
        std::optional<std::string> memsize;  // nothing: the tool fails
        bool overview_ok;
        std::optional<u64> total;  // nothing: the section fails
    } cases[] = {
        {"sysctl fails", std::nullopt, true, 24ull << 30},
        {"sysctl prints a word", std::string("sixteen\n"), true, 24ull << 30},
        {"sysctl prints a sign", std::string("-1\n"), true, 24ull << 30},
        {"sysctl overflows", std::string("18446744073709551616\n"), true, 24ull << 30},
        {"sysctl prints nothing", std::string("  \n"), true, 24ull << 30},
        {"plus sign accepted", std::string("+1024\n"), true, 1024},
        {"both fail", std::nullopt, false, std::nullopt},
        {"bad text, overview fails", std::string("x"), false, std::nullopt},
    };
    // Each case gets a fresh runner: sysctl either times out or prints the case text, and the
    // overview either returns 24 GB or exits 1. A word, a minus sign, 2^64 and blank output all
    // fall back to 24 GB, while "+1024" parses as 1024 without fallback.
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        if (c.memsize) runner.output(invocations::sysctl("hw.memsize"), *c.memsize);
        else runner.timeout(invocations::sysctl("hw.memsize"));
        if (c.overview_ok) runner.output(invocations::system_profiler("SPHardwareDataType"), kHardwareOverview);
        else runner.exit(invocations::system_profiler("SPHardwareDataType"), 1);
        with_listing(runner, kAppleSiliconListing);
        auto info = collect_memory(runner);
        if (c.total) {
            ASSERT_TRUE(info.ok()) << c.name;
            EXPECT_EQ(info->totalBytes, *c.total) << c.name;
        } else {
            // The error must equal parse_failed("hw.memsize") exactly, whatever made each source
            // fail.
            ASSERT_FALSE(info.ok()) << c.name;
            EXPECT_EQ(info.error(), DiagnosticsError::parse_failed("hw.memsize")) << c.name;
            // Nothing more is run once the total is unknown.
            EXPECT_FALSE(runner.was_called(invocations::system_profiler("SPMemoryDataType"))) << c.name;
        }
    }
}

// The overview parses but has no physical memory, so the section fails with PARSE_FAILED even
// though a valid listing is scripted.
TEST(MemoryCollector, OverviewWithoutMemoryFailsTheSection) {
    RecordedToolRunner runner;
    runner.exit(invocations::sysctl("hw.memsize"), 1);
    runner.output(invocations::system_profiler("SPHardwareDataType"),
                  R"({"SPHardwareDataType":[{"machine_model":"iMac19,1"}]})");
    with_listing(runner, kIntelListing);
    auto info = collect_memory(runner);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(error_code(info.error()), "PARSE_FAILED");
}

TEST(MemoryCollector, ListingFailuresFailTheSection) {
    struct Case {
        const char* name;
        void (*script)(RecordedToolRunner&);
        const char* code;
    } cases[] = {
        {"timeout", [](RecordedToolRunner& r) { r.timeout(invocations::system_profiler("SPMemoryDataType")); },
         "TIMEOUT"},
        {"exit 1", [](RecordedToolRunner& r) { r.exit(invocations::system_profiler("SPMemoryDataType"), 1); },
         "COMMAND_FAILED"},
        {"not JSON", [](RecordedToolRunner& r) { with_listing(r, "Memory:\n  8 GB\n"); }, "PARSE_FAILED"},
        {"empty output", [](RecordedToolRunner& r) { with_listing(r, ""); }, "PARSE_FAILED"},
    };
    // sysctl succeeds every time, so any failure comes from the listing: a timeout gives TIMEOUT,
    // exit 1 COMMAND_FAILED, and prose or empty output PARSE_FAILED.
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        runner.output(invocations::sysctl("hw.memsize"), "8589934592\n");
        c.script(runner);
        auto info = collect_memory(runner);
        ASSERT_FALSE(info.ok()) << c.name;
        EXPECT_EQ(error_code(info.error()), c.code) << c.name;
    }
}

TEST(MemoryListing, EdgeCases) {
    // No "_items": no modules, no slots; the flag from the last item that has it.
    auto none = parse_memory_listing(R"({"SPMemoryDataType":[{"is_memory_upgradeable":"Yes"},
        {"_name":"x"},{"is_memory_upgradeable":"No"}]})");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->modules.empty());
    EXPECT_FALSE(none->slotsTotal.has_value());
    EXPECT_EQ(none->upgradeable, false);

    struct Flag {
        const char* text;
        bool value;
    } flags[] = {{"YES", true}, {"yes", true}, {" Yes ", true}, {"No", false}, {"yes!", false}, {"y", false}};
    // Surrounding spaces and any letter case still count as yes; "yes!" and "y" give false, not
    // nothing, since the key is present.
    for (const auto& f : flags) {
        auto listing = parse_memory_listing(std::string(R"({"SPMemoryDataType":[{"is_memory_upgradeable":")") +
                                            f.text + R"("}]})");
        ASSERT_TRUE(listing.ok());
        EXPECT_EQ(listing->upgradeable, f.value) << f.text;
    }

    // Missing key and odd speeds.
    auto odd = parse_memory_listing(R"({"SPMemoryDataType":[{"_items":[
        {"dimm_size":"4096 MB","dimm_speed":"fast"},
        {"dimm_size":"4 GB","dimm_speed":"4294967296 MHz","dimm_manufacturer":"0x0000000000000000",
         "_name":"BANK\t0/DIMM\n0","dimm_type":"DDR3 ECC Registered Memory Type"},
        {"dimm_size":"2 GB","dimm_speed":"1600 MHz","dimm_manufacturer":"0x80A","dimm_part_number":
         "0x4D3132323334353637383941424344454647"},
        {"_name":"no size"}
    ]}]})");
    ASSERT_TRUE(odd.ok());
    // Four entries, three with a nonzero size: the entry with no size yields no module but is
    // still counted, so slotsTotal is 4 while modules has 3.
    ASSERT_EQ(odd->modules.size(), 3u);
    EXPECT_EQ(odd->slotsTotal, 4u);
    // "4096 MB" parses to 4096 * 2^20 = 4ull << 30 bytes, the same as "4 GB".
    EXPECT_EQ(odd->modules[0].sizeBytes, 4ull << 30);
    EXPECT_FALSE(odd->modules[0].slot.has_value());
    EXPECT_FALSE(odd->modules[0].speedMhz.has_value());
    EXPECT_FALSE(odd->modules[0].manufacturer.has_value());
    EXPECT_FALSE(odd->modules[1].speedMhz.has_value());  // beyond 32 bits: null, never wrapped
    EXPECT_FALSE(odd->modules[1].manufacturer.has_value());
    // The tab and newline are removed from the slot name, not replaced with spaces.
    EXPECT_EQ(odd->modules[1].slot, "BANK0/DIMM0");
    EXPECT_EQ(odd->modules[1].kind, "DDR3 ECC Registered ");  // cut at 20 after trimming
    EXPECT_EQ(odd->modules[2].speedMhz, 1600u);
    // An odd-length hex maker code comes through as written.
    EXPECT_EQ(odd->modules[2].manufacturer, "0x80A");
    // The hex part number is kept as plain text, only cut to 30 characters.
    EXPECT_EQ(odd->modules[2].partNumber, "0x4D31323233343536373839414243");
}

struct SpeedCase {
    const char* json;  // the "dimm_speed" value as written in the listing
    std::optional<u32> mhz;
};

// Each case is a single entry with an 8 GB size, so exactly one module exists and only its speed
// varies. 4294967295 is the largest u32 and one more gives nothing. A unit glued to the number, a
// soft hyphen, a zero-width space or a leading unit also give nothing.
TEST(MemoryListing, SpeedIsTheFirstWordWhateverSpaceFollows) {
    const SpeedCase cases[] = {
        {R"("2667 MHz")", 2667},
        {R"("2667\u00a0MHz")", 2667},        // no-break space
        {R"("2667\u202fMHz")", 2667},        // narrow no-break space
        {R"("2667\u2009MHz")", 2667},        // thin space
        {R"("3200\u3000MHz")", 3200},        // ideographic space
        {R"("1600\u0085MHz")", 1600},        // next line
        {R"("1866\tMHz")", 1866},
        {R"("\u00a0 2400\u00a0MHz\u00a0")", 2400},
        {R"("2133")", 2133},
        {R"("+2667 MHz")", 2667},
        {R"("4294967295 MHz")", 4294967295u},
        {R"("4294967296 MHz")", std::nullopt},
        {R"("2667MHz")", std::nullopt},
        {R"("2667\u00adMHz")", std::nullopt},  // a soft hyphen is not a space
        {R"("2667\u200bMHz")", std::nullopt},  // nor is a zero-width space
        {R"("MHz 2667")", std::nullopt},
        {R"("Empty")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto listing = parse_memory_listing(std::string(R"({"SPMemoryDataType":[{"_items":[{"dimm_size":"8 GB","dimm_speed":)") +
                                            c.json + "}]}]}");
        ASSERT_TRUE(listing.ok()) << c.json;
        ASSERT_EQ(listing->modules.size(), 1u) << c.json;
        EXPECT_EQ(listing->modules[0].speedMhz, c.mhz) << c.json;
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
