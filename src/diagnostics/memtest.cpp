// The memory test routine. (Named memtest.cpp: the build treats every
// *_test.cpp as a test source, so memory_test.cpp would never reach the
// core library.)
#include "diagnostics/memory_test.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace mv::diagnostics {
namespace {

// Makes the compiler assume that anything reachable through `p` may have
// been read and changed here. Without it the read sweep could be folded into
// the write sweep (the compiler knows what it just stored) and the test
// would check nothing.
inline void memory_barrier_for(const void* p) {
    asm volatile("" : : "r"(p) : "memory");
}

template <class Expected>
std::uint64_t sweep_pair(std::uint64_t* words, std::size_t count, std::uint64_t first,
                         Expected expected, const SweepHook* between) {
    for (std::size_t j = 0; j < count; ++j) words[j] = expected(first + j);
    memory_barrier_for(words);
    if (between && *between) (*between)(std::span<std::uint64_t>(words, count), first);
    std::uint64_t mismatches = 0;
    for (std::size_t j = 0; j < count; ++j) mismatches += words[j] != expected(first + j);
    return mismatches;
}

std::chrono::nanoseconds monotonic_now() {
    // steady_clock is CLOCK_MONOTONIC on Linux, which stands still while the
    // machine is suspended (unlike CLOCK_BOOTTIME).
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::uint64_t* default_reserve(std::uint64_t words) {
    constexpr std::uint64_t kAlign = 4096;
    if (words == 0 || words > (UINT64_MAX - kAlign) / 8) return nullptr;
    std::uint64_t bytes = (words * 8 + kAlign - 1) / kAlign * kAlign;
    return static_cast<std::uint64_t*>(std::aligned_alloc(kAlign, bytes));
}

void default_release(std::uint64_t* p) { std::free(p); }

std::thread default_start(std::function<void()> body) { return std::thread(std::move(body)); }

std::uint64_t elapsed_ms(std::chrono::nanoseconds d) {
    return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(d.count() / 1'000'000);
}

std::mutex env_mutex;
MemoryTestEnv& stored_env() {
    static MemoryTestEnv env;
    return env;
}

}  // namespace

nlohmann::ordered_json to_json(const MemoryTestResult& r) {
    nlohmann::ordered_json j;
    j["testedMb"] = r.testedMb;
    j["availableMb"] = r.availableMb ? nlohmann::ordered_json(*r.availableMb) : nullptr;
    j["totalMb"] = r.totalMb ? nlohmann::ordered_json(*r.totalMb) : nullptr;
    j["passes"] = r.passes;
    j["rounds"] = r.rounds;
    j["patternsPlanned"] = r.patternsPlanned;
    j["errors"] = r.errors;
    j["threads"] = r.threads;
    j["durationMs"] = r.durationMs;
    j["stoppedByDeadline"] = r.stoppedByDeadline;
    j["allocationFailed"] = r.allocationFailed;
    return j;
}

std::uint64_t fill_and_verify(const MemtestPattern& pattern, std::span<std::uint64_t> chunk,
                              std::uint64_t chunkNumber, std::uint64_t chunkLength,
                              const SweepHook* between) {
    if (chunk.empty()) return 0;
    std::uint64_t* w = chunk.data();
    std::size_t n = chunk.size();
    std::uint64_t first = chunkNumber * chunkLength;
    const std::uint64_t value = pattern.value;
    // One specialised loop pair per kind keeps the sweeps free of branches.
    switch (pattern.kind) {
        case PatternKind::Constant:
            return sweep_pair(w, n, first, [value](std::uint64_t) { return value; }, between);
        case PatternKind::Checkerboard:
            return sweep_pair(w, n, first, [](std::uint64_t i) {
                return (i & 1) ? 0xAAAAAAAAAAAAAAAAULL : 0x5555555555555555ULL;
            }, between);
        case PatternKind::IndexXor:
            return sweep_pair(w, n, first, [](std::uint64_t i) { return i ^ 0x0F0F0F0F0F0F0F0FULL; },
                              between);
        case PatternKind::WalkingOne:
            return sweep_pair(w, n, first, [](std::uint64_t i) { return 1ULL << (i % 64); }, between);
        case PatternKind::SplitMix:
            return sweep_pair(w, n, first, [value](std::uint64_t i) { return splitmix_mix(value + i); },
                              between);
    }
    return 0;
}

std::uint64_t memtest_worker(const MemtestPattern& pattern, std::span<std::uint64_t> chunk,
                             std::uint64_t chunkNumber, std::uint64_t chunkLength,
                             const SweepHook* between) {
    return fill_and_verify(pattern, chunk, chunkNumber, chunkLength, between);
}

MemoryTestResult memtest(std::uint64_t sizeMb, std::uint32_t minSecs, std::uint32_t maxSecs,
                         std::uint32_t threads, const MemtestHooks& hooks) {
    auto now = hooks.clock ? hooks.clock : monotonic_now;
    auto reserve = hooks.reserve ? hooks.reserve : default_reserve;
    auto release = hooks.release ? hooks.release : default_release;
    auto start_thread = hooks.startThread ? hooks.startThread
                                          : std::function<std::thread(std::function<void()>)>(default_start);
    const SweepHook* between = hooks.betweenSweeps ? &hooks.betweenSweeps : nullptr;

    MemoryTestResult result;
    const auto started = now();

    // The buffer's size in bytes must fit a 64-bit count.
    const bool fits = sizeMb <= UINT64_MAX / (kWordsPerMb * 8);
    const std::uint64_t words = fits ? sizeMb * kWordsPerMb : 0;
    std::uint64_t* raw = (fits && words) ? reserve(words) : nullptr;
    if (!fits || (words && !raw)) {
        result.allocationFailed = true;
        return result;
    }
    std::unique_ptr<std::uint64_t, std::function<void(std::uint64_t*)>> buffer(
        raw, [release](std::uint64_t* p) { if (p) release(p); });

    if (words) std::memset(buffer.get(), 0, words * 8);
    if (hooks.onBufferReady) hooks.onBufferReady(now() - started);

    const std::uint64_t splits = threads == 0 ? 1 : threads;
    const std::uint64_t chunkLength = (words + splits - 1) / splits;
    const std::uint64_t chunks = chunkLength == 0 ? 0 : (words + chunkLength - 1) / chunkLength;
    const auto maxElapsed = std::chrono::seconds(maxSecs);

    std::vector<std::thread> pass_threads;
    std::vector<std::uint64_t> mismatches(chunks, 0);
    std::atomic<bool> thread_failed{false};

    // Joins whatever was started, on every way out of a pass.
    auto join_all = [&pass_threads] {
        for (auto& t : pass_threads)
            if (t.joinable()) t.join();
        pass_threads.clear();
    };

    for (std::uint32_t round = 0; !result.stoppedByDeadline; ++round) {
        for (const auto& pattern : memtest_patterns) {
            if (now() - started > maxElapsed) {
                result.stoppedByDeadline = true;
                break;
            }
            const auto pass_started = now();
            std::fill(mismatches.begin(), mismatches.end(), 0);
            try {
                for (std::uint64_t c = 0; c < chunks; ++c) {
                    std::uint64_t begin = c * chunkLength;
                    std::uint64_t count = std::min(chunkLength, words - begin);
                    std::span<std::uint64_t> chunk(buffer.get() + begin, count);
                    pass_threads.push_back(start_thread([&, pattern, chunk, c] {
                        try {
                            mismatches[c] = memtest_worker(pattern, chunk, c, chunkLength, between);
                        } catch (...) {
                            thread_failed = true;
                        }
                    }));
                }
            } catch (...) {
                join_all();
                throw;
            }
            join_all();
            if (thread_failed) throw std::runtime_error("a memory test thread failed");
            for (auto m : mismatches) result.errors += m;
            ++result.passes;
            if (hooks.onPass) hooks.onPass(pattern, now() - pass_started);
        }
        if (result.stoppedByDeadline) break;
        ++result.rounds;
        auto elapsed = now() - started;
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() >=
            static_cast<std::int64_t>(minSecs))
            break;
        if (round == 49) break;
    }

