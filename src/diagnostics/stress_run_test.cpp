#include "diagnostics/stress_run.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include <gtest/gtest.h>

#include "diagnostics/memory_test.hpp"
#include "lib/commands.hpp"
#include "tests/native/faulty_memory.hpp"

namespace mv::diagnostics {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
    std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
    std::function<std::chrono::nanoseconds()> fn() const {
        auto p = ns;
        return [p] { return std::chrono::nanoseconds(p->load()); };
    }
    void advance(std::chrono::nanoseconds d) const { *ns += d.count(); }
};

// Waits for `pred`; the limit only keeps a broken run from hanging the test
// (a sanitizer build on a loaded machine is many times slower).
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = 120s) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

// Options that keep a run small and quick; the clock is the test's.
StressOptions quick_options(const FakeClock& clock) {
    StressOptions o;
    o.processors = [] { return std::optional<unsigned>(4); };
    o.clock = clock.fn();
    o.memoryMb = 1;
    o.tick = 5ms;
    o.pausePoll = 5ms;
    o.memoryRetry = 5ms;
    return o;
}

// ---- Worker count, kernel ----------------------------------------------

TEST(StressRun, ProcessorWorkers) {
    const std::pair<std::optional<unsigned>, std::uint32_t> cases[] = {
        {8u, 6}, {2u, 1}, {1u, 1}, {std::nullopt, 1}, {3u, 1}, {64u, 32}, {34u, 32}, {33u, 31}};
    for (auto [processors, workers] : cases)
        EXPECT_EQ(stress_processor_workers(processors), workers) << processors.value_or(0);
}

TEST(StressRun, KernelIsDeterministicAndMatchesTheTable) {
    // Worked out apart from this code, step by step from the computation's
    // definition in IEEE double precision with correctly rounded square
    // roots and logarithms.
    const std::pair<std::uint64_t, std::uint64_t> known[] = {
        {1, 0xAF005D296F7521BDULL},
        {2, 0x142320467E10AE23ULL},
        {17, 0x809BCE2638675042ULL},
        {31, 0xB1EAB2FC92BAFD28ULL},
    };
    for (auto [idx, value] : known) {
        EXPECT_EQ(compute_kernel(idx), value) << "index " << idx;
        EXPECT_EQ(compute_kernel(idx), compute_kernel(idx)) << "index " << idx;
    }
    auto table = build_reference_table();
    for (auto [idx, value] : known) EXPECT_EQ(table[idx], value) << "index " << idx;
    for (std::uint64_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i], compute_kernel(i)) << "index " << i;
    std::set<std::uint64_t> distinct(table.begin(), table.end());
    EXPECT_EQ(distinct.size(), 32u) << "different indices give different values";
}

TEST(StressRun, ProductLimitsByDefault) {
    StressOptions o;
    EXPECT_EQ(o.limitSecs, 420u);
    EXPECT_EQ(o.memoryMb, 256u);
    EXPECT_EQ(o.memoryMaxSecs, 4u);
    EXPECT_EQ(o.sampleEverySecs, 5u);
    EXPECT_EQ(o.thermalEverySecs, 15u);
    EXPECT_EQ(o.tick, 200ms);
    EXPECT_EQ(o.pausePoll, 50ms);
    EXPECT_EQ(o.memoryRetry, 500ms);
}

// ---- Throughput summary --------------------------------------------------

// Samples every `step` seconds from 0 whose consecutive rates are `rates`.
std::vector<ThroughputSample> samples_from_rates(std::initializer_list<double> rates, double step = 5.0) {
    std::vector<ThroughputSample> s{{0.0, 0}};
    double t = 0;
    std::uint64_t it = 0;
    for (double r : rates) {
        t += step;
        it += static_cast<std::uint64_t>(r * step);
        s.push_back({t, it});
    }
    return s;
}

struct ThroughputCase {
    const char* name;
    std::vector<ThroughputSample> samples;
    std::optional<double> start;
    std::optional<double> min;
    std::optional<std::uint32_t> drop;
};

