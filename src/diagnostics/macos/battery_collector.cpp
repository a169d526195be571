/*
 * Builds one battery record from two tool outputs: the SPPowerDataType JSON of system_profiler,
 * which is required, and the ioreg smart-battery text, which is optional. `collect_battery` runs
 * the power tool first and returns its error. It then runs ioreg, and a failed ioreg run only
 * makes every `ioreg_*` helper return nullopt. `battery_from_outputs` finds the battery and
 * charger items by "_name" and reads the JSON fields. It puts each registry number through a range
 * check that turns implausible or over-32-bit values into nullopt, then derives estimated health
 * from the full-charge and design capacities.
 */
#include "diagnostics/macos/battery_collector.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

namespace {

// Lengths passed to `printable_text` for the manufacturer and the unrecognised condition text.
constexpr std::size_t kManufacturerChars = 20;
constexpr std::size_t kConditionTextChars = 40;

// A value that does not fit 32 bits is unknown, never a wrapped number.
std::optional<u32> narrow_u32(std::optional<u64> v) {
    if (!v || *v > std::numeric_limits<u32>::max()) return std::nullopt;
    return static_cast<u32>(*v);
}

// Reads the full 64-bit value so that range checks and `narrow_u32` see it before any narrowing. A
// missing reading, a missing key or text that `parse_plain_u64` rejects gives nullopt.
std::optional<u64> ioreg_u64(std::optional<std::string_view> ioreg, std::string_view key) {
    if (!ioreg) return std::nullopt;
    auto text = ioreg_text_value(*ioreg, key);
    if (!text) return std::nullopt;
    return parse_plain_u64(*text);
}

std::optional<u32> ioreg_u32(std::optional<std::string_view> ioreg, std::string_view key) {
    if (!ioreg) return std::nullopt;
    return ioreg_u32_value(*ioreg, key);
}

std::optional<std::string> ioreg_text(std::optional<std::string_view> ioreg, std::string_view key) {
    if (!ioreg) return std::nullopt;
    return ioreg_text_value(*ioreg, key);
}

// Returns a function-static null Json when `object` is not an object or lacks the key. Callers can
// then chain lookups on missing blocks without checks, and the reference stays valid for any
// caller.
const Json& member_or_null(const Json& object, std::string_view key) {
    static const Json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// First item whose "_name" is a matching string; items without one are skipped. The pointer refers
// into `items`, so it is valid only while the parsed document lives.
const Json* first_item_named(const std::vector<Json>& items, std::string_view name) {
    for (const auto& item : items) {
        auto item_name = json_str_field(item, "_name");
        if (item_name && *item_name == name) return &item;
    }
    return nullptr;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return ascii_lower(a) == ascii_lower(b);
}

// "TRUE", "Yes" and other case variants of true/yes give true. Any other text, such as "FALSE" or
// "maybe", gives false. Nothing comes back only when `json_str_field` yields no text.
std::optional<bool> yes_flag(const Json& object, std::string_view key) {
    auto text = json_str_field(object, key);
    if (!text) return std::nullopt;
    return ascii_iequals(*text, "true") || ascii_iequals(*text, "yes");
}

// Optional sign, digits, optional fraction and exponent; finite only.
std::optional<float> parse_float_text(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    float value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Trims, strips every trailing '%', then trims again: " 91 %% " → "91 %%" → "91 " → "91" → 91.0.
// Text such as "n/a" gives nullopt.
std::optional<float> os_max_capacity(const Json& health) {
    auto text = json_str_field(health, "sppower_battery_health_maximum_capacity");
    if (!text) return std::nullopt;
    std::string t = trim(*text);
    while (!t.empty() && t.back() == '%') t.pop_back();
    return parse_float_text(trim(t));
}

// Only JSON integers count; a string "312" or a float gives nullopt. Unsigned is tested first, a
// negative integer is refused, and anything above 32 bits becomes nullopt instead of wrapping.
std::optional<u32> cycle_count(const Json& health) {
    const Json& v = member_or_null(health, "sppower_battery_cycle_count");
    if (v.is_number_unsigned()) return narrow_u32(v.get<u64>());
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return narrow_u32(static_cast<u64>(v.get<std::int64_t>()));
    return std::nullopt;
}

// Any JSON number, integer or float, is accepted and rounded to one decimal (55.55 → 55.6). A
// numeric string such as "87" gives nullopt.
std::optional<float> level_percent(const Json& charge) {
    const Json& v = member_or_null(charge, "sppower_battery_state_of_charge");
    if (!v.is_number()) return std::nullopt;
    return round_one_decimal(static_cast<float>(v.get<double>()));
}

}  // namespace

// Scales by ten, rounds and scales back, so the result is the float nearest a one-decimal value,
// not an exact decimal. For example, 7923·100/8790 = 90.136… → 901 → 90.1.
float round_one_decimal(float value) {
    return std::round(value * 10.0f) / 10.0f;  // std::round: halves away from zero
}

// Exact comparison after ASCII lower-casing, so "GOOD" is Normal but "Good battery" or an empty
// text is Unknown.
BatteryCondition battery_condition_from_text(std::string_view health_text) {
    std::string t = ascii_lower(health_text);
    if (t == "good" || t == "normal") return BatteryCondition::Normal;
    if (t == "service recommended" || t == "service battery" || t == "replace soon" ||
        t == "replace now" || t == "check battery" || t == "poor")
        return BatteryCondition::Service;
    return BatteryCondition::Unknown;
}

// Reads the value as a packed 16-bit date: bits 0–4 are the day, bits 5–8 the month, and the rest
// the year since 1980. For 21091: 21091 >> 9 = 41 → 2021, and the remainder 99 gives month 3 and
// day 3 → "2021-03". The bounds 12800 (25 << 9) and 31232 (51 << 9) limit the year to 2005–2040. A
// zero or missing value gives neither field; any other value that does not decode, including
// values of 65536 and above, is kept raw.
ManufactureDate decode_manufacture_date(std::optional<u64> raw) {
    if (!raw || *raw == 0) return {};
    u64 n = *raw;
    if (n < 65536) {
        u64 day = n & 31;
        u64 month = (n >> 5) & 15;
        u64 year = (n >> 9) + 1980;
        if (n >= 12800 && n < 31232 && day != 0 && month >= 1 && month <= 12) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04u-%02u", static_cast<unsigned>(year),
                          static_cast<unsigned>(month));
            return {std::string(buf), std::nullopt};
        }
    }
    return {std::nullopt, n};
}

