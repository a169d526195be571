/*
 * Runs one Bluetooth Low Energy scan and reports it as a BleScanResult or as JSON. run_ble_scan
 * checks authorization, then builds a delegate, a private dispatch queue and a central manager,
 * and polls the delegate's last reported state until the state is usable, is a failure, or the
 * wait runs out. The delegate's callbacks run on the queue: they store each state atomically,
 * start scanning on power-on and collect peripheral hashes under a mutex, which the polling thread
 * reads through discovered_count.
 */
#include "diagnostics/macos/ble_scan.hpp"

#include <thread>

#include "diagnostics/json_out.hpp"

namespace mv::diagnostics::macos {

namespace {

constexpr const char* kQueueLabel = "vn.merivolta.diagnostics.ble";

using Clock = std::chrono::steady_clock;  // does not advance while the computer sleeps

// duration_cast truncates, so 5102.9 ms since start reads as 5102.
std::uint64_t whole_ms_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A plain function so that BleDelegateClass can hold it as a function pointer.
std::unique_ptr<MVBleScanDelegate> make_delegate() { return std::make_unique<MVBleScanDelegate>(); }

}  // namespace

// Keys are written in a fixed order, and a missing error is written as null rather than left out.
std::string ble_scan_result_json(const BleScanResult& result) {
    JsonOut out;
    out.begin_object();
    out.key("supported");
    out.boolean(result.supported);
    out.key("devicesFound");
    out.unsigned_integer(result.devices_found);
    out.key("durationMs");
    out.unsigned_integer(result.duration_ms);
    out.key("error");
    if (result.error)
        out.string(*result.error);
    else
        out.null();
    out.end_object();
    return std::move(out).text();
}

// The lock is needed because discovery callbacks insert from the queue's thread while the scanning
// thread counts.
std::size_t MVBleScanDelegate::discovered_count() const {
    std::lock_guard lock(discovered_mutex_);
    return discovered_.size();
}

// The state is stored before the scan starts, so the polling loop sees power-on no earlier than
// the scan is running.
void MVBleScanDelegate::central_manager_did_update_state(platform::CentralManager& central) {
    const auto state = central.state();
    manager_state_.store(state);
    if (state == platform::kManagerStatePoweredOn) central.scan_for_peripherals();
}

// Advertisement data and signal strength are ignored; a peripheral is known only by its hash, so
// repeated reports count once. Past kMaxDiscoveredDevices new hashes are dropped.
void MVBleScanDelegate::central_manager_did_discover_peripheral(
    platform::CentralManager&, const platform::PeripheralIdentifier& peripheral,
    const std::map<std::string, std::string>&, int) {
    const auto hash = peripheral.hash();
    std::lock_guard lock(discovered_mutex_);
    if (discovered_.size() < kMaxDiscoveredDevices) discovered_.insert(hash);
}

// A function-local static is built once even under concurrent first calls, so every call returns
// the same object.
const BleDelegateClass& register_ble_delegate_class() {
    static const BleDelegateClass registered{"MVBleScanDelegate", &make_delegate};
    return registered;
}

BleScanResult run_ble_scan(const platform::BluetoothFramework& bluetooth, const BleScanTiming& timing) {
    const auto start = Clock::now();
    BleScanResult result;

    // Denied or restricted access returns before any queue or manager exists; other values, such
    // as not yet determined, go on and let the manager report.
    const long authorization = bluetooth.authorization();
    if (authorization == platform::kBluetoothAuthorizationRestricted ||
        authorization == platform::kBluetoothAuthorizationDenied) {
        result.error = "UNAUTHORIZED";
        result.duration_ms = whole_ms_since(start);
        return result;
    }

    // Declared in this order so they are released in the reverse one: the
    // manager (no callback runs after it is gone), then the queue (its
    // thread ends), then the delegate the callbacks used.
    auto delegate = register_ble_delegate_class().make_instance();
    auto queue = std::make_unique<platform::DispatchQueue>(kQueueLabel);
    auto manager = bluetooth.create_central_manager(*delegate, *queue);

    // Failure states are checked before the timeout, and the timeout counts from the start of the
    // call. With state_wait 200 ms and poll 5 ms, an unknown or resetting state is looked at about
    // 40 times before NO_STATE.
    for (;;) {
        const auto state = delegate->manager_state();
        if (state == platform::kManagerStateUnsupported) {
            result.supported = false;
            result.error = "UNSUPPORTED";
            break;
        }
        if (state == platform::kManagerStateUnauthorized) {
            result.error = "UNAUTHORIZED";
            break;
        }
        if (state == platform::kManagerStatePoweredOff) {
            result.error = "POWERED_OFF";
            break;
        }
        if (state == platform::kManagerStatePoweredOn) {
            // The delegate started the scan when it saw the state.
            std::this_thread::sleep_for(timing.scan);
            // The scan is stopped before counting, so peripherals reported after the scan time are
            // not counted.
            manager->stop_scan();
            // The narrowing cast cannot lose anything because the delegate holds at most 500
            // hashes.
            result.devices_found = static_cast<std::uint32_t>(delegate->discovered_count());
            break;
        }
        if (Clock::now() - start > timing.state_wait) {
            result.error = "NO_STATE";
            break;
        }
        std::this_thread::sleep_for(timing.poll);
    }
    result.duration_ms = whole_ms_since(start);

    // These resets run before the return, so the manager is gone, with its scan stopped, before
    // the caller sees the result.
    manager.reset();
    queue.reset();
    delegate.reset();
    return result;
}

BleScanResult run_ble_scan() { return run_ble_scan(platform::system_bluetooth()); }

}  // namespace mv::diagnostics::macos
