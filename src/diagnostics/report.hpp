#pragma once
// The hardware report: 14 operations of PlatformDiagnostics run at once, one
// thread each, and the capability lists derived from their sections.
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/platform_diagnostics.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics {

// The vocabulary shared with the page's test catalogue.
inline constexpr std::array<std::string_view, 22> kCapabilityNames = {
    "battery",        "wifi",          "bluetooth",          "ethernet",      "camera.front",
    "audio.input",    "audio.output",  "trackpad",           "trackpad.force", "keyboard.backlight",
    "display.internal", "display.truetone", "parts.history", "thermal",       "storage.health",
    "port.usb",       "port.display",  "port.sdcard",        "port.audio",    "biometric",
    "account.lock",   "portable",
};

// Starts all 14 collector threads before joining any, joins them in the
// same order, and fills each section with its record or its error code (a
// collector that throws leaves "COMMAND_FAILED"). `start` is taken by the
// caller just before the call; `collectedMs` is the time since then. If a
// thread cannot be started the call throws (after joining those that did).
HardwareReport collect_hardware_report(const PlatformDiagnostics& platform,
                                       std::chrono::steady_clock::time_point start);

// The capabilities the sections show.
std::vector<std::string> derive_capabilities(const HardwareReport& report);
// The capabilities whose evidence was lost with a failed section (or an
// unread media part), minus those derived anyway.
std::vector<std::string> unread_capabilities(const HardwareReport& report);

}  // namespace mv::diagnostics
