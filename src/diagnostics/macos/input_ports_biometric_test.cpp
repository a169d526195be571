// Tests of the input, ports, biometric-capability and events collectors:
// each mixes a reading of the machine with the model traits.
#include <gtest/gtest.h>

#include "diagnostics/macos/biometric_collector.hpp"
#include "diagnostics/macos/events_collector.hpp"
#include "diagnostics/macos/input_collector.hpp"
#include "diagnostics/macos/ports_collector.hpp"
#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/records_json.hpp"
#include "platform/biometric_capability.hpp"

namespace mv::diagnostics::macos {
namespace {

// Builds a one-entry SPHardwareDataType listing from a model identifier and a name; the collectors
// take their model traits from this reading, so each test picks a notebook or desktop identifier
// through it.
std::string overview(const char* model, const char* name) {
    return std::string(R"({"SPHardwareDataType":[{"machine_model":")") + model + R"(","machine_name":")" + name +
           R"("}]})";
}

// An SPI listing whose item names contain the keyboard and trackpad words; the extra field shows
// that other keys in an item do not matter.
const char* kSpi = R"({"SPSPIDataType":[{"_name":"Apple Internal Keyboard / Trackpad","_items":[
  {"_name":"Keyboard / Boot"},{"_name":"Trackpad","a":"b"}]}]})";

// A Bluetooth listing with two connected devices of minor types Keyboard and Trackpad; the desktop
// test expects one external keyboard and one external trackpad from it.
const char* kMagicBluetooth = R"({"SPBluetoothDataType":[{"controller_properties":{"controller_state":"attrib_on"},
  "device_connected":[{"Magic Keyboard":{"device_minorType":"Keyboard"},
                       "Magic Trackpad":{"device_minorType":"Trackpad"}}]}]})";

// The SPI names give the built-in keyboard and trackpad, the connected device of minor type Mouse
// counts as one mouse, and the notebook identifier turns on the force touch, backlight and touch
// bar traits.
TEST(InputCollector, NotebookWithItsOwnKeyboardAndTrackpad) {
    RecordedToolRunner runner;
    runner.output(invocations::system_profiler("SPSPIDataType"), kSpi);
    runner.output(invocations::system_profiler("SPBluetoothDataType"),
                  R"({"SPBluetoothDataType":[{"device_connected":[{"MX Master":{"device_minorType":"Mouse"}}]}]})");
    runner.output(invocations::system_profiler("SPHardwareDataType"), overview("MacBookPro16,1", "MacBook Pro"));
    auto input = collect_input(runner);
    ASSERT_TRUE(input.ok());
    EXPECT_EQ(to_json(*input),
              R"({"builtinKeyboard":true,"externalKeyboards":0,"builtinTrackpad":true,"externalTrackpads":0,)"
              R"("mice":1,"forceTouchTrackpad":true,"keyboardBacklight":true,"touchBar":true})");
    // The listings first, then the model traits.
    auto calls = runner.calls();
    // Any extra or repeated tool call fails this size check.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].invocation, invocations::system_profiler("SPSPIDataType"));
    EXPECT_EQ(calls[1].invocation, invocations::system_profiler("SPBluetoothDataType"));
    EXPECT_EQ(calls[2].invocation, invocations::system_profiler("SPHardwareDataType"));
}

// A timed-out SPI listing and a Bluetooth listing that exits 1 still give an ok record: the
// built-in keyboard and trackpad come from the portable model alone, mice fall to 0, and this
// identifier has no touch bar.
TEST(InputCollector, PortableWithUnreadableListingsKeepsItsKeyboard) {
    RecordedToolRunner runner;
    runner.timeout(invocations::system_profiler("SPSPIDataType"));
    runner.exit(invocations::system_profiler("SPBluetoothDataType"), 1);
    runner.output(invocations::system_profiler("SPHardwareDataType"), overview("MacBookAir9,1", "MacBook Air"));
    auto input = collect_input(runner);
    ASSERT_TRUE(input.ok());
    EXPECT_EQ(to_json(*input),
              R"({"builtinKeyboard":true,"externalKeyboards":0,"builtinTrackpad":true,"externalTrackpads":0,)"
              R"("mice":0,"forceTouchTrackpad":true,"keyboardBacklight":true,"touchBar":false})");
}

// A readable but empty SPI array means no built-in devices; the desktop identifier leaves every
// trait false, while the two Bluetooth devices count as external.
TEST(InputCollector, DesktopWithMagicKeyboardAndTrackpad) {
    RecordedToolRunner runner;
    runner.output(invocations::system_profiler("SPSPIDataType"), R"({"SPSPIDataType":[]})");
    runner.output(invocations::system_profiler("SPBluetoothDataType"), kMagicBluetooth);
    runner.output(invocations::system_profiler("SPHardwareDataType"), overview("Mac13,1", "Mac Studio"));
    auto input = collect_input(runner);
    ASSERT_TRUE(input.ok());
    EXPECT_EQ(to_json(*input),
              R"({"builtinKeyboard":false,"externalKeyboards":1,"builtinTrackpad":false,"externalTrackpads":1,)"
              R"("mice":0,"forceTouchTrackpad":false,"keyboardBacklight":false,"touchBar":false})");
}

