/*
 * Turns the system profiler's display listing and the live display services into the displays
 * section, and parses each adapter's fields on the way. parse_displays walks the listing's top
 * array: adapter_of makes one GpuAdapter per entry, and display_of makes one DisplayInfo per
 * nested display. active_displays builds a DisplayInfo from each active display's mode.
 * collect_displays runs the listing tool, always queries the active list, merges the two, and then
 * asks model_traits for the true-tone flag. Missing or malformed fields become empty optionals
 * rather than errors.
 */
#include "diagnostics/macos/display_collector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "diagnostics/macos/model_traits.hpp"
#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

namespace {

constexpr u32 kU32Max = std::numeric_limits<u32>::max();

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Strips the prefix as many times as it repeats, so "spdisplays_spdisplays_Built-In" gives
// "Built-In"; the empty-prefix guard keeps the loop from never ending.
std::string strip_leading(std::string_view text, std::string_view prefix) {
    while (!prefix.empty() && text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
    return std::string(text);
}

// The first key present decides, even when its text is not a readable size: "unknown" under an
// earlier key hides "8 GB" under a later one.
std::optional<std::string> vram_text(const Json& item) {
    for (const char* key : {"spdisplays_vram", "spdisplays_vram_shared", "sppci_vram"})
        if (auto text = json_str_field(item, key)) return text;
    return std::nullopt;
}

// Matching is case-sensitive: "spdisplays_thunderbolt_egpu" and "spdisplays_pci_egpu_device" give
// EXTERNAL, but "spdisplays_Thunderbolt" gives nothing.
std::optional<std::string> bus_of(const Json& item) {
    auto bus = json_str_field(item, "sppci_bus");
    if (!bus) return std::nullopt;
    if (*bus == "spdisplays_pcie_device") return "PCIE";
    if (*bus == "spdisplays_builtin") return "BUILT_IN";
    if (contains(*bus, "thunderbolt") || contains(*bus, "egpu")) return "EXTERNAL";
    return std::nullopt;
}

// The family-support key wins over "spdisplays_metal". After the prefix is stripped, a word
// starting with "metal" and longer than five letters is rewritten: "metal3" gives "Metal 3" and
// "metalfamily_2_v1" gives "Metal family_2_v1". A bare "metal" or "supported" stays as it is.
std::optional<std::string> metal_of(const Json& item) {
    auto text = json_str_field(item, "spdisplays_mtlgpufamilysupport");
    if (!text) text = json_str_field(item, "spdisplays_metal");
    if (!text) return std::nullopt;
    std::string rest = strip_leading(*text, "spdisplays_");
    if (rest.size() > 5 && rest.rfind("metal", 0) == 0) rest = "Metal " + rest.substr(5);
    return printable_text(rest, 20);
}

// The model key is preferred to "_name", and "GPU" is used when neither is present. Every leading
// "sppci_vendor_" is removed from the vendor.
GpuAdapter adapter_of(const Json& item) {
    GpuAdapter gpu;
    auto name = json_str_field(item, "sppci_model");
    if (!name) name = json_str_field(item, "_name");
    gpu.name = printable_text(name.value_or("GPU"), 80);
    if (auto vendor = json_str_field(item, "spdisplays_vendor"))
        gpu.vendor = printable_text(strip_leading(*vendor, "sppci_vendor_"), 30);
    // The tests expect binary units here, so "1536 MB" gives 1610612736 bytes.
    if (auto vram = vram_text(item)) gpu.vramBytes = parse_size_bytes(*vram, true);
    gpu.bus = bus_of(item);
    if (auto cores = json_str_field(item, "sppci_cores")) gpu.cores = parse_plain_u32(*cores);
    gpu.metal = metal_of(item);
    return gpu;
}

// The maximal runs of ASCII digits, each read as a u32 (nothing when it
// does not fit).
std::vector<std::optional<u32>> digit_runs(std::string_view text) {
    std::vector<std::optional<u32>> runs;
    std::size_t i = 0;
    // Non-digits are skipped one at a time and each digit run is read whole. "a @ 75.00Hz @
    // 30.00Hz" yields 75, 0, 30, 0. A run too long for 32 bits still takes its position, as an
    // empty entry.
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        runs.push_back(parse_plain_u32(text.substr(start, i - start)));
    }
    return runs;
}

// "1920 x 1080 @ 60.00Hz" gives 60.
std::optional<u32> refresh_of(std::string_view resolution) {
    // Only the text between the first "@" and the next one is read, then trimmed and cut at the
    // first "." or blank. "59.94Hz" gives 59 (truncated, not rounded) and " 144 Hz" gives 144.
    // "60Hz" gives nothing because the unit stays attached.
    auto at = resolution.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = resolution.substr(at + 1);
    rest = rest.substr(0, rest.find('@'));
    const std::string trimmed = trim(rest);
    std::string_view number = trimmed;
    number = number.substr(0, number.find_first_of(". "));
    return parse_plain_u32(number);
}

DisplayInfo display_of(const Json& entry) {
    DisplayInfo display;
    const auto type = json_str_field(entry, "spdisplays_display_type");
    // An internal connection type settles the flag. Otherwise a display type containing the
    // lowercase "built-in" marks the display internal.
    if (json_str_field(entry, "spdisplays_connection_type") == "spdisplays_internal") display.internal = true;
    else if (type) display.internal = contains(*type, "built-in");
    // Only the exact "spdisplays_yes" marks the main display; a bare "yes" does not.
    display.main = json_str_field(entry, "spdisplays_main") == "spdisplays_yes";

    const auto resolution = json_str_field(entry, "_spdisplays_resolution");
    // Width and height are the first two digit runs of the pixel key, or of the resolution when
    // that key is absent. Refresh always comes from the resolution.
    auto size_text = json_str_field(entry, "_spdisplays_pixels");
    if (!size_text) size_text = resolution;
    if (size_text) {
        const auto runs = digit_runs(*size_text);
        if (runs.size() > 0) display.widthPx = runs[0];
        if (runs.size() > 1) display.heightPx = runs[1];
    }
    if (resolution) display.refreshHz = refresh_of(*resolution);
    if (type) display.kind = printable_text(strip_leading(*type, "spdisplays_"), 30);
    return display;
}

// Zero, or anything above the 32-bit maximum, gives no value instead of wrapping.
std::optional<u32> pixels(std::uint64_t value) {
    if (value < 1 || value > kU32Max) return std::nullopt;
    return static_cast<u32>(value);
}

// NaN is rejected first because none of the comparisons below would catch it before the cast.
// Clamping keeps the cast defined, then rates outside 1..600 are dropped: 0.5 gives 1, 600.4 gives
// 600, and 600.5 rounds to 601 and is dropped.
std::optional<u32> refresh_hz(double rate) {
    if (std::isnan(rate)) return std::nullopt;
    double rounded = std::round(rate);  // halves away from zero
    u32 hz = rounded <= 0 ? 0 : rounded >= static_cast<double>(kU32Max) ? kU32Max : static_cast<u32>(rounded);
    if (hz < 1 || hz > 600) return std::nullopt;
    return hz;
}

}  // namespace