    buffer.reset();
    result.testedMb = sizeMb;
    result.threads = threads;
    result.durationMs = elapsed_ms(now() - started);
    return result;
}

MemorySizing choose_memory_test_size(const platform::MemoryFigures& figures) {
    MemorySizing s;
    std::uint64_t available = figures.availableBytes / 1048576;
    std::uint64_t total = figures.totalBytes / 1048576;
    if (available) s.availableMb = available;
    if (total) s.totalMb = total;
    if (available == 0) {
        s.sizeMb = 256;
    } else if (available < 512) {
        s.skip = true;
    } else {
        s.sizeMb = std::min<std::uint64_t>(available / 2, 2048);
    }
    return s;
}

std::uint32_t memory_test_threads(std::optional<unsigned> processors) {
    if (!processors || *processors == 0) return 2;
    return std::min<unsigned>(*processors, 8);
}

MemoryTestResult run_memory_test(const MemoryTestEnv& env) {
    auto figures = env.figures ? env.figures() : platform::read_memory_figures();
    auto sizing = choose_memory_test_size(figures);
    MemoryTestResult result;
    if (!sizing.skip) {
        auto processors = env.processors ? env.processors() : platform::available_processors();
        result = memtest(sizing.sizeMb, env.minSecs, env.maxSecs, memory_test_threads(processors),
                         env.hooks);
    }
    result.availableMb = sizing.availableMb;
    result.totalMb = sizing.totalMb;
    return result;
}

void set_memory_test_env(MemoryTestEnv env) {
    std::lock_guard lock(env_mutex);
    stored_env() = std::move(env);
}

MemoryTestEnv memory_test_env() {
    std::lock_guard lock(env_mutex);
    return stored_env();
}

}  // namespace mv::diagnostics
