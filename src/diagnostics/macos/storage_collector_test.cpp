/*
 * Exercises the storage collector end to end, using a RecordedToolRunner that scripts each
 * system_profiler call's output, exit code or timeout. A scripted SmartServices supplies
 * fabricated NVMe or ATA records, and the volume list is injected. The fixtures mimic an Apple
 * notebook's NVMe listing and an iMac's SATA bus holding an SSD, a hard disk and a docked external
 * drive. Further tests call parse_storage_item, drive_brand and attach_smart directly on
 * hand-built inputs. Together they cover the field fallbacks, capacity rules, brand prefixes,
 * health verdicts and the greedy record matching.
 */
#include "diagnostics/macos/storage_collector.hpp"

#include <gtest/gtest.h>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/records_json.hpp"
#include "platform/smart_scripted.hpp"

namespace mv::diagnostics::macos {
namespace {

using platform::ScriptedSmartDevice;
using platform::ScriptedSmartServices;
using platform::VolumeInfo;

// These must equal the invocations collect_storage builds, or the runner's scripted answers would
// never be used.
const ToolInvocation kNvme = invocations::system_profiler("SPNVMeDataType");
const ToolInvocation kSata = invocations::system_profiler("SPSerialATADataType");

// size_in_bytes is present, so capacity comes from it rather than the comma-decimal size text.
// "Verified" gives the listed health, and device_revision becomes the firmware.
constexpr const char* kAppleNvme = R"({
  "SPNVMeDataType" : [ { "_items" : [ {
        "_name" : "APPLE SSD AP0512Z", "bsd_name" : "disk0", "detachable_drive" : "no",
        "device_model" : "APPLE SSD AP0512Z", "device_revision" : "874.100.3",
        "removable_media" : "no", "size" : "500,28 GB", "size_in_bytes" : 500277790720,
        "smart_status" : "Verified", "spnvme_trim_support" : "Yes" } ],
      "_name" : "Apple SSD Controller" } ]
})";

// Valid JSON with an empty list: the call succeeds and contributes no drives.
constexpr const char* kEmptySata = R"({ "SPSerialATADataType" : [ ] })";

// An iMac with an SSD, a hard disk and an external drive in a SATA dock.
constexpr const char* kImacSata = R"({
  "SPSerialATADataType" : [
    { "_items" : [
        { "_name" : "Samsung SSD 860 EVO 500GB", "device_model" : "Samsung SSD 860 EVO 500GB",
          "device_revision" : "RVT04B6Q", "size_in_bytes" : 500107862016,
          "smart_status" : "Verified", "spsata_medium_type" : "Solid State" },
        { "_name" : "ST1000DM003-1SB102", "device_model" : "ST1000DM003-1SB102",
          "device_revision" : "CC43", "size" : "1 TB",
          "smart_status" : "Verified", "spsata_medium_type" : "Rotational" } ],
      "_name" : "Intel 200 Series Chipset" },
    { "_name" : "no drives here" },
    { "_items" : [
        { "device_model" : "WDC WD20EZRZ-00Z5HB0", "size" : "2 TB", "detachable_drive" : "yes",
          "smart_status" : "Not Supported" } ],
      "_name" : "External" }
  ]
})";

// Copies the list into the lambda so the source stays valid after this helper returns, and can be
// called any number of times.
platform::VolumeListSource volumes(std::vector<VolumeInfo> list) {
    return [list] { return std::optional<std::vector<VolumeInfo>>(list); };
}

// The last two numbers are the total and available bytes, as the assertions on the substitute's
// capacityBytes and on systemFreeBytes show.
VolumeInfo root_volume(std::string fs = "apfs") {
    return VolumeInfo{"/", "/dev/disk3s1s1", std::move(fs), 494384795648, 201234567890};
}

// A zero temperature is replaced by 306 K, which the tests expect to come out as 33 °C. The device
// has an NVMe half only.
ScriptedSmartDevice nvme_record(const char* model, platform::NvmeHealthFields f = {}) {
    platform::ScriptedNvmeSmart nvme;
    if (f.temperatureKelvin == 0) f.temperatureKelvin = 306;
    nvme.log = platform::nvme_health_log(f);
    nvme.identify = platform::nvme_identify_with_model(model);
    return {nvme, std::nullopt};
}

