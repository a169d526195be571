/*
 * Checks `battery_from_outputs` and `collect_battery` against recorded outputs: a fixed notebook
 * power JSON and ioreg text, edited per case through nlohmann::json or `ioreg_with`.
 * `RecordedToolRunner` is scripted with an output, an exit code or a timeout per invocation and
 * records the calls it gets, so tests can check run order and options. `battery()` unwraps the
 * result and flags an error or a missing record as a test failure.
 */
#include "diagnostics/macos/battery_collector.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/records_json.hpp"

namespace mv::diagnostics::macos {
namespace {

// A notebook's power data: battery, charger, and the power settings item
// that the collector must pass over.
const char* kPowerData = R"({"SPPowerDataType":[
 {"_name":"spbattery_information",
  "sppower_battery_charge_info":{"sppower_battery_at_warn_level":"FALSE","sppower_battery_fully_charged":"FALSE",
    "sppower_battery_is_charging":"TRUE","sppower_battery_state_of_charge":87},
  "sppower_battery_health_info":{"sppower_battery_cycle_count":312,"sppower_battery_health":"Good",
    "sppower_battery_health_maximum_capacity":"89%"},
  "sppower_battery_model_info":{"sppower_battery_device_name":"bq40z651","sppower_battery_manufacturer":"SMP",
    "sppower_battery_firmware_version":"0b00"}},
 {"_name":"sppower_ac_charger_information","sppower_battery_charger_connected":"TRUE",
  "sppower_battery_is_charging":"TRUE","sppower_ac_charger_watts":"96"},
 {"_name":"sppower_information","AC Power":{"Sleep On Power Button":"Yes"}}
]})";

// The numbers trace to the expected record. `AppleRawMaxCapacity` 7923 beats `MaxCapacity` 100.
// `Amperage` is 2^64 − 1153 → −1153. `ManufactureDate` 21091 → "2021-03". `Temperature` 3071 →
// 30.7. `DesignCapacity` inside BatteryData uses `"key"=` with no spaces, so `ioreg_with` never
// touches it.
const char* kIoreg = R"(+-o AppleSmartBattery  <class AppleSmartBattery, id 0x100000264, registered, matched, active, busy 0 (0 ms), retain 7>
    {
      "PostChargeWaitSeconds" = 120
      "built-in" = Yes
      "CurrentCapacity" = 87
      "AdapterDetails" = {"AdapterVoltage"=20000,"Watts"=96,"FamilyCode"=18446744073172697096,"Current"=4700}
      "MaxCapacity" = 100
      "DesignCapacity" = 8790
      "AppleRawMaxCapacity" = 7923
      "AppleRawCurrentCapacity" = 6904
      "Temperature" = 3071
      "BatteryData" = {"StateOfCharge"=87,"TotalOperatingTime"=14325,"DesignCapacity"=8790}
      "ManufactureDate" = 21091
      "DesignCycleCount9C" = 1000
      "Voltage" = 12674
      "Amperage" = 18446744073709550463
      "TimeRemaining" = 412
      "PermanentFailureStatus" = 0
      "CycleCount" = 312
    }
)";

// The same registry entry with some keys replaced or dropped (value "").
std::string ioreg_with(const std::map<std::string, std::string>& changes) {
    // Each line is matched on `"key" = `, with the quotes and spaces. A matched line keeps its
    // indent and gets the new value, or is dropped when the value is empty. The leading quote
    // keeps `"CurrentCapacity" = ` out of the `AppleRawCurrentCapacity` line, and
    // `DesignCycleCount` out of `DesignCycleCount9C`.
    std::string out;
    for (std::string_view line : split_lines(kIoreg)) {
        std::string l(line);
        for (const auto& [key, value] : changes) {
            std::string prefix = "\"" + key + "\" = ";
            auto at = l.find(prefix);
            if (at != std::string::npos) l = value.empty() ? std::string() : l.substr(0, at) + prefix + value;
        }
        if (!l.empty()) out += l + "\n";
    }
    // Keys the fixture lacks are appended with the fixture's indent; an empty value for an absent
    // key adds nothing.
    for (const auto& [key, value] : changes)
        if (!value.empty() && out.find("\"" + key + "\" = ") == std::string::npos)
            out += "      \"" + key + "\" = " + value + "\n";
    return out;
}

