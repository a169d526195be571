/*
 * Runs a CPU and memory stress test in the background and reports its progress. Processor workers
 * repeatedly compute a deterministic kernel and count every result that differs from a table built
 * at the start. A memory worker runs the memory test over and over on one buffer. A monitor thread
 * advances the active and paused clock, takes throughput samples and thermal readings, and stops
 * the run when its active time reaches the limit. All threads share one StressShared: counters are
 * atomic, while the clock, samples and thermal extremes each have a mutex. One run at a time lives
 * in a process-wide slot, which start, status, pause, finish and forget go through.
 */
#include "diagnostics/stress_run.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "diagnostics/memory_test.hpp"

// The kernel's floating-point part must round every operation on its own;
// the build compiles this file with -ffp-contract=off and never with
// fast-math. Refuse to build if fast-math slips in.
#if defined(__FAST_MATH__)
#error "stress_run.cpp must not be built with fast-math"
#endif

namespace mv::diagnostics {

using Nanos = std::chrono::nanoseconds;

// ---- The computation ------------------------------------------------------

std::uint64_t compute_kernel(std::uint64_t idx) {
    // The integer part runs 40,000 xorshift steps and folds each into h with a rotate and a
    // multiply; the loop counter is added in so that no two steps contribute alike.
    std::uint64_t b = idx ^ 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = 0;
    for (std::uint64_t i = 0; i < 40000; ++i) {
        b ^= b << 13;
        b ^= b >> 7;
        b ^= b << 17;
        h = std::rotl(h, 5) ^ (b * 0xD1B54A32D192ED03ULL + i);
    }
    // The floating-point part starts from idx modulo 1000, plus 1.5, and runs 19,999 steps of
    // sqrt, divide and log. The same idx must give the same bits every time, which is why
    // contraction and fast-math are kept out.
    double c = static_cast<double>(idx % 1000) + 1.5;
    double s = 0.0;
    for (double d = 1.0; d <= 19999.0; d += 1.0) {
        c = (c * 1.0000003 + std::sqrt(d)) / 1.0000001;
        s = s + std::log(c) / (d + 0.5);
    }
    // The two doubles' raw bits are XORed with h, so a change in any single bit of either part
    // shows in the result.
    return std::bit_cast<std::uint64_t>(c) ^ std::bit_cast<std::uint64_t>(s) ^ h;
}

// One entry per slot 0 to 31; processor workers only ever compute these 32 indices, so every
// result has a reference to compare against.
std::array<std::uint64_t, 32> build_reference_table() {
    std::array<std::uint64_t, 32> table{};
    for (std::uint64_t i = 0; i < table.size(); ++i) table[i] = compute_kernel(i);
    return table;
}

// ---- Thermal samples ------------------------------------------------------

std::optional<std::uint32_t> thermal_state_index(std::string_view state) {
    // An unknown state name gives nothing rather than an index, so it never counts as the worst
    // state.
    for (std::uint32_t i = 0; i < kThermalStateNames.size(); ++i)
        if (kThermalStateNames[i] == state) return i;
    return std::nullopt;
}

ThermalReading thermal_reading(std::string_view state,
                               std::optional<std::uint32_t> cpuSpeedLimitPercent,
                               std::span<const float> temperaturesC) {
    ThermalReading r;
    r.stateIndex = thermal_state_index(state);
    r.cpuSpeedLimitPercent = cpuSpeedLimitPercent;
    // Keeps the highest finite temperature; NaN and infinities are skipped, and an empty or
    // all-non-finite span leaves it empty.
    for (float t : temperaturesC) {
        if (!std::isfinite(t)) continue;
        if (!r.temperatureC || t > *r.temperatureC) r.temperatureC = t;
    }
    return r;
}

void merge_thermal(ThermalExtremes& e, const ThermalReading& r) {
    // Indices past the name table are dropped here, since summarize_stress uses the worst index to
    // look up a name.
    if (r.stateIndex && *r.stateIndex < kThermalStateNames.size())
        e.worstState = e.worstState ? std::max(*e.worstState, *r.stateIndex) : *r.stateIndex;
    if (r.cpuSpeedLimitPercent)
        e.lowestSpeedLimit = e.lowestSpeedLimit ? std::min(*e.lowestSpeedLimit, *r.cpuSpeedLimitPercent)
                                                : *r.cpuSpeedLimitPercent;
    if (r.temperatureC && std::isfinite(*r.temperatureC))
        e.highestTemperatureC = e.highestTemperatureC
                                    ? std::max(*e.highestTemperatureC, *r.temperatureC)
                                    : *r.temperatureC;
}

// ---- Throughput -----------------------------------------------------------

double round_one_decimal(double v) { return std::round(v * 10.0) / 10.0; }

ThroughputSummary summarize_throughput(const std::vector<ThroughputSample>& samples) {
    std::vector<double> rates;
    // Rates come from consecutive samples more than one second apart; a gap of 1 s or less, or
    // NaN, is skipped.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const auto& a = samples[i - 1];
        const auto& b = samples[i];
        double dt = b.seconds - a.seconds;
        if (!(dt > 1.0)) continue;
        double done = static_cast<double>(b.iterations) - static_cast<double>(a.iterations);
        rates.push_back(done / dt);
    }
    ThroughputSummary out;
    const std::size_t n = rates.size();
    // Fewer than four rates give an empty summary: the start needs rates 1 to 3 once rate 0 is
    // left out.
    if (n < 4) return out;
    // The first rate covers the run's start-up and is left out.
    double start = (rates[1] + rates[2] + rates[3]) / 3.0;
    std::optional<double> lowest;
    // The lowest three-rate moving average from rate 1 on. Rates 50, 100, 100, 100, 90, 80, 70
    // give a start of 100 and windows 100, 96.7, 90, 80, so the lowest is 80 and the drop 20%.
    for (std::size_t k = 1; k + 2 < n; ++k) {
        double m = (rates[k] + rates[k + 1] + rates[k + 2]) / 3.0;
        if (std::isnan(m)) continue;
        if (!lowest || m < *lowest) lowest = m;
    }
    if (!lowest) return out;  // no usable average: nothing to report
    double fall = 0.0;
    // The drop is clamped to 0–100 and rounded to a whole percent; a start of 0 or below leaves it
    // at 0 to avoid dividing by it.
    if (start > 0.0) fall = std::round(std::clamp((1.0 - *lowest / start) * 100.0, 0.0, 100.0));
    out.start = round_one_decimal(start);
    out.min = round_one_decimal(*lowest);
    out.dropPercent = static_cast<std::uint32_t>(fall);
    return out;
}

