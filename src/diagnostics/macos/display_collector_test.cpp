/*
 * Checks display and adapter parsing against recorded tool output and scripted display services.
 * RecordedToolRunner returns a prepared output, timeout or exit status for each invocation.
 * ScriptedDisplayServices supplies display ids with built-in and main flags and optional modes,
 * and its second argument makes the list call fail. The collect_displays tests compare the JSON
 * form of the whole section, so field order and nulls matter. The remaining tests probe
 * active_displays, parse_displays and collect_gpu with edge-case inputs.
 */
#include "diagnostics/macos/display_collector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "diagnostics/macos/gpu_collector.hpp"
#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/records_json.hpp"

namespace mv::diagnostics::macos {
namespace {

using platform::DisplayMode;
using platform::ScriptedDisplay;
using platform::ScriptedDisplayServices;

// These invocations are the keys under which the runner's answers are scripted.
const ToolInvocation kListing = invocations::system_profiler("SPDisplaysDataType");
const ToolInvocation kOverview = invocations::system_profiler("SPHardwareDataType");

// A MacBook Pro 16" (2019) with its panel and an external monitor on the
// discrete GPU.
constexpr const char* kIntelNotebookListing = R"({
  "SPDisplaysDataType" : [
    { "_name" : "Intel UHD Graphics 630", "spdisplays_automatic_graphics_switching" : "spdisplays_supported",
      "spdisplays_gmux-version" : "5.0.0", "spdisplays_mtlgpufamilysupport" : "spdisplays_metal3",
      "spdisplays_vendor" : "Intel", "spdisplays_vram_shared" : "1536 MB", "sppci_bus" : "spdisplays_builtin",
      "sppci_device_type" : "spdisplays_gpu", "sppci_model" : "Intel UHD Graphics 630" },
    { "_name" : "AMD Radeon Pro 5500M", "spdisplays_mtlgpufamilysupport" : "spdisplays_metal3",
      "spdisplays_ndrvs" : [
        { "_name" : "Color LCD", "_spdisplays_pixels" : "3072 x 1920",
          "_spdisplays_resolution" : "1536 x 960 @ 60.00Hz", "spdisplays_connection_type" : "spdisplays_internal",
          "spdisplays_display_type" : "spdisplays_built-in_retinaLCD", "spdisplays_main" : "spdisplays_yes",
          "spdisplays_mirror" : "spdisplays_off", "spdisplays_online" : "spdisplays_yes" },
        { "_name" : "DELL U2720Q", "_spdisplays_pixels" : "3840 x 2160",
          "_spdisplays_resolution" : "1920 x 1080 @ 59.94Hz", "spdisplays_connection_type" : "spdisplays_displayport",
          "spdisplays_mirror" : "spdisplays_off", "spdisplays_online" : "spdisplays_yes" } ],
      "spdisplays_pcie_revision_id" : "0x0040", "spdisplays_vendor" : "sppci_vendor_amd",
      "spdisplays_vram" : "8 GB", "sppci_bus" : "spdisplays_pcie_device", "sppci_device_type" : "spdisplays_gpu",
      "sppci_model" : "AMD Radeon Pro 5500M" }
  ]
})";

// An Apple silicon notebook whose panel is closed: only the monitor is listed.
constexpr const char* kClamshellListing = R"({
  "SPDisplaysDataType" : [
    { "_name" : "kHW_AppleM2Item", "spdisplays_mtlgpufamilysupport" : "spdisplays_metal3",
      "spdisplays_ndrvs" : [
        { "_name" : "LG HDR 4K", "_spdisplays_resolution" : "2560 x 1440 @ 60.00Hz",
          "spdisplays_display_type" : "spdisplays_external", "spdisplays_main" : "spdisplays_yes" } ],
      "spdisplays_vendor" : "sppci_vendor_Apple", "sppci_bus" : "spdisplays_builtin",
      "sppci_cores" : "10", "sppci_device_type" : "spdisplays_gpu", "sppci_model" : "Apple M2" }
  ]
})";

constexpr const char* kMacBookAirOverview =
    R"({"SPHardwareDataType":[{"machine_model":"Mac14,2","machine_name":"MacBook Air"}]})";