// Calls input_from_readings directly with no Bluetooth reading, so only the SPI text and the
// traits decide the checked fields.
TEST(InputCollector, ListingWordsAreMatchedInAnyCase) {
    ModelTraits desktop;  // all false
    // Every field true except the first, so each row shows which outputs a trait reaches only
    // through a listing word.
    ModelTraits rich{false, true, true, true, true, true};
    struct Case {
        std::optional<std::string> spi;
        ModelTraits traits;
        bool keyboard, trackpad, force, backlight, touch_bar;
    };
    // Traced from the rows: with rich traits the keyboard word alone gives keyboard, backlight and
    // touch bar, the trackpad word alone gives trackpad and force touch, and a readable listing
    // with neither word gives nothing, so the traits never supply a built-in device the listing
    // omits.
    const Case cases[] = {
        {std::string("APPLE INTERNAL KEYBOARD"), rich, true, false, false, true, true},
        {std::string("tRackPad"), rich, false, true, true, false, false},
        {std::string("{}"), rich, false, false, false, false, false},
        {std::nullopt, desktop, false, false, false, false, false},
        // Not JSON is still read as text: the listing is only searched.
        {std::string("Keyboard and Trackpad:"), desktop, true, true, false, false, false},
    };
    for (const auto& c : cases) {
        // Converts the owned optional string into the optional view the function takes; an empty
        // optional marks a failed reading, as in the fourth row.
        std::optional<std::string_view> spi;
        if (c.spi) spi = *c.spi;
        auto info = input_from_readings(spi, std::nullopt, c.traits);
        // Prints the listing, or (failed) for the empty optional, so a failing row can be told
        // apart.
        EXPECT_EQ(info.builtinKeyboard, c.keyboard) << c.spi.value_or("(failed)");
        EXPECT_EQ(info.builtinTrackpad, c.trackpad) << c.spi.value_or("(failed)");
        EXPECT_EQ(info.forceTouchTrackpad, c.force) << c.spi.value_or("(failed)");
        EXPECT_EQ(info.keyboardBacklight, c.backlight) << c.spi.value_or("(failed)");
        EXPECT_EQ(info.touchBar, c.touch_bar) << c.spi.value_or("(failed)");
    }
}

// The Thunderbolt listing mixes two bus objects with a plain string; the test expects four ports
// from the bus entries, and the string does not fail the listing. The card reader and Ethernet
// entries set sdCard and ethernet, and the desktop identifier gives usb, display out and audio
// jack.
TEST(PortsCollector, DesktopWithCardReaderEthernetAndThunderbolt) {
    RecordedToolRunner runner;
    runner.output(invocations::system_profiler("SPThunderboltDataType"),
                  R"({"SPThunderboltDataType":[
                      {"_name":"thunderboltusb4_bus_0","receptacle_1_tag":{"receptacle_id_key":"1"},"receptacle_upstream_ambiguous_tag":{}},
                      {"_name":"thunderboltusb4_bus_1","receptacle_1_tag":{},"receptacle":{},"receptacle_":1},
                      "not an object"]})");
    runner.output(invocations::system_profiler("SPCardReaderDataType"),
                  R"({"SPCardReaderDataType":[{"_name":"spcardreader_builtin"}]})");
    runner.output(invocations::system_profiler("SPEthernetDataType"),
                  R"({"SPEthernetDataType":[{"spethernet_BSD_Device_Name":"en0"}]})");
    runner.output(invocations::system_profiler("SPHardwareDataType"), overview("Mac13,1", "Mac Studio"));
    auto ports = collect_ports(runner);
    ASSERT_TRUE(ports.ok());
    EXPECT_EQ(to_json(*ports),
              R"({"usb":true,"displayOut":true,"sdCard":true,"audioJack":true,"ethernet":true,"thunderboltPorts":4})");
    auto calls = runner.calls();
    // The model is read only after all three port listings.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].invocation, invocations::system_profiler("SPThunderboltDataType"));
    EXPECT_EQ(calls[1].invocation, invocations::system_profiler("SPCardReaderDataType"));
    EXPECT_EQ(calls[2].invocation, invocations::system_profiler("SPEthernetDataType"));
    EXPECT_EQ(calls[3].invocation, invocations::system_profiler("SPHardwareDataType"));
}

