/*
 * Builds the thermal section. It maps the raw state from the state source to a ThermalState, then
 * runs the pmset therm invocation through the runner. Only when that run gives output does it
 * parse a speed limit from it. A failed pmset run leaves the limit empty instead of failing the
 * section, and the source label is set either way.
 */
#include "diagnostics/macos/thermal_collector.hpp"

#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

ThermalState thermal_state_from_raw(long raw) {
    switch (raw) {
        case 0: return ThermalState::Nominal;
        case 1: return ThermalState::Fair;
        case 2: return ThermalState::Serious;
        case 3: return ThermalState::Critical;
        default: return ThermalState::Unknown;
    }
}

std::optional<u32> parse_cpu_speed_limit(std::string_view pmset_output) {
    for (auto raw : split_lines(pmset_output)) {
        std::string line = trim(raw);
        // rfind with position 0 is a prefix test, so only lines that start with the key after
        // trimming match.
        if (line.rfind("CPU_Speed_Limit", 0) != 0) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto next = line.find('=', eq + 1);
        std::string_view value(line);
        // The value runs from just after the first '=' to the next '=' or the line end;
        // "CPU_Speed_Limit = 70 = extra" gives " 70 ", which reads as 70.
        value = value.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
        // A value that does not parse falls through to later lines, so "unknown" followed by "55"
        // answers 55.
        if (auto v = parse_plain_u32(trim(value))) return v;
    }
    return std::nullopt;
}

ThermalInfo collect_thermal(ToolRunner& runner, const platform::ThermalStateSource& state) {
    ThermalInfo info;
    info.state = thermal_state_from_raw(state.thermal_state());
    if (auto out = runner.run_tool(invocations::pmset_therm())) {
        info.cpuSpeedLimitPercent = parse_cpu_speed_limit(*out);
    }
    info.source = std::string(kThermalSource);
    return info;
}

}  // namespace mv::diagnostics::macos