// Id 7 is built-in, not main, with a 0 Hz mode; id 9 is external and main at 59.94 Hz. Which of
// the two reaches the section shows the merge rule.
ScriptedDisplayServices built_in_and_external() {
    return ScriptedDisplayServices({
        {7, /*builtin=*/true, /*main=*/false, DisplayMode{2940, 1912, 0.0}},
        {9, false, true, DisplayMode{5120, 2880, 59.94}},
    });
}

TEST(DisplayCollector, ListingNamesBothDisplays) {
    RecordedToolRunner runner;
    runner.output(kListing, kIntelNotebookListing);
    runner.output(kOverview, R"({"SPHardwareDataType":[{"machine_model":"MacBookPro16,1","machine_name":"MacBook Pro"}]})");
    auto cg = built_in_and_external();
    auto info = collect_displays(runner, cg);
    ASSERT_TRUE(info.ok()) << info.error().detail();
    EXPECT_EQ(to_json(*info),
              R"({"displays":[{"internal":true,"main":true,"widthPx":3072,"heightPx":1920,"refreshHz":60,)"
              R"("kind":"built-in_retinaLCD","diagonalInches":null},{"internal":false,"main":false,)"
              R"("widthPx":3840,"heightPx":2160,"refreshHz":59,"kind":null,"diagonalInches":null}],)"
              R"("touchscreen":false,"trueTone":true})");
    // The listing is the first tool run; the model probe for trueTone follows it.
    const auto calls = runner.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].invocation, kListing);
}

// The only listed display is external, so built-in id 7 is appended after it and external id 9 is
// left out. Width 2560 comes from the resolution, since the entry has no pixel key.
TEST(DisplayCollector, BuiltInPanelMissingFromTheListingIsAppended) {
    RecordedToolRunner runner;
    runner.output(kListing, kClamshellListing);
    runner.output(kOverview, kMacBookAirOverview);
    auto cg = built_in_and_external();
    auto info = collect_displays(runner, cg);
    ASSERT_TRUE(info.ok());
    ASSERT_EQ(info->displays.size(), 2u);
    EXPECT_EQ(info->displays[0].kind, "external");
    EXPECT_EQ(info->displays[0].widthPx, 2560u);
    EXPECT_FALSE(info->displays[0].internal);
    const DisplayInfo& appended = info->displays[1];
    EXPECT_TRUE(appended.internal);
    EXPECT_FALSE(appended.main);
    EXPECT_EQ(appended.kind, "built-in");
    EXPECT_EQ(appended.widthPx, 2940u);
    EXPECT_EQ(appended.heightPx, 1912u);
    EXPECT_FALSE(appended.refreshHz.has_value());  // the panel reports 0 Hz
    EXPECT_FALSE(appended.diagonalInches.has_value());
    EXPECT_EQ(info->trueTone, true);
}

// Each listing failure is tried twice. With active displays present, the section succeeds from
// them alone. With no active display, the listing's own error code comes back.
TEST(DisplayCollector, ListingFailureFallsBackToTheActiveDisplays) {
    struct Case {
        const char* name;
        void (*script)(RecordedToolRunner&);
        const char* code;
    } cases[] = {
        {"timeout", [](RecordedToolRunner& r) { r.timeout(kListing); }, "TIMEOUT"},
        {"exit 1", [](RecordedToolRunner& r) { r.exit(kListing, 1); }, "COMMAND_FAILED"},
        {"not JSON", [](RecordedToolRunner& r) { r.output(kListing, "Graphics/Displays:\n"); }, "PARSE_FAILED"},
    };
    for (const auto& c : cases) {
        {
            RecordedToolRunner runner;
            c.script(runner);
            runner.output(kOverview, kMacBookAirOverview);
            auto cg = built_in_and_external();
            auto info = collect_displays(runner, cg);
            ASSERT_TRUE(info.ok()) << c.name;
            // From the active list, 59.94 rounds to 60, unlike the truncated listing value, and
            // the 0 Hz built-in mode gives null.
            EXPECT_EQ(to_json(*info),
                      R"({"displays":[{"internal":true,"main":false,"widthPx":2940,"heightPx":1912,)"
                      R"("refreshHz":null,"kind":"built-in","diagonalInches":null},{"internal":false,"main":true,)"
                      R"("widthPx":5120,"heightPx":2880,"refreshHz":60,"kind":"external","diagonalInches":null}],)"
                      R"("touchscreen":false,"trueTone":true})")
                << c.name;
        }
        // One set of services has no display and the other fails its list call; either way the
        // listing's error passes through.
        for (auto cg : {ScriptedDisplayServices(), ScriptedDisplayServices({{1, true, true, std::nullopt}}, true)}) {
            RecordedToolRunner runner;
            c.script(runner);
            runner.output(kOverview, kMacBookAirOverview);
            auto info = collect_displays(runner, cg);
            ASSERT_FALSE(info.ok()) << c.name;
            EXPECT_EQ(error_code(info.error()), c.code) << c.name;
        }
    }
}

