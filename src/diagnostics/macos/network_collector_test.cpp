/*
 * Exercises the network collector against a RecordedToolRunner that returns scripted output, exit
 * codes or timeouts per invocation and records each call. The full-path tests compare the JSON
 * rendering of the collected NetworkInfo and the exact order of tool calls. The remaining tests
 * feed the parsers crafted strings to pin down edge cases. script_full is the baseline, and each
 * failure test swaps one of its invocations for an exit or timeout.
 */
#include "diagnostics/macos/network_collector.hpp"

#include <gtest/gtest.h>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/records_json.hpp"

namespace mv::diagnostics::macos {
namespace {

// Blocks are separated by the blank line before each "Hardware Port". Only en1's block names
// Wi-Fi, and the trailing VLAN block has neither a port nor a device line.
const char* kPorts =
    "\nHardware Port: Ethernet\nDevice: en0\nEthernet Address: 00:00:00:00:00:01\n"
    "\nHardware Port: Wi-Fi\nDevice: en1\nEthernet Address: 00:00:00:00:00:02\n"
    "\nHardware Port: Thunderbolt Bridge\nDevice: bridge0\nEthernet Address: N/A\n"
    "\nVLAN Configurations\n===================\n";

// awdl0 carries no details and is skipped by name. en1's current network has both a phy mode and a
// signal, so a link is reported, and its rate is a JSON integer read as 867.
const char* kAirport = R"J({"SPAirPortDataType":[{"spairport_airport_interfaces":[
  {"_name":"awdl0"},
  {"_name":"en1","spairport_supported_phymodes":"802.11 a/b/g/n/ac/ax","spairport_status_information":"spairport_status_connected",
   "spairport_current_network_information":{"_name":"Office","spairport_network_channel":"149 (5GHz, 80MHz)",
     "spairport_network_phymode":"802.11ac","spairport_network_rate":867,"spairport_signal_noise":"-52 dBm / -92 dBm"}}
]}]})J";

// bridge-0 and "en 8" fail the device-name check and get no ifconfig call. en7's doubled prefix
// still reads 2500, and en9's "fast" gives a null speed while en9 is still probed.
const char* kEthernet = R"({"SPEthernetDataType":[
  {"_name":"Ethernet","spethernet_BSD_Device_Name":"en0","spethernet_max_link_speed":"ethernet_speed_1000"},
  {"_name":"USB 10/100/1000 LAN","spethernet_BSD_Device_Name":"en7","spethernet_max_link_speed":"ethernet_speed_ethernet_speed_2500"},
  {"_name":"Bridge","spethernet_BSD_Device_Name":"bridge-0"},
  {"_name":"Odd","spethernet_BSD_Device_Name":"en 8"},
  {"_name":"No speed","spethernet_BSD_Device_Name":"en9","spethernet_max_link_speed":"fast"}
]})";

// Ends with the exact "status: active" line the link check needs.
const char* kIfconfigActive = "en0: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\n"
                              "\tether 00:00:00:00:00:01\n\tmedia: autoselect (1000baseT <full-duplex>)\n\tstatus: active\n";
// Its "status: inactive" line must not count as active.
const char* kIfconfigInactive = "en7: flags=8822<BROADCAST,SMART,SIMPLEX,MULTICAST> mtu 1500\n"
                                "\tmedia: autoselect (none)\n\tstatus: inactive\n";

// Keyboard, Mouse and the lowercased TRACKPAD count one each. Headphones and the entry with no
// minor type both go to other, making 2. The string element is skipped, and device_not_connected
// is never read.
const char* kBluetooth = R"({"SPBluetoothDataType":[{
  "controller_properties":{"controller_address":"00:00:00:00:00:03","controller_chipset":"BCM_4387","controller_state":"attrib_on"},
  "device_connected":[
    {"Magic Keyboard":{"device_minorType":"Keyboard"},"Magic Mouse":{"device_minorType":"Mouse"}},
    {"Magic Trackpad":{"device_minorType":"TRACKPAD"}},
    {"AirPods Pro":{"device_minorType":"Headphones"},"Old Speaker":{}},
    "not a device map"
  ],
  "device_not_connected":[{"Other Keyboard":{"device_minorType":"Keyboard"}}]
}]})";

// Scripts every invocation collect_network makes when all sources succeed. en7 is the only
// interface whose ifconfig shows no active status.
void script_full(RecordedToolRunner& runner) {
    runner.output(invocations::networksetup_hardware_ports(), kPorts);
    runner.output(invocations::system_profiler("SPAirPortDataType"), kAirport);
    runner.output(invocations::ipconfig_getifaddr("en1"), "192.168.1.20\n");
    runner.output(invocations::system_profiler("SPEthernetDataType"), kEthernet);
    runner.output(invocations::ifconfig("en0"), kIfconfigActive);
    runner.output(invocations::ifconfig("en7"), kIfconfigInactive);
    runner.output(invocations::ifconfig("en9"), kIfconfigActive);
    runner.output(invocations::system_profiler("SPBluetoothDataType"), kBluetooth);
}

