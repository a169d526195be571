/*
 * Checks the JSON writers and the text helpers beneath them: error codes, float formatting, string
 * quoting, key order and compactness of every record, report sections, nulls and exact large
 * integers. Many cases parse the output with nlohmann's ordered_json, which keeps keys in document
 * order, so a parsed key list can be compared with the declaration order. Others compare the exact
 * text, which pins the spacing, escaping and number spelling too.
 */
#include "diagnostics/records_json.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Records are built with designated initialisers naming only what a case
// needs; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <nlohmann/json.hpp>

#include "diagnostics/diagnostics_error.hpp"

namespace mv::diagnostics {
namespace {

using Ordered = nlohmann::ordered_json;

// Returns only the top-level keys, in document order; text that is not valid JSON makes parse
// throw, which fails the calling test.
std::vector<std::string> keys_of(const std::string& json_text) {
    std::vector<std::string> keys;
    const auto doc = Ordered::parse(json_text);
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    return keys;
}

// Only unsupported carries its detail in the code, after a colon; the command_failed message is
// dropped, empty or not, so every failed spawn reads as COMMAND_FAILED.
TEST(ErrorCode, Table) {
    struct Case {
        DiagnosticsError error;
        const char* code;
    } cases[] = {
        {DiagnosticsError::not_allowed(), "NOT_ALLOWED"},
        {DiagnosticsError::unsupported("camera"), "UNSUPPORTED:camera"},
        {DiagnosticsError::command_failed("spawn /usr/sbin/ioreg: No such file or directory"), "COMMAND_FAILED"},
        {DiagnosticsError::command_failed(""), "COMMAND_FAILED"},
        {DiagnosticsError::parse_failed("no hardware"), "PARSE_FAILED"},
        {DiagnosticsError::timeout(), "TIMEOUT"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_code(c.error), c.code);
}

// Whole numbers keep a ".0" fraction, very small values use exponent form as in 1e-7, the largest
// float prints as 3.4028235e38, and every non-finite value becomes null.
TEST(FormatF32, ShortestRoundTripWithFraction) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {87.0f, "87.0"},  {30.1f, "30.1"},   {100.0f, "100.0"}, {85.5f, "85.5"},
        {0.1f, "0.1"},    {1e-7f, "1e-7"},   {-12.5f, "-12.5"}, {0.0f, "0.0"},
        {16777216.0f, "16777216.0"},         {3.4028235e38f, "3.4028235e38"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
        {std::nanf(""), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_f32(c.value), c.text);
        // The round-trip check runs only for finite values, since "null" cannot be parsed back
        // into a float.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::stof(format_f32(c.value)), c.value) << c.text;
        }
    }
}

TEST(QuoteJsonString, EscapesOnlyWhatJsonNeeds) {
    EXPECT_EQ(quote_json_string("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(quote_json_string("\n\t\x01"), R"("\n\t\u0001")");
    EXPECT_EQ(quote_json_string("Ti\xE1\xBA\xBFng"), "\"Ti\xE1\xBA\xBFng\"");
    EXPECT_EQ(quote_json_string("/"), "\"/\"");
}

// Each default-built record must write all of its keys in declaration order, and the whole text
// must be free of spaces and newlines.
TEST(RecordsJson, KeysInOrderAndAlwaysWritten) {
    struct Case {
        std::string json;
        std::vector<std::string> keys;
    } cases[] = {
        {to_json(IdentityInfo{}),
         {"platform", "manufacturer", "modelIdentifier", "productFamily", "serialNumber", "osName", "osVersion",
          "architecture", "firmwareVersion", "boardProduct", "boardManufacturer", "osRelease", "activationLock",
          "mdmEnrolled", "depEnrolled", "portable"}},
        {to_json(CpuInfo{}),
         {"brand", "architecture", "physicalCores", "logicalCores", "maxClockMhz", "appleSilicon",
          "performanceCores", "efficiencyCores"}},
        {to_json(MemoryInfo{}), {"totalBytes", "modules", "slotsTotal", "upgradeable"}},
        {to_json(MemoryModule{}), {"slot", "sizeBytes", "kind", "speedMhz", "manufacturer", "partNumber"}},
        {to_json(GpuAdapter{}),
         {"name", "vendor", "vramBytes", "bus", "driverVersion", "status", "cores", "metal"}},
        {to_json(StorageInfo{}), {"drives", "systemFileSystem", "systemFreeBytes"}},
        {to_json(DriveInfo{}),
         {"model", "capacityBytes", "medium", "bus", "internal", "health", "wearPercent", "temperatureC",
          "powerOnHours", "readErrors", "writeErrors", "smart", "brand", "firmware"}},
        {to_json(SmartInfo{}),
         {"source", "percentageUsed", "availableSpare", "availableSpareThreshold", "criticalWarning",
          "mediaErrors", "errorLogEntries", "unsafeShutdowns", "powerCycles", "powerOnHours", "dataWrittenGb",
          "dataReadGb", "temperatureC", "reallocatedSectors", "pendingSectors", "uncorrectableSectors",
          "thresholdExceeded", "identityMismatch"}},
        {to_json(BatteryInfo{}),
         {"levelPercent", "charging", "acConnected", "cycleCount", "designCapacity", "fullChargeCapacity",
          "capacityUnit", "estimatedHealthPercent", "osMaxCapacityPercent", "condition", "manufacturer",
          "currentCapacity", "designCycleCount", "temperatureC", "voltageMv", "amperageMa", "adapterWatts",
          "timeRemainingMin", "permanentFailure", "operatingHours", "manufactureDate", "manufactureDateRaw",
          "osConditionText"}},
        {to_json(NetworkInfo{}), {"wifi", "ethernet", "bluetooth"}},
        {to_json(WifiInfo{}), {"present", "connected", "link", "supportedPhyModes"}},
        {to_json(WifiLink{}), {"phyMode", "channel", "signalDbm", "noiseDbm", "txRateMbps"}},
        {to_json(EthernetPort{}), {"linkUp", "maxSpeedMbps"}},
        {to_json(BluetoothInfo{}),
         {"present", "poweredOn", "chipset", "connectedKeyboards", "connectedPointers", "connectedTrackpads",
          "connectedOther"}},
        {to_json(DisplaysInfo{}), {"displays", "touchscreen", "trueTone"}},
        {to_json(DisplayInfo{}),
         {"internal", "main", "widthPx", "heightPx", "refreshHz", "kind", "diagonalInches"}},
        {to_json(ThermalInfo{}), {"state", "cpuSpeedLimitPercent", "temperaturesC", "fanRpm", "source"}},
        {to_json(MediaInfo{}), {"cameras", "audioInputs", "audioOutputs", "camerasUnread", "audioUnread"}},
        {to_json(CameraInfo{}), {"name", "builtIn", "continuity"}},
        {to_json(InputInfo{}),
         {"builtinKeyboard", "externalKeyboards", "builtinTrackpad", "externalTrackpads", "mice",
          "forceTouchTrackpad", "keyboardBacklight", "touchBar"}},
        {to_json(PortsInfo{}), {"usb", "displayOut", "sdCard", "audioJack", "ethernet", "thunderboltPorts"}},
        {to_json(BiometricInfo{}), {"available", "kind", "enrolled", "reason", "expected"}},
        {to_json(EventsInfo{}),
         {"windowDays", "wheaMemoryCorrected", "wheaCpuCorrected", "wheaPcieCorrected", "wheaFatal",
          "gpuDriverResets", "diskBadBlocks", "diskPagingErrors", "diskIoRetries", "ntfsCorruption",
          "storageControllerErrors", "unexpectedShutdowns", "memoryDiagnosticClean", "memoryDiagnosticErrors"}},
        {to_json(PeripheralSnapshot{}), {"usbDevices", "externalDisplays", "sdMedia", "headphones", "ethernetLinksUp"}},
        {to_json(HardwareReport{}),
         {"identity", "cpu", "memory", "gpu", "storage", "battery", "network", "displays", "thermal", "media",
          "input", "ports", "biometric", "events", "capabilities", "unreadCapabilities", "collectedMs"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys_of(c.json), c.keys) << c.json;
        // The check covers string values too, so none of the default records here may hold a space
        // or newline in any string.
        EXPECT_EQ(c.json.find_first_of(" \n"), std::string::npos) << "compact: " << c.json;
    }
}

// A failed section writes a null value with its code; a read section writes the record with a null
// error.
TEST(RecordsJson, Sections) {
    ReportSection<ThermalInfo> failed;
    failed.error = "TIMEOUT";
    EXPECT_EQ(to_json(failed), R"({"value":null,"error":"TIMEOUT"})");

    ReportSection<PortsInfo> fine;
    // Positional initialisation follows member order, which matches the key order in the expected
    // text: usb, displayOut, sdCard, audioJack, ethernet, thunderboltPorts.
    fine.value = PortsInfo{true, true, false, true, false, 2};
    EXPECT_EQ(to_json(fine),
              R"({"value":{"usb":true,"displayOut":true,"sdCard":false,"audioJack":true,"ethernet":false,)"
              R"("thunderboltPorts":2},"error":null})");

    // A desktop: no battery and no error.
    HardwareReport report;
    // A default report models a desktop whose collectors never ran, so the battery section has
    // neither value nor error, and events likewise has no value.
    auto doc = Ordered::parse(to_json(report));
    EXPECT_TRUE(doc["battery"]["value"].is_null());
    EXPECT_TRUE(doc["battery"]["error"].is_null());
    EXPECT_TRUE(doc["events"]["value"].is_null());

    ReportSection<std::vector<GpuAdapter>> gpu;
    // Only name and cores are set, so every other GpuAdapter key in the array element must come
    // out as null.
    gpu.value = std::vector<GpuAdapter>{GpuAdapter{.name = "Apple M2", .cores = 10u}};
    EXPECT_EQ(to_json(gpu),
              R"({"value":[{"name":"Apple M2","vendor":null,"vramBytes":null,"bus":null,"driverVersion":null,)"
              R"("status":null,"cores":10,"metal":null}],"error":null})");
}

TEST(RecordsJson, BatteryFloatsAndNulls) {
    BatteryInfo b;
    b.levelPercent = std::nanf("");
    b.estimatedHealthPercent = 87.0f;
    b.temperatureC = 30.1f;
    b.osMaxCapacityPercent = std::numeric_limits<float>::infinity();
    b.amperageMa = -1234;
    b.condition = BatteryCondition::Service;
    // The largest u64 must be written digit for digit.
    b.manufactureDateRaw = 18446744073709551615ull;
    auto doc = Ordered::parse(to_json(b));
    EXPECT_TRUE(doc["levelPercent"].is_null());
    EXPECT_TRUE(doc["osMaxCapacityPercent"].is_null());
    // The assertions search for each key with its following comma, which also proves that none of
    // these keys is the last one in the object.
    const std::string text = to_json(b);
    EXPECT_NE(text.find(R"("estimatedHealthPercent":87.0,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("temperatureC":30.1,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("amperageMa":-1234,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("condition":"SERVICE",)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("manufactureDateRaw":18446744073709551615,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("capacityUnit":null,)"), std::string::npos) << text;
}

// The NaN in the middle stays as null at index 1, so the readings keep their positions, and
// integer fan speeds, zero included, are written as plain numbers.
TEST(RecordsJson, ThermalListKeepsPlaceOfNonFiniteReadings) {
    ThermalInfo t;
    t.state = ThermalState::Serious;
    t.temperaturesC = {45.5f, std::nanf(""), 60.0f};
    t.fanRpm = {1200, 0};
    t.source = "NSProcessInfo.thermalState + pmset";
    EXPECT_EQ(to_json(t), R"({"state":"SERIOUS","cpuSpeedLimitPercent":null,"temperaturesC":[45.5,null,60.0],)"
                          R"("fanRpm":[1200,0],"source":"NSProcessInfo.thermalState + pmset"})");
}

// Covers nesting: wifi present but unconnected, one port with a speed and one without, and no
// bluetooth section.
TEST(RecordsJson, NetworkWithoutLinkOrWifi) {
    NetworkInfo n;
    n.wifi = WifiInfo{.present = true, .connected = false};
    n.ethernet = {EthernetPort{true, 1000u}, EthernetPort{false, std::nullopt}};
    EXPECT_EQ(to_json(n), R"({"wifi":{"present":true,"connected":false,"link":null,"supportedPhyModes":null},)"
                          R"("ethernet":[{"linkUp":true,"maxSpeedMbps":1000},{"linkUp":false,"maxSpeedMbps":null}],)"
                          R"("bluetooth":null})");
    // Resetting wifi must turn the whole member into null, not an empty object.
    n.wifi.reset();
    EXPECT_NE(to_json(n).find(R"({"wifi":null,)"), std::string::npos);
}

// 2^53 + 1 is the first integer a double cannot hold, so an exact match shows the writer never
// converts through a floating type.
TEST(RecordsJson, LargeIntegersAreExact) {
    StorageInfo s;
    DriveInfo d;
    d.model = "APPLE SSD AP0512Z";
    d.capacityBytes = 9007199254740993ull;  // 2^53 + 1
    d.health = DriveHealth::Verified;
    s.drives.push_back(d);
    s.systemFreeBytes = 18446744073709551615ull;
    const std::string text = to_json(s);
    EXPECT_NE(text.find(R"("capacityBytes":9007199254740993,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("smart":null,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("health":"VERIFIED",)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("systemFreeBytes":18446744073709551615})"), std::string::npos) << text;

    MemoryInfo m;
    m.totalBytes = 18014398509481985ull;  // 2^54 + 1
    // An empty modules list must be written as [] while unset optionals stay null.
    EXPECT_EQ(to_json(m), R"({"totalBytes":18014398509481985,"modules":[],"slotsTotal":null,"upgradeable":null})");
}

// platform, manufacturer and osName are not set in this case, yet they appear as MACOS, Apple and
// macOS, which come from the record's defaults; the embedded quotes in productFamily must be
// escaped.
TEST(RecordsJson, IdentityTexts) {
    IdentityInfo id;
    id.modelIdentifier = "Mac14,2";
    id.productFamily = "MacBook \"Air\"";
    id.osVersion = "14.5";
    id.architecture = "arm64";
    id.activationLock = ActivationLock::NotApplicable;
    id.mdmEnrolled = true;
    id.portable = true;
    EXPECT_EQ(to_json(id),
              R"({"platform":"MACOS","manufacturer":"Apple","modelIdentifier":"Mac14,2",)"
              R"("productFamily":"MacBook \"Air\"","serialNumber":null,"osName":"macOS","osVersion":"14.5",)"
              R"("architecture":"arm64","firmwareVersion":null,"boardProduct":null,"boardManufacturer":null,)"
              R"("osRelease":null,"activationLock":"NOT_APPLICABLE","mdmEnrolled":true,"depEnrolled":null,)"
              R"("portable":true})");
}

}  // namespace
}  // namespace mv::diagnostics