// An adapter with an empty display array leads to the whole active list being used. Both model
// probes fail, so trueTone is false rather than an error. Display 3 has no mode, so its sizes and
// refresh are null.
TEST(DisplayCollector, EmptyListingTakesTheWholeActiveList) {
    RecordedToolRunner runner;
    runner.output(kListing, R"({"SPDisplaysDataType":[{"sppci_model":"Apple M1","spdisplays_ndrvs":[]}]})");
    runner.exit(kOverview, 1);
    runner.exit(invocations::sysctl("hw.model"), 1);
    ScriptedDisplayServices cg({{3, false, true, std::nullopt}});
    auto info = collect_displays(runner, cg);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(to_json(*info),
              R"({"displays":[{"internal":false,"main":true,"widthPx":null,"heightPx":null,"refreshHz":null,)"
              R"("kind":"external","diagonalInches":null}],"touchscreen":false,"trueTone":false})");
}

// The listing names displays, so the empty services cause no failure and only the model decides
// trueTone.
TEST(DisplayCollector, TrueToneFollowsTheModel) {
    struct Case {
        const char* overview;
        bool trueTone;
    } cases[] = {
        {R"({"SPHardwareDataType":[{"machine_model":"MacBookPro14,1","machine_name":"MacBook Pro"}]})", false},
        {R"({"SPHardwareDataType":[{"machine_model":"iMac21,1","machine_name":"iMac"}]})", true},
        {R"({"SPHardwareDataType":[{"machine_model":"Macmini9,1","machine_name":"Mac mini"}]})", false},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        runner.output(kListing, kIntelNotebookListing);
        runner.output(kOverview, c.overview);
        ScriptedDisplayServices cg;
        auto info = collect_displays(runner, cg);
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info->trueTone, c.trueTone) << c.overview;
    }
}

// Each case yields one display. 59.5 rounds up to 60, 0.5 to 1, and 600.5 to 601, which is
// dropped. -60 and 1e30 clamp outside 1..600. Pixel counts of 0 or 2^32 are dropped, while 2^32-1
// is kept.
TEST(ActiveDisplays, ModesAndBounds) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        DisplayMode mode;
        std::optional<u32> width, height, refresh;
    } cases[] = {
        {{1920, 1080, 59.94}, 1920, 1080, 60},
        {{1920, 1080, 59.5}, 1920, 1080, 60},   // halves away from zero
        {{1920, 1080, 59.49}, 1920, 1080, 59},
        {{1920, 1080, 0.0}, 1920, 1080, std::nullopt},
        {{1920, 1080, 0.5}, 1920, 1080, 1},
        {{1920, 1080, 600.4}, 1920, 1080, 600},
        {{1920, 1080, 600.5}, 1920, 1080, std::nullopt},
        {{1920, 1080, -60.0}, 1920, 1080, std::nullopt},
        {{1920, 1080, 1e30}, 1920, 1080, std::nullopt},
        {{1920, 1080, kNaN}, 1920, 1080, std::nullopt},
        {{0, 0, 60.0}, std::nullopt, std::nullopt, 60},
        {{4294967295ull, 4294967296ull, 60.0}, 4294967295u, std::nullopt, 60},
    };
    for (const auto& c : cases) {
        ScriptedDisplayServices cg({{1, false, false, c.mode}});
        const auto list = active_displays(cg);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].widthPx, c.width) << c.mode.pixelWidth;
        EXPECT_EQ(list[0].heightPx, c.height) << c.mode.pixelHeight;
        EXPECT_EQ(list[0].refreshHz, c.refresh) << c.mode.refreshRate;
    }
    // At most 16 displays are asked for; a failing list call gives none.
    std::vector<ScriptedDisplay> many;
    // Twenty displays are offered; only the first sixteen are returned.
    for (u32 i = 1; i <= 20; ++i) many.push_back({i, false, false, std::nullopt});
    EXPECT_EQ(active_displays(ScriptedDisplayServices(many)).size(), 16u);
    EXPECT_TRUE(active_displays(ScriptedDisplayServices(many, true)).empty());
    // The test expects the system services here to report no active display.
    EXPECT_TRUE(active_displays(platform::system_display_services()).empty());
}

