#pragma once
// Stand-in for the parts of CoreBluetooth (and the libdispatch serial queue)
// that the Bluetooth scan uses: the application's Bluetooth authorization,
// a central manager that reports its power state to a delegate on a queue,
// starts and stops a scan, and reports discovered peripherals.
//
// The numbers are the framework's own: manager states 0 unknown,
// 1 resetting, 2 unsupported, 3 unauthorized, 4 powered off, 5 powered on;
// authorization 0 not determined, 1 restricted, 2 denied, 3 allowed always.
//
// This platform has no Bluetooth framework, so the system source behaves
// like a Mac without Bluetooth Low Energy: the manager reports
// "unsupported". Tests script states and discoveries with ScriptedBluetooth.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace mv::platform {

inline constexpr std::int64_t kManagerStateUnknown = 0;
inline constexpr std::int64_t kManagerStateResetting = 1;
inline constexpr std::int64_t kManagerStateUnsupported = 2;
inline constexpr std::int64_t kManagerStateUnauthorized = 3;
inline constexpr std::int64_t kManagerStatePoweredOff = 4;
inline constexpr std::int64_t kManagerStatePoweredOn = 5;

inline constexpr long kBluetoothAuthorizationNotDetermined = 0;
inline constexpr long kBluetoothAuthorizationRestricted = 1;
inline constexpr long kBluetoothAuthorizationDenied = 2;
inline constexpr long kBluetoothAuthorizationAllowedAlways = 3;

// A serial dispatch queue: one thread runs the submitted jobs in order.
// Creating one may throw std::system_error when no thread can be started.
// Destroying it runs the jobs already queued, then ends its thread.
class DispatchQueue {
public:
    explicit DispatchQueue(std::string label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> job);
    // Waits until every job submitted before this call has run. Must not be
    // called from a job of this queue.
    void drain();

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// A peripheral's identifier (a UUID text here; an NSUUID there).
struct PeripheralIdentifier {
    std::string uuid;
    // The identifier's hash, as the framework's `hash` gives it: equal
    // identifiers hash equal.
    std::uint64_t hash() const;
};

class CentralManager;

// The delegate protocol the manager calls, always on the manager's queue.
class CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate() = default;
    virtual void central_manager_did_update_state(CentralManager& central) = 0;
    virtual void central_manager_did_discover_peripheral(
        CentralManager& central, const PeripheralIdentifier& peripheral,
        const std::map<std::string, std::string>& advertisement_data, int rssi) = 0;
};

// A central manager. Destroying it stops its callbacks: none runs after the
// destructor returns.
class CentralManager {
public:
    virtual ~CentralManager() = default;
    virtual std::int64_t state() const = 0;
    // No service filter, no options.
    virtual void scan_for_peripherals() = 0;
    virtual void stop_scan() = 0;
};

class BluetoothFramework {
public:
    virtual ~BluetoothFramework() = default;
    // The application's Bluetooth authorization (CBManager authorization).
    virtual long authorization() const = 0;
    // initWithDelegate:queue: — the delegate and the queue must outlive the
    // manager. May throw when the manager cannot be created.
    virtual std::unique_ptr<CentralManager> create_central_manager(
        CentralManagerDelegate& delegate, DispatchQueue& queue) const = 0;
};

// The machine's own framework: allowed, and every manager reports
// "unsupported" once, shortly after it is created.
const BluetoothFramework& system_bluetooth();

// A scripted framework for tests. Each manager it creates plays the script
// on a thread of its own, relative to the manager's creation: a state event
// sets the manager's state and calls the delegate's state update; a
// discovery event reports its peripherals (one callback each) only while a
// scan runs, as the radio would.
class ScriptedBluetooth final : public BluetoothFramework {
public:
    struct StateEvent {
        std::int64_t state;
    };
    struct DiscoveryEvent {
        std::vector<std::string> uuids;
    };
    struct Event {
        std::chrono::milliseconds at;
        std::variant<StateEvent, DiscoveryEvent> what;
    };

    // What happened to the managers, for the tests to check.
    struct Record {
        int managers_created = 0;
        int managers_destroyed = 0;
        int scans_started = 0;
        int scans_stopped = 0;
        int discoveries_delivered = 0;
        int discoveries_ignored = 0;  // arrived while not scanning
        std::string queue_label;
        std::thread::id callback_thread;
    };

    ScriptedBluetooth(long authorization, std::vector<Event> script)
        : shared_(std::make_shared<Shared>()) {
        shared_->authorization = authorization;
        shared_->script = std::move(script);
    }

    long authorization() const override { return shared_->authorization; }
    std::unique_ptr<CentralManager> create_central_manager(CentralManagerDelegate& delegate,
                                                           DispatchQueue& queue) const override;

    Record record() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->record;
    }

    struct Shared {
        long authorization = kBluetoothAuthorizationAllowedAlways;
        std::vector<Event> script;
        mutable std::mutex mutex;
        Record record;
    };

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace mv::platform