// On an error or a missing record, a default `BatteryInfo` is returned after the EXPECT failures,
// so the caller's checks run on nulls instead of dereferencing an empty result.
BatteryInfo battery(std::string_view power, std::optional<std::string> ioreg) {
    std::optional<std::string_view> view;
    if (ioreg) view = *ioreg;
    auto result = battery_from_outputs(power, view);
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.ok() && result->has_value());
    return result.ok() && result->has_value() ? **result : BatteryInfo{};
}

TEST(BatteryCollector, ReadsBothSourcesInOrder) {
    RecordedToolRunner runner;
    runner.output(invocations::system_profiler("SPPowerDataType"), kPowerData);
    runner.output(invocations::ioreg_smart_battery(), kIoreg);
    auto result = collect_battery(runner);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result->has_value());
    // Derived values: 7923·100/8790 → 90.1, "89%" → 89.0, and the integral level 87 printed as
    // 87.0 by the JSON writer. The keys appear in the order `to_json` writes them.
    EXPECT_EQ(to_json(**result),
              R"({"levelPercent":87.0,"charging":true,"acConnected":true,"cycleCount":312,)"
              R"("designCapacity":8790,"fullChargeCapacity":7923,"capacityUnit":"mAh",)"
              R"("estimatedHealthPercent":90.1,"osMaxCapacityPercent":89.0,"condition":"NORMAL",)"
              R"("manufacturer":"SMP","currentCapacity":6904,"designCycleCount":1000,"temperatureC":30.7,)"
              R"("voltageMv":12674,"amperageMa":-1153,"adapterWatts":96,"timeRemainingMin":412,)"
              R"("permanentFailure":false,"operatingHours":14325,"manufactureDate":"2021-03",)"
              R"("manufactureDateRaw":null,"osConditionText":null})");
    auto calls = runner.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].invocation, invocations::system_profiler("SPPowerDataType"));
    EXPECT_EQ(calls[1].invocation, invocations::ioreg_smart_battery());
    EXPECT_EQ(calls[1].invocation.timeout_secs, 5u);
}

// Both a non-zero exit and a timeout of ioreg must leave every power-data field intact. Estimated
// health goes null as well, since both capacities come from the registry.
TEST(BatteryCollector, FailingOrTimedOutRegistryKeepsThePowerData) {
    for (bool timed_out : {false, true}) {
        RecordedToolRunner runner;
        runner.output(invocations::system_profiler("SPPowerDataType"), kPowerData);
        if (timed_out) runner.timeout(invocations::ioreg_smart_battery());
        else runner.exit(invocations::ioreg_smart_battery(), 1);
        auto result = collect_battery(runner);
        ASSERT_TRUE(result.ok());
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(to_json(**result),
                  R"({"levelPercent":87.0,"charging":true,"acConnected":true,"cycleCount":312,)"
                  R"("designCapacity":null,"fullChargeCapacity":null,"capacityUnit":null,)"
                  R"("estimatedHealthPercent":null,"osMaxCapacityPercent":89.0,"condition":"NORMAL",)"
                  R"("manufacturer":"SMP","currentCapacity":null,"designCycleCount":null,"temperatureC":null,)"
                  R"("voltageMv":null,"amperageMa":null,"adapterWatts":null,"timeRemainingMin":null,)"
                  R"("permanentFailure":null,"operatingHours":null,"manufactureDate":null,)"
                  R"("manufactureDateRaw":null,"osConditionText":null})")
            << (timed_out ? "timeout" : "exit 1");
    }
}

