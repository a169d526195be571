/*
 * Implements every MacosDiagnostics operation by forwarding to the collector function of the same
 * name, passing the held tool runner and, where a collector needs one, a source from Frameworks.
 * Nothing is cached, so each call reads the machine again. The pointer members of Frameworks are
 * dereferenced without checks, so each must point to a live object. macos_diagnostics builds the
 * one process-wide instance on first use.
 */
#include "diagnostics/macos/macos_diagnostics.hpp"

#include "diagnostics/macos/battery_collector.hpp"
#include "diagnostics/macos/biometric_collector.hpp"
#include "diagnostics/macos/cpu_collector.hpp"
#include "diagnostics/macos/display_collector.hpp"
#include "diagnostics/macos/events_collector.hpp"
#include "diagnostics/macos/fingerprint_authentication.hpp"
#include "diagnostics/macos/gpu_collector.hpp"
#include "diagnostics/macos/identity_collector.hpp"
#include "diagnostics/macos/input_collector.hpp"
#include "diagnostics/macos/media_collector.hpp"
#include "diagnostics/macos/memory_collector.hpp"
#include "diagnostics/macos/network_collector.hpp"
#include "diagnostics/macos/peripheral_probe.hpp"
#include "diagnostics/macos/ports_collector.hpp"
#include "diagnostics/macos/process_tool_runner.hpp"
#include "diagnostics/macos/storage_collector.hpp"
#include "diagnostics/macos/thermal_collector.hpp"

namespace mv::diagnostics::macos {

Result<IdentityInfo> MacosDiagnostics::collect_identity() const {
    // The macos:: qualification is needed: unqualified, lookup would find this member function,
    // which takes no runner, and the call would not compile.
    return macos::collect_identity(runner_);
}

Result<CpuInfo> MacosDiagnostics::collect_cpu() const { return macos::collect_cpu(runner_); }

Result<MemoryInfo> MacosDiagnostics::collect_memory() const { return macos::collect_memory(runner_); }

Result<std::vector<GpuAdapter>> MacosDiagnostics::collect_gpu() const { return macos::collect_gpu(runner_); }

Result<StorageInfo> MacosDiagnostics::collect_storage() const {
    // Storage alone takes two sources at once, the volume list held by value and the SMART
    // services pointer, bundled in StorageSources.
    return macos::collect_storage(runner_, StorageSources{frameworks_.volumes, frameworks_.smart});
}

Result<std::optional<BatteryInfo>> MacosDiagnostics::collect_battery() const {
    return macos::collect_battery(runner_);
}

Result<NetworkInfo> MacosDiagnostics::collect_network() const { return macos::collect_network(runner_); }

Result<DisplaysInfo> MacosDiagnostics::collect_displays() const {
    return macos::collect_displays(runner_, *frameworks_.displays);
}

Result<ThermalInfo> MacosDiagnostics::collect_thermal() const {
    return macos::collect_thermal(runner_, *frameworks_.thermal);
}

Result<MediaInfo> MacosDiagnostics::collect_media() const { return macos::collect_media(runner_); }

Result<InputInfo> MacosDiagnostics::collect_input() const { return macos::collect_input(runner_); }

Result<PortsInfo> MacosDiagnostics::collect_ports() const { return macos::collect_ports(runner_); }

Result<BiometricInfo> MacosDiagnostics::collect_biometric() const {
    return macos::collect_biometric(runner_, *frameworks_.biometric);
}

Result<std::optional<BatteryInfo>> MacosDiagnostics::platform_battery_status() const {
    // Answers exactly what collect_battery answers.
    return collect_battery();
}

Result<PeripheralSnapshot> MacosDiagnostics::probe_peripherals(PeripheralKind kind) const {
    return macos::probe_peripherals(runner_, *frameworks_.displays, kind);
}

Result<BiometricOutcome> MacosDiagnostics::evaluate_biometric(const std::string& reason) const {
    // Evaluation reads its own source, separate from the capability source that collect_biometric
    // uses.
    return macos::evaluate_biometric(*frameworks_.biometric_evaluation, reason);
}

Result<std::optional<EventsInfo>> MacosDiagnostics::collect_events() const {
    // Takes no runner, so this operation runs no tool.
    return macos::collect_events();
}

const MacosDiagnostics& macos_diagnostics() {
    // A function-local static is built once, on the first call, and C++ runs that initialization
    // only once even when threads call together; the default Frameworks supplies the machine's own
    // sources.
    static const MacosDiagnostics instance(system_tool_runner());
    return instance;
}

}  // namespace mv::diagnostics::macos