// A parse error is returned unchanged. Each item gives one adapter, even one with no usable
// displays, and its displays are appended in order.
Result<DisplaysListing> parse_displays(std::string_view text) {
    auto doc = parse_tool_json(text);
    if (!doc) return doc.error();
    DisplaysListing listing;
    for (const Json& item : json_array_field(*doc, "SPDisplaysDataType")) {
        listing.adapters.push_back(adapter_of(item));
        for (const Json& entry : json_array_field(item, "spdisplays_ndrvs")) listing.displays.push_back(display_of(entry));
    }
    return listing;
}

std::vector<DisplayInfo> active_displays(const platform::DisplayServices& services) {
    std::vector<DisplayInfo> out;
    // The count is passed to the service and also bounds the loop, so at most kMaxActiveDisplays
    // entries come back. A failed list call gives an empty result.
    auto ids = services.active_display_list(kMaxActiveDisplays);
    if (!ids) return out;
    for (std::size_t i = 0; i < ids->size() && i < kMaxActiveDisplays; ++i) {
        const auto id = (*ids)[i];
        DisplayInfo display;
        display.internal = services.is_builtin(id);
        display.main = services.is_main(id);
        // Without a mode, sizes and refresh stay empty; kind depends only on is_builtin.
        if (auto mode = services.copy_display_mode(id)) {
            display.widthPx = pixels(mode->pixelWidth);
            display.heightPx = pixels(mode->pixelHeight);
            display.refreshHz = refresh_hz(mode->refreshRate);
        }
        display.kind = display.internal ? "built-in" : "external";
        out.push_back(display);
    }
    return out;
}

Result<DisplaysInfo> collect_displays(ToolRunner& runner, const platform::DisplayServices& services) {
    // The listing's error is held rather than returned, because the active list may still supply
    // displays.
    std::optional<DiagnosticsError> listing_error;
    std::vector<DisplayInfo> listed;
    auto output = runner.run_tool(invocations::system_profiler("SPDisplaysDataType"));
    if (!output) {
        listing_error = output.error();
    } else if (auto listing = parse_displays(*output); !listing) {
        listing_error = listing.error();
    } else {
        listed = std::move(listing->displays);
    }

    auto active = active_displays(services);
    // A listing that parses but names no display is no error; it simply yields the whole active
    // list.
    if (listing_error && active.empty()) return *listing_error;

    DisplaysInfo info;
    if (listed.empty()) {
        info.displays = std::move(active);
    } else {
        // When the listing names no internal display, as with a closed notebook panel, only the
        // built-in active displays are appended after the listed ones. Active external displays
        // are not added.
        const bool has_internal =
            std::any_of(listed.begin(), listed.end(), [](const DisplayInfo& d) { return d.internal; });
        info.displays = std::move(listed);
        if (!has_internal) {
            for (auto& d : active)
                if (d.internal) info.displays.push_back(std::move(d));
        }
    }
    // touchscreen is always false. model_traits runs its own probes after the listing, which the
    // tests see as the hardware overview call.
    info.touchscreen = false;
    info.trueTone = model_traits(runner).true_tone;
    return info;
}

}  // namespace mv::diagnostics::macos