// Each port listing fails in its own way, including Ethernet text that is not JSON; each gives
// false or 0, and on this portable identifier usb is false while display out and audio jack stay
// true.
TEST(PortsCollector, FailedListingsFallBackToFalseAndZero) {
    RecordedToolRunner runner;
    runner.timeout(invocations::system_profiler("SPThunderboltDataType"));
    runner.exit(invocations::system_profiler("SPCardReaderDataType"), 1);
    runner.output(invocations::system_profiler("SPEthernetDataType"), "Ethernet:\n");
    runner.output(invocations::system_profiler("SPHardwareDataType"), overview("MacBookAir9,1", "MacBook Air"));
    auto ports = collect_ports(runner);
    ASSERT_TRUE(ports.ok());
    EXPECT_EQ(to_json(*ports),
              R"({"usb":false,"displayOut":true,"sdCard":false,"audioJack":true,"ethernet":false,"thunderboltPorts":0})");
}

// Only the card reader listing is recorded: an empty array is readable but holds no slot, so
// sdCard is false rather than an error.
TEST(PortsCollector, EmptyCardReaderListingIsNoSlot) {
    RecordedToolRunner runner;
    runner.output(invocations::system_profiler("SPCardReaderDataType"), R"({"SPCardReaderDataType":[]})");
    auto ports = collect_ports(runner);  // the other tools are not recorded: they fail
    ASSERT_TRUE(ports.ok());
    EXPECT_FALSE(ports->sdCard);
    EXPECT_TRUE(ports->usb);  // no model could be read: not portable
}

// Each row scripts one capability check (can evaluate, biometry type, error code) and picks a
// notebook or desktop model; the model decides expected and, when the type names nothing, also the
// kind.
TEST(BiometricCollector, CapabilityCheckOutcomes) {
    using platform::BiometricCapabilityCheck;
    struct Case {
        const char* name;
        BiometricCapabilityCheck check;
        bool touch_id_trait;
        std::string json;
    };
    // Rows to note: locked out reports available with enrolled unknown although evaluation failed;
    // an expected sensor answering type 0 still reports TOUCH_ID from the trait; unknown type 7
    // gives no kind; a failed check without an error code reports LAError 0.
    const Case cases[] = {
        {"ready", {true, 1, std::nullopt}, true,
         R"({"available":true,"kind":"TOUCH_ID","enrolled":true,"reason":null,"expected":true})"},
        {"nothing enrolled", {false, 1, -7}, true,
         R"({"available":false,"kind":"TOUCH_ID","enrolled":false,"reason":"LAError -7","expected":true})"},
        {"locked out", {false, 1, -8}, true,
         R"({"available":true,"kind":"TOUCH_ID","enrolled":null,"reason":"LAError -8","expected":true})"},
        {"expected sensor missing", {false, 0, -6}, true,
         R"({"available":false,"kind":"TOUCH_ID","enrolled":null,"reason":"NO_HARDWARE","expected":true})"},
        {"desktop without sensor", {false, 0, -6}, false,
         R"({"available":false,"kind":null,"enrolled":null,"reason":"NO_HARDWARE","expected":false})"},
        {"face", {true, 2, std::nullopt}, false,
         R"({"available":true,"kind":"FACE","enrolled":true,"reason":null,"expected":false})"},
        {"passcode not set", {false, 1, -5}, true,
         R"({"available":false,"kind":"TOUCH_ID","enrolled":null,"reason":"LAError -5","expected":true})"},
        {"no error object", {false, 0, std::nullopt}, false,
         R"({"available":false,"kind":null,"enrolled":null,"reason":"LAError 0","expected":false})"},
        {"unknown type", {false, 7, -6}, false,
         R"({"available":false,"kind":null,"enrolled":null,"reason":"NO_HARDWARE","expected":false})"},
    };
    for (const auto& c : cases) {
        // A fresh runner for every row, so no recorded call carries over between rows.
        RecordedToolRunner runner;
        runner.output(invocations::system_profiler("SPHardwareDataType"),
                      c.touch_id_trait ? overview("MacBookPro16,1", "MacBook Pro") : overview("Mac13,1", "Mac Studio"));
        platform::ScriptedBiometricCapability la(c.check);
        auto info = collect_biometric(runner, la);
        ASSERT_TRUE(info.ok()) << c.name;
        EXPECT_EQ(to_json(*info), c.json) << c.name;
    }
}

// The platform source on the machine running the tests answers like one without a sensor, and a
// default-constructed scripted capability answers exactly the same check.
TEST(BiometricCollector, ThisMachineAnswersAsOneWithoutASensor) {
    auto check = platform::system_biometric_capability().check_biometrics();
    EXPECT_FALSE(check.can_evaluate);
    EXPECT_EQ(check.biometry_type, platform::kLABiometryTypeNone);
    EXPECT_EQ(check.error_code, platform::kLAErrorBiometryNotAvailable);
    EXPECT_EQ(platform::ScriptedBiometricCapability().check_biometrics(), check);
}

// collect_events answers an empty optional rather than a record.
TEST(EventsCollector, AnswersNothing) { EXPECT_FALSE(collect_events().has_value()); }

}  // namespace
}  // namespace mv::diagnostics::macos