// ---- The report -----------------------------------------------------------

namespace {

// A 32-bit float written as its shortest decimal form (80.1f as 80.1, not
// as the nearest double's 80.09999847...).
double float_for_json(float v) {
    char buf[64];
    // One byte is kept free for the terminator. to_chars writes the float's shortest
    // round-tripping form, and strtod turns that text into the double nearest to it. On failure
    // the plain widened value is used.
    auto [end, ec] = std::to_chars(buf, buf + sizeof(buf) - 1, v);
    if (ec != std::errc{}) return static_cast<double>(v);
    *end = '\0';
    return std::strtod(buf, nullptr);
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    // An empty optional becomes JSON null, so every key is always present.
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const StressStatus& s) {
    // ordered_json keeps insertion order, so the keys appear in exactly this order in the record.
    nlohmann::ordered_json j;
    j["running"] = s.running;
    j["activeMs"] = s.activeMs;
    j["pausedMs"] = s.pausedMs;
    j["threads"] = s.threads;
    j["iterations"] = s.iterations;
    j["computeErrors"] = s.computeErrors;
    j["memoryMb"] = s.memoryMb;
    j["memoryPasses"] = s.memoryPasses;
    j["memoryErrors"] = s.memoryErrors;
    j["throughputStart"] = or_null(s.throughputStart);
    j["throughputMin"] = or_null(s.throughputMin);
    j["throughputDropPercent"] = or_null(s.throughputDropPercent);
    j["thermalStateMax"] = or_null(s.thermalStateMax);
    j["cpuSpeedLimitMin"] = or_null(s.cpuSpeedLimitMin);
    j["maxTemperatureC"] = s.maxTemperatureC
                               ? nlohmann::ordered_json(float_for_json(*s.maxTemperatureC))
                               : nlohmann::ordered_json(nullptr);
    j["stoppedByLimit"] = s.stoppedByLimit;
    return j;
}

std::string serialize_stress_status(const StressStatus& s) { return to_json(s).dump(); }

// ---- Running ---------------------------------------------------------------

std::uint32_t stress_processor_workers(std::optional<unsigned> processors) {
    // Two processors are left free, with at least one worker and at most 32: 8 processors give 6
    // workers, 40 give 32, and an unknown count gives 1.
    if (!processors || *processors <= 2) return 1;
    return std::min<unsigned>(*processors - 2, 32);
}

namespace {

Nanos monotonic_now() {
    // CLOCK_MONOTONIC: stands still while the machine is suspended.
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

// Negative durations give 0; others are truncated to whole milliseconds.
std::uint64_t whole_ms(Nanos d) { return d.count() <= 0 ? 0 : d.count() / 1'000'000; }

struct StressShared {
    explicit StressShared(StressOptions o, std::array<std::uint64_t, 32> table)
        : opts(std::move(o)), reference(table) {
        // Empty clock and QoS hooks are filled with the real ones here, so every later call can
        // use them without checking.
        if (!opts.clock) opts.clock = monotonic_now;
        if (!opts.qos) opts.qos = platform::set_current_thread_qos;
        // The clock starts at construction, so the time spent starting threads counts as active.
        lastMark = opts.clock();
    }

    StressOptions opts;
    const std::array<std::uint64_t, 32> reference;

    std::mutex clockMutex;
    Nanos activeTotal{0};
    Nanos pausedTotal{0};
    Nanos lastMark{0};

    std::mutex thermalMutex;
    ThermalExtremes thermal;

    std::atomic<std::uint64_t> iterations{0};
    std::atomic<std::uint64_t> computeErrors{0};
    std::atomic<std::uint64_t> memoryPasses{0};
    std::atomic<std::uint64_t> memoryErrors{0};

    std::mutex samplesMutex;
    // Starts with a sample at 0 s and 0 iterations, so the first monitor sample already yields a
    // rate.
    std::vector<ThroughputSample> samples{{0.0, 0}};

    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> stoppedByLimit{false};
};

// Adds the time since the last mark to the paused or the active total. Once
// the run has stopped the totals stay as they were: a run that ended at its
// limit must not keep gaining active time while it waits for stress_stop.
std::pair<Nanos, Nanos> stress_clock(StressShared& s) {
    std::lock_guard lock(s.clockMutex);
    Nanos now = s.opts.clock();
    // A clock that goes backwards adds nothing rather than a negative amount.
    Nanos since = now > s.lastMark ? now - s.lastMark : Nanos{0};
    if (!s.stop.load(std::memory_order_relaxed)) {
        if (s.paused.load(std::memory_order_relaxed))
            s.pausedTotal += since;
        else
            s.activeTotal += since;
    }
    s.lastMark = now;
    return {s.activeTotal, s.pausedTotal};
}

void sample_thermal(StressShared& s) {
    if (!s.opts.thermal) return;
    std::optional<ThermalReading> reading;
    try {
        // The reading runs outside thermalMutex; only the merge holds the lock.
        reading = s.opts.thermal();
    } catch (...) {
        return;  // a reading that fails changes nothing
    }
    if (!reading) return;
    std::lock_guard lock(s.thermalMutex);
    merge_thermal(s.thermal, *reading);
}

void wait_while_paused(StressShared& s) {
    // Returns as soon as the run stops, so pausing never holds up joining.
    while (s.paused.load(std::memory_order_relaxed) && !s.stop.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(s.opts.pausePoll);
}

// Sleeps up to `d`, waking early when the run stops.
void sleep_unless_stopped(StressShared& s, std::chrono::milliseconds d) {
    // Sleeps in steps of pausePoll at most, checking stop between steps; the total can pass `d` by
    // less than one step.
    auto step = std::min(d, s.opts.pausePoll);
    auto slept = std::chrono::milliseconds{0};
    while (slept < d && !s.stop.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(step);
        slept += step;
    }
}

StressStatus summarize_stress(StressShared& s, std::uint32_t cpuThreads, bool running) {
    StressStatus out;
    // Reading a status also advances the clock totals, so the reported times are current.
    auto [active, paused] = stress_clock(s);
    out.activeMs = whole_ms(active);
    out.pausedMs = whole_ms(paused);
    std::vector<ThroughputSample> copy;
    {
        std::lock_guard lock(s.samplesMutex);
        // The samples are copied under the lock and summarized outside it, so the monitor is not
        // blocked while the rates are computed.
        copy = s.samples;
    }
    auto throughput = summarize_throughput(copy);
    out.throughputStart = throughput.start;
    out.throughputMin = throughput.min;
    out.throughputDropPercent = throughput.dropPercent;
    out.iterations = s.iterations.load();
    out.computeErrors = s.computeErrors.load();
    // Passes are reported as 32 bits.
    out.memoryPasses = static_cast<std::uint32_t>(s.memoryPasses.load());
    out.memoryErrors = s.memoryErrors.load();
    out.memoryMb = s.opts.memoryMb;
    out.threads = cpuThreads;
    out.running = running;
    {
        std::lock_guard lock(s.thermalMutex);
        if (s.thermal.worstState) out.thermalStateMax = std::string(kThermalStateNames[*s.thermal.worstState]);
        out.cpuSpeedLimitMin = s.thermal.lowestSpeedLimit;
        out.maxTemperatureC = s.thermal.highestTemperatureC;
    }
    out.stoppedByLimit = s.stoppedByLimit.load();
    return out;
}

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

void processor_worker(StressShared& s, std::uint32_t index) {
    name_thread("mv-stress-cpu");
    s.opts.qos(platform::QosClass::Utility);
    // A run already stopped before the thread got going computes nothing; otherwise the do-while
    // computes at least one kernel.
    if (s.stop) return;
    // Each worker starts at its own index, so workers spread over the 32 slots rather than all
    // computing the same one.
    std::uint64_t k = index;
    do {
        wait_while_paused(s);
        std::uint64_t slot = k % 32;
        // Any difference from the reference made at the start counts as a compute error; the
        // iteration counts either way.
        if (compute_kernel(slot) != s.reference[slot])
            s.computeErrors.fetch_add(1, std::memory_order_relaxed);
        s.iterations.fetch_add(1, std::memory_order_relaxed);
        ++k;
    } while (!s.stop.load(std::memory_order_relaxed));
}

void memory_worker(StressShared& s) {
    name_thread("mv-stress-mem");
    s.opts.qos(platform::QosClass::Utility);
    // The buffer is reserved once per run (fresh pages, large ones where the
    // system has them, as the memory test's own), so that only the first
    // test pays for the system's first touch of the pages (seconds per GB on
    // some machines); every test zeroes it again before its first pass.
    const std::uint64_t words = s.opts.memoryMb * kWordsPerMb;
    // Test hooks may replace reserving and releasing; the default release needs the word count,
    // which the lambda holds.
    auto reserve = s.opts.reserveMemory ? s.opts.reserveMemory : reserve_memtest_buffer;
    auto release = s.opts.releaseMemory ? s.opts.releaseMemory
                                        : std::function<void(std::uint64_t*)>(
                                              [words](std::uint64_t* p) { release_memtest_buffer(p, words); });
    // The unique_ptr owns the buffer for the whole thread and releases it when the thread ends,
    // through either release; a null pointer is never released.
    std::unique_ptr<std::uint64_t, std::function<void(std::uint64_t*)>> buffer(
        nullptr, [release](std::uint64_t* p) { if (p) release(p); });
    MemtestHooks hooks;
    // The memory test gets the already-reserved buffer and its release does nothing, so the buffer
    // outlives each test. A null buffer makes reserve return null.
    hooks.reserve = [&buffer](std::uint64_t) { return buffer.get(); };
    hooks.release = [](std::uint64_t*) {};
    while (!s.stop.load(std::memory_order_relaxed)) {
        wait_while_paused(s);
        // Stopped while paused: no further test.
        if (s.stop.load(std::memory_order_relaxed)) break;
        // Reserved lazily and kept once it succeeds; after a refusal it stays null, so the next
        // loop tries again. With 0 words nothing is ever reserved.
        if (!buffer && words) buffer.reset(reserve(words));
        // A refused reservation makes the test answer allocationFailed.
        auto r = memtest(s.opts.memoryMb, 0, s.opts.memoryMaxSecs, 1, hooks);
        if (r.allocationFailed) {
            // Waits memoryRetry before trying again, waking early if the run stops.
            sleep_unless_stopped(s, s.opts.memoryRetry);
            continue;
        }
        s.memoryPasses.fetch_add(r.passes, std::memory_order_relaxed);
        s.memoryErrors.fetch_add(r.errors, std::memory_order_relaxed);
    }
}

void monitor(StressShared& s) {
    name_thread("mv-stress-mon");
    s.opts.qos(platform::QosClass::Default);
    if (s.stop) return;
    // Samples fall due at every multiple of sampleEverySecs of active time. At most one is taken
    // per tick, since nextSample grows by one period each time.
    std::int64_t nextSample = s.opts.sampleEverySecs;
    // Thermal readings are due every thermalEverySecs of active time, counted from when the last
    // reading was taken.
    Nanos nextThermal = std::chrono::seconds(s.opts.thermalEverySecs);
    do {
        std::this_thread::sleep_for(s.opts.tick);
        auto [active, paused] = stress_clock(s);
        // Only active time counts toward samples and the limit, so paused time never uses up the
        // run.
        auto wholeSecs = std::chrono::duration_cast<std::chrono::seconds>(active).count();
        if (wholeSecs >= nextSample) {
            ThroughputSample sample{std::chrono::duration<double>(active).count(), s.iterations.load()};
            std::lock_guard lock(s.samplesMutex);
            s.samples.push_back(sample);
            nextSample += s.opts.sampleEverySecs;
        }
        if (active >= nextThermal) {
            sample_thermal(s);
            nextThermal = active + std::chrono::seconds(s.opts.thermalEverySecs);
        }
        // With a 60 s limit, the first tick whose whole active seconds reach 60 ends the run.
        // stoppedByLimit is set before stop, so anyone who sees stop also sees the flag.
        if (wholeSecs >= static_cast<std::int64_t>(s.opts.limitSecs)) {
            s.stoppedByLimit = true;
            s.stop = true;
        }
    } while (!s.stop.load(std::memory_order_relaxed));
}

// Runs a thread body; a failure inside ends only that thread.
std::function<void()> guarded(std::function<void()> body) {
    // Swallowing every exception keeps a throwing body from reaching std::thread, which would end
    // the process; the thread just ends.
    return [body = std::move(body)] {
        try {
            body();
        } catch (...) {
        }
    };
}

struct StressRun {
    std::vector<std::thread> threads;  // processor workers, memory worker, monitor
    std::shared_ptr<StressShared> shared;
    std::uint32_t cpuThreads = 0;

    void stop_and_join() {
        // Sets stop before joining, so every loop can see it and return.
        if (shared) shared->stop = true;
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    // A run still in the slot when the process ends is stopped and joined
    // here rather than left to std::thread's terminate-on-destruction.
    ~StressRun() { stop_and_join(); }
};

struct Slots {
    std::mutex activeMutex;
    std::unique_ptr<StressRun> active;
    std::mutex lastMutex;
    std::optional<StressStatus> last;
    std::mutex optionsMutex;
    StressOptions options;

    ~Slots() {
        // The run is moved out under the lock and destroyed after it, so joining the threads never
        // holds activeMutex.
        std::unique_ptr<StressRun> run;
        {
            std::lock_guard lock(activeMutex);
            run = std::move(active);
        }
        run.reset();
    }
};

Slots& slots() {
    // A function-local static: built on first use and destroyed at process exit, which stops any
    // run still active.
    static Slots s;
    return s;
}

// Every field at its default: not running and no counts.
StressStatus empty_report() { return StressStatus{}; }

}  // namespace

void set_stress_options(StressOptions options) {
    auto& s = slots();
    std::lock_guard lock(s.optionsMutex);
    s.options = std::move(options);
}

StressOptions stress_options() {
    auto& s = slots();
    std::lock_guard lock(s.optionsMutex);
    return s.options;
}

void set_stress_thermal_source(ThermalSource source) {
    auto& s = slots();
    std::lock_guard lock(s.optionsMutex);
    s.options.thermal = std::move(source);
}

std::optional<StressStatus> stress_start_run() {
    auto& slot = slots();
    // activeMutex is held throughout, so two starts can never both create a run; a start while one
    // runs just reports that run.
    std::lock_guard lock(slot.activeMutex);
    if (slot.active) return summarize_stress(*slot.active->shared, slot.active->cpuThreads, true);

    // The run works on its own copy of the options, so changing them later affects only the next
    // run.
    StressOptions opts = stress_options();
    auto processors = opts.processors ? opts.processors() : platform::available_processors();
    auto count = stress_processor_workers(processors);
    // Test hooks may replace how threads are started; by default a plain std::thread runs the
    // body.
    auto start = opts.startThread ? opts.startThread
                                  : [](std::function<void()> body) { return std::thread(std::move(body)); };

    auto run = std::make_unique<StressRun>();
    run->cpuThreads = count;
    // The reference table is built on the starting thread before any worker runs.
    auto table = opts.referenceTable ? opts.referenceTable() : build_reference_table();
    run->shared = std::make_shared<StressShared>(std::move(opts), table);
    auto shared = run->shared;
    try {
        for (std::uint32_t w = 0; w < count; ++w)
            run->threads.push_back(start(guarded([shared, w] { processor_worker(*shared, w); })));
        run->threads.push_back(start(guarded([shared] { memory_worker(*shared); })));
        run->threads.push_back(start(guarded([shared] { monitor(*shared); })));
    } catch (...) {
        run->stop_and_join();
        return std::nullopt;
    }
    auto status = summarize_stress(*shared, count, true);
    // The run goes into the slot only once every thread has started.
    slot.active = std::move(run);
    return status;
}

StressStatus stress_status_now() {
    auto& slot = slots();
    std::lock_guard lock(slot.activeMutex);
    if (slot.active) {
        auto& shared = *slot.active->shared;
        // A run that stopped at its limit is still in the slot but reports running false until it
        // is finished.
        return summarize_stress(shared, slot.active->cpuThreads, !shared.stop.load());
    }
    std::lock_guard last(slot.lastMutex);
    // With no active run, the summary of the last finished run is returned if there is one, or an
    // empty report.
    return slot.last ? *slot.last : empty_report();
}

void stress_set_paused(bool paused) {
    auto& slot = slots();
    std::lock_guard lock(slot.activeMutex);
    if (!slot.active) return;
    auto& shared = *slot.active->shared;
    // The clock is advanced before flipping the state, so the time so far counts as active or
    // paused as it was.
    stress_clock(shared);  // the time so far counts in the old state
    shared.paused = paused;
}

StressStatus finish_stress_run() {
    auto& slot = slots();
    std::unique_ptr<StressRun> run;
    {
        std::lock_guard lock(slot.activeMutex);
        // Taking the run out under the lock means a second finish, or a status read, no longer
        // sees it.
        run = std::move(slot.active);
    }
    if (!run) {
        std::lock_guard last(slot.lastMutex);
        return slot.last ? *slot.last : empty_report();
    }
    auto& shared = *run->shared;
    // The clock is advanced before stop is set, because stress_clock adds nothing once the run has
    // stopped; the last interval would be lost otherwise.
    stress_clock(shared);
    shared.stop = true;
    // One last thermal reading is taken before the final summary.
    sample_thermal(shared);
    run->stop_and_join();
    auto status = summarize_stress(shared, run->cpuThreads, false);
    {
        std::lock_guard last(slot.lastMutex);
        // Kept as the last report for later status reads and repeated finish calls.
        slot.last = status;
    }
    return status;
}

void forget_stress_runs() {
    auto& slot = slots();
    std::unique_ptr<StressRun> run;
    {
        std::lock_guard lock(slot.activeMutex);
        run = std::move(slot.active);
    }
    // The active run is destroyed, which stops and joins its threads. The last report is then
    // cleared and the options reset to defaults, which also drops the thermal source.
    run.reset();  // stops and joins
    {
        std::lock_guard last(slot.lastMutex);
        slot.last.reset();
    }
    set_stress_options({});
}

}  // namespace mv::diagnostics
