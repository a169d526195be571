// The memory, gpu, storage and displays sections of the recorded machines,
// and the replay settings of the stand-ins those collectors read.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "diagnostics/macos/testing/replay.hpp"
#include "tests/native/temp_dir.hpp"

namespace mv::diagnostics::macos {
namespace {

namespace fs = std::filesystem;
using Ordered = nlohmann::ordered_json;

// Recorded machine directories are found relative to MV_SOURCE_DIR.
const fs::path kMachines = fs::path(MV_SOURCE_DIR) / "tests/fixtures/machines";

// Runs replay_main on one directory as its command line would, expects status 0 (showing stderr
// otherwise), and parses stdout as ordered JSON so the report's key order is kept.
Ordered report_of(const fs::path& dir) {
    std::ostringstream out, err;
    const int status = replay_main({dir.string()}, out, err);
    EXPECT_EQ(status, 0) << err.str();
    return Ordered::parse(out.str());
}

using mv::testing::TempDir;

// The 2019 iMac directory holds three modules across four upgradeable slots, one PCIe GPU with
// 4294967296 bytes of VRAM, an NVMe drive, and a SATA hard disk whose 16 reallocated sectors give
// WARNING.
TEST(ReplayMachines, DesktopWithFusionDrive) {
    const auto report = report_of(kMachines / "imac-intel-2019");
    const auto& memory = report["memory"]["value"];
    EXPECT_EQ(memory["totalBytes"], 25769803776ull);
    EXPECT_EQ(memory["slotsTotal"], 4);
    EXPECT_EQ(memory["upgradeable"], true);
    ASSERT_EQ(memory["modules"].size(), 3u);
    EXPECT_EQ(memory["modules"][0]["manufacturer"], "Samsung");
    EXPECT_EQ(memory["modules"][2]["manufacturer"], "Kingston");
    EXPECT_EQ(memory["modules"][2]["slot"], "DIMM1/1");

    ASSERT_EQ(report["gpu"]["value"].size(), 1u);
    EXPECT_EQ(report["gpu"]["value"][0]["bus"], "PCIE");
    EXPECT_EQ(report["gpu"]["value"][0]["vramBytes"], 4294967296ull);

    const auto& drives = report["storage"]["value"]["drives"];
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0]["bus"], "NVME");
    EXPECT_EQ(drives[0]["health"], "VERIFIED");
    EXPECT_EQ(drives[0]["smart"]["source"], "NVME_HEALTH_LOG");
    EXPECT_EQ(drives[1]["bus"], "SATA");
    EXPECT_EQ(drives[1]["medium"], "HDD");
    EXPECT_EQ(drives[1]["health"], "WARNING");  // reallocated sectors on the hard disk
    EXPECT_EQ(drives[1]["smart"]["reallocatedSectors"], 16);
    // Wear percentage is null for the hard disk while its other SMART values are present.
    EXPECT_TRUE(drives[1]["wearPercent"].is_null());
    EXPECT_EQ(report["storage"]["value"]["systemFileSystem"], "APFS");

    const auto& displays = report["displays"]["value"];
    ASSERT_EQ(displays["displays"].size(), 1u);
    EXPECT_EQ(displays["displays"][0]["widthPx"], 5120);
    EXPECT_EQ(displays["trueTone"], false);  // iMac19,1 predates True Tone

    // Capabilities are a list of names: internal display and storage health must be present, True
    // Tone absent.
    const auto caps = report["capabilities"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(caps.begin(), caps.end(), "display.internal"), caps.end());
    EXPECT_NE(std::find(caps.begin(), caps.end(), "storage.health"), caps.end());
    EXPECT_EQ(std::find(caps.begin(), caps.end(), "display.truetone"), caps.end());
}