// Needs the exact form `"word"=` with no spaces, and uses only its first occurrence. The run of
// digits right behind it goes to `parse_plain_u32`; no digits gives nullopt.
std::optional<u32> ioreg_marker_number(std::string_view text, std::string_view word) {
    std::string marker = "\"" + std::string(word) + "\"=";
    auto at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + marker.size());
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 0) return std::nullopt;
    return parse_plain_u32(rest.substr(0, n));
}

// First tries a decimal with an optional sign. If that fails (text that is not all digits, or a
// magnitude beyond int64), it falls back to an unsigned decimal reinterpreted as int64:
// 18446744073709550463 = 2^64 − 1153 → −1153. The result must lie strictly between −20000 and
// 20000.
std::optional<i32> amperage_from_text(std::string_view text) {
    std::optional<std::int64_t> value;
    {
        std::string_view t = text;
        bool negative = false;
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
            negative = t.front() == '-';
            t.remove_prefix(1);
        }
        // A lone sign leaves no digits and counts as not a decimal.
        bool digits_only = !t.empty();
        for (char c : t)
            if (c < '0' || c > '9') digits_only = false;
        if (digits_only) {
            // Read the digits with the sign so that the most negative value fits.
            std::string signed_text = (negative ? "-" : "") + std::string(t);
            std::int64_t v = 0;
            auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
            if (ec == std::errc() && end == signed_text.data() + signed_text.size()) value = v;
        }
    }
    if (!value) {
        auto u = parse_plain_u64(text);
        if (u) value = static_cast<std::int64_t>(*u);  // two's complement
    }
    if (!value || *value <= -20000 || *value >= 20000) return std::nullopt;
    return static_cast<i32>(*value);
}

