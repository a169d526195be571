#pragma once
// The built-in battery and the power adapter. Two sources are combined: the
// power data type of system_profiler (level, charging, adapter, cycle count,
// the system's own health verdict and maximum capacity, manufacturer) and
// the smart-battery registry entry printed by ioreg (capacities in mAh,
// temperature, voltage, current, adapter watts, time remaining, failure
// status, operating time, manufacture date). Only the power data is needed;
// a missing ioreg reading only leaves its fields null.
#include <optional>
#include <string_view>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

// A battery record; nothing (no error) when the machine has no battery; or
// the error of the power-data run or its parse.
Result<std::optional<BatteryInfo>> collect_battery(ToolRunner& runner);

// The record built from the two outputs: `power_output` is the system_profiler
// text, `ioreg_output` the ioreg text or nothing when that run failed.
// Fails only when the power data is not JSON.
Result<std::optional<BatteryInfo>> battery_from_outputs(std::string_view power_output,
                                                        std::optional<std::string_view> ioreg_output);

// Helpers with their own edge cases; exposed for tests.
BatteryCondition battery_condition_from_text(std::string_view health_text);
float round_one_decimal(float value);

struct ManufactureDate {
    std::optional<std::string> date;  // "YYYY-MM"
    std::optional<u64> raw;           // only when the number does not decode
};
ManufactureDate decode_manufacture_date(std::optional<u64> raw);

// The digits directly behind `"<word>"=` inside an ioreg value text.
std::optional<u32> ioreg_marker_number(std::string_view text, std::string_view word);

// "Amperage": a signed decimal, or an unsigned one taken as two's complement.
std::optional<i32> amperage_from_text(std::string_view text);

}  // namespace mv::diagnostics::macos