// Each entry isolates one parsing rule. The first item gives 8 displays, the non-array display
// field 0 and the empty entry 1, so 9 displays come from 3 adapters.
TEST(DisplaysListing, DisplayEntries) {
    auto listing = parse_displays(R"({"SPDisplaysDataType":[
        {"spdisplays_ndrvs":[
            {"_spdisplays_resolution":"2560 x 1600 Retina"},
            {"_spdisplays_resolution":"1920 x 1080 @ 60Hz"},
            {"_spdisplays_resolution":"1920 x 1080 @ 144 Hz"},
            {"_spdisplays_resolution":"a @ 75.00Hz @ 30.00Hz"},
            {"_spdisplays_pixels":"99999999999 x 10","_spdisplays_resolution":"1 x 2 @ 50.00Hz"},
            {"_spdisplays_pixels":"5120"},
            {"spdisplays_connection_type":"spdisplays_displayport","spdisplays_display_type":"spdisplays_built-in"},
            {"spdisplays_display_type":"spdisplays_spdisplays_Built-In","spdisplays_main":"yes"}
        ]},
        {"spdisplays_ndrvs":{"not":"a list"}},
        {"spdisplays_ndrvs":[{}]}
    ]})");
    ASSERT_TRUE(listing.ok());
    const auto& d = listing->displays;
    ASSERT_EQ(d.size(), 9u);
    EXPECT_EQ(d[0].widthPx, 2560u);
    EXPECT_EQ(d[0].heightPx, 1600u);
    EXPECT_FALSE(d[0].refreshHz.has_value());
    EXPECT_FALSE(d[1].refreshHz.has_value());  // read up to "." or a blank: "60Hz" is no number
    EXPECT_EQ(d[2].refreshHz, 144u);
    // Only the text between the first two "@" signs counts as the refresh, giving 75, while width
    // and height come from the runs 75, 00, 30, 00.
    EXPECT_EQ(d[3].refreshHz, 75u);
    EXPECT_EQ(d[3].widthPx, 75u);  // the digit runs of the whole text
    EXPECT_EQ(d[3].heightPx, 0u);
    EXPECT_FALSE(d[4].widthPx.has_value());  // too large for 32 bits: null, never wrapped
    // The pixel key wins for the size, while refresh still comes from the resolution, here 50.
    EXPECT_EQ(d[4].heightPx, 10u);
    EXPECT_EQ(d[4].refreshHz, 50u);
    // A single digit run gives a width and no height.
    EXPECT_EQ(d[5].widthPx, 5120u);
    EXPECT_FALSE(d[5].heightPx.has_value());
    EXPECT_TRUE(d[6].internal);  // no internal connection, but the type says built-in
    EXPECT_EQ(d[6].kind, "built-in");
    EXPECT_FALSE(d[7].internal);  // case-sensitive
    EXPECT_FALSE(d[7].main);
    // Both repeated "spdisplays_" prefixes are stripped from the kind.
    EXPECT_EQ(d[7].kind, "Built-In");
    // An entry with no keys gives both flags false and every optional null.
    EXPECT_EQ(to_json(d[8]),
              R"({"internal":false,"main":false,"widthPx":null,"heightPx":null,"refreshHz":null,"kind":null,"diagonalInches":null})");
    // Each item counts as an adapter, including the one whose display field is not a list.
    EXPECT_EQ(listing->adapters.size(), 3u);
    EXPECT_FALSE(listing->touchscreen);
    EXPECT_FALSE(listing->trueTone.has_value());
}

// "1536 MB" becomes 1610612736 = 1536 × 2^20 bytes and "8 GB" becomes 8589934592 = 8 × 2^30. The
// vendor loses its "sppci_vendor_" prefix, and "spdisplays_metal3" becomes "Metal 3".
TEST(GpuCollector, AdaptersOfAnIntelNotebook) {
    RecordedToolRunner runner;
    runner.output(kListing, kIntelNotebookListing);
    auto gpus = collect_gpu(runner);
    ASSERT_TRUE(gpus.ok());
    EXPECT_EQ(to_json(*gpus),
              R"([{"name":"Intel UHD Graphics 630","vendor":"Intel","vramBytes":1610612736,"bus":"BUILT_IN",)"
              R"("driverVersion":null,"status":null,"cores":null,"metal":"Metal 3"},)"
              R"({"name":"AMD Radeon Pro 5500M","vendor":"amd","vramBytes":8589934592,"bus":"PCIE",)"
              R"("driverVersion":null,"status":null,"cores":null,"metal":"Metal 3"}])");
    ASSERT_EQ(runner.calls().size(), 1u);  // no model probe for the gpu section
}