Result<std::optional<BatteryInfo>> battery_from_outputs(std::string_view power_output,
                                                        std::optional<std::string_view> ioreg) {
    // The only failure path: power text that is not JSON.
    auto doc = parse_tool_json(power_output);
    if (!doc) return doc.error();

    const auto& items = json_array_field(*doc, "SPPowerDataType");
    const Json* battery = first_item_named(items, "spbattery_information");
    // No battery item, as on a desktop, gives success with an empty record.
    if (!battery) return std::optional<BatteryInfo>{};
    // May be null; `acConnected` then stays unknown.
    const Json* charger = first_item_named(items, "sppower_ac_charger_information");

    // Missing blocks become the shared null Json, so every field read from them below yields
    // nothing.
    const Json& charge = member_or_null(*battery, "sppower_battery_charge_info");
    const Json& health = member_or_null(*battery, "sppower_battery_health_info");
    const Json& model = member_or_null(*battery, "sppower_battery_model_info");

    BatteryInfo info;

    // Condition and the system's own wording when it is not a known text.
    if (auto text = json_str_field(health, "sppower_battery_health")) {
        info.condition = battery_condition_from_text(*text);
        if (info.condition == BatteryCondition::Unknown) {
            std::string cleaned = printable_text(*text, kConditionTextChars);
            if (!cleaned.empty()) info.osConditionText = cleaned;
        }
    }

    // Capacities.
    if (auto raw_max = ioreg_u32(ioreg, "AppleRawMaxCapacity")) {
        info.fullChargeCapacity = raw_max;
    } else if (auto max = ioreg_u32(ioreg, "MaxCapacity"); max && *max >= 101) {
        // 100 or less is a percentage on machines that report one, not mAh.
        info.fullChargeCapacity = max;
    }
    // The unit and the current capacity are reported only beside a design capacity.
    info.designCapacity = ioreg_u32(ioreg, "DesignCapacity");
    if (info.designCapacity) {
        info.capacityUnit = "mAh";
        // Read as 64 bits and narrowed, so 4294967296 becomes null instead of wrapping to 0.
        info.currentCapacity = narrow_u32(ioreg_u64(ioreg, "AppleRawCurrentCapacity"));
    }

    if (auto details = ioreg_text(ioreg, "AdapterDetails")) {
        auto watts = ioreg_marker_number(*details, "Watts");
        // A zero wattage is treated as unknown.
        if (watts && *watts != 0) info.adapterWatts = watts;
    }

    // The registry gives hundredths of a degree: 3071 → 30.71 → 30.7. The range 1–9999 maps to at
    // most 100.0.
    if (auto t = ioreg_u64(ioreg, "Temperature"); t && *t >= 1 && *t <= 9999)
        info.temperatureC = round_one_decimal(static_cast<float>(*t) / 100.0f);

    if (auto data = ioreg_text(ioreg, "BatteryData")) {
        auto hours = ioreg_marker_number(*data, "TotalOperatingTime");
        if (hours && *hours >= 1 && *hours <= 199999) info.operatingHours = hours;
    }

    auto date = decode_manufacture_date(ioreg_u64(ioreg, "ManufactureDate"));
    info.manufactureDate = date.date;
    info.manufactureDateRaw = date.raw;

    {
        // The fallback key is read only when the first is missing or unparseable. A first key that
        // reads 0 stops the fallback and leaves the field null.
        auto design_cycles = ioreg_u64(ioreg, "DesignCycleCount9C");
        if (!design_cycles) design_cycles = ioreg_u64(ioreg, "DesignCycleCount");
        auto narrowed = narrow_u32(design_cycles);
        if (narrowed && *narrowed != 0) info.designCycleCount = narrowed;
    }

    // Text that is not an unsigned number, such as "-12000", fails the read and leaves the voltage
    // null.
    if (auto v = ioreg_u64(ioreg, "Voltage"); v && *v >= 1 && *v <= 29999)
        info.voltageMv = static_cast<u32>(*v);

    // Read as text because the registry may print a signed value or its two's complement as
    // unsigned.
    if (auto a = ioreg_text(ioreg, "Amperage")) info.amperageMa = amperage_from_text(*a);

    // Values from 1 to 65534 are accepted; 0 and 65535 stay null.
    if (auto r = ioreg_u64(ioreg, "TimeRemaining"); r && *r >= 1 && *r <= 65534)
        info.timeRemainingMin = static_cast<u32>(*r);

    // Any non-zero number means failure; non-numeric text leaves it unknown.
    if (auto f = ioreg_u64(ioreg, "PermanentFailureStatus")) info.permanentFailure = *f != 0;

    // From the power data.
    info.levelPercent = level_percent(charge);
    info.charging = yes_flag(charge, "sppower_battery_is_charging");
    if (charger) info.acConnected = yes_flag(*charger, "sppower_battery_charger_connected");
    info.cycleCount = cycle_count(health);

    // Needs both capacities non-zero and full charge at most twice the design capacity, doubled in
    // 64 bits so the product cannot overflow. With design 8790, 17580 gives 200.0, while 17581
    // gives nothing.
    if (info.fullChargeCapacity && info.designCapacity && *info.fullChargeCapacity != 0 &&
        *info.designCapacity != 0 &&
        static_cast<u64>(*info.fullChargeCapacity) <= 2 * static_cast<u64>(*info.designCapacity)) {
        float pct = static_cast<float>(*info.fullChargeCapacity) * 100.0f /
                    static_cast<float>(*info.designCapacity);
        info.estimatedHealthPercent = round_one_decimal(pct);
    }

    info.osMaxCapacityPercent = os_max_capacity(health);

    if (auto maker = json_str_field(model, "sppower_battery_manufacturer")) {
        std::string cleaned = printable_text(*maker, kManufacturerChars);
        if (!cleaned.empty()) info.manufacturer = cleaned;
    }

    return std::optional<BatteryInfo>(std::move(info));
}

// Runs the power tool, then the registry tool, and passes the ioreg text only when that run
// succeeded.
Result<std::optional<BatteryInfo>> collect_battery(ToolRunner& runner) {
    auto power = runner.run_tool(invocations::system_profiler("SPPowerDataType"));
    if (!power) return power.error();
    // The registry reading runs only once the power data is in hand; its
    // failure costs only the fields it would have given.
    auto ioreg = runner.run_tool(invocations::ioreg_smart_battery());
    std::optional<std::string_view> ioreg_text;
    if (ioreg) ioreg_text = *ioreg;
    return battery_from_outputs(*power, ioreg_text);
}

}  // namespace mv::diagnostics::macos