// exceeded defaults to false, so the record carries a thresholdExceeded that does not force
// Failing. The device has an ATA half only.
ScriptedSmartDevice ata_record(const char* model, std::vector<platform::AtaAttributeEntry> entries,
                               std::optional<bool> exceeded = false) {
    platform::ScriptedAtaSmart ata;
    ata.data = platform::ata_smart_data(entries);
    ata.identify = platform::ata_identify_with_model(model);
    ata.thresholdExceeded = exceeded;
    return {std::nullopt, ata};
}

// The whole section is compared as JSON. The listing supplies the model, capacity, brand, firmware
// and Verified health; the record adds wear 2, 812 hours and 33 °C. Spare 100 is above threshold
// 99, so the verdict stays Verified.
TEST(StorageCollector, AppleSiliconNotebook) {
    RecordedToolRunner runner;
    runner.output(kNvme, kAppleNvme);
    runner.output(kSata, kEmptySata);
    platform::NvmeHealthFields f;
    f.percentageUsed = 2;
    f.powerOnHours = 812;
    f.powerCycles = 340;
    f.dataUnitsWritten = 40'000'000;
    f.dataUnitsRead = 60'000'000;
    f.unsafeShutdowns = 12;
    f.availableSpare = 100;
    f.availableSpareThreshold = 99;
    ScriptedSmartServices smart({nvme_record("APPLE SSD AP0512Z", f)});
    auto info = collect_storage(runner, {volumes({root_volume()}), &smart});
    ASSERT_TRUE(info.ok()) << info.error().detail();
    EXPECT_EQ(to_json(*info),
              R"({"drives":[{"model":"APPLE SSD AP0512Z","capacityBytes":500277790720,"medium":"SSD","bus":"NVME",)"
              R"("internal":true,"health":"VERIFIED","wearPercent":2,"temperatureC":33,"powerOnHours":812,)"
              R"("readErrors":null,"writeErrors":null,"smart":{"source":"NVME_HEALTH_LOG","percentageUsed":2,)"
              R"("availableSpare":100,"availableSpareThreshold":99,"criticalWarning":0,"mediaErrors":0,)"
              R"("errorLogEntries":0,"unsafeShutdowns":12,"powerCycles":340,"powerOnHours":812,)"
              R"("dataWrittenGb":20480,"dataReadGb":30720,"temperatureC":33,"reallocatedSectors":null,)"
              R"("pendingSectors":null,"uncorrectableSectors":null,"thresholdExceeded":null,)"
              R"("identityMismatch":null},"brand":"Apple","firmware":"874.100.3"}],)"
              R"("systemFileSystem":"APFS","systemFreeBytes":201234567890})");
    // Exactly two calls, NVMe first, matching the fixed listing order.
    const auto calls = runner.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].invocation, kNvme);
    EXPECT_EQ(calls[1].invocation, kSata);
    // No scripted SMART object is still alive once collection returns.
    EXPECT_EQ(smart.counts().liveObjects, 0);
}

