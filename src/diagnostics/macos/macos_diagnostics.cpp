#include "diagnostics/macos/macos_diagnostics.hpp"

#include "diagnostics/macos/fingerprint_authentication.hpp"
#include "diagnostics/macos/identity_collector.hpp"
#include "diagnostics/macos/process_tool_runner.hpp"
#include "diagnostics/macos/thermal_collector.hpp"

namespace mv::diagnostics::macos {

namespace {
// The honest answer of an operation whose collector is not part of this
// build yet.
DiagnosticsError not_built(const char* what) {
    return DiagnosticsError::command_failed(std::string(what) + " collector is not built");
}
}  // namespace

Result<IdentityInfo> MacosDiagnostics::collect_identity() const {
    return macos::collect_identity(runner_);
}

Result<CpuInfo> MacosDiagnostics::collect_cpu() const { return not_built("cpu"); }

Result<MemoryInfo> MacosDiagnostics::collect_memory() const { return not_built("memory"); }

Result<std::vector<GpuAdapter>> MacosDiagnostics::collect_gpu() const { return not_built("gpu"); }

Result<StorageInfo> MacosDiagnostics::collect_storage() const { return not_built("storage"); }

Result<std::optional<BatteryInfo>> MacosDiagnostics::collect_battery() const {
    return not_built("battery");
}

Result<NetworkInfo> MacosDiagnostics::collect_network() const { return not_built("network"); }

Result<DisplaysInfo> MacosDiagnostics::collect_displays() const { return not_built("displays"); }

Result<ThermalInfo> MacosDiagnostics::collect_thermal() const {
    return macos::collect_thermal(runner_, *frameworks_.thermal);
}

Result<MediaInfo> MacosDiagnostics::collect_media() const { return not_built("media"); }

Result<InputInfo> MacosDiagnostics::collect_input() const { return not_built("input"); }

Result<PortsInfo> MacosDiagnostics::collect_ports() const { return not_built("ports"); }

Result<BiometricInfo> MacosDiagnostics::collect_biometric() const { return not_built("biometric"); }

Result<std::optional<BatteryInfo>> MacosDiagnostics::platform_battery_status() const {
    return collect_battery();
}

Result<PeripheralSnapshot> MacosDiagnostics::probe_peripherals(PeripheralKind) const {
    return not_built("peripheral probe");
}

Result<BiometricOutcome> MacosDiagnostics::evaluate_biometric(const std::string& reason) const {
    return macos::evaluate_biometric(*frameworks_.biometric_evaluation, reason);
}

Result<std::optional<EventsInfo>> MacosDiagnostics::collect_events() const {
    return std::optional<EventsInfo>{};
}

const MacosDiagnostics& macos_diagnostics() {
    static const MacosDiagnostics instance(system_tool_runner());
    return instance;
}

}  // namespace mv::diagnostics::macos
