/*
 * Builds the memory section from two sources. The installed total comes from sysctl "hw.memsize",
 * or from the hardware overview's physical memory when sysctl gives no number. The modules, slot
 * count and upgrade flag come from parsing the system_profiler SPMemoryDataType JSON.
 * collect_memory reads the total first and fails before the listing tool runs if no total is
 * found, while parse_memory_listing works on text alone.
 */
#include "diagnostics/macos/memory_collector.hpp"

#include "diagnostics/jedec.hpp"
#include "diagnostics/macos/hardware_overview.hpp"
#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

namespace {

// Returns nothing when json_str_field finds nothing; otherwise printable_text caps the text at
// max_chars, so one listing value cannot grow a record without bound.
std::optional<std::string> cleaned(const Json& item, std::string_view key, std::size_t max_chars) {
    auto text = json_str_field(item, key);
    if (!text) return std::nullopt;
    return printable_text(*text, max_chars);
}

// "2667 MHz" gives 2667, whatever white space (a no-break space included)
// separates the words; the first word must be a plain number that fits.
std::optional<u32> speed_mhz(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parse_plain_u32(first_word(*text));
}

std::optional<u64> installed_memory(ToolRunner& runner) {
    // A sysctl value that is absent or not a plain unsigned number falls through to the overview
    // instead of failing.
    if (auto text = sysctl_value(runner, "hw.memsize"))
        if (auto bytes = parse_plain_u64(*text)) return bytes;
    auto overview = read_hardware_overview(runner);
    // The overview result can still be empty when it lacks physical memory; collect_memory turns
    // that into its parse failure.
    if (!overview) return std::nullopt;
    return overview->physical_memory_bytes;
}

}  // namespace

Result<MemoryListing> parse_memory_listing(std::string_view text) {
    auto doc = parse_tool_json(text);
    if (!doc) return doc.error();

    MemoryListing listing;
    // Every _items entry counts, empty ones included, and the count stops at UINT32_MAX instead of
    // wrapping.
    u32 slots = 0;
    for (const Json& item : json_array_field(*doc, "SPMemoryDataType")) {
        // Each item carrying the key overwrites the flag, so the last one wins; any present text
        // other than yes, compared after lowering, gives false rather than nothing.
        if (auto upgradeable = json_str_field(item, "is_memory_upgradeable"))
            listing.upgradeable = ascii_lower(*upgradeable) == "yes";
        for (const Json& entry : json_array_field(item, "_items")) {
            if (slots < UINT32_MAX) ++slots;
            auto size_text = json_str_field(entry, "dimm_size");
            // A size that fails to parse, such as "empty", and a parsed zero such as "0 GB" both
            // skip the entry, which still counted as a slot above.
            auto size = size_text ? parse_size_bytes(*size_text, true) : std::nullopt;
            if (!size || *size == 0) continue;  // an empty slot

            MemoryModule module;
            // Free-form text is capped: slot name 40, type 20 and part number 30 characters.
            module.slot = cleaned(entry, "_name", 40);
            module.sizeBytes = *size;
            module.kind = cleaned(entry, "dimm_type", 20);
            module.speedMhz = speed_mhz(json_str_field(entry, "dimm_speed"));
            // The maker text goes through the JEDEC decoder rather than the printable cap.
            if (auto maker = json_str_field(entry, "dimm_manufacturer"))
                module.manufacturer = decode_jedec_manufacturer(*maker);
            module.partNumber = cleaned(entry, "dimm_part_number", 30);
            listing.modules.push_back(std::move(module));
        }
    }
    // With no entries seen, slotsTotal stays empty, so a listing without _items reports no slots
    // instead of zero.
    if (slots > 0) listing.slotsTotal = slots;
    return listing;
}

Result<MemoryInfo> collect_memory(ToolRunner& runner) {
    const auto total = installed_memory(runner);
    // The total is required; returning here means the listing tool is never run.
    if (!total) return DiagnosticsError::parse_failed("hw.memsize");

    auto output = runner.run_tool(invocations::system_profiler("SPMemoryDataType"));
    if (!output) return output.error();
    auto listing = parse_memory_listing(*output);
    if (!listing) return listing.error();

    MemoryInfo info;
    info.totalBytes = *total;
    info.modules = std::move(listing->modules);
    info.slotsTotal = listing->slotsTotal;
    info.upgradeable = listing->upgradeable;
    return info;
}

}  // namespace mv::diagnostics::macos