TEST(NetworkCollector, MainPathInToolOrder) {
    RecordedToolRunner runner;
    script_full(runner);
    auto net = collect_network(runner);
    ASSERT_TRUE(net.ok());
    // en9 shows linkUp true with a null speed: speed and link state are read independently.
    EXPECT_EQ(to_json(*net),
              R"J({"wifi":{"present":true,"connected":true,"link":{"phyMode":"802.11ac","channel":"149 (5GHz, 80MHz)",)J"
              R"("signalDbm":-52,"noiseDbm":-92,"txRateMbps":867},"supportedPhyModes":"802.11 a/b/g/n/ac/ax"},)"
              R"("ethernet":[{"linkUp":true,"maxSpeedMbps":1000},{"linkUp":false,"maxSpeedMbps":2500},)"
              R"({"linkUp":true,"maxSpeedMbps":null}],)"
              R"("bluetooth":{"present":true,"poweredOn":true,"chipset":"BCM_4387","connectedKeyboards":1,)"
              R"("connectedPointers":1,"connectedTrackpads":1,"connectedOther":2}})");
    // Tools must run in the collector's order: ports, AirPort, ipconfig, Ethernet, one ifconfig
    // per kept item, then Bluetooth.
    std::vector<ToolInvocation> want = {
        invocations::networksetup_hardware_ports(),    invocations::system_profiler("SPAirPortDataType"),
        invocations::ipconfig_getifaddr("en1"),        invocations::system_profiler("SPEthernetDataType"),
        invocations::ifconfig("en0"),                  invocations::ifconfig("en7"),
        invocations::ifconfig("en9"),                  invocations::system_profiler("SPBluetoothDataType"),
    };
    auto calls = runner.calls();
    ASSERT_EQ(calls.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(calls[i].invocation, want[i]) << i;
    // The port listing's timeout comes from the invocation builder; the test pins it at 10
    // seconds.
    EXPECT_EQ(calls[0].invocation.timeout_secs, 10u);
}

// A nonzero exit surfaces as COMMAND_FAILED and a timeout as TIMEOUT. The single recorded call
// shows nothing runs after the port listing fails.
TEST(NetworkCollector, PortListingFailureFailsTheCollector) {
    for (bool timed_out : {false, true}) {
        RecordedToolRunner failing;
        if (timed_out) failing.timeout(invocations::networksetup_hardware_ports());
        else failing.exit(invocations::networksetup_hardware_ports(), 1);
        auto net = collect_network(failing);
        ASSERT_FALSE(net.ok());
        EXPECT_EQ(error_code(net.error()), timed_out ? "TIMEOUT" : "COMMAND_FAILED");
        EXPECT_EQ(failing.calls().size(), 1u);
    }
}

TEST(NetworkCollector, SecondarySourcesFailingEmptyOnlyTheirPart) {
    struct Case {
        const char* name;
        ToolInvocation failing;
        bool timeout;
        std::string fragment;
    };
    // A timed-out AirPort run still leaves connected true, because ipconfig runs independently. A
    // timed-out ifconfig for en0 keeps its speed of 1000 but reports linkUp false.
    const Case cases[] = {
        {"airport", invocations::system_profiler("SPAirPortDataType"), true,
         R"("wifi":{"present":true,"connected":true,"link":null,"supportedPhyModes":null})"},
        {"ipconfig", invocations::ipconfig_getifaddr("en1"), true, R"("wifi":{"present":true,"connected":false,)"},
        {"ipconfig", invocations::ipconfig_getifaddr("en1"), false, R"("wifi":{"present":true,"connected":false,)"},
        {"ethernet", invocations::system_profiler("SPEthernetDataType"), true, R"("ethernet":[])"},
        {"ifconfig", invocations::ifconfig("en0"), true, R"("ethernet":[{"linkUp":false,"maxSpeedMbps":1000})"},
        {"bluetooth", invocations::system_profiler("SPBluetoothDataType"), false, R"("bluetooth":null)"},
        {"bluetooth", invocations::system_profiler("SPBluetoothDataType"), true, R"("bluetooth":null)"},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        script_full(runner);
        if (c.timeout) runner.timeout(c.failing);  // replaces the recorded output
        else runner.exit(c.failing, 1);
        auto net = collect_network(runner);
        ASSERT_TRUE(net.ok()) << c.name;
        auto json = to_json(*net);
        // A substring check keeps each case about its own part of the record; on failure the full
        // JSON is printed.
        EXPECT_NE(json.find(c.fragment), std::string::npos) << c.name << "\n" << json;
    }
}

// With no Wi-Fi port the AirPort listing still runs, wifi is null and ipconfig is never called. An
// empty Bluetooth array gives a record of defaults rather than null.
TEST(NetworkCollector, NoWifiPortStillRunsTheAirportListing) {
    RecordedToolRunner runner;
    runner.output(invocations::networksetup_hardware_ports(), "Hardware Port: Ethernet\nDevice: en0\n");
    runner.output(invocations::system_profiler("SPAirPortDataType"), kAirport);
    runner.output(invocations::system_profiler("SPEthernetDataType"), R"({"SPEthernetDataType":[]})");
    runner.output(invocations::system_profiler("SPBluetoothDataType"), R"({"SPBluetoothDataType":[]})");
    auto net = collect_network(runner);
    ASSERT_TRUE(net.ok());
    EXPECT_EQ(to_json(*net),
              R"({"wifi":null,"ethernet":[],"bluetooth":{"present":false,"poweredOn":false,"chipset":null,)"
              R"("connectedKeyboards":0,"connectedPointers":0,"connectedTrackpads":0,"connectedOther":0}})");
    EXPECT_TRUE(runner.was_called(invocations::system_profiler("SPAirPortDataType")));
    // No call may use the ipconfig program, since only a found Wi-Fi device leads to that tool.
    for (const auto& call : runner.calls()) EXPECT_NE(call.invocation.program, "/usr/sbin/ipconfig");
}

TEST(NetworkCollector, WifiDeviceFromThePortListing) {
    struct Case {
        const char* name;
        std::string listing;
        std::optional<std::string> device;
    };
    // "one block only" has no blank line, so the first port line (Wi-Fi) pairs with the only
    // device line (en0). "bad device skipped" shows that a failing name does not clear an earlier
    // match.
    const Case cases[] = {
        {"plain", kPorts, "en1"},
        {"windows line ends", "Hardware Port: Wi-Fi\r\nDevice: en1\r\n\r\nHardware Port: Ethernet\r\nDevice: en0\r\n", "en1"},
        {"airport name", "Hardware Port: AirPort\nDevice: en1\n", "en1"},
        {"last wins", "Hardware Port: Wi-Fi\nDevice: en1\n\nHardware Port: Wi-Fi\nDevice: en2\n", "en2"},
        {"bad device skipped", "Hardware Port: Wi-Fi\nDevice: en1\n\nHardware Port: Wi-Fi\nDevice: en-2\n", "en1"},
        {"device with a space", "Hardware Port: Wi-Fi\nDevice: en 1\n", std::nullopt},
        {"no device line", "Hardware Port: Wi-Fi\nEthernet Address: x\n", std::nullopt},
        {"other port", "Hardware Port: Wi-Fi Direct\nDevice: en3\n", std::nullopt},
        {"one block only", "Hardware Port: Wi-Fi\nHardware Port: Ethernet\nDevice: en0\n", "en0"},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wifi_device_from_port_listing(c.listing), c.device) << c.name;
}

TEST(NetworkCollector, SignalNoise) {
    struct Case {
        const char* text;
        std::optional<i32> signal, noise;
    };
    // "+3" shows a leading plus is accepted, and "-60dBmdBm" shows repeated units are stripped.
    // "-5.5" and "-99999999999" show that a decimal or out-of-range signal gives null without
    // affecting the noise piece.
    const Case cases[] = {
        {"-52 dBm / -92 dBm", -52, -92},
        {"-52 / -92", -52, -92},
        {"-60 dBm", -60, std::nullopt},
        {"-60dBmdBm/+3", -60, 3},
        {"/ -90 dBm", std::nullopt, -90},
        {"weak / -90", std::nullopt, -90},
        {"-5.5 dBm / -90", std::nullopt, -90},
        {"-99999999999 / -90", std::nullopt, -90},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto [signal, noise] = parse_signal_noise(c.text);
        EXPECT_EQ(signal, c.signal) << c.text;
        EXPECT_EQ(noise, c.noise) << c.text;
    }
}

TEST(NetworkCollector, WifiLinkNeedsModeOrSignal) {
    struct Case {
        const char* current;  // the current-network object
        bool link;
    };
    // Channel and rate alone give no link. "n/a" fails the signal parse, and a JSON null current
    // network reads as empty.
    const Case cases[] = {
        {R"({"spairport_network_phymode":"802.11n"})", true},
        {R"({"spairport_signal_noise":"-70 dBm / -95 dBm"})", true},
        {R"J({"spairport_network_channel":"6 (2GHz, 20MHz)","spairport_network_rate":144})J", false},
        {R"({"spairport_signal_noise":"n/a"})", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        std::string out = std::string(R"({"SPAirPortDataType":[{"spairport_airport_interfaces":[{"_name":"en0",)") +
                          R"("spairport_current_network_information":)" + c.current + "}]}]}";
        auto details = parse_wifi_details(out, "en0");
        EXPECT_EQ(details.link.has_value(), c.link) << c.current;
    }
    EXPECT_FALSE(parse_wifi_details(kAirport, "en0").link.has_value());  // no interface of that name
    // Unparsable output leaves both fields null.
    EXPECT_FALSE(parse_wifi_details("not json", "en1").supportedPhyModes.has_value());
}

TEST(NetworkCollector, TransmitRateMustBeAnIntegerThatFits32Bits) {
    struct Case {
        const char* rate;
        std::optional<u32> want;
    };
    // Each rate text is spliced raw into the JSON, so "\"867\"" becomes a string, "866.7" a float
    // and "4294967296" one past the 32-bit maximum. The fixed phy mode keeps the link present, so
    // only the rate varies.
    const Case cases[] = {{"867", 867u}, {"0", 0u}, {"-1", std::nullopt}, {"866.7", std::nullopt},
                          {"\"867\"", std::nullopt}, {"4294967296", std::nullopt}, {"4294967295", 4294967295u}};
    for (const auto& c : cases) {
        std::string out = std::string(R"({"SPAirPortDataType":[{"spairport_airport_interfaces":[{"_name":"en0",)") +
                          R"("spairport_current_network_information":{"spairport_network_phymode":"802.11ax",)" +
                          R"("spairport_network_rate":)" + c.rate + "}}]}]}";
        auto details = parse_wifi_details(out, "en0");
        ASSERT_TRUE(details.link.has_value()) << c.rate;
        EXPECT_EQ(details.link->txRateMbps, c.want) << c.rate;
    }
}

TEST(NetworkCollector, EthernetItemsAndLinkState) {
    auto items = parse_ethernet_items(kEthernet);
    ASSERT_EQ(items.size(), 3u);  // "bridge-0" and "en 8" are left out
    EXPECT_EQ(items[0].device, "en0");
    EXPECT_EQ(items[1].device, "en7");
    EXPECT_EQ(items[1].maxSpeedMbps, 2500u);
    EXPECT_EQ(items[2].maxSpeedMbps, std::nullopt);
    // A truncated document "{" does not parse and gives no items.
    EXPECT_TRUE(parse_ethernet_items("{").empty());

    EXPECT_EQ(ethernet_speed_mbps("ethernet_speed_10000"), 10000u);
    EXPECT_EQ(ethernet_speed_mbps("10"), 10u);
    // A bare prefix leaves an empty number, and "99999999999" exceeds 32 bits; both give null.
    EXPECT_EQ(ethernet_speed_mbps("ethernet_speed_"), std::nullopt);
    EXPECT_EQ(ethernet_speed_mbps("ethernet_speed_99999999999"), std::nullopt);

    EXPECT_TRUE(ifconfig_link_active(kIfconfigActive));
    EXPECT_FALSE(ifconfig_link_active(kIfconfigInactive));
    EXPECT_FALSE(ifconfig_link_active("\tstatus: active (detached)\n"));
    // Surrounding spaces and a trailing carriage return are expected to be ignored.
    EXPECT_TRUE(ifconfig_link_active("  status: active  \r\n"));
}

TEST(NetworkCollector, BluetoothController) {
    auto bt = parse_bluetooth_controller(kBluetooth);
    ASSERT_TRUE(bt.has_value());
    // 1 keyboard, 1 pointer, 1 trackpad and 2 other make 5.
    EXPECT_EQ(bt->connectedKeyboards + bt->connectedPointers + bt->connectedTrackpads + bt->connectedOther, 5u);

    // A controller object with an off state is present but not powered.
    auto off = parse_bluetooth_controller(
        R"({"SPBluetoothDataType":[{"controller_properties":{"controller_state":"attrib_off"}}]})");
    ASSERT_TRUE(off.has_value());
    EXPECT_TRUE(off->present);
    EXPECT_FALSE(off->poweredOn);

    // A string controller_properties makes present false, and a device_connected object rather
    // than an array is not walked.
    auto no_controller = parse_bluetooth_controller(
        R"({"SPBluetoothDataType":[{"controller_properties":"none","device_connected":{"x":{}}}]})");
    ASSERT_TRUE(no_controller.has_value());
    EXPECT_FALSE(no_controller->present);
    EXPECT_EQ(no_controller->connectedOther, 0u);  // not an array: nothing walked

    // Only the first item is read.
    auto second = parse_bluetooth_controller(
        R"({"SPBluetoothDataType":[{},{"controller_properties":{"controller_state":"attrib_on"}}]})");
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->present);

    // Plain text does not parse, so no record is returned at all.
    EXPECT_FALSE(parse_bluetooth_controller("Bluetooth:\n").has_value());
}

}  // namespace
}  // namespace mv::diagnostics::macos