// NVMe exits with 1, so only SATA drives appear, in listing order. The records arrive in another
// order and are paired by model key. The listing's middle item has no _items and adds nothing,
// which is why three drives result from two controllers' entries.
TEST(StorageCollector, DesktopWithSataDrivesAndTheirRecords) {
    RecordedToolRunner runner;
    runner.exit(kNvme, 1);  // no NVMe bus on this model
    runner.output(kSata, kImacSata);
    ScriptedSmartServices smart({
        // The hard disk first: records follow IOKit's order, not the listing's.
        ata_record("ST1000DM003-1SB102", {{5, 100, 8}, {9, 80, 21000}, {194, 100, 38}, {169, 100, 40}}),
        ata_record("Samsung SSD 860 EVO 500GB", {{177, 95, 0}, {179, 100, 0}, {241, 99, 1953125ull * 1500}}),
        ata_record("Unknown Vendor Disk", {{9, 100, 1}}),  // matches no listed drive: dropped
    });
    auto info = collect_storage(runner, {volumes({root_volume("hfs")}), &smart});
    ASSERT_TRUE(info.ok());
    ASSERT_EQ(info->drives.size(), 3u);

    const DriveInfo& ssd = info->drives[0];
    EXPECT_EQ(ssd.brand, "Samsung");
    EXPECT_EQ(ssd.medium, "SSD");
    EXPECT_EQ(ssd.health, DriveHealth::Verified);
    // Wear and data written come from the ATA attributes as the SMART layer reads them. The
    // listing gave no wear, so the record's value is used.
    EXPECT_EQ(ssd.wearPercent, 5u);
    ASSERT_TRUE(ssd.smart.has_value());
    EXPECT_EQ(ssd.smart->dataWrittenGb, 1500u);
    EXPECT_EQ(ssd.smart->identityMismatch, false);

    const DriveInfo& hdd = info->drives[1];
    // No size_in_bytes, so the "1 TB" text is parsed as 1000000000000.
    EXPECT_EQ(hdd.capacityBytes, 1'000'000'000'000u);
    EXPECT_EQ(hdd.brand, "Seagate");
    EXPECT_EQ(hdd.medium, "HDD");
    EXPECT_EQ(hdd.health, DriveHealth::Warning);  // 8 reallocated sectors
    EXPECT_EQ(hdd.powerOnHours, 21000u);
    EXPECT_EQ(hdd.temperatureC, 38);
    // give_record clears an HDD's wear, so neither the drive nor its stored record has a
    // percentage.
    EXPECT_FALSE(hdd.wearPercent.has_value());
    ASSERT_TRUE(hdd.smart.has_value());
    EXPECT_FALSE(hdd.smart->percentageUsed.has_value());

    // Marked detachable "yes", so not internal. Its SATA entry has no medium text and its status
    // "Not Supported" maps to Unknown. No record names it, so it keeps no smart data.
    const DriveInfo& external = info->drives[2];
    EXPECT_FALSE(external.internal);
    EXPECT_EQ(external.brand, "Western Digital");
    EXPECT_FALSE(external.medium.has_value());
    EXPECT_EQ(external.health, DriveHealth::Unknown);
    EXPECT_FALSE(external.smart.has_value());

    EXPECT_EQ(info->systemFileSystem, "HFS");
}

// Three ways the listings give no drive: both tools failing, empty lists, and entries whose
// capacity is unparseable or 0. Each time the substitute appears. The ATA record finds no key
// match and is dropped, while the NVMe record, whose key is not inside "appleinternalstorage",
// reaches the substitute through the NVMe fallback.
TEST(StorageCollector, SubstituteDriveWhenNoListingNamesADrive) {
    struct Case {
        const char* name;
        void (*script)(RecordedToolRunner&);
    } cases[] = {
        {"both tools fail", [](RecordedToolRunner& r) { r.timeout(kNvme); r.exit(kSata, 1); }},
        {"both listings empty",
         [](RecordedToolRunner& r) { r.output(kNvme, R"({"SPNVMeDataType":[]})"); r.output(kSata, kEmptySata); }},
        {"entries without capacity",
         [](RecordedToolRunner& r) {
             // "{}" is valid JSON without the key, so SATA gives no drives but does not fail.
             r.output(kNvme, R"({"SPNVMeDataType":[{"_items":[{"_name":"x","size":"unknown"},{"size_in_bytes":0}]}]})");
             r.output(kSata, "{}");
         }},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        c.script(runner);
        ScriptedSmartServices smart({
            ata_record("Some SATA SSD", {{177, 90, 0}}),  // not NVMe: no substitute for it
            nvme_record("APPLE SSD AP1024Q"),
        });
        // The data volume comes first in the list and is ignored; only "/" sizes the substitute.
        auto info = collect_storage(runner, {volumes({{"/System/Volumes/Data", "d", "apfs", 1, 1}, root_volume()}),
                                             &smart});
        ASSERT_TRUE(info.ok()) << c.name;
        ASSERT_EQ(info->drives.size(), 1u) << c.name;
        const DriveInfo& d = info->drives[0];
        EXPECT_EQ(d.model, "Apple internal storage") << c.name;
        EXPECT_EQ(d.capacityBytes, root_volume().totalBytes) << c.name;
        EXPECT_EQ(d.medium, "SSD") << c.name;
        EXPECT_EQ(d.bus, "OTHER") << c.name;
        EXPECT_TRUE(d.internal) << c.name;
        EXPECT_FALSE(d.brand.has_value()) << c.name;
        EXPECT_FALSE(d.firmware.has_value()) << c.name;
        ASSERT_TRUE(d.smart.has_value()) << c.name;
        EXPECT_EQ(d.smart->source, "NVME_HEALTH_LOG") << c.name;
        EXPECT_EQ(d.health, DriveHealth::Verified) << c.name;  // unknown listing, clean record
        EXPECT_EQ(d.temperatureC, 33) << c.name;
    }
}

