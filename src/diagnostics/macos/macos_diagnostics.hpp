#pragma once
// The macOS implementation of PlatformDiagnostics. It holds no data of its
// own: every call reads the machine afresh through the tool runner and the
// framework stand-ins it was built with, so one instance serves any number
// of threads at once.
//
// Each collector lives in its own file as
//     Result<XInfo> collect_x(ToolRunner& runner, ...frameworks it needs...);
// and the matching operation in macos_diagnostics.cpp calls it.
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/platform_diagnostics.hpp"
#include "platform/biometric_capability.hpp"
#include "platform/displays.hpp"
#include "platform/smart_services.hpp"
#include "platform/biometric_evaluation.hpp"
#include "platform/thermal_state.hpp"
#include "platform/volumes.hpp"

namespace mv::diagnostics::macos {

// The framework stand-ins the collectors read besides the tools. Each
// collector that needs one adds its member here, defaulting to the
// machine's own source, and the replay tool lets platform.json script it.
struct Frameworks {
    const platform::ThermalStateSource* thermal = &platform::system_thermal_state();
    const platform::BiometricCapability* biometric = &platform::system_biometric_capability();
    const platform::SmartServices* smart = &platform::system_smart_services();
    const platform::DisplayServices* displays = &platform::system_display_services();
    platform::VolumeListSource volumes;  // empty: the system's volume list
    const platform::BiometricEvaluation* biometric_evaluation = &platform::system_biometric_evaluation();
};

class MacosDiagnostics final : public PlatformDiagnostics {
public:
    MacosDiagnostics(ToolRunner& runner, Frameworks frameworks = {})
        : runner_(runner), frameworks_(frameworks) {}

    Result<IdentityInfo> collect_identity() const override;
    Result<CpuInfo> collect_cpu() const override;
    Result<MemoryInfo> collect_memory() const override;
    Result<std::vector<GpuAdapter>> collect_gpu() const override;
    Result<StorageInfo> collect_storage() const override;
    Result<std::optional<BatteryInfo>> collect_battery() const override;
    Result<NetworkInfo> collect_network() const override;
    Result<DisplaysInfo> collect_displays() const override;
    Result<ThermalInfo> collect_thermal() const override;
    Result<MediaInfo> collect_media() const override;
    Result<InputInfo> collect_input() const override;
    Result<PortsInfo> collect_ports() const override;
    Result<BiometricInfo> collect_biometric() const override;
    Result<std::optional<BatteryInfo>> platform_battery_status() const override;
    Result<PeripheralSnapshot> probe_peripherals(PeripheralKind kind) const override;
    Result<BiometricOutcome> evaluate_biometric(const std::string& reason) const override;
    Result<std::optional<EventsInfo>> collect_events() const override;

    ToolRunner& runner() const { return runner_; }
    const Frameworks& frameworks() const { return frameworks_; }

private:
    ToolRunner& runner_;
    Frameworks frameworks_;
};

// The process's one instance: the system tool runner and the machine's own
// framework sources.
const MacosDiagnostics& macos_diagnostics();

}  // namespace mv::diagnostics::macos
