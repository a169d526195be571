#pragma once
// The thermal section: the process thermal state and the processor speed
// limit that pmset reports. Never fails; also called on its own by the
// stress run for its thermal samples.
#include <optional>
#include <string_view>

#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"
#include "platform/thermal_state.hpp"

namespace mv::diagnostics::macos {

inline constexpr std::string_view kThermalSource = "NSProcessInfo.thermalState + pmset";

// 0..3 give NOMINAL, FAIR, SERIOUS, CRITICAL; anything else UNKNOWN.
ThermalState thermal_state_from_raw(long raw);

// The first "CPU_Speed_Limit" line of `pmset -g therm` whose value (between
// the first "=" and the next one, or the line end) reads as an unsigned
// number.
std::optional<u32> parse_cpu_speed_limit(std::string_view pmset_output);

// Runs `pmset -g therm` (5 s) through `runner`.
ThermalInfo collect_thermal(ToolRunner& runner,
                            const platform::ThermalStateSource& state = platform::system_thermal_state());

}  // namespace mv::diagnostics::macos
