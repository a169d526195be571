// Every recorded machine under tests/fixtures/machines that carries an
// expected.json is replayed through the real macOS inventory (mv-replay's
// own function) and its whole hardware report compared with that file,
// key order included. "collectedMs" is elapsed time and is not compared.
//
// After a deliberate change to a collector or a recording, rewrite the file
// with `mv-replay DIR | python3 -m json.tool > DIR/expected.json` and read
// the difference against the recorded outputs before committing it.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "diagnostics/macos/testing/replay.hpp"

namespace mv::diagnostics::macos {
namespace {

namespace fs = std::filesystem;
using Ordered = nlohmann::ordered_json;

const fs::path kMachines = fs::path(MV_SOURCE_DIR) / "tests/fixtures/machines";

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

Ordered without_time(Ordered report) {
    report.erase("collectedMs");
    return report;
}

std::vector<fs::path> machines_with_expectations() {
    std::vector<fs::path> dirs;
    for (const auto& entry : fs::directory_iterator(kMachines))
        if (entry.is_directory() && fs::exists(entry.path() / "expected.json")) dirs.push_back(entry.path());
    std::sort(dirs.begin(), dirs.end());
    return dirs;
}

TEST(MachineFixtures, EveryRecordedReportMatchesItsExpectation) {
    auto dirs = machines_with_expectations();
    std::set<std::string> names;
    for (const auto& d : dirs) names.insert(d.filename().string());
    EXPECT_TRUE(names.count("intel-t2-notebook"));
    EXPECT_TRUE(names.count("desktop"));

    for (const auto& dir : dirs) {
        SCOPED_TRACE(dir.filename().string());
        std::ifstream in(dir / "expected.json");
        Ordered expected = Ordered::parse(in);
        auto answer = replay({dir.string()});
        ASSERT_EQ(answer.status, 0) << answer.out;
        Ordered actual = Ordered::parse(answer.out);
        EXPECT_TRUE(actual["collectedMs"].is_number_unsigned());
        // Compared as text so that key order counts.
        EXPECT_EQ(without_time(actual).dump(), without_time(expected).dump())
            << "actual report:\n" << without_time(actual).dump(2);
    }
}

// The peripheral counts, worked out by hand from the recorded listings.
TEST(MachineFixtures, PeripheralSnapshotsByKind) {
    struct Case {
        const char* machine;
        const char* kind;
        const char* answer;
    };
    const Case cases[] = {
        // Intel MacBook Air: a hub with a flash drive behind it (the T2's
        // own devices are built in; the newer USB listing does not exist on
        // this system), no card reader, the speakers as the only built-in
        // output, no wired interface, no external display.
        {"intel-t2-notebook", "all", R"({"usbDevices":2,"externalDisplays":0,"sdMedia":0,"headphones":1,"ethernetLinksUp":0})"},
        {"intel-t2-notebook", "usb", R"({"usbDevices":2,"externalDisplays":0,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})"},
        // Mac Studio: hub + SSD + webcam in the host listing (the built-in
        // card reader not counted), one external display, one card in the
        // reader, headphones in the front jack (two built-in outputs, one
        // showing headphones), 10 Gb Ethernet up and a USB adapter down.
        {"desktop", "all", R"({"usbDevices":3,"externalDisplays":1,"sdMedia":1,"headphones":3,"ethernetLinksUp":1})"},
        {"desktop", "usb", R"({"usbDevices":3,"externalDisplays":0,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})"},
        {"desktop", "display", R"({"usbDevices":0,"externalDisplays":1,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})"},
        {"desktop", "sdcard", R"({"usbDevices":0,"externalDisplays":0,"sdMedia":1,"headphones":0,"ethernetLinksUp":0})"},
        {"desktop", "audio", R"({"usbDevices":0,"externalDisplays":0,"sdMedia":0,"headphones":3,"ethernetLinksUp":0})"},
        {"desktop", "ethernet", R"({"usbDevices":0,"externalDisplays":0,"sdMedia":0,"headphones":0,"ethernetLinksUp":1})"},
    };
    for (const auto& c : cases) {
        auto answer = replay({(kMachines / c.machine).string(), "--peripheral", c.kind});
        EXPECT_EQ(answer.status, 0) << c.machine << " " << c.kind;
        EXPECT_EQ(answer.out, std::string(c.answer) + "\n") << c.machine << " " << c.kind;
    }
}

TEST(MachineFixtures, QuickReadingsMatchTheReportSections) {
    for (const char* machine : {"intel-t2-notebook", "desktop"}) {
        auto report = Ordered::parse(replay({(kMachines / machine).string()}).out);
        auto battery = replay({(kMachines / machine).string(), "--battery"});
        auto network = replay({(kMachines / machine).string(), "--network"});
        ASSERT_EQ(battery.status, 0) << machine;
        ASSERT_EQ(network.status, 0) << machine;
        EXPECT_EQ(battery.out, report["battery"]["value"].dump() + "\n") << machine;
        EXPECT_EQ(network.out, report["network"]["value"].dump() + "\n") << machine;
    }
    // The desktop has no battery: null, not a rejection.
    EXPECT_EQ(replay({(kMachines / "desktop").string(), "--battery"}).out, "null\n");
}

}  // namespace
}  // namespace mv::diagnostics::macos
