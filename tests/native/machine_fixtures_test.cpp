// The recorded machines under tests/fixtures/machines, replayed through the
// real macOS inventory (mv-replay's own function):
//
// - each whole hardware report equals the folder's expected.json, key order
//   included ("collectedMs" is elapsed time and is not compared);
// - each report is complete: every section the machine has is filled, and
//   the collectors asked only for recorded tool runs, all of which they used;
// - the peripheral counts of every kind, worked out by hand from the listings;
// - the quick battery and network readings equal the report's sections.
//
// After a deliberate change to a collector or a recording, rewrite the file
// as tests/fixtures/machines/README.md shows (collectedMs set to 0) and read
// the difference against the recorded outputs before committing it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "diagnostics/macos/inventory_answers.hpp"
#include "diagnostics/macos/testing/replay.hpp"

namespace mv::diagnostics::macos {
namespace {

namespace fs = std::filesystem;
using Ordered = nlohmann::ordered_json;

const fs::path kMachines = fs::path(MV_SOURCE_DIR) / "tests/fixtures/machines";

// The machines and what they are; a folder that is not listed here fails
// the first test, so a new recording cannot go unchecked.
struct Machine {
    const char* name;
    bool has_battery;
};
const Machine kAllMachines[] = {
    {"macbook-air-m2", true},        // Apple silicon notebook
    {"macbook-pro-intel-t2", true},  // Intel notebook with T2
    {"intel-t2-notebook", true},     // Intel notebook with T2, Find My on
    {"imac-intel-2019", false},      // Intel desktop without T2
    {"desktop", false},              // Apple silicon desktop
};

const char* const kSections[] = {"identity", "cpu",      "memory",  "gpu",   "storage",
                                 "battery",  "network",  "displays", "thermal", "media",
                                 "input",    "ports",    "biometric"};

struct Answer {
    int status;
    std::string out;
};

Answer replay(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = replay_main(args, out, err);
    EXPECT_TRUE(err.str().empty()) << err.str();
    return {status, out.str()};
}

std::string dir_of(const char* machine) { return (kMachines / machine).string(); }

Ordered without_time(Ordered report) {
    report.erase("collectedMs");
    return report;
}

TEST(MachineFixtures, EveryFolderIsAKnownMachineWithAnExpectation) {
    std::set<std::string> listed, found;
    for (const auto& m : kAllMachines) listed.insert(m.name);
    for (const auto& entry : fs::directory_iterator(kMachines))
        if (entry.is_directory()) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, listed);
    for (const auto& name : found) EXPECT_TRUE(fs::exists(kMachines / name / "expected.json")) << name;
}

TEST(MachineFixtures, EveryRecordedReportMatchesItsExpectation) {
    for (const auto& m : kAllMachines) {
        SCOPED_TRACE(m.name);
        std::ifstream in(kMachines / m.name / "expected.json");
        ASSERT_TRUE(in) << "no expected.json";
        Ordered expected = Ordered::parse(in);
        auto answer = replay({dir_of(m.name)});
        ASSERT_EQ(answer.status, 0) << answer.out;
        Ordered actual = Ordered::parse(answer.out);
        EXPECT_TRUE(actual["collectedMs"].is_number_unsigned());
        // Compared as text so that key order counts.
        EXPECT_EQ(without_time(actual).dump(), without_time(expected).dump())
            << "actual report:\n" << without_time(actual).dump(2);
    }
}

TEST(MachineFixtures, EveryReportIsComplete) {
    for (const auto& m : kAllMachines) {
        SCOPED_TRACE(m.name);
        Ordered report = Ordered::parse(replay({dir_of(m.name)}).out);
        for (const char* section : kSections) {
            EXPECT_TRUE(report[section]["error"].is_null()) << section << ": " << report[section]["error"];
            if (std::string(section) == "battery" && !m.has_battery) {
                EXPECT_TRUE(report[section]["value"].is_null()) << "a desktop has no battery";
            } else {
                EXPECT_FALSE(report[section]["value"].is_null()) << section;
            }
        }
        EXPECT_EQ(report["events"].dump(), R"({"value":null,"error":null})");
        EXPECT_TRUE(report["unreadCapabilities"].empty());
        // No section fell back to what a failed listing leaves behind.
        const auto& media = report["media"]["value"];
        EXPECT_FALSE(media["camerasUnread"].get<bool>());
        EXPECT_FALSE(media["audioUnread"].get<bool>());
        for (const auto& drive : report["storage"]["value"]["drives"])
            EXPECT_NE(drive["bus"], "OTHER") << "the substitute drive stands in for missing listings";
        EXPECT_FALSE(report["network"]["value"]["bluetooth"].is_null());
        EXPECT_FALSE(report["gpu"]["value"].empty());
        EXPECT_FALSE(report["displays"]["value"]["displays"].empty());
        const auto& caps = report["capabilities"];
        const bool has_battery_cap = std::find(caps.begin(), caps.end(), "battery") != caps.end();
        EXPECT_EQ(has_battery_cap, m.has_battery);
    }
}

// The program and arguments of one tool run, as invocations.json writes them.
using RunKey = std::pair<std::string, std::vector<std::string>>;

std::set<RunKey> recorded_runs(const fs::path& dir) {
    std::ifstream in(dir / "invocations.json");
    std::set<RunKey> runs;
    for (const auto& item : nlohmann::json::parse(in))
        runs.insert({item["program"].get<std::string>(), item["args"].get<std::vector<std::string>>()});
    return runs;
}

std::string describe(const RunKey& run) {
    std::string text = run.first;
    for (const auto& a : run.second) text += " " + a;
    return text;
}

// Every tool run of the report and of every quick reading is answered from
// the recordings (none falls through to "not recorded", which would read as
// a failed tool), and no recording is left that nothing asks for.
TEST(MachineFixtures, CollectorsAskOnlyForRecordedRunsAndUseThemAll) {
    for (const auto& m : kAllMachines) {
        SCOPED_TRACE(m.name);
        ReplayMachine machine(kMachines / m.name);
        const auto& macos = machine.diagnostics();
        (void)hardware_report_json(macos);
        for (auto kind : {PeripheralKind::All, PeripheralKind::Usb, PeripheralKind::Display, PeripheralKind::SdCard,
                          PeripheralKind::Audio, PeripheralKind::Ethernet})
            EXPECT_TRUE(peripheral_snapshot_json(macos, kind).ok());
        EXPECT_TRUE(battery_status_json(macos).ok());
        EXPECT_TRUE(network_status_json(macos).ok());

        const auto recorded = recorded_runs(kMachines / m.name);
        std::set<RunKey> asked;
        for (const auto& call : machine.runner().calls())
            asked.insert({call.invocation.program, call.invocation.args});
        for (const auto& run : asked) EXPECT_TRUE(recorded.count(run)) << "not recorded: " << describe(run);
        for (const auto& run : recorded) EXPECT_TRUE(asked.count(run)) << "never asked for: " << describe(run);
    }
}

// The peripheral counts, worked out by hand from the recorded listings.
// "all" must equal the single kinds put together, each measured alone.
TEST(MachineFixtures, PeripheralSnapshotsByKind) {
    struct Counts {
        unsigned usb, displays, sd, headphones, ethernet;
    };
    struct Case {
        const char* machine;
        Counts counts;
    };
    const Case cases[] = {
        // M2 Air: a Samsung T7 on USB-C (nothing built in shows on its
        // buses), no external display, no reader, the speakers as the only
        // built-in output, no wired interface.
        {"macbook-air-m2", {1, 0, 0, 1, 0}},
        // 16-inch MacBook Pro: only the T2's built-in devices on USB, the
        // LG monitor, headphones in the jack (two built-in outputs, one of
        // them the headphones), no wired interface.
        {"macbook-pro-intel-t2", {0, 1, 0, 3, 0}},
        // Intel MacBook Air: a hub with a flash drive behind it, the rest
        // built in; the speakers only.
        {"intel-t2-notebook", {2, 0, 0, 1, 0}},
        // iMac: a flash drive in the host listing (camera, Bluetooth hub
        // and card reader built in), the built-in panel only, an empty SD
        // reader, the speakers only, the built-in Ethernet up.
        {"imac-intel-2019", {1, 0, 0, 1, 1}},
        // Mac Studio: hub + SSD + webcam in the host listing (the built-in
        // card reader not counted), one external display, one card in the
        // reader, headphones in the front jack (two built-in outputs, one
        // showing headphones), 10 Gb Ethernet up and a USB adapter down.
        {"desktop", {3, 1, 1, 3, 1}},
    };
    auto snapshot = [](Counts c) {
        std::ostringstream s;
        s << R"({"usbDevices":)" << c.usb << R"(,"externalDisplays":)" << c.displays << R"(,"sdMedia":)" << c.sd
          << R"(,"headphones":)" << c.headphones << R"(,"ethernetLinksUp":)" << c.ethernet << "}\n";
        return s.str();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        const auto dir = dir_of(c.machine);
        const Counts k = c.counts;
        const std::pair<const char*, Counts> kinds[] = {
            {"all", k},
            {"usb", {k.usb, 0, 0, 0, 0}},
            {"display", {0, k.displays, 0, 0, 0}},
            {"sdcard", {0, 0, k.sd, 0, 0}},
            {"audio", {0, 0, 0, k.headphones, 0}},
            {"ethernet", {0, 0, 0, 0, k.ethernet}},
        };
        for (const auto& [kind, counts] : kinds) {
            auto answer = replay({dir, "--peripheral", kind});
            EXPECT_EQ(answer.status, 0) << kind;
            EXPECT_EQ(answer.out, snapshot(counts)) << kind;
        }
    }
}

TEST(MachineFixtures, QuickReadingsMatchTheReportSections) {
    for (const auto& m : kAllMachines) {
        SCOPED_TRACE(m.name);
        auto report = Ordered::parse(replay({dir_of(m.name)}).out);
        auto battery = replay({dir_of(m.name), "--battery"});
        auto network = replay({dir_of(m.name), "--network"});
        ASSERT_EQ(battery.status, 0);
        ASSERT_EQ(network.status, 0);
        EXPECT_EQ(battery.out, report["battery"]["value"].dump() + "\n");
        EXPECT_EQ(network.out, report["network"]["value"].dump() + "\n");
        // A desktop has no battery: null, not a rejection.
        if (!m.has_battery) {
            EXPECT_EQ(battery.out, "null\n");
        }
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