// The registry output is scripted and valid, so only the power run's failure can explain each
// error code.
TEST(BatteryCollector, PowerDataFailureFailsTheCollector) {
    struct Case {
        const char* name;
        void (*script)(RecordedToolRunner&);
        const char* code;
    };
    const Case cases[] = {
        {"exit", [](RecordedToolRunner& r) { r.exit(invocations::system_profiler("SPPowerDataType"), 1); },
         "COMMAND_FAILED"},
        {"timeout", [](RecordedToolRunner& r) { r.timeout(invocations::system_profiler("SPPowerDataType")); },
         "TIMEOUT"},
        {"not json", [](RecordedToolRunner& r) { r.output(invocations::system_profiler("SPPowerDataType"), "Power:\n"); },
         "PARSE_FAILED"},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        c.script(runner);
        runner.output(invocations::ioreg_smart_battery(), kIoreg);
        auto result = collect_battery(runner);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(error_code(result.error()), c.code) << c.name;
    }
}

// No spbattery_information item means success with no record, even though the registry run fails
// too.
TEST(BatteryCollector, DesktopHasNoBatteryAndNoError) {
    RecordedToolRunner runner;
    runner.output(invocations::system_profiler("SPPowerDataType"),
                  R"J({"SPPowerDataType":[{"_name":"sppower_information","AC Power":{"System Sleep Timer (Minutes)":1}},
                      {"_name":"sppower_ups_information"}]})J");
    runner.exit(invocations::ioreg_smart_battery(), 1);
    auto result = collect_battery(runner);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result->has_value());
}

// A missing health text leaves the condition Unknown and records no system wording. Only
// unrecognised texts are kept, without changes.
TEST(BatteryCollector, ConditionTexts) {
    struct Case {
        const char* health;  // nullptr: no health text
        const char* condition;
        std::optional<std::string> os_text;
    };
    const Case cases[] = {
        {"Good", "NORMAL", std::nullopt},
        {"GOOD", "NORMAL", std::nullopt},
        {"normal", "NORMAL", std::nullopt},
        {"Service Recommended", "SERVICE", std::nullopt},
        {"service battery", "SERVICE", std::nullopt},
        {"Replace Soon", "SERVICE", std::nullopt},
        {"Replace Now", "SERVICE", std::nullopt},
        {"Check Battery", "SERVICE", std::nullopt},
        {"Poor", "SERVICE", std::nullopt},
        {"Fair", "UNKNOWN", "Fair"},
        {"Good battery", "UNKNOWN", "Good battery"},
        {nullptr, "UNKNOWN", std::nullopt},
    };
    for (const auto& c : cases) {
        // Reparsed each case so edits from an earlier case do not carry over.
        nlohmann::json doc = nlohmann::json::parse(kPowerData);
        auto& health = doc["SPPowerDataType"][0]["sppower_battery_health_info"];
        if (c.health) health["sppower_battery_health"] = c.health;
        else health.erase("sppower_battery_health");
        auto info = battery(doc.dump(), kIoreg);
        EXPECT_EQ(to_text(info.condition), c.condition) << (c.health ? c.health : "(none)");
        EXPECT_EQ(info.osConditionText, c.os_text) << (c.health ? c.health : "(none)");
    }
}

