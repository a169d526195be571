#pragma once
// The work of the four inventory commands, as JSON texts or the error to
// reject with. The command layer (lib/inventory_commands.cpp) wraps these;
// the replay tool calls them with a replaying runner, so both answer alike.
#include <optional>
#include <string>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/macos_diagnostics.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

// "usb", "display", "sdcard", "audio", "ethernet" (exact, case-sensitive);
// absent or any other text: all.
PeripheralKind peripheral_kind_from_argument(const std::optional<std::string>& kind);

// Takes the start time, assembles the report and writes it. Never fails
// (a collector thread that cannot be started throws).
std::string hardware_report_json(const PlatformDiagnostics& platform);

Result<std::string> peripheral_snapshot_json(const MacosDiagnostics& macos, PeripheralKind kind);
// "null" when the machine has no battery.
Result<std::string> battery_status_json(const MacosDiagnostics& macos);
Result<std::string> network_status_json(const MacosDiagnostics& macos);

}  // namespace mv::diagnostics::macos