TEST(ReplayMachines, Notebooks) {
    // The M2 Air gives the same slotless memory JSON as the Apple silicon listing test, plus wear,
    // GPU cores and True Tone.
    const auto air = report_of(kMachines / "macbook-air-m2");
    EXPECT_EQ(air["memory"]["value"].dump(),
              R"({"totalBytes":17179869184,"modules":[],"slotsTotal":null,"upgradeable":null})");
    EXPECT_EQ(air["gpu"]["value"][0]["cores"], 10);
    EXPECT_EQ(air["storage"]["value"]["drives"][0]["wearPercent"], 1);
    EXPECT_EQ(air["displays"]["value"]["trueTone"], true);

    // The Intel T2 notebook reports non-upgradeable memory, a Micron module, two GPUs and a drive
    // temperature.
    const auto intel = report_of(kMachines / "macbook-pro-intel-t2");
    EXPECT_EQ(intel["memory"]["value"]["upgradeable"], false);
    EXPECT_EQ(intel["memory"]["value"]["modules"][0]["manufacturer"], "Micron");
    EXPECT_EQ(intel["gpu"]["value"].size(), 2u);
    EXPECT_EQ(intel["storage"]["value"]["drives"][0]["temperatureC"], 38);
    EXPECT_EQ(intel["displays"]["value"]["displays"][0]["internal"], true);
}

// Builds a minimal machine: one NVMe listing tied to its invocation, plus platform.json entries
// for SMART health, active displays and volumes that replay uses in place of real devices.
TEST(ReplayMachines, StandInSettings) {
    TempDir dir;
    dir.write("nvme.json", R"({"SPNVMeDataType":[{"_items":[{"device_model":"APPLE SSD AP0256Q","size":"256 GB"}]}]})");
    dir.write("invocations.json",
              R"([{"program":"/usr/sbin/system_profiler","args":["SPNVMeDataType","-json","-detailLevel","basic"],)"
              R"("stdout":"nvme.json"}])");
    dir.write("platform.json", R"({
        "smartDevices": [{"nvme": {"model": "APPLE SSD AP0256Q", "health": {"criticalWarning": 4}}}],
        "activeDisplays": [{"builtin": false, "main": true, "mode": {"width": 1920, "height": 1080, "refresh": 59.94}}],
        "volumes": [{"mountPoint": "/Volumes/x", "fileSystem": "exfat", "totalBytes": 1, "availableBytes": 1},
                    {"mountPoint": "/", "fileSystem": "apfs", "totalBytes": 256000000000, "availableBytes": 1000}]
    })");
    const auto report = report_of(dir.path());
    // criticalWarning 4 makes the NVMe drive FAILING.
    EXPECT_EQ(report["storage"]["value"]["drives"][0]["health"], "FAILING");
    // Free space comes from the volume mounted at /, not from the exfat volume listed first.
    EXPECT_EQ(report["storage"]["value"]["systemFreeBytes"], 1000);
    // A 59.94 Hz mode is reported as 60, and the unknown physical size gives a null diagonal.
    EXPECT_EQ(report["displays"]["value"]["displays"].dump(),
              R"([{"internal":false,"main":true,"widthPx":1920,"heightPx":1080,"refreshHz":60,"kind":"external","diagonalInches":null}])");
}

// Each platform.json has a wrong container, a number replay rejects (256, 300, -1), a wrong value
// type, an empty scsi entry or a misnamed key. Replay must exit 2, write no report, and name
// platform.json on stderr.
TEST(ReplayMachines, BadStandInSettingsAreRefused) {
    for (const char* platform : {
             R"({"smartDevices": {}})",
             R"({"smartDevices": [{"nvme": {"health": {"percentageUsed": 256}}}]})",
             R"({"smartDevices": [{"ata": {"attributes": [{"id": 300}]}}]})",
             R"({"smartDevices": [{"scsi": {}}]})",
             R"({"activeDisplays": [{"mode": {"width": -1}}]})",
             R"({"activeDisplays": [{"builtin": "yes"}]})",
             R"({"volumes": [{"mountPoint": "/", "totalBytes": "big"}]})",
             R"({"volumes": [{"mount": "/"}]})",
         }) {
        TempDir dir;
        dir.write("invocations.json", "[]");
        dir.write("platform.json", platform);
        std::ostringstream out, err;
        EXPECT_EQ(replay_main({dir.path().string()}, out, err), 2) << platform;
        EXPECT_TRUE(out.str().empty());
        EXPECT_NE(err.str().find("platform.json"), std::string::npos) << err.str();
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