// Both an empty volume list and a source that cannot be read give no root volume. Then there is no
// substitute, the NVMe record has nowhere to go, and the volume fields are null.
TEST(StorageCollector, NothingAtAll) {
    for (auto source : {volumes({}), platform::VolumeListSource([] {
                            return std::optional<std::vector<VolumeInfo>>();
                        })}) {
        RecordedToolRunner runner;
        runner.exit(kNvme, 1);
        runner.exit(kSata, 1);
        ScriptedSmartServices smart({nvme_record("APPLE SSD")});
        auto info = collect_storage(runner, {source, &smart});
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(to_json(*info), R"({"drives":[],"systemFileSystem":null,"systemFreeBytes":null})");
    }
}

// rootTotalBytes is the root volume's size; substitute is whether a drive is expected to appear.
struct SubstituteCase {
    const char* name;
    std::uint64_t rootTotalBytes;
    bool substitute;
};

// A size of 0 gives no drive while 1 byte gives one, pinning the boundary of the nonzero check.
// The file system and free space are reported in every case.
TEST(StorageCollector, SubstituteDriveNeverHasNoCapacity) {
    const SubstituteCase cases[] = {
        {"root volume without a size", 0, false},
        {"root volume of one byte", 1, true},
        {"ordinary root volume", 494384795648, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedToolRunner runner;
        runner.exit(kNvme, 1);
        runner.output(kSata, kEmptySata);
        ScriptedSmartServices smart({nvme_record("APPLE SSD AP0512Z")});
        auto info = collect_storage(runner, {volumes({{"/", "/dev/disk3s1s1", "apfs", c.rootTotalBytes, 7}}), &smart});
        ASSERT_TRUE(info.ok());
        ASSERT_EQ(info->drives.size(), c.substitute ? 1u : 0u);
        if (c.substitute) {
            EXPECT_EQ(info->drives[0].capacityBytes, c.rootTotalBytes);
        }
        // The volume's own fields stay whatever its size.
        EXPECT_EQ(info->systemFileSystem, "APFS");
        EXPECT_EQ(info->systemFreeBytes, 7u);
    }
}

// Non-JSON NVMe output fails the section before the SATA tool is run. Empty SATA output is not
// JSON either, and it fails the section even though the NVMe listing parsed.
TEST(StorageCollector, ListingThatIsNotJsonFailsTheSection) {
    {
        RecordedToolRunner runner;
        runner.output(kNvme, "NVMExpress:\n  Apple SSD Controller:\n");
        runner.output(kSata, kImacSata);
        ScriptedSmartServices smart;
        auto info = collect_storage(runner, {volumes({root_volume()}), &smart});
        ASSERT_FALSE(info.ok());
        EXPECT_EQ(error_code(info.error()), "PARSE_FAILED");
        EXPECT_FALSE(runner.was_called(kSata));
    }
    {
        RecordedToolRunner runner;
        runner.output(kNvme, kAppleNvme);
        runner.output(kSata, "");
        ScriptedSmartServices smart;
        auto info = collect_storage(runner, {volumes({root_volume()}), &smart});
        ASSERT_FALSE(info.ok());
        EXPECT_EQ(error_code(info.error()), "PARSE_FAILED");
    }
}

// A SATA timeout is only skipped. With no records, health comes from the listing and the drive has
// no smart data.
TEST(StorageCollector, OneListingFailingKeepsTheOther) {
    RecordedToolRunner runner;
    runner.output(kNvme, kAppleNvme);
    runner.timeout(kSata);
    ScriptedSmartServices smart;
    auto info = collect_storage(runner, {volumes({root_volume()}), &smart});
    ASSERT_TRUE(info.ok());
    ASSERT_EQ(info->drives.size(), 1u);
    EXPECT_EQ(info->drives[0].bus, "NVME");
    EXPECT_EQ(info->drives[0].health, DriveHealth::Verified);  // from the listing; no record
    EXPECT_FALSE(info->drives[0].smart.has_value());
}

// Seven entries, three dropped: zero bytes, no size at all, and "3 GiB", which gives no capacity.
// The negative integer and the fractional 12.5 fall back to their size texts. Every entry is on
// the NVMe bus, so even the "Rotational" one is HDD only because its medium text says so.
TEST(StorageListing, EntryFields) {
    auto nvme = parse_storage_item(R"({"SPNVMeDataType":[{"_items":[
        {"_name":"Named only","size_in_bytes":1000,"size":"9 TB"},
        {"device_model":"  ","_name":"Fallback name","size":"500,11 GB","smart_status":"FAILING"},
        {"size_in_bytes":-5,"size":"1.5 TB","smart_status":"Not Supported","removable_media":"yes"},
        {"size_in_bytes":12.5,"size":"2 GB","detachable_drive":"Yes","spsata_medium_type":"Rotational"},
        {"size_in_bytes":0,"size":"3 GB"},
        {"_name":"no size"},
        {"_name":"bad unit","size":"3 GiB"}
    ]}]})", "SPNVMeDataType", "NVME");
    ASSERT_TRUE(nvme.ok());
    ASSERT_EQ(nvme->size(), 4u);
    const auto& d = *nvme;
    EXPECT_EQ(d[0].model, "Named only");
    EXPECT_EQ(d[0].capacityBytes, 1000u);  // the integer wins over the text
    EXPECT_EQ(d[0].health, DriveHealth::Unknown);
    EXPECT_EQ(d[0].medium, "SSD");  // NVMe without a medium text
    EXPECT_EQ(d[1].model, "Fallback name");
    // The comma is read as a decimal point: "500,11 GB" gives 500110000000.
    EXPECT_EQ(d[1].capacityBytes, 500'110'000'000u);
    EXPECT_EQ(d[1].health, DriveHealth::Failing);
    EXPECT_EQ(d[2].model, "Drive");
    EXPECT_EQ(d[2].capacityBytes, 1'500'000'000'000u);
    EXPECT_FALSE(d[2].internal);
    EXPECT_EQ(d[3].capacityBytes, 2'000'000'000u);
    EXPECT_TRUE(d[3].internal);  // "Yes" is not "yes"
    EXPECT_EQ(d[3].medium, "HDD");
    for (const auto& drive : d) {
        EXPECT_EQ(drive.bus, "NVME");
        // Parsing a listing never fills the fields that only a health record supplies.
        EXPECT_FALSE(drive.wearPercent || drive.temperatureC || drive.powerOnHours || drive.readErrors ||
                     drive.writeErrors || drive.smart);
    }

    // Covers the firmware cut to 20 characters, the case-sensitive medium words, a tab removed
    // from the model, and lower-case "verified".
    auto sata = parse_storage_item(R"({"SPSerialATADataType":[{"_items":[
        {"device_model":"A","size":"1 TB","spsata_medium_type":"Solid State","device_revision":"0123456789abcdefghijXYZ"},
        {"device_model":"B","size":"1 TB","spsata_medium_type":"solid state"},
        {"device_model":"C\tD","size":"1 TB","smart_status":"verified"}
    ]}]})", "SPSerialATADataType", "SATA");
    ASSERT_TRUE(sata.ok());
    ASSERT_EQ(sata->size(), 3u);
    EXPECT_EQ((*sata)[0].medium, "SSD");
    EXPECT_EQ((*sata)[0].firmware, "0123456789abcdefghij");
    EXPECT_FALSE((*sata)[1].medium.has_value());  // the medium words are case-sensitive
    EXPECT_EQ((*sata)[2].model, "CD");
    EXPECT_EQ((*sata)[2].health, DriveHealth::Verified);

    // The wrong key, or an object where the list should be, gives no drives.
    EXPECT_TRUE(parse_storage_item(kAppleNvme, "SPSerialATADataType", "SATA")->empty());
    // An object in place of the list yields no drives rather than a parse error.
    EXPECT_TRUE(parse_storage_item(R"({"SPNVMeDataType":{"_items":[]}})", "SPNVMeDataType", "NVME")->empty());
}

