/*
 * Tests run_ble_scan against ScriptedBluetooth, which plays timed state and discovery events and
 * records the managers, scans, queue label and callback thread it saw. It also tests the delegate
 * directly through a manager that only counts scan requests, tests the class registration, and
 * tests the JSON form of a result. The short kFast limits keep each scripted scan well under a
 * second.
 */
#include "diagnostics/macos/ble_scan.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mv::diagnostics::macos {
namespace {

using platform::ScriptedBluetooth;
using namespace std::chrono_literals;

// Short limits so the scan's flow runs in a fraction of a second.
constexpr BleScanTiming kFast{/*scan=*/150ms, /*poll=*/5ms, /*state_wait=*/200ms};

// An event that sets the manager's state at the given offset into the script.
ScriptedBluetooth::Event state_at(std::chrono::milliseconds at, std::int64_t state) {
    return {at, ScriptedBluetooth::StateEvent{state}};
}

// An event that reports the given identifiers at the given offset; repeats within one list are
// allowed.
ScriptedBluetooth::Event found_at(std::chrono::milliseconds at, std::vector<std::string> uuids) {
    return {at, ScriptedBluetooth::DiscoveryEvent{std::move(uuids)}};
}

// Identifiers differ only in the last group, for example i = 7 gives "...-100000000007", so all n
// are distinct.
std::vector<std::string> distinct_uuids(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("00000000-0000-4000-8000-" + std::to_string(100000000000 + i));
    return out;
}

// One scripted run and what it must produce: min_duration_ms is a lower bound on the reported
// duration, managers and scans are the counts ScriptedBluetooth must record.
struct ScanCase {
    const char* name;
    long authorization;
    std::vector<ScriptedBluetooth::Event> script;
    bool supported;
    std::uint32_t devices;
    std::optional<std::string> error;
    std::uint64_t min_duration_ms;
    int managers;  // managers created
    int scans;     // scans started (and stopped)
};

TEST(BleScan, FlowOfEveryState) {
    const auto A = "6E400001-B5A3-F393-E0A9-E50E24DCCA9E";
    const auto B = "6E400002-B5A3-F393-E0A9-E50E24DCCA9E";
    const auto C = "6E400003-B5A3-F393-E0A9-E50E24DCCA9E";
    const long allowed = platform::kBluetoothAuthorizationAllowedAlways;
    // The state numbers in each script follow the case names. The first case hears A four times
    // and still counts 3. The 600-identifier case is capped at 500. The not-determined case needs
    // at least 230 ms: power-on at 80 ms plus the 150 ms scan. Power-on at 400 ms comes after the
    // 200 ms state_wait, so it is NO_STATE. Denied and restricted access create no manager and
    // start no scan.
    const ScanCase cases[] = {
        {"powered on, three devices, one heard many times", allowed,
         {state_at(10ms, 5), found_at(30ms, {A, B, A}), found_at(60ms, {A, C, B, A})},
         true, 3, std::nullopt, 150, 1, 1},
        {"powered on, nobody nearby", allowed, {state_at(0ms, 5)}, true, 0, std::nullopt, 150, 1, 1},
        {"600 distinct peripherals", allowed,
         {state_at(0ms, 5), found_at(20ms, distinct_uuids(600))}, true, 500, std::nullopt, 150, 1, 1},
        {"state not determined yet, then powered on", platform::kBluetoothAuthorizationNotDetermined,
         {state_at(0ms, 0), state_at(40ms, 1), state_at(80ms, 5), found_at(120ms, {A})},
         true, 1, std::nullopt, 230, 1, 1},
        {"powered off", allowed, {state_at(10ms, 4)}, true, 0, "POWERED_OFF", 10, 1, 0},
        {"manager reports unauthorized", allowed, {state_at(10ms, 3)}, true, 0, "UNAUTHORIZED", 10, 1, 0},
        {"no Bluetooth Low Energy", allowed, {state_at(10ms, 2)}, false, 0, "UNSUPPORTED", 10, 1, 0},
        {"no state ever arrives", allowed, {}, true, 0, "NO_STATE", 200, 1, 0},
        {"stuck resetting", allowed, {state_at(0ms, 1)}, true, 0, "NO_STATE", 200, 1, 0},
        {"powered on too late", allowed, {state_at(400ms, 5)}, true, 0, "NO_STATE", 200, 1, 0},
        {"authorization denied", platform::kBluetoothAuthorizationDenied, {state_at(0ms, 5)},
         true, 0, "UNAUTHORIZED", 0, 0, 0},
        {"authorization restricted", platform::kBluetoothAuthorizationRestricted, {state_at(0ms, 5)},
         true, 0, "UNAUTHORIZED", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBluetooth bluetooth(c.authorization, c.script);
        const auto result = run_ble_scan(bluetooth, kFast);
        EXPECT_EQ(result.supported, c.supported);
        EXPECT_EQ(result.devices_found, c.devices);
        EXPECT_EQ(result.error, c.error);
        EXPECT_GE(result.duration_ms, c.min_duration_ms);
        // The upper bound shows that the loop ends even when no usable state ever arrives.
        EXPECT_LT(result.duration_ms, 5000u);  // ends, whatever the manager does
        const auto record = bluetooth.record();
        EXPECT_EQ(record.managers_created, c.managers);
        EXPECT_EQ(record.managers_destroyed, c.managers);  // released before the answer
        EXPECT_EQ(record.scans_started, c.scans);
        // Every scan that was started must also have been stopped.
        EXPECT_EQ(record.scans_stopped, c.scans);
        if (c.managers > 0) {
            // The queue label is only recorded when a manager, and so a queue, was made.
            EXPECT_EQ(record.queue_label, "vn.merivolta.diagnostics.ble");
        }
    }
}

// The recorded callback thread must be a real thread and not the test's own, so discoveries arrive
// on the private queue's thread.
TEST(BleScan, CallbacksRunOnThePrivateQueue) {
    ScriptedBluetooth bluetooth(platform::kBluetoothAuthorizationAllowedAlways,
                                {state_at(0ms, 5), found_at(10ms, {"X"})});
    const auto result = run_ble_scan(bluetooth, kFast);
    EXPECT_EQ(result.devices_found, 1u);
    const auto record = bluetooth.record();
    EXPECT_NE(record.callback_thread, std::thread::id());
    EXPECT_NE(record.callback_thread, std::this_thread::get_id());
}

// With power-on at 0 ms and a 150 ms scan, the report at 600 ms falls after stop_scan.
TEST(BleScan, DevicesHeardAfterTheScanStoppedAreNotCounted) {
    // The radio reports nothing once stopped; what it reported in time counts.
    ScriptedBluetooth bluetooth(platform::kBluetoothAuthorizationAllowedAlways,
                                {state_at(0ms, 5), found_at(20ms, {"A", "B"}), found_at(600ms, {"C"})});
    const auto result = run_ble_scan(bluetooth, kFast);
    EXPECT_EQ(result.devices_found, 2u);
    EXPECT_EQ(result.error, std::nullopt);
}

// A fresh delegate per call means the second scan counts 2 again, not 4.
TEST(BleScan, EachCallStartsAfresh) {
    ScriptedBluetooth bluetooth(platform::kBluetoothAuthorizationAllowedAlways,
                                {state_at(0ms, 5), found_at(10ms, {"A", "B"})});
    EXPECT_EQ(run_ble_scan(bluetooth, kFast).devices_found, 2u);
    EXPECT_EQ(run_ble_scan(bluetooth, kFast).devices_found, 2u);
    EXPECT_EQ(bluetooth.record().managers_created, 2);
}

// Runs on the real system Bluetooth and expects the machine running the tests to report no
// Bluetooth Low Energy.
TEST(BleScan, ThisMachineHasNoBluetoothLowEnergy) {
    const auto result = run_ble_scan(platform::system_bluetooth(), kFast);
    EXPECT_FALSE(result.supported);
    EXPECT_EQ(result.error, "UNSUPPORTED");
    EXPECT_EQ(result.devices_found, 0u);
}

TEST(BleScan, ProductLimits) {
    const BleScanTiming product;
    EXPECT_EQ(product.scan, 5000ms);
    EXPECT_EQ(product.poll, 100ms);
    EXPECT_EQ(product.state_wait, 40000ms);
}

// A manager that only records what the delegate asks of it.
class RecordingManager final : public platform::CentralManager {
public:
    // reported is the state the delegate reads back; scans counts scan_for_peripherals calls.
    std::int64_t reported = 0;
    int scans = 0;
    std::int64_t state() const override { return reported; }
    void scan_for_peripherals() override { ++scans; }
    void stop_scan() override {}
};

// Each state from 0 to 6 gets a fresh delegate: it must start at 0, store the reported state, and
// request a scan only for state 5.
TEST(BleScanDelegate, StartsTheScanOnlyWhenPoweredOn) {
    for (std::int64_t state = 0; state <= 6; ++state) {
        SCOPED_TRACE(state);
        MVBleScanDelegate delegate;
        RecordingManager manager;
        EXPECT_EQ(delegate.manager_state(), 0);
        manager.reported = state;
        delegate.central_manager_did_update_state(manager);
        EXPECT_EQ(delegate.manager_state(), state);
        EXPECT_EQ(manager.scans, state == 5 ? 1 : 0);
    }
}

// Three rounds over the same ten names count 10; then 700 distinct identifiers fill only the 490
// free places, giving 500.
TEST(BleScanDelegate, CountsDistinctPeripheralsUpTo500) {
    MVBleScanDelegate delegate;
    RecordingManager manager;
    const std::map<std::string, std::string> ad;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 10; ++i)
            delegate.central_manager_did_discover_peripheral(manager, {"P" + std::to_string(i)}, ad, -50);
    EXPECT_EQ(delegate.discovered_count(), 10u);
    for (const auto& uuid : distinct_uuids(700))
        delegate.central_manager_did_discover_peripheral(manager, {uuid}, ad, -80);
    EXPECT_EQ(delegate.discovered_count(), 500u);
    // A peripheral already counted is still known; a new one is not added.
    delegate.central_manager_did_discover_peripheral(manager, {"P1"}, ad, -50);
    delegate.central_manager_did_discover_peripheral(manager, {"late"}, ad, -50);
    EXPECT_EQ(delegate.discovered_count(), 500u);
}

// Both calls must return the same object, while each make_instance call yields a new delegate with
// state 0 and nothing heard.
TEST(BleScanDelegate, ClassIsRegisteredOnce) {
    const auto& first = register_ble_delegate_class();
    const auto& again = register_ble_delegate_class();
    EXPECT_EQ(&first, &again);
    EXPECT_STREQ(first.name, "MVBleScanDelegate");
    auto a = first.make_instance();
    auto b = first.make_instance();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->manager_state(), 0);
    EXPECT_EQ(a->discovered_count(), 0u);
}