TEST(StressRun, ThroughputSummary) {
    const ThroughputCase cases[] = {
        {"only the first sample", {{0.0, 0}}, std::nullopt, std::nullopt, std::nullopt},
        {"three rates", samples_from_rates({100, 200, 200}), std::nullopt, std::nullopt, std::nullopt},
        {"four rates", samples_from_rates({100, 200, 230, 260}), 230.0, 230.0, 0},
        {"falling rates", samples_from_rates({100, 200, 200, 200, 150, 100, 100}), 200.0, 116.7, 42},
        {"rising rates", samples_from_rates({10, 100, 200, 300, 400}), 200.0, 200.0, 0},
        {"no computation", samples_from_rates({0, 0, 0, 0, 0}), 0.0, 0.0, 0},
        {"a pair 1 s apart or less gives no rate",
         {{0, 0}, {5, 500}, {6, 700}, {11, 1700}, {16, 2700}, {21, 3700}},
         200.0, 200.0, 0},
        {"a pair 0.5 s apart leaves three rates",
         {{0, 0}, {5, 500}, {5.5, 600}, {10.5, 1600}, {15.5, 2600}}, std::nullopt, std::nullopt, std::nullopt},
        {"halves round away from zero", samples_from_rates({1, 0.25, 0.25, 0.25}, 4.0), 0.3, 0.3, 0},
    };
    for (const auto& c : cases) {
        auto t = summarize_throughput(c.samples);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.start, c.start);
        EXPECT_EQ(t.min, c.min);
        EXPECT_EQ(t.dropPercent, c.drop);
    }
}

TEST(StressRun, RoundingOneDecimal) {
    const std::pair<double, double> cases[] = {
        {12.25, 12.3}, {-12.25, -12.3}, {116.66666, 116.7}, {0.04, 0.0}, {200.0, 200.0}};
    for (auto [in, out] : cases) EXPECT_DOUBLE_EQ(round_one_decimal(in), out) << in;
}

// ---- Thermal extremes ---------------------------------------------------

struct ThermalCase {
    const char* name;
    std::vector<ThermalReading> readings;
    std::optional<std::uint32_t> worst;
    std::optional<std::uint32_t> lowestLimit;
    std::optional<float> highest;
};

TEST(StressRun, ThermalExtremesMerge) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> mixed = {nan, 71.5f, inf, 80.25f};
    const std::vector<float> none;
    const std::vector<float> bad = {nan, -inf};
    const ThermalCase cases[] = {
        {"states rise to the worst",
         {thermal_reading("FAIR", {}, none), thermal_reading("NOMINAL", {}, none),
          thermal_reading("SERIOUS", {}, none)},
         2, std::nullopt, std::nullopt},
        {"unknown states alone", {thermal_reading("UNKNOWN", {}, none), thermal_reading("nominal", {}, none)},
         std::nullopt, std::nullopt, std::nullopt},
        {"critical", {thermal_reading("CRITICAL", {}, none), thermal_reading("FAIR", {}, none)}, 3,
         std::nullopt, std::nullopt},
        {"lowest speed limit", {thermal_reading("NOMINAL", 100u, none), thermal_reading("UNKNOWN", 70u, none),
                                thermal_reading("NOMINAL", 85u, none)},
         0, 70u, std::nullopt},
        {"largest finite temperature", {thermal_reading("UNKNOWN", {}, mixed)}, std::nullopt, std::nullopt,
         80.25f},
        {"temperatures merge across readings",
         {thermal_reading("UNKNOWN", {}, mixed), ThermalReading{{}, {}, 90.5f}, thermal_reading("UNKNOWN", {}, bad)},
         std::nullopt, std::nullopt, 90.5f},
    };
    for (const auto& c : cases) {
        ThermalExtremes e;
        for (const auto& r : c.readings) merge_thermal(e, r);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(e.worstState, c.worst);
        EXPECT_EQ(e.lowestSpeedLimit, c.lowestLimit);
        EXPECT_EQ(e.highestTemperatureC, c.highest);
    }
}

// ---- Lifecycle ------------------------------------------------------------

// Each test begins and ends in the state of a process that never ran a
// stress run: the slots are process-wide.
class StressLifecycle : public ::testing::Test {
protected:
    void SetUp() override { forget_stress_runs(); }
    void TearDown() override { forget_stress_runs(); }
};

// Stops and joins the run when the test leaves, a failed assertion
// included, before the locals that its options point to are gone. Declared
// after them.
struct EndRunOnExit {
    EndRunOnExit() = default;
    EndRunOnExit(const EndRunOnExit&) = delete;
    EndRunOnExit& operator=(const EndRunOnExit&) = delete;
    ~EndRunOnExit() { forget_stress_runs(); }
};