TEST(BatteryCollector, CapacitiesAndEstimatedHealth) {
    struct Case {
        std::map<std::string, std::string> ioreg;
        std::optional<u32> full;
        std::optional<float> health;
    };
    // Examples of the health ratio against design 8790: 101 → 1.149… → 1.1; 7000 → 79.63… → 79.6;
    // 8900 → 101.25 → 101.3. A zero capacity is kept as 0 but yields no health.
    const Case cases[] = {
        // No raw capacity: MaxCapacity counts only as mAh above 100.
        {{{"AppleRawMaxCapacity", ""}, {"MaxCapacity", "100"}}, std::nullopt, std::nullopt},
        {{{"AppleRawMaxCapacity", ""}, {"MaxCapacity", "101"}}, 101u, 1.1f},
        {{{"AppleRawMaxCapacity", ""}, {"MaxCapacity", "7000"}}, 7000u, 79.6f},
        // More than twice the design capacity is not believable.
        {{{"AppleRawMaxCapacity", "17581"}}, 17581u, std::nullopt},
        {{{"AppleRawMaxCapacity", "17580"}}, 17580u, 200.0f},
        // Slightly above design reads above 100.
        {{{"AppleRawMaxCapacity", "8900"}}, 8900u, 101.3f},
        {{{"AppleRawMaxCapacity", "0"}}, 0u, std::nullopt},
    };
    for (const auto& c : cases) {
        auto info = battery(kPowerData, ioreg_with(c.ioreg));
        EXPECT_EQ(info.fullChargeCapacity, c.full);
        EXPECT_EQ(info.estimatedHealthPercent, c.health) << (c.full ? *c.full : 0);
    }

    // Without a design capacity, the unit, current capacity and health all go null, while the
    // full-charge capacity still reads.
    auto no_design = battery(kPowerData, ioreg_with({{"DesignCapacity", ""}}));
    EXPECT_EQ(no_design.designCapacity, std::nullopt);
    EXPECT_EQ(no_design.capacityUnit, std::nullopt);
    EXPECT_EQ(no_design.currentCapacity, std::nullopt);  // only reported beside a design capacity
    EXPECT_EQ(no_design.estimatedHealthPercent, std::nullopt);
    EXPECT_EQ(no_design.fullChargeCapacity, 7923u);
}

// Values that do not fit 32 bits are unknown: they must never wrap to a
// small, believable number.
TEST(BatteryCollector, ValuesBeyond32BitsAreNull) {
    // 4294967296 is 2^32, and 4294968296 and 4294967608 are 2^32 plus 1000 and plus 312. Wrapping
    // would give the believable 1000 and the fixture's own 312.
    auto info = battery(kPowerData, ioreg_with({{"AppleRawCurrentCapacity", "4294967296"},
                                                {"DesignCycleCount9C", "4294968296"}}));
    EXPECT_EQ(info.currentCapacity, std::nullopt);
    EXPECT_EQ(info.designCycleCount, std::nullopt);

    nlohmann::json doc = nlohmann::json::parse(kPowerData);
    doc["SPPowerDataType"][0]["sppower_battery_health_info"]["sppower_battery_cycle_count"] = 4294967608ull;
    EXPECT_EQ(battery(doc.dump(), kIoreg).cycleCount, std::nullopt);

    // 2^32 − 1 is the largest value kept.
    auto largest = battery(kPowerData, ioreg_with({{"AppleRawCurrentCapacity", "4294967295"}}));
    EXPECT_EQ(largest.currentCapacity, 4294967295u);
}