struct JsonCase {
    BleScanResult result;
    const char* json;
};

// The last case uses the largest 32-bit and 64-bit values to show that they print in full.
// nlohmann::json::accept confirms that each text parses as JSON.
TEST(BleScanResultJson, KeysInOrderAndNullError) {
    const JsonCase cases[] = {
        {{true, 3, 5102, std::nullopt},
         R"({"supported":true,"devicesFound":3,"durationMs":5102,"error":null})"},
        {{false, 0, 12, "UNSUPPORTED"},
         R"({"supported":false,"devicesFound":0,"durationMs":12,"error":"UNSUPPORTED"})"},
        {{true, 0, 40003, "NO_STATE"},
         R"({"supported":true,"devicesFound":0,"durationMs":40003,"error":"NO_STATE"})"},
        {{true, 0, 0, "UNAUTHORIZED"},
         R"({"supported":true,"devicesFound":0,"durationMs":0,"error":"UNAUTHORIZED"})"},
        {{true, 4294967295u, 18446744073709551615ull, "POWERED_OFF"},
         R"({"supported":true,"devicesFound":4294967295,"durationMs":18446744073709551615,"error":"POWERED_OFF"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ble_scan_result_json(c.result), c.json);
        EXPECT_TRUE(nlohmann::json::accept(ble_scan_result_json(c.result)));
    }
}

}  // namespace
}  // namespace mv::diagnostics::macos
