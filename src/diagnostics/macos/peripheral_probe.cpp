/*
 * Counts peripherals for the port tests from system_profiler listings and the display services.
 * probe_peripherals runs only the sources for the requested kind, in the order USB, displays,
 * memory cards, audio, Ethernet, and folds each count into one PeripheralSnapshot. The Ethernet
 * count reuses the network collector's item parser and its per-device ifconfig check. Counts go
 * through add, which saturates at the u32 maximum.
 */
#include "diagnostics/macos/peripheral_probe.hpp"

#include "diagnostics/macos/display_collector.hpp"
#include "diagnostics/macos/network_collector.hpp"
#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

namespace {

bool has_key(const Json& object, std::string_view key) {
    return object.is_object() && object.find(key) != object.end();
}

// Unlike has_key, this also requires the value to be a string.
bool has_text(const Json& object, std::string_view key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && it->is_string();
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Counts never wrap; a listing with four billion devices is not a thing.
void add(u32& count, u32 more) {
    // Example: a count of UINT32_MAX - 1 plus 5 gives UINT32_MAX rather than 3.
    count = more > UINT32_MAX - count ? UINT32_MAX : count + more;
}

}  // namespace

void walk_usb_items(const Json& node, u32& count) {
    // A child is external unless Built-in_Device is "Yes" or USBDeviceKeyBuiltIn is a string, and
    // it counts only if it also has a product id under either key. Recursion enters every child,
    // built in or not, so devices behind a built-in hub still count; the node passed in is never
    // counted itself.
    for (const auto& child : json_array_field(node, "_items")) {
        bool built_in = json_str_field(child, "Built-in_Device") == std::optional<std::string>("Yes") ||
                        has_text(child, "USBDeviceKeyBuiltIn");
        if (!built_in && (has_key(child, "product_id") || has_key(child, "USBDeviceKeyProductID")))
            add(count, 1);
        walk_usb_items(child, count);
    }
}

u32 count_usb_devices(std::string_view usb_output) {
    auto doc = parse_tool_json(usb_output);
    if (!doc) return 0;
    u32 count = 0;
    // Both data-type keys are looked up in the same document, so a listing holding either one is
    // counted through it.
    for (std::string_view key : {"SPUSBDataType", "SPUSBHostDataType"})
        for (const auto& bus : json_array_field(*doc, key)) walk_usb_items(bus, count);
    return count;
}

CardReaderReading parse_card_reader(std::string_view card_reader_output) {
    CardReaderReading reading;
    auto doc = parse_tool_json(card_reader_output);
    if (!doc) return reading;
    const auto& readers = json_array_field(*doc, "SPCardReaderDataType");
    reading.present = !readers.empty();
    for (const auto& reader : readers) {
        std::size_t n = json_array_field(reader, "_items").size();
        // The item count is clamped before the saturating add, so a size_t above 32 bits cannot
        // truncate.
        add(reading.media, n > UINT32_MAX ? UINT32_MAX : static_cast<u32>(n));
    }
    return reading;
}

u32 headphones_connected(std::string_view audio_output) {
    auto doc = parse_tool_json(audio_output);
    if (!doc) return 0;
    u32 builtin_outputs = 0, showing_headphones = 0;
    for (const auto& item : json_array_field(*doc, "SPAudioDataType")) {
        for (const auto& entry : json_array_field(item, "_items")) {
            // An entry counts only when its transport is built in and it has an output key. Each
            // such entry adds 1, plus 1 more when its output source or name contains "headphone"
            // in any case. One built-in output thus gives 1, or 2 while it shows headphones.
            bool builtin_output =
                json_str_field(entry, "coreaudio_device_transport") ==
                    std::optional<std::string>("coreaudio_device_type_builtin") &&
                has_key(entry, "coreaudio_device_output");
            if (!builtin_output) continue;
            add(builtin_outputs, 1);
            auto source = json_str_field(entry, "coreaudio_output_source");
            auto name = json_str_field(entry, "_name");
            if ((source && contains(ascii_lower(*source), "headphone")) ||
                (name && contains(ascii_lower(*name), "headphone")))
                add(showing_headphones, 1);
        }
    }
    u32 total = builtin_outputs;
    add(total, showing_headphones);
    return total;
}

Result<PeripheralSnapshot> probe_peripherals(ToolRunner& runner, const platform::DisplayServices& displays,
                                             PeripheralKind kind) {
    // All selects every section; any other kind selects only its own.
    auto wants = [kind](PeripheralKind k) { return kind == PeripheralKind::All || kind == k; };
    PeripheralSnapshot snapshot;

    if (wants(PeripheralKind::Usb)) {
        auto usb = runner.run_tool(invocations::system_profiler("SPUSBDataType"));
        auto usb_host = runner.run_tool(invocations::system_profiler("SPUSBHostDataType"));
        // Both USB listings run before this check. The probe fails only when both fail and USB
        // alone was asked for, and then returns the first listing's error.
        if (!usb && !usb_host && kind == PeripheralKind::Usb) return usb.error();
        if (usb) add(snapshot.usbDevices, count_usb_devices(*usb));
        if (usb_host) add(snapshot.usbDevices, count_usb_devices(*usb_host));
    }

    if (wants(PeripheralKind::Display)) {
        // The display services are queried directly; no tool runs for this kind.
        for (const auto& display : active_displays(displays))
            if (!display.internal) add(snapshot.externalDisplays, 1);
    }

    if (wants(PeripheralKind::SdCard)) {
        auto readers = runner.run_tool(invocations::system_profiler("SPCardReaderDataType"));
        if (!readers && kind == PeripheralKind::SdCard) return readers.error();
        if (readers) snapshot.sdMedia = parse_card_reader(*readers).media;
    }

    if (wants(PeripheralKind::Audio)) {
        auto audio = runner.run_tool(invocations::system_profiler("SPAudioDataType"));
        if (!audio && kind == PeripheralKind::Audio) return audio.error();
        if (audio) snapshot.headphones = headphones_connected(*audio);
    }

    if (wants(PeripheralKind::Ethernet)) {
        auto ethernet = runner.run_tool(invocations::system_profiler("SPEthernetDataType"));
        if (ethernet) {
            // Each kept item costs one ifconfig run. A failed Ethernet listing or ifconfig run
            // adds nothing.
            for (const auto& item : parse_ethernet_items(*ethernet))
                if (ethernet_link_up(runner, item.device)) add(snapshot.ethernetLinksUp, 1);
        }
    }
    return snapshot;
}

}  // namespace mv::diagnostics::macos
