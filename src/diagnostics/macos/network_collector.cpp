/*
 * Turns macOS tool output into a NetworkInfo record. collect_network drives it: the hardware-port
 * listing names the Wi-Fi device, the helpers here parse the AirPort, Ethernet and Bluetooth
 * system_profiler listings, and per-device ipconfig and ifconfig runs add live link state. Device
 * names taken from listings must pass is_plain_device_name before any is handed to an invocation.
 * Each parser reads a missing, mistyped or unreadable field as unknown rather than failing, so one
 * odd field empties only that value.
 */
#include "diagnostics/macos/network_collector.hpp"

#include <charconv>
#include <limits>

#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

namespace {

// Length limits passed to printable_text for the free-text fields copied into the record.
constexpr std::size_t kPhyModesChars = 40;
constexpr std::size_t kPhyModeChars = 20;
constexpr std::size_t kChannelChars = 30;
constexpr std::size_t kChipsetChars = 30;

// Accepts only ASCII letters and digits. "en1" passes, while "en-2", "en 1", "bridge-0" and the
// empty string fail, so those names never reach an ifconfig or ipconfig invocation.
bool is_plain_device_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// For a non-object or a missing key this returns a function-local static null. The reference
// therefore outlives the call, and lookups on the result can be chained without checks.
const Json& member_or_null(const Json& object, std::string_view key) {
    static const Json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// A field whose printable form comes back empty is reported as absent, not as an empty string.
std::optional<std::string> clean_text(const Json& object, std::string_view key, std::size_t limit) {
    auto text = json_str_field(object, key);
    if (!text) return std::nullopt;
    std::string cleaned = printable_text(*text, limit);
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

// A non-negative JSON integer that fits 32 bits; anything else is unknown.
std::optional<u32> json_u32(const Json& v) {
    // Unsigned and signed JSON integers are checked separately. A negative integer, a float such
    // as 866.7 and a numeric string such as "867" fail both checks.
    if (v.is_number_unsigned()) {
        u64 n = v.get<u64>();
        if (n <= std::numeric_limits<u32>::max()) return static_cast<u32>(n);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        std::int64_t n = v.get<std::int64_t>();
        if (n >= 0 && n <= static_cast<std::int64_t>(std::numeric_limits<u32>::max()))
            return static_cast<u32>(n);
    }
    return std::nullopt;
}

// The optional sign is skipped only for this validation pass, so a space, decimal point or any
// other character is rejected before parsing; "-5.5" and " 3" give nothing.
std::optional<i32> parse_plain_i32(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // std::from_chars accepts a leading '-' but not '+', so only a '+' is dropped here: "+3"
    // parses as 3, and "-52" keeps its sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    i32 value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range value sets ec, so "-99999999999" gives nothing instead of a wrapped number.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Every trailing "dBm" is removed, and the second trim drops the space left before it: " -52 dBm "
// becomes "-52 dBm", then "-52 ", then "-52"; "-60dBmdBm" becomes "-60".
std::optional<i32> signal_piece(std::string_view piece) {
    std::string t = trim(piece);
    while (t.size() >= 3 && t.compare(t.size() - 3, 3, "dBm") == 0) t.resize(t.size() - 3);
    return parse_plain_i32(trim(t));
}

}  // namespace

std::optional<std::string> wifi_device_from_port_listing(std::string_view listing) {
    // Carriage returns are dropped only before '\n'. This turns CRLF into LF, so the blank-line
    // split below also finds "\r\n\r\n" boundaries.
    std::string text;
    text.reserve(listing.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (listing[i] == '\r' && i + 1 < listing.size() && listing[i + 1] == '\n') continue;
        text += listing[i];
    }

    // Blocks are the stretches between "\n\n", and in each one only the first port line and the
    // first device line count. A later qualifying block overwrites wifi. With no blank line the
    // whole text is one block: "Hardware Port: Wi-Fi", "Hardware Port: Ethernet", "Device: en0"
    // yields en0.
    std::optional<std::string> wifi;
    std::size_t start = 0;
    // The <= lets the empty block after a trailing "\n\n" (start == size) be read. An empty
    // listing gives one empty block, then stops at npos.
    while (start <= text.size()) {
        std::size_t end = text.find("\n\n", start);
        std::string_view block = std::string_view(text).substr(
            start, end == std::string::npos ? std::string::npos : end - start);

        std::optional<std::string> port, device;
        for (std::string_view line : split_lines(block)) {
            // 15 and 8 are the lengths of "Hardware Port: " and "Device: ". Port names must match
            // exactly, so "Wi-Fi Direct" is not taken.
            if (!port && starts_with(line, "Hardware Port: "))
                port = trim(line.substr(15));
            else if (!device && starts_with(line, "Device: "))
                device = trim(line.substr(8));
        }
        if (port && device && is_plain_device_name(*device) &&
            (*port == "Wi-Fi" || *port == "AirPort"))
            wifi = *device;  // the last such port counts

        if (end == std::string::npos) break;
        start = end + 2;
    }
    return wifi;
}

// The text is split on every '/', so at least one piece always exists and pieces past the second
// are ignored. "" gives two nulls; "/ -90 dBm" gives an empty first piece, a null signal and noise
// -90.
std::pair<std::optional<i32>, std::optional<i32>> parse_signal_noise(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = text.find('/', start);
        pieces.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                             : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::optional<i32> signal = pieces.size() > 0 ? signal_piece(pieces[0]) : std::nullopt;
    std::optional<i32> noise = pieces.size() > 1 ? signal_piece(pieces[1]) : std::nullopt;
    return {signal, noise};
}

WifiDetails parse_wifi_details(std::string_view airport_output, std::string_view device) {
    auto doc = parse_tool_json(airport_output);
    if (!doc) return {};
    // Returns at the first interface whose "_name" equals device exactly. Other interfaces such as
    // awdl0 are passed over, and with no match both fields stay null.
    for (const auto& item : json_array_field(*doc, "SPAirPortDataType")) {
        for (const auto& iface : json_array_field(item, "spairport_airport_interfaces")) {
            auto name = json_str_field(iface, "_name");
            if (!name || *name != device) continue;

            WifiDetails details;
            details.supportedPhyModes = clean_text(iface, "spairport_supported_phymodes", kPhyModesChars);
            // A missing or non-object current-network entry becomes null, and each lookup on it
            // below then yields nothing.
            const Json& current = member_or_null(iface, "spairport_current_network_information");
            WifiLink link;
            link.phyMode = clean_text(current, "spairport_network_phymode", kPhyModeChars);
            link.channel = clean_text(current, "spairport_network_channel", kChannelChars);
            link.txRateMbps = json_u32(member_or_null(current, "spairport_network_rate"));
            if (auto levels = json_str_field(current, "spairport_signal_noise")) {
                auto [signal, noise] = parse_signal_noise(*levels);
                link.signalDbm = signal;
                link.noiseDbm = noise;
            }
            // Channel or rate alone do not make an association.
            if (link.phyMode || link.signalDbm) details.link = std::move(link);
            return details;
        }
    }
    return {};
}

// Every leading "ethernet_speed_" is removed, so "ethernet_speed_ethernet_speed_2500" reads 2500,
// while "ethernet_speed_" leaves an empty number and gives null.
std::optional<u32> ethernet_speed_mbps(std::string_view text) {
    constexpr std::string_view kPrefix = "ethernet_speed_";
    while (starts_with(text, kPrefix)) text.remove_prefix(kPrefix.size());
    return parse_plain_u32(text);
}

std::vector<EthernetItem> parse_ethernet_items(std::string_view ethernet_output) {
    std::vector<EthernetItem> items;
    auto doc = parse_tool_json(ethernet_output);
    if (!doc) return items;
    for (const auto& item : json_array_field(*doc, "SPEthernetDataType")) {
        auto device = json_str_field(item, "spethernet_BSD_Device_Name");
        // Items without a plain device name are dropped, not kept nameless. An item with no speed
        // field is kept with a null speed.
        if (!device || !is_plain_device_name(*device)) continue;
        EthernetItem entry;
        entry.device = *device;
        if (auto speed = json_str_field(item, "spethernet_max_link_speed"))
            entry.maxSpeedMbps = ethernet_speed_mbps(*speed);
        items.push_back(std::move(entry));
    }
    return items;
}

bool ifconfig_link_active(std::string_view ifconfig_output) {
    for (std::string_view line : split_lines(ifconfig_output))
        if (trim(line) == "status: active") return true;
    return false;
}

bool ethernet_link_up(ToolRunner& runner, std::string_view device) {
    auto out = runner.run_tool(invocations::ifconfig(device));
    // A run that fails or times out reads as no link.
    return out && ifconfig_link_active(*out);
}

std::optional<BluetoothInfo> parse_bluetooth_controller(std::string_view bluetooth_output) {
    auto doc = parse_tool_json(bluetooth_output);
    if (!doc) return std::nullopt;
    BluetoothInfo info;
    const auto& items = json_array_field(*doc, "SPBluetoothDataType");
    // A parsed document with no items gives a record of defaults (not present, off, no chipset,
    // zero counts); only unparsable output gives nothing.
    if (items.empty()) return info;

    const Json& first = items.front();
    const Json& controller = member_or_null(first, "controller_properties");
    // present, state and chipset all come from the same value, so a string in
    // controller_properties leaves all three unset.
    info.present = controller.is_object();
    // Comparing optionals makes a missing or non-string state read as off.
    info.poweredOn = json_str_field(controller, "controller_state") == std::optional<std::string>("attrib_on");
    info.chipset = clean_text(controller, "controller_chipset", kChipsetChars);

    const Json& connected = member_or_null(first, "device_connected");
    // Each array element maps device names to their properties. Non-object elements are skipped,
    // and a non-array value counts nothing.
    if (connected.is_array()) {
        for (const auto& group : connected) {
            if (!group.is_object()) continue;
            for (const auto& [name, device] : group.items()) {
                // The minor type is lowercased before matching, so "TRACKPAD" counts as a
                // trackpad. A device with no minor type reads as "" and lands in connectedOther.
                std::string minor = ascii_lower(json_str_field(device, "device_minorType").value_or(""));
                if (minor == "keyboard") ++info.connectedKeyboards;
                else if (minor == "mouse") ++info.connectedPointers;
                else if (minor == "trackpad") ++info.connectedTrackpads;
                else ++info.connectedOther;
            }
        }
    }
    return info;
}

Result<NetworkInfo> collect_network(ToolRunner& runner) {
    auto ports = runner.run_tool(invocations::networksetup_hardware_ports());
    // Only a failure of the hardware-port listing fails the whole collection; every later run's
    // failure is absorbed below.
    if (!ports) return ports.error();
    std::optional<std::string> wifi_device = wifi_device_from_port_listing(*ports);

    NetworkInfo info;

    // The AirPort listing runs whether or not a Wi-Fi port was found.
    auto airport = runner.run_tool(invocations::system_profiler("SPAirPortDataType"));
    // Without a Wi-Fi device, info.wifi stays unset and ipconfig is never run.
    if (wifi_device) {
        WifiInfo wifi;
        wifi.present = true;
        // A failed AirPort run leaves supported modes and link null but still records the port as
        // present.
        if (airport) {
            auto details = parse_wifi_details(*airport, *wifi_device);
            wifi.supportedPhyModes = std::move(details.supportedPhyModes);
            wifi.link = std::move(details.link);
        }
        // Only the run's success is used; its output is not read.
        wifi.connected = runner.run_tool(invocations::ipconfig_getifaddr(*wifi_device)).ok();
        info.wifi = std::move(wifi);
    }

    auto ethernet = runner.run_tool(invocations::system_profiler("SPEthernetDataType"));
    if (ethernet) {
        // There is one ifconfig run per kept item, in listing order. The resulting ports carry
        // speed and link state but not the device name.
        for (const auto& item : parse_ethernet_items(*ethernet)) {
            EthernetPort port;
            port.maxSpeedMbps = item.maxSpeedMbps;
            port.linkUp = ethernet_link_up(runner, item.device);
            info.ethernet.push_back(port);
        }
    }

    auto bluetooth = runner.run_tool(invocations::system_profiler("SPBluetoothDataType"));
    // Both a failed run and output the parser rejects leave bluetooth null.
    if (bluetooth) info.bluetooth = parse_bluetooth_controller(*bluetooth);

    return info;
}

}  // namespace mv::diagnostics::macos