// Covers table order and upper-casing of lower-case models. "WD " and "HP SSD" need their full
// text, so "WDBLUE" and "HP EX900" give nothing. Also covered: the digit rule for CT/ST, trimming,
// and the NVME-prefix stripping, which needs the space.
TEST(StorageListing, Brands) {
    struct Case {
        const char* model;
        const char* brand;  // nullptr: none
    } cases[] = {
        {"APPLE SSD AP0512Q", "Apple"},
        {"CT500MX500SSD1", "Crucial"},
        {"ST1000DM010-2EP102", "Seagate"},
        {"NVMe NVMe Samsung SSD 970", "Samsung"},
        {"MZVLB512HAJQ-000L7", "Samsung"},
        {"WD Blue SN570", "Western Digital"},
        {"WDBLUE", nullptr},
        {"wdc wd10ezex", "Western Digital"},
        {"hp ssd ex900", "HP"},
        {"HP EX900", nullptr},
        {"Lite-On CV8", "Lite-On"},
        {"STORAGE", nullptr},   // "ST" not followed by a digit
        {"CTX", nullptr},
        {"CT", nullptr},
        {"Teamgroup T-Force", "Team Group"},
        {"Generic Flash Disk", nullptr},
        {"  Kingston SA400", "Kingston"},  // trimmed before the prefixes are tried
        {"NVME  KINGSTON", "Kingston"},  // also after the "NVME " prefixes
        {"nvme kingston", "Kingston"},
        {"NVMEKINGSTON", nullptr},
    };
    for (const auto& c : cases) {
        auto brand = drive_brand(c.model);
        if (c.brand) EXPECT_EQ(brand, c.brand) << c.model;
        else EXPECT_FALSE(brand.has_value()) << c.model << " -> " << brand.value_or("");
    }
    // Pins the table at 41 rows, so adding or removing a prefix means changing this test too.
    EXPECT_EQ(vendor_prefixes.size(), 41u);
    // Case is lowered and spaces are dropped, leaving letters and digits only.
    EXPECT_EQ(model_match_key("Samsung SSD 860 EVO 500GB"), "samsungssd860evo500gb");
}

