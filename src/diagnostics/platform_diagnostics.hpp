#pragma once
// The operations that read the machine, gathered in one interface with one
// implementation per operating system (macos/macos_diagnostics.hpp). Every
// operation answers its record or a DiagnosticsError and never throws on
// purpose; the report assembly still treats a throw as "COMMAND_FAILED".
//
// The order of the operations is visible in the report's section order and
// its capability lists; keep it.
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics {

// The answer of the fingerprint prompt, as a text.
using BiometricOutcome = std::string;

class PlatformDiagnostics {
public:
    virtual ~PlatformDiagnostics() = default;

    virtual Result<IdentityInfo> collect_identity() const = 0;                    // 1
    virtual Result<CpuInfo> collect_cpu() const = 0;                              // 2
    virtual Result<MemoryInfo> collect_memory() const = 0;                        // 3
    virtual Result<std::vector<GpuAdapter>> collect_gpu() const = 0;              // 4
    virtual Result<StorageInfo> collect_storage() const = 0;                      // 5
    // Nothing, without an error, when the machine reports no battery.
    virtual Result<std::optional<BatteryInfo>> collect_battery() const = 0;       // 6
    virtual Result<NetworkInfo> collect_network() const = 0;                      // 7
    virtual Result<DisplaysInfo> collect_displays() const = 0;                    // 8
    virtual Result<ThermalInfo> collect_thermal() const = 0;                      // 9
    virtual Result<MediaInfo> collect_media() const = 0;                          // 10
    virtual Result<InputInfo> collect_input() const = 0;                          // 11
    virtual Result<PortsInfo> collect_ports() const = 0;                          // 12
    virtual Result<BiometricInfo> collect_biometric() const = 0;                  // 13
    // The same as collect_battery, which it calls.
    virtual Result<std::optional<BatteryInfo>> platform_battery_status() const = 0;  // 14
    virtual Result<PeripheralSnapshot> probe_peripherals(PeripheralKind kind) const = 0;  // 15
    // `reason` is shown in the system prompt.
    virtual Result<BiometricOutcome> evaluate_biometric(const std::string& reason) const = 0;  // 16
    // Always nothing on macOS.
    virtual Result<std::optional<EventsInfo>> collect_events() const = 0;        // 17
};

}  // namespace mv::diagnostics