TEST(BatteryCollector, RegistryNumberRanges) {
    struct Case {
        const char* key;
        const char* value;
        std::string json_fragment;
    };
    // Amperage bounds: 18446744073709531616 is 2^64 − 20000 and is rejected like −20000, while one
    // more gives −19999. 9223372036854775808 (2^63) overflows the signed read and reinterprets as
    // the most negative int64, so it is rejected. Temperature 9999 → 99.99 → 100.0. A spaced
    // `"Watts" = 60` is not the marker form. Each case is checked by finding its fragment in the
    // record's JSON.
    const Case cases[] = {
        {"Amperage", "-1153", R"("amperageMa":-1153)"},
        {"Amperage", "+500", R"("amperageMa":500)"},
        {"Amperage", "19999", R"("amperageMa":19999)"},
        {"Amperage", "20000", R"("amperageMa":null)"},
        {"Amperage", "-20000", R"("amperageMa":null)"},
        {"Amperage", "18446744073709531616", R"("amperageMa":null)"},  // -20000 as unsigned
        {"Amperage", "18446744073709531617", R"("amperageMa":-19999)"},
        {"Amperage", "9223372036854775808", R"("amperageMa":null)"},
        {"Amperage", "1.5", R"("amperageMa":null)"},
        {"TimeRemaining", "65535", R"("timeRemainingMin":null)"},
        {"TimeRemaining", "65534", R"("timeRemainingMin":65534)"},
        {"TimeRemaining", "0", R"("timeRemainingMin":null)"},
        {"Temperature", "0", R"("temperatureC":null)"},
        {"Temperature", "10000", R"("temperatureC":null)"},
        {"Temperature", "9999", R"("temperatureC":100.0)"},
        {"Temperature", "2965", R"("temperatureC":29.7)"},
        {"Voltage", "30000", R"("voltageMv":null)"},
        {"Voltage", "0", R"("voltageMv":null)"},
        {"Voltage", "-12000", R"("voltageMv":null)"},
        {"PermanentFailureStatus", "4", R"("permanentFailure":true)"},
        {"PermanentFailureStatus", "Yes", R"("permanentFailure":null)"},
        {"DesignCycleCount9C", "0", R"("designCycleCount":null)"},
        {"AdapterDetails", R"({"Watts"=0,"Current"=3000})", R"("adapterWatts":null)"},
        {"AdapterDetails", R"({"Current"=3000})", R"("adapterWatts":null)"},
        {"AdapterDetails", R"({"Watts" = 60})", R"("adapterWatts":null)"},
        {"AdapterDetails", R"({"Watts"=99999999999})", R"("adapterWatts":null)"},
        {"AdapterDetails", R"({"Watts"=61,"Name"="61W USB-C"})", R"("adapterWatts":61)"},
        {"BatteryData", R"({"TotalOperatingTime"=200000})", R"("operatingHours":null)"},
        {"BatteryData", R"({"TotalOperatingTime"=199999})", R"("operatingHours":199999)"},
        {"BatteryData", R"({"TotalOperatingTime"=0})", R"("operatingHours":null)"},
    };
    for (const auto& c : cases) {
        auto json = to_json(battery(kPowerData, ioreg_with({{c.key, c.value}})));
        EXPECT_NE(json.find(c.json_fragment), std::string::npos) << c.key << " = " << c.value << "\n" << json;
    }
}

// A missing or unreadable first key falls back to 1500, but a readable 0 does not and leaves the
// field null.
TEST(BatteryCollector, DesignCycleCountFallsBackOnlyWhenUnread) {
    auto fallback = battery(kPowerData, ioreg_with({{"DesignCycleCount9C", ""}, {"DesignCycleCount", "1500"}}));
    EXPECT_EQ(fallback.designCycleCount, 1500u);
    auto unreadable = battery(kPowerData, ioreg_with({{"DesignCycleCount9C", "abc"}, {"DesignCycleCount", "1500"}}));
    EXPECT_EQ(unreadable.designCycleCount, 1500u);
    auto zero = battery(kPowerData, ioreg_with({{"DesignCycleCount9C", "0"}, {"DesignCycleCount", "1500"}}));
    EXPECT_EQ(zero.designCycleCount, std::nullopt);
}