// A capacity of 1 keeps the drive valid. The default SSD medium means a record's wear is kept
// unless a test passes "HDD".
DriveInfo drive(const char* model, DriveHealth health = DriveHealth::Unknown, const char* medium = "SSD") {
    DriveInfo d;
    d.model = model;
    d.capacityBytes = 1;
    d.medium = medium;
    d.health = health;
    return d;
}

SmartRecord record(const char* model, bool nvme = true) {
    SmartRecord r;
    r.info.source = nvme ? "NVME_HEALTH_LOG" : "ATA_SMART";
    r.info.criticalWarning = 0;
    if (model) r.model = model;
    r.nvme = nvme;
    return r;
}

// Each case attaches one record to one drive whose model matches exactly, so the record always
// lands. The drive's health is then the combination of the listed health and the changed record's
// verdict.
TEST(AttachSmart, Verdicts) {
    struct Case {
        const char* name;
        DriveHealth listed;
        void (*change)(SmartInfo&);
        DriveHealth expected;
    } cases[] = {
        {"clean, listing silent", DriveHealth::Unknown, [](SmartInfo&) {}, DriveHealth::Verified},
        {"listing failing stays failing", DriveHealth::Failing, [](SmartInfo&) {}, DriveHealth::Failing},
        {"spare at threshold", DriveHealth::Verified,
         [](SmartInfo& s) { s.availableSpare = 10; s.availableSpareThreshold = 10; }, DriveHealth::Warning},
        {"spare below threshold", DriveHealth::Verified,
         [](SmartInfo& s) { s.availableSpare = 5; s.availableSpareThreshold = 10; }, DriveHealth::Warning},
        {"zero threshold never warns", DriveHealth::Verified,
         [](SmartInfo& s) { s.availableSpare = 0; s.availableSpareThreshold = 0; }, DriveHealth::Verified},
        {"spare without threshold", DriveHealth::Verified, [](SmartInfo& s) { s.availableSpare = 0; },
         DriveHealth::Verified},
        {"warning bit 0x01", DriveHealth::Verified, [](SmartInfo& s) { s.criticalWarning = 0x01; },
         DriveHealth::Warning},
        {"warning bit 0x02", DriveHealth::Verified, [](SmartInfo& s) { s.criticalWarning = 0x02; },
         DriveHealth::Warning},
        {"warning bit 0x04", DriveHealth::Verified, [](SmartInfo& s) { s.criticalWarning = 0x04; },
         DriveHealth::Failing},
        {"warning bit 0x10", DriveHealth::Warning, [](SmartInfo& s) { s.criticalWarning = 0x10; },
         DriveHealth::Failing},
        {"warning bit 0x20 ignored", DriveHealth::Unknown, [](SmartInfo& s) { s.criticalWarning = 0x20; },
         DriveHealth::Verified},
        {"threshold exceeded", DriveHealth::Verified, [](SmartInfo& s) { s.thresholdExceeded = true; },
         DriveHealth::Failing},
        {"worn out", DriveHealth::Verified, [](SmartInfo& s) { s.percentageUsed = 100; }, DriveHealth::Warning},
        {"almost worn", DriveHealth::Verified, [](SmartInfo& s) { s.percentageUsed = 99; }, DriveHealth::Verified},
        {"media errors", DriveHealth::Verified, [](SmartInfo& s) { s.mediaErrors = 1; }, DriveHealth::Warning},
        {"pending sectors", DriveHealth::Verified, [](SmartInfo& s) { s.pendingSectors = 2; },
         DriveHealth::Warning},
        {"uncorrectable sectors", DriveHealth::Verified, [](SmartInfo& s) { s.uncorrectableSectors = 1; },
         DriveHealth::Warning},
        {"zero counters", DriveHealth::Verified,
         [](SmartInfo& s) { s.reallocatedSectors = 0; s.mediaErrors = 0; }, DriveHealth::Verified},
        {"identity mismatch", DriveHealth::Verified, [](SmartInfo& s) { s.identityMismatch = true; },
         DriveHealth::Warning},
    };
    for (const auto& c : cases) {
        std::vector<DriveInfo> drives{drive("APPLE SSD AP0512Q", c.listed)};
        auto r = record("APPLE SSD AP0512Q");
        c.change(r.info);
        attach_smart(drives, {r});
        EXPECT_EQ(drives[0].health, c.expected) << c.name;
        EXPECT_TRUE(drives[0].smart.has_value()) << c.name;
    }
}

