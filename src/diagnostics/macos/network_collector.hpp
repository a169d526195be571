#pragma once
// The machine's network hardware: the Wi-Fi interface with its current
// link, the wired Ethernet interfaces with their link state and the
// Bluetooth controller with its connected devices counted by kind. Only the
// hardware-port listing is needed; every later source that fails only
// empties its own part of the record.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

Result<NetworkInfo> collect_network(ToolRunner& runner);

// The Wi-Fi device named by `networksetup -listallhardwareports` (the last
// "Wi-Fi" or "AirPort" port whose device name is plain letters and digits).
std::optional<std::string> wifi_device_from_port_listing(std::string_view listing);

// Supported modes and current link of `device` from the AirPort listing;
// both null when the output does not parse or no interface matches.
struct WifiDetails {
    std::optional<std::string> supportedPhyModes;
    std::optional<WifiLink> link;
};
WifiDetails parse_wifi_details(std::string_view airport_output, std::string_view device);

// "-55 dBm / -90 dBm": signal and noise, each null when its piece does not read.
std::pair<std::optional<i32>, std::optional<i32>> parse_signal_noise(std::string_view text);

// One wired interface of the Ethernet listing.
struct EthernetItem {
    std::string device;
    std::optional<u32> maxSpeedMbps;
};
// The items whose BSD device name is plain letters and digits, in order;
// empty when the output does not parse.
std::vector<EthernetItem> parse_ethernet_items(std::string_view ethernet_output);
// "ethernet_speed_1000" -> 1000; null when it does not read.
std::optional<u32> ethernet_speed_mbps(std::string_view text);
// Some trimmed line of ifconfig's output is exactly "status: active".
bool ifconfig_link_active(std::string_view ifconfig_output);
// Runs ifconfig for `device`; a failed run is no link.
bool ethernet_link_up(ToolRunner& runner, std::string_view device);

// The first controller of the Bluetooth listing; nothing when the output
// does not parse.
std::optional<BluetoothInfo> parse_bluetooth_controller(std::string_view bluetooth_output);

}  // namespace mv::diagnostics::macos
