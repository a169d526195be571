/*
 * Runs Bluetooth central managers and their callbacks on serial dispatch queues. DispatchQueue
 * owns one worker thread that takes jobs from a locked deque in FIFO order, and drain posts a
 * marker job and waits for it to run. The system framework hands out a manager that posts a single
 * "unsupported" state update to its queue. A scripted manager starts a player thread that waits
 * for each script event's time and then posts its delivery to the queue, so delegate calls happen
 * on the queue's thread. Both kinds of manager drain the queue when destroyed, so no posted
 * callback runs against a destroyed manager.
 */
#include "platform/bluetooth_central.hpp"

#include <atomic>
#include <future>

namespace mv::platform {

// ---- DispatchQueue ---------------------------------------------------------

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {
    // thread_ is declared after the mutex, the condition variable and the deque, so all of them
    // exist before run starts on the new thread.
    thread_ = std::thread([this] { run(); });
}

// stopping_ is set under the lock so that run cannot miss it between checking its predicate and
// going to sleep.
DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // run returns only once the deque is empty, so join also waits for every job queued before or
    // during destruction.
    if (thread_.joinable()) thread_.join();
}

void DispatchQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // Waking one waiter is enough because only the worker thread waits on wake_.
    wake_.notify_one();
}

void DispatchQueue::drain() {
    // The promise is held by a shared_ptr because std::function needs a copyable callable and a
    // promise can only be moved. The queue is serial and FIFO, so the marker runs only after every
    // job submitted before it has finished.
    auto done = std::make_shared<std::promise<void>>();
    auto waited = done->get_future();
    async([done] { done->set_value(); });
    waited.wait();
}

void DispatchQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and everything queued has run
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // The job runs without the lock, so it can call async on this same queue and other threads
        // can keep submitting meanwhile.
        lock.unlock();
        job();
        lock.lock();
    }
}

// ---- identifiers -----------------------------------------------------------

std::uint64_t PeripheralIdentifier::hash() const {
    // FNV-1a: stable across runs, equal for equal identifiers.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // Each byte is XORed in and then multiplied. The result therefore depends only on the bytes of
    // uuid and has no per-run seed.
    for (unsigned char c : uuid) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// ---- the machine's own framework -------------------------------------------

namespace {

// No Bluetooth framework on this platform: the manager answers what a Mac
// without Bluetooth Low Energy answers, once, on its queue.
class UnsupportedCentralManager final : public CentralManager {
public:
    UnsupportedCentralManager(CentralManagerDelegate& delegate, DispatchQueue& queue)
        : queue_(queue) {
        // The state stays unknown until this job runs on the queue. A caller must drain the queue,
        // or wait for the callback, before state() reads unsupported.
        queue_.async([this, &delegate] {
            state_.store(kManagerStateUnsupported);
            delegate.central_manager_did_update_state(*this);
        });
    }
    // Draining ensures that the job posted by the constructor, which captures this, has run before
    // the object goes away.
    ~UnsupportedCentralManager() override { queue_.drain(); }

    std::int64_t state() const override { return state_.load(); }
    void scan_for_peripherals() override {}
    void stop_scan() override {}

private:
    DispatchQueue& queue_;
    std::atomic<std::int64_t> state_{kManagerStateUnknown};
};

class SystemBluetooth final : public BluetoothFramework {
public:
    // Nothing to grant on this platform.
    long authorization() const override { return kBluetoothAuthorizationAllowedAlways; }
    std::unique_ptr<CentralManager> create_central_manager(CentralManagerDelegate& delegate,
                                                           DispatchQueue& queue) const override {
        return std::make_unique<UnsupportedCentralManager>(delegate, queue);
    }
};

// ---- the scripted framework ------------------------------------------------

class ScriptedCentralManager final : public CentralManager {
public:
    // Each manager holds its own reference to the shared block, so the counters stay valid even if
    // the ScriptedBluetooth is destroyed first.
    ScriptedCentralManager(std::shared_ptr<ScriptedBluetooth::Shared> shared,
                           CentralManagerDelegate& delegate, DispatchQueue& queue)
        : shared_(std::move(shared)), delegate_(delegate), queue_(queue) {
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->record.managers_created;
            shared_->record.queue_label = queue.label();
        }
        player_ = std::thread([this] { play(); });
    }

    // The order matters. The player is stopped first so it posts nothing new, then the queue is
    // drained so deliveries already queued (which use this) can finish, and only then is the
    // destruction counted. Because of the drain, the manager must not be destroyed from a job of
    // its own queue.
    ~ScriptedCentralManager() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        player_.join();
        // Callbacks already handed to the queue run before this returns.
        queue_.drain();
        std::lock_guard lock(shared_->mutex);
        ++shared_->record.managers_destroyed;
    }

    std::int64_t state() const override { return state_.load(); }

    void scan_for_peripherals() override {
        scanning_.store(true);
        std::lock_guard lock(shared_->mutex);
        ++shared_->record.scans_started;
    }

    void stop_scan() override {
        scanning_.store(false);
        std::lock_guard lock(shared_->mutex);
        ++shared_->record.scans_stopped;
    }

private:
    // Event times are offsets from one start instant, not from the previous event. For example, if
    // an event at 50 ms is listed after one at 100 ms, its deadline has already passed, so it is
    // posted right after the first. wait_until returns the predicate's value, so a true result
    // means the destructor asked to stop.
    void play() {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& event : shared_->script) {
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_until(lock, start + event.at, [this] { return stopping_; })) return;
            }
            queue_.async([this, what = event.what] { deliver(what); });
        }
    }

    // Runs on the queue.
    void deliver(const std::variant<ScriptedBluetooth::StateEvent, ScriptedBluetooth::DiscoveryEvent>& what) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->record.callback_thread = std::this_thread::get_id();
        }
        if (auto* s = std::get_if<ScriptedBluetooth::StateEvent>(&what)) {
            // The state is stored before the delegate is called, so central.state() inside the
            // callback already reads the new value.
            state_.store(s->state);
            delegate_.central_manager_did_update_state(*this);
            return;
        }
        const auto& found = std::get<ScriptedBluetooth::DiscoveryEvent>(what);
        static const std::map<std::string, std::string> kAdvertisement = {{"kCBAdvDataLocalName", "x"}};
        for (const auto& uuid : found.uuids) {
            // scanning_ is checked for each identifier. If stop_scan lands in the middle of a
            // discovery event, the earlier identifiers are delivered and the rest are counted as
            // ignored.
            if (!scanning_.load()) {
                std::lock_guard lock(shared_->mutex);
                ++shared_->record.discoveries_ignored;
                continue;
            }
            delegate_.central_manager_did_discover_peripheral(*this, PeripheralIdentifier{uuid},
                                                              kAdvertisement, -60);
            std::lock_guard lock(shared_->mutex);
            ++shared_->record.discoveries_delivered;
        }
    }

    std::shared_ptr<ScriptedBluetooth::Shared> shared_;
    CentralManagerDelegate& delegate_;
    DispatchQueue& queue_;
    std::atomic<std::int64_t> state_{kManagerStateUnknown};
    std::atomic<bool> scanning_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread player_;
};

}  // namespace

const BluetoothFramework& system_bluetooth() {
    // As a function-local static, it is built once on first use, and C++ makes that initialisation
    // thread-safe.
    static const SystemBluetooth framework;
    return framework;
}

std::unique_ptr<CentralManager> ScriptedBluetooth::create_central_manager(
    CentralManagerDelegate& delegate, DispatchQueue& queue) const {
    return std::make_unique<ScriptedCentralManager>(shared_, delegate, queue);
}

}  // namespace mv::platform