// Traced in order. The first record takes drive 0, and the second, with the same key, takes drive
// 1 because drive 0 is taken. "mq01abd100" lies inside the Toshiba key, so it takes drive 3. The
// nameless NVMe record falls back to the substitute, drive 2. The stray NVMe record finds neither
// a key nor a free substitute. The stray ATA record has no model and no fallback. Both are
// dropped.
TEST(AttachSmart, MatchingOrder) {
    std::vector<DriveInfo> drives{drive("Samsung SSD 860 EVO 500GB"), drive("Samsung SSD 860 EVO 500GB"),
                                  drive("Apple internal storage"), drive("TOSHIBA MQ01ABD100", DriveHealth::Unknown, "HDD")};
    auto first = record("Samsung SSD 860 EVO 500GB", false);
    first.info.powerOnHours = 1;
    auto second = record("SAMSUNG-SSD-860-EVO-500GB", false);  // punctuation and case do not matter
    second.info.powerOnHours = 2;
    auto contained = record("MQ01ABD100", false);  // the record's key inside the drive's
    contained.info.percentageUsed = 3;
    auto nameless_nvme = record(nullptr, true);
    nameless_nvme.info.powerOnHours = 4;
    auto stray_nvme = record("APPLE SSD AP2048Z", true);  // no drive left for it
    auto stray_ata = record(nullptr, false);
    attach_smart(drives, {first, second, contained, nameless_nvme, stray_nvme, stray_ata});
    EXPECT_EQ(drives[0].powerOnHours, 1u);
    EXPECT_EQ(drives[1].powerOnHours, 2u);
    EXPECT_EQ(drives[2].powerOnHours, 4u);
    ASSERT_TRUE(drives[3].smart.has_value());
    EXPECT_FALSE(drives[3].smart->percentageUsed.has_value());  // an HDD reports no wear
    EXPECT_FALSE(drives[3].wearPercent.has_value());

    // The drive's key inside the record's; an empty key matches nothing.
    std::vector<DriveInfo> short_name{drive("EVO"), drive("!!!")};
    attach_smart(short_name, {record("Samsung SSD 860 EVO", false), record("???", false)});
    EXPECT_TRUE(short_name[0].smart.has_value());
    EXPECT_FALSE(short_name[1].smart.has_value());
}

}  // namespace
}  // namespace mv::diagnostics::macos
