#pragma once
// The "SPDisplaysDataType" listing, which nests each adapter's displays
// inside it, and the displays section built from it and from the active
// display list.
#include <optional>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"
#include "platform/displays.hpp"

namespace mv::diagnostics::macos {

struct DisplaysListing {
    std::vector<GpuAdapter> adapters;   // in listing order
    std::vector<DisplayInfo> displays;  // every adapter's displays, adapters in order
    bool touchscreen = false;
    std::optional<bool> trueTone;       // the listing does not say
};

// ParseFailed when the text is not JSON; missing keys give null fields.
Result<DisplaysListing> parse_displays(std::string_view text);

// At most this many displays are asked of the active display list.
inline constexpr std::uint32_t kMaxActiveDisplays = 16;

// The active displays in the framework's order; empty when the list cannot
// be had. Never fails.
std::vector<DisplayInfo> active_displays(const platform::DisplayServices& services);

// The listing's displays, completed by the active display list: the whole
// active list when the listing has none, the built-in active displays
// appended when the listing names no internal one. Fails only when the
// listing fails and no display is active.
Result<DisplaysInfo> collect_displays(ToolRunner& runner, const platform::DisplayServices& services);

}  // namespace mv::diagnostics::macos
