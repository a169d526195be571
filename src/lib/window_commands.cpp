// The window, pointer and link commands. They run on the main thread inside
// the page's request and keep nothing between calls.
#include <cmath>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "lib/commands.hpp"
#include "platform/os_version.hpp"

namespace mv::commands {
namespace {

constexpr std::string_view kTouchIdPane =
    "x-apple.systempreferences:com.apple.Touch-ID-Settings.extension";
constexpr std::string_view kPasswordPane = "x-apple.systempreferences:com.apple.preferences.password";

// Pointer coordinates the page may ask for, in CSS pixels from the content
// area's top-left corner.
constexpr double kMinCoordinate = -1.0;
constexpr double kMaxCoordinate = 20'000.0;

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A token that may become a path segment of a backend address: 10 to 64
// ASCII letters, digits, "-" or "_".
bool link_token_valid(const std::optional<std::string>& token) {
    if (!token || token->size() < 10 || token->size() > 64) return false;
    for (char c : *token)
        if (!ascii_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

// What the system's URL parser would accept: a scheme, then only characters
// an address may carry, with every "%" starting an escape.
bool address_well_formed(std::string_view uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0 || !ascii_alnum(uri[0]) ||
        (uri[0] >= '0' && uri[0] <= '9'))
        return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = uri[i];
        if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
    for (size_t i = colon + 1; i < uri.size(); ++i) {
        char c = uri[i];
        if (c == '%') {
            if (i + 2 >= uri.size() || !hex_digit(uri[i + 1]) || !hex_digit(uri[i + 2])) return false;
            i += 2;
        } else if (!ascii_alnum(c) && kAllowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Opens the address with the desktop's default handler; any failure is
// answered false, never a rejection.
CommandOutcome open_address(WindowHost& host, const std::string& address) {
    if (!address_well_formed(address)) return CommandOutcome::answer("false");
    return CommandOutcome::answer(host.open_uri(address) ? "true" : "false");
}

bool coordinate_valid(double v) {
    return std::isfinite(v) && v >= kMinCoordinate && v <= kMaxCoordinate;
}

}  // namespace

CommandOutcome app_info() {
    // A sorted object: apiBase, autopilot, autopilotBle, debug, version.
    nlohmann::json info = {
        {"apiBase", build::kApiBaseUrl},
        {"autopilot", false},
        {"autopilotBle", false},
        {"debug", false},
        {"version", build::kVersion},
    };
    return CommandOutcome::answer(info.dump());
}

CommandOutcome open_link(WindowHost& host, const std::string& kind,
                         const std::optional<std::string>& locale,
                         const std::optional<std::string>& token) {
    const std::string segment = locale && *locale == "en" ? "en" : "vi";
    std::string address;
    if (kind == "certificate" || kind == "tracking") {
        // The token becomes part of the address: it is checked before
        // anything is built or opened.
        if (!link_token_valid(token)) return CommandOutcome::answer("false");
        const char* page = kind == "certificate" ? "/diagnostics/verify/" : "/sell/request/";
        address = std::string(build::kApiBaseUrl) + "/" + segment + page + *token;
    } else if (kind == "zalo") {
        address = build::kContactLink;
    } else {
        return CommandOutcome::answer("false");
    }
    return open_address(host, address);
}

CommandOutcome open_biometric_settings(WindowHost& host) {
    // The Touch ID pane has its own address from macOS 13 on.
    const auto version = platform::operating_system_version();
    const std::string_view pane = version.major >= 13 ? kTouchIdPane : kPasswordPane;
    return open_address(host, std::string(pane));
}

CommandOutcome set_fullscreen(WindowHost& window, bool on) {
    if (auto error = window.set_fullscreen(on)) return CommandOutcome::reject(*error);
    return CommandOutcome::answer("null");
}

CommandOutcome pointer_warp(WindowHost& window, double x, double y) {
    if (!coordinate_valid(x) || !coordinate_valid(y)) return CommandOutcome::answer("false");
    const auto inner = window.inner_position();
    const auto scale = window.scale_factor();
    // A scale that is not a positive number would put the pointer anywhere.
    if (!inner || !scale || !std::isfinite(*scale) || *scale <= 0 || !std::isfinite(inner->first) ||
        !std::isfinite(inner->second))
        return CommandOutcome::answer("false");
    // Physical pixels to global display points, then the offset in points.
    const double gx = inner->first / *scale + x;
    const double gy = inner->second / *scale + y;
    return CommandOutcome::answer(window.warp_pointer_global(gx, gy) ? "true" : "false");
}

CommandOutcome pointer_confine(WindowHost&, bool on, std::optional<double>, std::optional<double>,
                               std::optional<double>, std::optional<double>) {
    // Nothing is confined by the system: "WARP" tells the pointer page to keep
    // the pointer in its area itself with pointer_warp.
    return CommandOutcome::answer(on ? "\"WARP\"" : "\"NONE\"");
}

CommandOutcome autopilot_report(const std::string&, bool) { return CommandOutcome::answer("null"); }

}  // namespace mv::commands
