#pragma once
// The Bluetooth scan: checks that the radio works by scanning for nearby
// Bluetooth Low Energy devices for a few seconds and counting the distinct
// devices heard.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/bluetooth_central.hpp"

namespace mv::diagnostics::macos {

struct BleScanResult {
    // False only when the manager reported no Bluetooth Low Energy support.
    bool supported = true;
    // Distinct devices heard; 0 when no scan ran.
    std::uint32_t devices_found = 0;
    // Whole milliseconds from the start of the call to its end.
    std::uint64_t duration_ms = 0;
    // Why no scan ran: "UNAUTHORIZED", "UNSUPPORTED", "POWERED_OFF" or
    // "NO_STATE"; nothing after a scan.
    std::optional<std::string> error;
};

// {"supported":…,"devicesFound":…,"durationMs":…,"error":…} in that order.
std::string ble_scan_result_json(const BleScanResult& result);

// The scan's time limits. The defaults are the product's; tests shorten them.
struct BleScanTiming {
    std::chrono::milliseconds scan{5'000};         // how long the scan runs
    std::chrono::milliseconds poll{100};           // between two looks at the state
    std::chrono::milliseconds state_wait{40'000};  // longest wait for a usable state
};

// The most distinct devices one scan remembers.
inline constexpr std::size_t kMaxDiscoveredDevices = 500;

// The central manager's delegate. It keeps the latest state the manager
// reported and the hashes of the peripherals it heard, and starts the scan
// as soon as the radio is powered on. Its callbacks run on the manager's
// queue; the scanning thread reads it concurrently.
class MVBleScanDelegate final : public platform::CentralManagerDelegate {
public:
    std::int64_t manager_state() const { return manager_state_.load(); }
    // The number of distinct peripherals heard so far.
    std::size_t discovered_count() const;

    void central_manager_did_update_state(platform::CentralManager& central) override;
    void central_manager_did_discover_peripheral(
        platform::CentralManager& central, const platform::PeripheralIdentifier& peripheral,
        const std::map<std::string, std::string>& advertisement_data, int rssi) override;

private:
    std::atomic<std::int64_t> manager_state_{platform::kManagerStateUnknown};
    mutable std::mutex discovered_mutex_;
    std::unordered_set<std::uint64_t> discovered_;
};

// The delegate class, defined once per process; later calls answer the
// same class.
struct BleDelegateClass {
    const char* name;
    std::unique_ptr<MVBleScanDelegate> (*make_instance)();
};
const BleDelegateClass& register_ble_delegate_class();

// One scan over `bluetooth`. Failure to create the queue or the manager
// throws (the command then answers "PANICKED").
BleScanResult run_ble_scan(const platform::BluetoothFramework& bluetooth,
                           const BleScanTiming& timing = {});

// One scan over the machine's own Bluetooth with the product's limits.
BleScanResult run_ble_scan();

}  // namespace mv::diagnostics::macos