// The first item checks that a doubled vendor prefix is stripped and that the family-support key
// beats "spdisplays_metal". The second checks that an unreadable first size key hides "8 GB" and
// that "+12" gives 12 cores. The third checks that "egpu" marks external and that 2^32 cores are
// dropped. The fourth checks that "Thunderbolt" and "ten" match nothing. The last checks that a
// blank model gives "GPU".
TEST(GpuCollector, AdapterFields) {
    auto listing = parse_displays(R"({"SPDisplaysDataType":[
        {"sppci_model":"Apple M2","sppci_cores":"10","spdisplays_vendor":"sppci_vendor_sppci_vendor_Apple",
         "spdisplays_mtlgpufamilysupport":"spdisplays_metal3","spdisplays_metal":"spdisplays_metal2"},
        {"_name":"Radeon RX 580","sppci_bus":"spdisplays_thunderbolt_egpu","spdisplays_vram":"unknown",
         "sppci_vram":"8 GB","spdisplays_metal":"spdisplays_supported","sppci_cores":"+12"},
        {"sppci_bus":"spdisplays_pci_egpu_device","sppci_cores":"4294967296","spdisplays_metal":"metal"},
        {"sppci_bus":"spdisplays_Thunderbolt","sppci_cores":"ten","spdisplays_metal":"spdisplays_metalfamily_2_v1"},
        {"sppci_model":"  ","sppci_vram":"2 GB"}
    ]})");
    ASSERT_TRUE(listing.ok());
    const auto& g = listing->adapters;
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[0].name, "Apple M2");
    EXPECT_EQ(g[0].vendor, "Apple");
    EXPECT_EQ(g[0].cores, 10u);
    EXPECT_EQ(g[0].metal, "Metal 3");
    EXPECT_FALSE(g[0].vramBytes.has_value());
    EXPECT_FALSE(g[0].bus.has_value());
    EXPECT_EQ(g[1].name, "Radeon RX 580");
    EXPECT_EQ(g[1].bus, "EXTERNAL");
    EXPECT_FALSE(g[1].vramBytes.has_value());  // the first present key decides, even unreadable
    EXPECT_EQ(g[1].metal, "supported");
    EXPECT_EQ(g[1].cores, 12u);
    EXPECT_EQ(g[2].bus, "EXTERNAL");
    EXPECT_FALSE(g[2].cores.has_value());  // beyond 32 bits: null
    EXPECT_EQ(g[2].metal, "metal");
    EXPECT_FALSE(g[3].bus.has_value());  // case-sensitive
    EXPECT_FALSE(g[3].cores.has_value());
    EXPECT_EQ(g[3].metal, "Metal family_2_v1");
    EXPECT_EQ(g[4].name, "GPU");
    EXPECT_EQ(g[4].vramBytes, 2ull << 30);
}

// A document without the listing key is an empty success. Timeout, nonzero exit and invalid JSON
// each surface their own error code.
TEST(GpuCollector, Failures) {
    struct Case {
        const char* name;
        void (*script)(RecordedToolRunner&);
        const char* code;  // nullptr: an empty list
    } cases[] = {
        {"timeout", [](RecordedToolRunner& r) { r.timeout(kListing); }, "TIMEOUT"},
        {"exit 1", [](RecordedToolRunner& r) { r.exit(kListing, 1); }, "COMMAND_FAILED"},
        {"not JSON", [](RecordedToolRunner& r) { r.output(kListing, "{"); }, "PARSE_FAILED"},
        {"no listing key", [](RecordedToolRunner& r) { r.output(kListing, "{}"); }, nullptr},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        c.script(runner);
        auto gpus = collect_gpu(runner);
        if (c.code) {
            ASSERT_FALSE(gpus.ok()) << c.name;
            EXPECT_EQ(error_code(gpus.error()), c.code) << c.name;
        } else {
            ASSERT_TRUE(gpus.ok()) << c.name;
            EXPECT_TRUE(gpus->empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
