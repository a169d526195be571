/*
 * Turns diagnostics operations into the JSON text of the inventory commands: each function runs
 * one operation, serializes its record with to_json and passes any error on unchanged, while the
 * kind argument is mapped onto PeripheralKind.
 */
#include "diagnostics/macos/inventory_answers.hpp"

#include <chrono>

#include "diagnostics/records_json.hpp"
#include "diagnostics/report.hpp"

namespace mv::diagnostics::macos {

// Only the exact lower-case words match; USB, an empty string or a trailing space all fall back to
// All.
PeripheralKind peripheral_kind_from_argument(const std::optional<std::string>& kind) {
    if (!kind) return PeripheralKind::All;
    if (*kind == "usb") return PeripheralKind::Usb;
    if (*kind == "display") return PeripheralKind::Display;
    if (*kind == "sdcard") return PeripheralKind::SdCard;
    if (*kind == "audio") return PeripheralKind::Audio;
    if (*kind == "ethernet") return PeripheralKind::Ethernet;
    return PeripheralKind::All;
}

std::string hardware_report_json(const PlatformDiagnostics& platform) {
    const auto start = std::chrono::steady_clock::now();
    return to_json(collect_hardware_report(platform, start));
}

Result<std::string> peripheral_snapshot_json(const MacosDiagnostics& macos, PeripheralKind kind) {
    auto snapshot = macos.probe_peripherals(kind);
    if (!snapshot) return snapshot.error();
    return to_json(*snapshot);
}

Result<std::string> battery_status_json(const MacosDiagnostics& macos) {
    auto battery = macos.collect_battery();
    if (!battery) return battery.error();
    // A readable machine with no battery is not an error: the empty inner optional becomes the
    // JSON literal null.
    if (!battery->has_value()) return std::string("null");
    return to_json(**battery);
}

Result<std::string> network_status_json(const MacosDiagnostics& macos) {
    auto network = macos.collect_network();
    if (!network) return network.error();
    return to_json(*network);
}

}  // namespace mv::diagnostics::macos