TEST_F(StressLifecycle, NeverStartedRunningPausedStoppedByLimitRestarted) {
    FakeClock clock;
    auto opts = quick_options(clock);
    // A memory test ends after at most one second and the pass under way.
    opts.memoryMaxSecs = 1;
    std::mutex m;
    std::vector<platform::QosClass> classes;
    opts.qos = [&](platform::QosClass c) {
        std::lock_guard lock(m);
        classes.push_back(c);
        return true;
    };
    // The thermal collector's answers: a failure, then states that rise and
    // fall, one unknown; after the script the last reading repeats.
    std::atomic<int> readings{0};
    opts.thermal = [&]() -> std::optional<ThermalReading> {
        int n = readings++;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> t1 = {71.5f}, t2 = {nan};
        switch (n) {
            case 0: return std::nullopt;
            case 1: return thermal_reading("FAIR", std::nullopt, {});
            case 2: return thermal_reading("SERIOUS", 80u, t1);
            case 3: return thermal_reading("NOMINAL", 95u, {});
            default: return thermal_reading("UNKNOWN", 90u, t2);
        }
    };
    EndRunOnExit end_run;
    set_stress_options(opts);

    // Never started: the empty report everywhere, pause does nothing.
    const StressStatus empty;
    EXPECT_EQ(stress_status_now(), empty);
    stress_set_paused(true);
    EXPECT_EQ(finish_stress_run(), empty);
    EXPECT_EQ(commands::stress_status().payload, serialize_stress_status(empty));
    EXPECT_EQ(commands::stress_pause(true).payload, "null");

    // Running.
    auto first = stress_start_run();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->running);
    EXPECT_EQ(first->activeMs, 0u);
    EXPECT_EQ(first->threads, 2u);
    EXPECT_EQ(first->memoryMb, 1u);
    EXPECT_FALSE(first->throughputStart);
    EXPECT_FALSE(first->thermalStateMax);
    clock.advance(3s);
    auto s = stress_status_now();
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.activeMs, 3000u);
    EXPECT_EQ(s.pausedMs, 0u);
    ASSERT_TRUE(wait_until([] {
        auto st = stress_status_now();
        return st.iterations > 0 && st.memoryPasses >= 7;
    }));
    EXPECT_EQ(stress_status_now().computeErrors, 0u);
    EXPECT_EQ(stress_status_now().memoryErrors, 0u);

    // Paused: the counters settle, paused time grows, active time does not.
    stress_set_paused(true);
    // A worker finishes what it is doing first: a processor worker its
    // computation, the memory worker its memory test. On a loaded machine
    // that can take a while, so wait until two readings agree that lie
    // further apart than a memory test lasts.
    auto settled = stress_status_now();
    ASSERT_TRUE(wait_until([&] {
        std::this_thread::sleep_for(2500ms);
        auto now = stress_status_now();
        bool same = now.iterations == settled.iterations && now.memoryPasses == settled.memoryPasses;
        settled = now;
        return same;
    }));
    std::this_thread::sleep_for(100ms);
    clock.advance(30s);
    s = stress_status_now();
    EXPECT_EQ(s.iterations, settled.iterations);
    EXPECT_EQ(s.memoryPasses, settled.memoryPasses);
    EXPECT_EQ(s.activeMs, 3000u);
    EXPECT_EQ(s.pausedMs, 30000u);
    EXPECT_TRUE(s.running);
    clock.advance(1s);
    stress_set_paused(true);  // again while paused: the time so far counts as paused
    EXPECT_EQ(stress_status_now().pausedMs, 31000u);

    // Resumed and walked to the limit in 5-second steps, a few monitor ticks
    // each, so that throughput and thermal samples are taken.
    stress_set_paused(false);
    clock.advance(2s);
    for (int active = 5; active < 420; active += 5) {
        std::this_thread::sleep_for(15ms);
        clock.advance(5s);
    }
    ASSERT_TRUE(wait_until([] { return !stress_status_now().running; }));
    s = stress_status_now();
    EXPECT_FALSE(s.running);
    EXPECT_TRUE(s.stoppedByLimit);
    EXPECT_EQ(s.activeMs, 420000u);
    EXPECT_EQ(s.pausedMs, 31000u);
    ASSERT_TRUE(s.throughputStart);
    ASSERT_TRUE(s.throughputMin);
    ASSERT_TRUE(s.throughputDropPercent);
    EXPECT_LE(*s.throughputDropPercent, 100u);
    EXPECT_EQ(s.thermalStateMax, std::optional<std::string>("SERIOUS"));
    EXPECT_EQ(s.cpuSpeedLimitMin, std::optional<std::uint32_t>(80));
    EXPECT_EQ(s.maxTemperatureC, std::optional<float>(71.5f));

    // A stopped run's clock stands still.
    clock.advance(60s);
    EXPECT_EQ(stress_status_now().activeMs, 420000u);
    EXPECT_EQ(stress_status_now().pausedMs, 31000u);

    // Starting again reports the stopped run, as running, and starts nothing.
    auto again = stress_start_run();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->running);
    EXPECT_TRUE(again->stoppedByLimit);
    EXPECT_EQ(again->activeMs, 420000u);
    EXPECT_FALSE(stress_status_now().running);

    // Stopped and reported; later reports repeat the final one.
    auto final_status = finish_stress_run();
    EXPECT_FALSE(final_status.running);
    EXPECT_TRUE(final_status.stoppedByLimit);
    EXPECT_EQ(final_status.activeMs, 420000u);
    EXPECT_EQ(final_status.threads, 2u);
    EXPECT_EQ(final_status.computeErrors, 0u);
    EXPECT_EQ(stress_status_now(), final_status);
    EXPECT_EQ(finish_stress_run(), final_status);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(std::count(classes.begin(), classes.end(), platform::QosClass::Utility), 3);
        EXPECT_EQ(std::count(classes.begin(), classes.end(), platform::QosClass::Default), 1);
    }

    // Restarted: a fresh run.
    auto fresh = stress_start_run();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->running);
    EXPECT_FALSE(fresh->stoppedByLimit);
    EXPECT_EQ(fresh->activeMs, 0u);
    EXPECT_FALSE(fresh->thermalStateMax);
    auto stopped = finish_stress_run();
    EXPECT_FALSE(stopped.running);
    EXPECT_FALSE(stopped.stoppedByLimit);
    set_stress_options({});
}

