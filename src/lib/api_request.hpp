#pragma once
// The backend request: one HTTPS exchange with the maker's backend, limited
// to its health probe and its diagnostics API. The command uses the built-in
// settings; tests call `request` with their own origin, CA file and limits.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command_outcome.hpp"

namespace mv::api {

// Replies longer than this are refused while they stream in.
inline constexpr std::size_t kMaxReplyBytes = 2'097'152;

struct ClientSettings {
    // HTTPS origin the checked path is appended to (no trailing slash).
    std::string base_url;
    // One PEM file whose certificates are trusted besides the system's roots;
    // empty for the system's roots alone. Verification always stays on.
    std::string extra_ca_file;
    // A backend that never answers must not hold the call open for ever:
    // connecting (TCP and TLS) is bounded, and so is a transfer that moves
    // fewer than `low_speed_bytes_per_s` bytes a second for `low_speed_time_s`.
    long connect_timeout_ms = 15'000;
    long low_speed_time_s = 60;
    long low_speed_bytes_per_s = 1;
};

// The built-in settings: the backend origin, plus the extra CA file when the
// build names one (a test-only build setting, empty in a normal build).
ClientSettings built_in_settings();

// "/api/health/live" exactly, or a path under "/api/device/diagnostics/" of
// at most 200 bytes without "//"; only ASCII letters, digits, "/", "-", "_".
bool path_allowed(std::string_view path);

// A bearer token can go into a header line: no control characters, so it can
// never end the line or start another one.
bool token_fits_header(std::string_view token);

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The whole command: answers {"status","body"} or rejects with
// "PATH_NOT_ALLOWED", the client's error description, "METHOD_NOT_ALLOWED",
// "NETWORK" or "RESPONSE_TOO_LARGE".
CommandOutcome request(const ClientSettings& settings, const std::string& method,
                       const std::string& path, const std::optional<std::string>& token,
                       const std::optional<std::string>& body);

}  // namespace mv::api
