/*
 * Checks probe_peripherals and its listing parsers against recorded tool output. script_all
 * records system_profiler JSON for the USB, USB host, card reader, audio and Ethernet listings,
 * plus ifconfig output for two of the three interfaces. Each test runs the probe for one
 * PeripheralKind or for all of them. It then compares the JSON snapshot, the error code or the
 * exact tool invocations in order. Displays come from scripted display services, not a tool, so
 * they need no recorded output. The parser tests call count_usb_devices, parse_card_reader and
 * headphones_connected directly on small listings.
 */
#include "diagnostics/macos/peripheral_probe.hpp"

#include <gtest/gtest.h>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/records_json.hpp"
#include "platform/displays.hpp"

namespace mv::diagnostics::macos {
namespace {

using platform::ScriptedDisplay;
using platform::ScriptedDisplayServices;

// A bus with the built-in keyboard (not counted), a hub with a flash drive
// behind it (both counted) and a device without a product id (not counted).
const char* kUsb = R"({"SPUSBDataType":[{"_name":"USB31Bus","host_controller":"AppleT8103USBXHCI","_items":[
  {"_name":"Apple Internal Keyboard / Trackpad","Built-in_Device":"Yes","product_id":"0x027e"},
  {"_name":"USB2.0 Hub","product_id":"0x0610","vendor_id":"0x05e3","_items":[
     {"_name":"Flash Drive","product_id":"0x1000","vendor_id":"0x090c"}]},
  {"_name":"Mystery"}
]}]})";

// The newer listing: keys of its own, the built-in flag as any text.
const char* kUsbHost = R"({"SPUSBHostDataType":[{"_name":"USB 3.1 Bus","_items":[
  {"_name":"FaceTime HD Camera","USBDeviceKeyBuiltIn":"Yes","USBDeviceKeyProductID":"0x8514"},
  {"_name":"Flash Drive","USBDeviceKeyProductID":"0x1000"}
]}]})";

// Two readers, only the first holding a card: parse_card_reader is expected to report a reader
// present and one medium, which the snapshots show as sdMedia 1.
const char* kCardReaders = R"({"SPCardReaderDataType":[
  {"_name":"spcardreader_builtin","spcardreader_vendor-id":"0x14e4","_items":[{"_name":"SDXC card","size":"64 GB"}]},
  {"_name":"USB reader"}
]})";

// Only built-in outputs add to the headphone figure. The speakers entry gives 1 and the entry
// whose source or name shows headphones gives 2, so the two sum to 3. The input-only microphone
// and the USB output add nothing.
const char* kAudio = R"({"SPAudioDataType":[{"_name":"coreaudio_device","_items":[
  {"_name":"External Headphones","coreaudio_device_output":2,"coreaudio_device_transport":"coreaudio_device_type_builtin",
   "coreaudio_output_source":"Headphones"},
  {"_name":"MacBook Pro Speakers","coreaudio_device_output":2,"coreaudio_device_transport":"coreaudio_device_type_builtin",
   "coreaudio_output_source":"MacBook Pro Speakers"},
  {"_name":"MacBook Pro Microphone","coreaudio_device_input":1,"coreaudio_device_transport":"coreaudio_device_type_builtin"},
  {"_name":"USB Headphones","coreaudio_device_output":2,"coreaudio_device_transport":"coreaudio_device_type_usb"}
]}]})";

// Three interfaces, so the Ethernet kind makes four tool runs: this listing and one ifconfig per
// interface, en6 included.
const char* kEthernet = R"({"SPEthernetDataType":[{"spethernet_BSD_Device_Name":"en0"},
  {"spethernet_BSD_Device_Name":"en5"},{"spethernet_BSD_Device_Name":"en6"}]})";

// A notebook panel plus one external monitor, which the Displays test expects to count as one
// external display; the fields are passed as ScriptedDisplay takes them and no test here reads
// them.
ScriptedDisplayServices notebook_with_monitor() {
    return ScriptedDisplayServices({ScriptedDisplay{1, true, true, std::nullopt},
                                    ScriptedDisplay{2, false, false, std::nullopt}});
}

