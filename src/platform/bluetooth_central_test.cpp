/*
 * Tests that the dispatch queue runs jobs in order on a single worker thread, that equal
 * identifiers hash equal, and that the system framework reports "unsupported" once. The queue test
 * shares plain vectors with the worker without locks. It relies on drain, and on the queue's
 * destructor, to finish every write before the test thread reads.
 */
#include "platform/bluetooth_central.hpp"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace mv::platform {
namespace {

TEST(DispatchQueue, RunsJobsInOrderOnOneThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        DispatchQueue queue("test.queue");
        EXPECT_EQ(queue.label(), "test.queue");
        for (int i = 0; i < 50; ++i)
            queue.async([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        queue.drain();
        EXPECT_EQ(order.size(), 50u);
        // These 50 jobs are never drained. They run only because the queue's destructor empties
        // the deque at the closing brace.
        for (int i = 0; i < 50; ++i) queue.async([&, i] { order.push_back(50 + i); });
    }  // the destructor runs what is still queued
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    for (auto id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(PeripheralIdentifier, EqualIdentifiersHashEqual) {
    EXPECT_EQ((PeripheralIdentifier{"6E400001"}.hash()), (PeripheralIdentifier{"6E400001"}.hash()));
    EXPECT_NE((PeripheralIdentifier{"6E400001"}.hash()), (PeripheralIdentifier{"6E400002"}.hash()));
}

class StateRecorder final : public CentralManagerDelegate {
public:
    // These are atomics because the queue's worker thread writes them while the test thread reads
    // them; -1 marks that no update has arrived yet.
    std::atomic<std::int64_t> last{-1};
    std::atomic<int> updates{0};
    void central_manager_did_update_state(CentralManager& central) override {
        last = central.state();
        ++updates;
    }
    void central_manager_did_discover_peripheral(CentralManager&, const PeripheralIdentifier&,
                                                 const std::map<std::string, std::string>&, int) override {}
};

TEST(SystemBluetooth, ReportsUnsupportedOnceOnTheQueue) {
    EXPECT_EQ(system_bluetooth().authorization(), kBluetoothAuthorizationAllowedAlways);
    StateRecorder delegate;
    DispatchQueue queue("q");
    {
        auto manager = system_bluetooth().create_central_manager(delegate, queue);
        // The unsupported state is set by a job on the queue, so the test drains the queue before
        // reading state().
        queue.drain();
        EXPECT_EQ(manager->state(), kManagerStateUnsupported);
    }
    // These are read after the manager's destructor has drained the queue. A count of 1 shows that
    // the state was reported exactly once.
    EXPECT_EQ(delegate.last.load(), kManagerStateUnsupported);
    EXPECT_EQ(delegate.updates.load(), 1);
}

}  // namespace
}  // namespace mv::platform