TEST(BatteryCollector, ManufactureDate) {
    struct Case {
        std::optional<u64> raw;
        std::optional<std::string> date;
        std::optional<u64> kept_raw;
    };
    // Traces of the packed dates: 12833 = 12800 + 32 + 1 → 2005-01-01. 31135 → year 60, remainder
    // 415 → month 12, day 31. 31231 → remainder 511 → month 15, day 31, rejected. 21088 →
    // remainder 96 → month 3, day 0, rejected.
    const Case cases[] = {
        {21091u, "2021-03", std::nullopt},        // 2021, March, 3rd
        {12833u, "2005-01", std::nullopt},        // first accepted year
        {31135u, "2040-12", std::nullopt},        // 2040-12-31, the last accepted date
        {12799u, std::nullopt, 12799u},           // 2004
        {31232u, std::nullopt, 31232u},           // 2041
        {31231u, std::nullopt, 31231u},           // 2040, month 15
        {21088u, std::nullopt, 21088u},           // day 0
        {21024u + 13 * 32 + 1, std::nullopt, 21024u + 13 * 32 + 1},  // month 13
        {65536u, std::nullopt, 65536u},
        {0u, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto d = decode_manufacture_date(c.raw);
        EXPECT_EQ(d.date, c.date) << (c.raw ? *c.raw : 0);
        EXPECT_EQ(d.raw, c.kept_raw) << (c.raw ? *c.raw : 0);
    }
    // An undecodable value also reaches the record through the registry read.
    EXPECT_EQ(battery(kPowerData, ioreg_with({{"ManufactureDate", "70000"}})).manufactureDateRaw, 70000u);
}

TEST(BatteryCollector, ChargeFlagsLevelAndSystemCapacity) {
    struct Case {
        nlohmann::json charging;  // null: key removed
        nlohmann::json connected;
        nlohmann::json level;
        nlohmann::json max_capacity;
        std::optional<bool> want_charging, want_connected;
        std::optional<float> want_level, want_max;
    };
    // "no", "FALSE" and "maybe" all read false, and a removed charging key reads unknown. A
    // numeric-string level "87" and "n/a" capacity give nothing. " 91 %% " survives trimming to
    // 91.0.
    const Case cases[] = {
        {"TRUE", "Yes", 87, "87%", true, true, 87.0f, 87.0f},
        {"no", "FALSE", 55.55, " 91 %% ", false, false, 55.6f, 91.0f},
        {nullptr, "maybe", "87", "n/a", std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        nlohmann::json doc = nlohmann::json::parse(kPowerData);
        auto& item = doc["SPPowerDataType"][0];
        auto set = [](nlohmann::json& obj, const char* key, const nlohmann::json& v) {
            if (v.is_null()) obj.erase(key);
            else obj[key] = v;
        };
        set(item["sppower_battery_charge_info"], "sppower_battery_is_charging", c.charging);
        set(item["sppower_battery_charge_info"], "sppower_battery_state_of_charge", c.level);
        set(item["sppower_battery_health_info"], "sppower_battery_health_maximum_capacity", c.max_capacity);
        set(doc["SPPowerDataType"][1], "sppower_battery_charger_connected", c.connected);
        auto info = battery(doc.dump(), kIoreg);
        EXPECT_EQ(info.charging, c.want_charging);
        EXPECT_EQ(info.acConnected, c.want_connected);
        EXPECT_EQ(info.levelPercent, c.want_level);
        EXPECT_EQ(info.osMaxCapacityPercent, c.want_max);
    }

    // No charger item: nothing is known about the adapter.
    nlohmann::json doc = nlohmann::json::parse(kPowerData);
    // Index 1 is the charger item, so only the battery and power-settings items remain.
    doc["SPPowerDataType"].erase(1);
    EXPECT_EQ(battery(doc.dump(), kIoreg).acConnected, std::nullopt);
}

TEST(BatteryCollector, MissingBlocksLeaveTheirFieldsNull) {
    // A battery item with no blocks leaves every JSON-derived field null and the condition
    // Unknown, while the registry fields still fill.
    auto info = battery(R"({"SPPowerDataType":[{"_name":"spbattery_information"}]})", kIoreg);
    EXPECT_EQ(info.levelPercent, std::nullopt);
    EXPECT_EQ(info.cycleCount, std::nullopt);
    EXPECT_EQ(info.manufacturer, std::nullopt);
    EXPECT_EQ(info.condition, BatteryCondition::Unknown);
    EXPECT_EQ(info.designCapacity, 8790u);  // the registry still answers
}

TEST(BatteryCollector, ManufacturerIsCleanedAndCut) {
    nlohmann::json doc = nlohmann::json::parse(kPowerData);
    // \x01 and the tab are dropped, so "Sim", "ple" and "Power" join. The cleaned text is then cut
    // to its first 20 characters: "SimplePower Manufact".
    doc["SPPowerDataType"][0]["sppower_battery_model_info"]["sppower_battery_manufacturer"] =
        "Sim\x01ple\tPower Manufacturing Ltd";
    EXPECT_EQ(battery(doc.dump(), kIoreg).manufacturer, std::optional<std::string>("SimplePower Manufact"));
}

}  // namespace
}  // namespace mv::diagnostics::macos