// Records every listing the probe may ask for, so one setup serves every kind; tests that need a
// failure overwrite single entries after calling this.
void script_all(RecordedToolRunner& runner) {
    runner.output(invocations::system_profiler("SPUSBDataType"), kUsb);
    runner.output(invocations::system_profiler("SPUSBHostDataType"), kUsbHost);
    runner.output(invocations::system_profiler("SPCardReaderDataType"), kCardReaders);
    runner.output(invocations::system_profiler("SPAudioDataType"), kAudio);
    runner.output(invocations::system_profiler("SPEthernetDataType"), kEthernet);
    // en0 reports status active and en5 inactive, and en6 has no recorded run, so the expected
    // ethernetLinksUp is 1.
    runner.output(invocations::ifconfig("en0"), "en0: flags=8863<UP>\n\tstatus: active\n");
    runner.output(invocations::ifconfig("en5"), "en5: flags=8822<>\n\tstatus: inactive\n");
    // en6 is not recorded: a failed ifconfig run is no link.
}

// With PeripheralKind::All every field is filled from one probe, and the runner's call log fixes
// the order in which the tools run.
TEST(PeripheralProbe, AllKindsInSourceOrder) {
    RecordedToolRunner runner;
    script_all(runner);
    auto snapshot = probe_peripherals(runner, notebook_with_monitor(), PeripheralKind::All);
    ASSERT_TRUE(snapshot.ok());
    // USB: hub + drive in the first listing, the drive again in the second.
    // Headphones: two built-in outputs, one of them showing headphones.
    EXPECT_EQ(to_json(*snapshot),
              R"({"usbDevices":3,"externalDisplays":1,"sdMedia":1,"headphones":3,"ethernetLinksUp":1})");
    // The five system_profiler listings come first, then one ifconfig per interface in the order
    // the Ethernet listing names them.
    std::vector<ToolInvocation> want = {
        invocations::system_profiler("SPUSBDataType"),        invocations::system_profiler("SPUSBHostDataType"),
        invocations::system_profiler("SPCardReaderDataType"), invocations::system_profiler("SPAudioDataType"),
        invocations::system_profiler("SPEthernetDataType"),   invocations::ifconfig("en0"),
        invocations::ifconfig("en5"),                         invocations::ifconfig("en6"),
    };
    auto calls = runner.calls();
    // Checking the size first keeps the indexed loop inside both vectors; the index is streamed so
    // a mismatch names its position.
    ASSERT_EQ(calls.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(calls[i].invocation, want[i]) << i;
}

// Each single kind gets a fresh runner, so its call count shows that only that kind's tools ran,
// and its snapshot shows that every other field stays 0.
TEST(PeripheralProbe, EachKindRunsOnlyItsOwnTools) {
    struct Case {
        PeripheralKind kind;
        std::string json;
        std::size_t tool_runs;
    };
    // Expected runs: Usb reads both USB listings (2), Display asks only the display services (0),
    // SdCard and Audio read one listing each, and Ethernet reads the listing plus three ifconfig
    // runs (4).
    const Case cases[] = {
        {PeripheralKind::Usb, R"({"usbDevices":3,"externalDisplays":0,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})", 2},
        {PeripheralKind::Display, R"({"usbDevices":0,"externalDisplays":1,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})", 0},
        {PeripheralKind::SdCard, R"({"usbDevices":0,"externalDisplays":0,"sdMedia":1,"headphones":0,"ethernetLinksUp":0})", 1},
        {PeripheralKind::Audio, R"({"usbDevices":0,"externalDisplays":0,"sdMedia":0,"headphones":3,"ethernetLinksUp":0})", 1},
        {PeripheralKind::Ethernet, R"({"usbDevices":0,"externalDisplays":0,"sdMedia":0,"headphones":0,"ethernetLinksUp":1})", 4},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        script_all(runner);
        auto snapshot = probe_peripherals(runner, notebook_with_monitor(), c.kind);
        ASSERT_TRUE(snapshot.ok()) << static_cast<int>(c.kind);
        EXPECT_EQ(to_json(*snapshot), c.json) << static_cast<int>(c.kind);
        EXPECT_EQ(runner.calls().size(), c.tool_runs) << static_cast<int>(c.kind);
    }
}

// Which timed-out listings fail a kind: a kind whose listings all fail answers the error, while
// Ethernet and PeripheralKind::All are expected to succeed with the failed fields at 0.
TEST(PeripheralProbe, FailuresByKind) {
    struct Case {
        const char* name;
        PeripheralKind kind;
        std::vector<ToolInvocation> timed_out;
        std::optional<std::string> error;  // nothing: succeeds
        std::string json;
    };
    const auto usb = invocations::system_profiler("SPUSBDataType");
    const auto usb_host = invocations::system_profiler("SPUSBHostDataType");
    const auto cards = invocations::system_profiler("SPCardReaderDataType");
    const auto audio = invocations::system_profiler("SPAudioDataType");
    const auto ethernet = invocations::system_profiler("SPEthernetDataType");
    // In the first USB case only the host listing is left, and its flash drive gives 1. In the
    // last case displays still count 1, because they come from the display services and not from a
    // tool.
    const Case cases[] = {
        {"usb, one listing left", PeripheralKind::Usb, {usb}, std::nullopt,
         R"({"usbDevices":1,"externalDisplays":0,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})"},
        {"usb, both fail", PeripheralKind::Usb, {usb, usb_host}, "TIMEOUT", ""},
        {"sdcard", PeripheralKind::SdCard, {cards}, "TIMEOUT", ""},
        {"audio", PeripheralKind::Audio, {audio}, "TIMEOUT", ""},
        {"ethernet never fails", PeripheralKind::Ethernet, {ethernet}, std::nullopt,
         R"({"usbDevices":0,"externalDisplays":0,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})"},
        {"all with every listing failing", PeripheralKind::All, {usb, usb_host, cards, audio, ethernet}, std::nullopt,
         R"({"usbDevices":0,"externalDisplays":1,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})"},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        script_all(runner);
        for (const auto& inv : c.timed_out) runner.timeout(inv);  // replaces the recorded output
        auto snapshot = probe_peripherals(runner, notebook_with_monitor(), c.kind);
        // A case with an error expects that error code and no snapshot; every other case expects
        // exactly its JSON.
        if (c.error) {
            ASSERT_FALSE(snapshot.ok()) << c.name;
            EXPECT_EQ(error_code(snapshot.error()), *c.error) << c.name;
        } else {
            ASSERT_TRUE(snapshot.ok()) << c.name;
            EXPECT_EQ(to_json(*snapshot), c.json) << c.name;
        }
    }

    // The first USB listing's error is the one answered.
    RecordedToolRunner runner;
    // The two USB listings fail in different ways; the expected code is COMMAND_FAILED from the
    // first listing's exit status 1, not TIMEOUT from the second.
    runner.exit(usb, 1);
    runner.timeout(usb_host);
    auto snapshot = probe_peripherals(runner, notebook_with_monitor(), PeripheralKind::Usb);
    ASSERT_FALSE(snapshot.ok());
    EXPECT_EQ(error_code(snapshot.error()), "COMMAND_FAILED");
}

// Every listing answers text that is not JSON, and each non-display kind must still succeed with
// all counts 0. Display is left out of the loop, so the notebook's monitor is never counted here.
TEST(PeripheralProbe, UnparsableListingsCountZeroWithoutFailing) {
    for (auto kind : {PeripheralKind::Usb, PeripheralKind::SdCard, PeripheralKind::Audio, PeripheralKind::Ethernet}) {
        RecordedToolRunner runner;
        for (const char* type : {"SPUSBDataType", "SPUSBHostDataType", "SPCardReaderDataType", "SPAudioDataType",
                                 "SPEthernetDataType"})
            runner.output(invocations::system_profiler(type), "not json");
        auto snapshot = probe_peripherals(runner, notebook_with_monitor(), kind);
        ASSERT_TRUE(snapshot.ok()) << static_cast<int>(kind);
        EXPECT_EQ(to_json(*snapshot),
                  R"({"usbDevices":0,"externalDisplays":0,"sdMedia":0,"headphones":0,"ethernetLinksUp":0})");
    }
}

// Counts external displays for several scripted setups. None of them fails the probe; even a
// display list that fails just counts 0.
TEST(PeripheralProbe, Displays) {
    struct Case {
        const char* name;
        ScriptedDisplayServices services;
        u32 external;
    };
    const Case cases[] = {
        {"desktop with one monitor", ScriptedDisplayServices({ScriptedDisplay{7, false, true, std::nullopt}}), 1},
        {"notebook, lid open, one monitor", notebook_with_monitor(), 1},
        {"notebook alone", ScriptedDisplayServices({ScriptedDisplay{1, true, true, std::nullopt}}), 0},
        {"list fails", ScriptedDisplayServices({ScriptedDisplay{7, false, true, std::nullopt}}, true), 0},
        {"this machine", ScriptedDisplayServices(), 0},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        auto snapshot = probe_peripherals(runner, c.services, PeripheralKind::Display);
        ASSERT_TRUE(snapshot.ok()) << c.name;
        EXPECT_EQ(snapshot->externalDisplays, c.external) << c.name;
    }
}

// count_usb_devices on whole listings. Top-level entries are buses and never count. A built-in
// device is skipped, but the devices behind it still count. Item arrays under both listing keys in
// one document are walked.
TEST(PeripheralProbe, UsbTreeRules) {
    struct Case {
        const char* name;
        const char* listing;
        u32 count;
    };
    // Built-in_Device must equal "Yes" exactly, so "yes" and "No" both count. USBDeviceKeyBuiltIn
    // skips a device when it is any text, even empty, but not when it is a JSON boolean, and a
    // numeric product id still counts.
    const Case cases[] = {
        {"hub and drive", kUsb, 2},
        {"buses are never counted", R"({"SPUSBDataType":[{"product_id":"0x1"}]})", 0},
        {"built-in flag must be exactly Yes",
         R"({"SPUSBDataType":[{"_items":[{"Built-in_Device":"yes","product_id":"1"},{"Built-in_Device":"No","product_id":"2"}]}]})", 2},
        {"built-in text of any value",
         R"({"SPUSBHostDataType":[{"_items":[{"USBDeviceKeyBuiltIn":"","USBDeviceKeyProductID":1}]}]})", 0},
        {"built-in as a flag is not a text",
         R"({"SPUSBHostDataType":[{"_items":[{"USBDeviceKeyBuiltIn":true,"USBDeviceKeyProductID":1}]}]})", 1},
        {"behind a built-in hub",
         R"({"SPUSBDataType":[{"_items":[{"Built-in_Device":"Yes","product_id":"1","_items":[{"product_id":"2"}]}]}]})", 1},
        {"both keys in one listing",
         R"({"SPUSBDataType":[{"_items":[{"product_id":"1"}]}],"SPUSBHostDataType":[{"_items":[{"product_id":"1"}]}]})", 2},
        {"not json", "USB:", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(count_usb_devices(c.listing), c.count) << c.name;
}

TEST(PeripheralProbe, CardReaderAndHeadphones) {
    // Both readers are listed but only the first holds an item, so present is true and media 1; an
    // empty array or text that does not parse gives no reader.
    auto two_readers = parse_card_reader(kCardReaders);
    EXPECT_TRUE(two_readers.present);
    EXPECT_EQ(two_readers.media, 1u);
    auto none = parse_card_reader(R"({"SPCardReaderDataType":[]})");
    EXPECT_FALSE(none.present);
    EXPECT_FALSE(parse_card_reader("{").present);

    struct Case {
        const char* name;
        const char* entry;
        u32 headphones;
    };
    // Each case is one audio entry. A built-in output gives 1, or 2 when its source or name shows
    // headphones in any letter case, and the output key counts whatever its value. A non-built-in
    // or input-only entry gives 0.
    const Case cases[] = {
        {"speakers only",
         R"({"_name":"Speakers","coreaudio_device_output":2,"coreaudio_device_transport":"coreaudio_device_type_builtin"})", 1},
        {"source shows headphones",
         R"({"_name":"Built-in Output","coreaudio_device_output":2,"coreaudio_device_transport":"coreaudio_device_type_builtin","coreaudio_output_source":"HEADPHONES"})", 2},
        {"name shows headphones",
         R"({"_name":"External Headphones","coreaudio_device_output":2,"coreaudio_device_transport":"coreaudio_device_type_builtin","coreaudio_output_source":"Line Out"})", 2},
        {"output key of any value",
         R"({"_name":"Speakers","coreaudio_device_output":"spaudio_yes","coreaudio_device_transport":"coreaudio_device_type_builtin"})", 1},
        {"not built in",
         R"({"_name":"USB Headphones","coreaudio_device_output":2,"coreaudio_device_transport":"coreaudio_device_type_usb"})", 0},
        {"input only",
         R"({"_name":"Headphone Mic","coreaudio_device_input":1,"coreaudio_device_transport":"coreaudio_device_type_builtin"})", 0},
    };
    for (const auto& c : cases) {
        // Wraps the entry in the SPAudioDataType shape, a list of one object whose _items hold the
        // devices, which is the shape kAudio uses.
        std::string listing = std::string(R"({"SPAudioDataType":[{"_items":[)") + c.entry + "]}]}";
        EXPECT_EQ(headphones_connected(listing), c.headphones) << c.name;
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