TEST_F(StressLifecycle, StopWhilePausedEndsPromptly) {
    FakeClock clock;
    auto opts = quick_options(clock);
    // No memory to be had: the memory worker only waits between its
    // attempts. (A memory test in progress finishes before the worker sees
    // the pause, however long the machine takes for it.)
    opts.reserveMemory = [](std::uint64_t) -> std::uint64_t* { return nullptr; };
    opts.releaseMemory = [](std::uint64_t*) {};
    set_stress_options(opts);
    ASSERT_TRUE(stress_start_run());
    clock.advance(2s);
    stress_set_paused(true);
    clock.advance(5s);
    auto before = std::chrono::steady_clock::now();
    auto s = finish_stress_run();
    auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.activeMs, 2000u);
    EXPECT_EQ(s.pausedMs, 5000u);
    EXPECT_FALSE(s.stoppedByLimit);
    set_stress_options({});
}

TEST_F(StressLifecycle, FailedThreadStartLeavesNothingRunning) {
    FakeClock clock;
    auto opts = quick_options(clock);
    std::atomic<int> starts{0};
    opts.startThread = [&](std::function<void()> body) {
        if (++starts == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
    EndRunOnExit end_run;
    set_stress_options(opts);
    auto previous = stress_status_now();
    // The two processor workers already started are stopped and joined (a
    // joinable thread destroyed would end the process).
    EXPECT_FALSE(stress_start_run());
    EXPECT_EQ(stress_status_now(), previous);
    starts = -100;
    auto out = commands::stress_start();
    EXPECT_TRUE(out.ok);
    EXPECT_FALSE(finish_stress_run().stoppedByLimit);

    starts = 2;
    auto rejected = commands::stress_start();
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.payload, "PANICKED");
    set_stress_options({});
}

TEST_F(StressLifecycle, ErrorsFoundByTheWorkersAreReported) {
    FakeClock clock;
    auto opts = quick_options(clock);
    // A processor whose every result differs from the reference: each
    // computation counts as an error.
    opts.referenceTable = [] {
        auto table = build_reference_table();
        for (auto& v : table) v ^= 1ULL << 20;
        return table;
    };
    // Memory with a stuck address line: each round of the memory test finds
    // the same words wrong.
    testing::AliasedMemory memory(131072);  // the 1 MB of quick_options
    ASSERT_NE(memory.data(), nullptr);
    ASSERT_GT(memory.mismatches_per_round(), 0u);
    opts.reserveMemory = [&](std::uint64_t words) { return words == 131072 ? memory.data() : nullptr; };
    opts.releaseMemory = [](std::uint64_t*) {};
    // Whole rounds however slow the machine: no memory test ends at its time
    // limit in the middle of one.
    opts.memoryMaxSecs = 3600;
    EndRunOnExit end_run;
    set_stress_options(opts);
    ASSERT_TRUE(stress_start_run());
    ASSERT_TRUE(wait_until([] {
        auto s = stress_status_now();
        return s.iterations >= 3 && s.memoryPasses >= 14;
    }));
    auto s = finish_stress_run();
    EXPECT_GE(s.iterations, 3u);
    EXPECT_EQ(s.computeErrors, s.iterations);
    ASSERT_EQ(s.memoryPasses % 7, 0u) << "the memory tests run whole rounds";
    EXPECT_EQ(s.memoryErrors, s.memoryPasses / 7 * memory.mismatches_per_round());
    // The same counts reach the command's answer.
    auto json = nlohmann::json::parse(commands::stress_status().payload);
    EXPECT_EQ(json["computeErrors"], s.computeErrors);
    EXPECT_EQ(json["memoryErrors"], s.memoryErrors);
}

TEST_F(StressLifecycle, MemoryBufferIsReservedOncePerRun) {
    // The memory worker's tests reuse one buffer: reserved once, given back
    // once when the run ends. A refused reservation is tried again after the
    // pause between attempts, and counts nothing.
    FakeClock clock;
    auto opts = quick_options(clock);
    std::mutex m;
    int asked = 0;
    std::uint64_t reservedWords = 0;
    std::vector<std::uint64_t*> reserved, released;
    opts.reserveMemory = [&](std::uint64_t words) -> std::uint64_t* {
        std::lock_guard lock(m);
        if (++asked <= 2) return nullptr;
        reservedWords = words;
        reserved.push_back(reserve_memtest_buffer(words));
        return reserved.back();
    };
    opts.releaseMemory = [&](std::uint64_t* p) {
        std::lock_guard lock(m);
        released.push_back(p);
        release_memtest_buffer(p, reservedWords);
    };
    EndRunOnExit end_run;
    set_stress_options(opts);
    ASSERT_TRUE(stress_start_run());
    ASSERT_TRUE(wait_until([] { return stress_status_now().memoryPasses >= 28; }));
    auto s = finish_stress_run();
    EXPECT_GE(s.memoryPasses, 28u);
    EXPECT_EQ(s.memoryErrors, 0u);
    std::lock_guard lock(m);
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(reserved.size(), 1u);
    EXPECT_EQ(released, reserved);
}

TEST(StressLifecycleDeathTest, RunStillActiveWhenTheProcessEnds) {
    // Ending the process with a run going must stop and join it, not abort.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StressOptions o;
            o.processors = [] { return std::optional<unsigned>(4); };
            o.memoryMb = 1;
            o.tick = 5ms;
            set_stress_options(o);
            if (!stress_start_run()) std::_Exit(3);
            std::this_thread::sleep_for(50ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StressRun, JsonKeysInOrder) {
    StressStatus s;
    s.running = true;
    s.activeMs = 61234;
    s.pausedMs = 5000;
    s.threads = 6;
    s.iterations = 9000;
    s.memoryMb = 256;
    s.memoryPasses = 21;
    s.throughputStart = 200.0;
    s.throughputMin = 116.7;
    s.throughputDropPercent = 42;
    s.thermalStateMax = "FAIR";
    s.maxTemperatureC = 80.1f;
    EXPECT_EQ(serialize_stress_status(s),
              R"({"running":true,"activeMs":61234,"pausedMs":5000,"threads":6,"iterations":9000,)"
              R"("computeErrors":0,"memoryMb":256,"memoryPasses":21,"memoryErrors":0,)"
              R"("throughputStart":200.0,"throughputMin":116.7,"throughputDropPercent":42,)"
              R"("thermalStateMax":"FAIR","cpuSpeedLimitMin":null,"maxTemperatureC":80.1,)"
              R"("stoppedByLimit":false})");
}

}  // namespace
}  // namespace mv::diagnostics
