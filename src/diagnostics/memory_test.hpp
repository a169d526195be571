#pragma once
// The memory test: a buffer sized from the free memory is written with seven
// data patterns one after the other; each is read back and the 64-bit words
// that did not come back as written are counted. Each pass is split over
// several threads, one per chunk of the buffer.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/memory_info.hpp"
#include "platform/qos.hpp"

namespace mv::diagnostics {

enum class PatternKind { Constant, Checkerboard, IndexXor, WalkingOne, SplitMix };

struct MemtestPattern {
    PatternKind kind;
    std::uint64_t value;  // the constant, or the SplitMix seed; 0 otherwise
};

// The seven passes of one round, in the order they run.
inline constexpr std::array<MemtestPattern, 7> memtest_patterns = {{
    {PatternKind::Constant, 0x0000000000000000ULL},
    {PatternKind::Constant, 0xFFFFFFFFFFFFFFFFULL},
    {PatternKind::Checkerboard, 0},
    {PatternKind::IndexXor, 0},
    {PatternKind::WalkingOne, 0},
    {PatternKind::SplitMix, 0x9E3779B97F4A7C15ULL},
    {PatternKind::SplitMix, 0xD1B54A32D192ED03ULL},
}};

inline constexpr std::uint64_t kWordsPerMb = 131072;  // 1 MB = 1,048,576 bytes

constexpr std::uint64_t splitmix_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The value the word with global index `index` holds during a pass.
constexpr std::uint64_t expected_word(const MemtestPattern& p, std::uint64_t index) {
    switch (p.kind) {
        case PatternKind::Constant: return p.value;
        case PatternKind::Checkerboard:
            return (index & 1) ? 0xAAAAAAAAAAAAAAAAULL : 0x5555555555555555ULL;
        case PatternKind::IndexXor: return index ^ 0x0F0F0F0F0F0F0F0FULL;
        case PatternKind::WalkingOne: return 1ULL << (index % 64);
        case PatternKind::SplitMix: return splitmix_mix(p.value + index);
    }
    return 0;
}

struct MemoryTestResult {
    std::uint64_t testedMb = 0;
    std::optional<std::uint64_t> availableMb;
    std::optional<std::uint64_t> totalMb;
    std::uint32_t passes = 0;
    std::uint32_t rounds = 0;
    std::uint32_t patternsPlanned = 7;
    std::uint64_t errors = 0;
    std::uint32_t threads = 0;
    std::uint64_t durationMs = 0;
    bool stoppedByDeadline = false;
    bool allocationFailed = false;
};

nlohmann::ordered_json to_json(const MemoryTestResult& r);

// One implementation of the two sweeps of a pass, for one vector unit.
// Word indices are global: `firstIndex` is the index of words[0].
struct MemtestSweeps {
    const char* name;
    // Writes every word with its expected value, in ascending order.
    void (*fill)(const MemtestPattern& pattern, std::uint64_t* words, std::size_t count,
                 std::uint64_t firstIndex);
    // Reads every word back in ascending order and answers how many differ
    // from their expected value.
    std::uint64_t (*verify)(const MemtestPattern& pattern, const std::uint64_t* words, std::size_t count,
                            std::uint64_t firstIndex);
};

// The implementations this processor can run, widest vector unit first.
std::span<const MemtestSweeps> memtest_sweeps_available();
// The one every pass uses: the first of them, chosen once.
const MemtestSweeps& memtest_sweeps();
// The same sweeps at 512, 256 and 128 bits, each with the lanes and
// alignment of the vector unit that wide but built for the baseline
// processor, so that any processor runs all three (more slowly). For tests.
std::span<const MemtestSweeps> memtest_sweeps_every_width();

// Writes every word of the chunk with its expected value, then reads every
// word back and answers how many differ (memtest_sweeps()'s fill, then its
// verify). The first word's index is chunkNumber * chunkLength.
std::uint64_t fill_and_verify(const MemtestPattern& pattern, std::span<std::uint64_t> chunk,
                              std::uint64_t chunkNumber, std::uint64_t chunkLength);

// The body of one pass thread.
std::uint64_t memtest_worker(const MemtestPattern& pattern, std::span<std::uint64_t> chunk,
                             std::uint64_t chunkNumber, std::uint64_t chunkLength);

// The buffer reservation memtest makes by default: `words` words of fresh
// pages straight from the system, so already zero and not yet touched (the
// pass threads touch them first, each its own chunk); null when refused.
// Where the system hands out large pages on request, they are asked for and
// the buffer starts on a large-page boundary, which saves most of the page
// faults of the first touch. Callers that run memtest many times (the stress
// run) reserve once and hand the buffer in through MemtestHooks::reserve.
std::uint64_t* reserve_memtest_buffer(std::uint64_t words);
// Gives back a buffer of reserve_memtest_buffer(words); null does nothing.
void release_memtest_buffer(std::uint64_t* buffer, std::uint64_t words);

// The large-page size reserve_memtest_buffer asks for, in bytes; 0 where
// the system has no large pages to give a mapping that asks.
std::uint64_t memtest_large_page_bytes();

// What the test routine takes from its surroundings; every member left empty
// means the real thing.
struct MemtestHooks {
    // Reserves `words` 64-bit words (null when refused) and gives them back;
    // set both or neither. What `reserve` hands back may hold anything:
    // memtest zeroes it before the first pass, one pass thread per chunk.
    std::function<std::uint64_t*(std::uint64_t words)> reserve;
    std::function<void(std::uint64_t*)> release;
    // The monotonic clock that stands still while the computer sleeps.
    std::function<std::chrono::nanoseconds()> clock;
    // Starts one pass thread; throws std::system_error when the system
    // refuses, like std::thread.
    std::function<std::thread(std::function<void()>)> startThread;
    // Measurement and tests: the buffer once it is zero, before the first
    // pass, with the time since the start; and each pass's time. (With the
    // default reservation the pages are not touched yet, so their first
    // touch falls in the first pass.)
    std::function<void(std::span<const std::uint64_t>, std::chrono::nanoseconds)> onBufferReady;
    std::function<void(const MemtestPattern&, std::chrono::nanoseconds)> onPass;
};

// Runs rounds of the seven passes over a buffer of sizeMb MB on `threads`
// threads until a round ends at or after minSecs whole seconds or 50 rounds
// are done; no pass starts once more than maxSecs have passed. availableMb
// and totalMb stay empty. Throws when a pass thread could not be started or
// failed (every thread already started is joined first).
MemoryTestResult memtest(std::uint64_t sizeMb, std::uint32_t minSecs, std::uint32_t maxSecs,
                         std::uint32_t threads, const MemtestHooks& hooks = {});

// The size decision from the memory figures.
struct MemorySizing {
    bool skip = false;           // too little memory free to test
    std::uint64_t sizeMb = 0;    // when not skipped
    std::optional<std::uint64_t> availableMb;
    std::optional<std::uint64_t> totalMb;
};
MemorySizing choose_memory_test_size(const platform::MemoryFigures& figures);

// Pass threads for a processor count: at most 8, 2 when unknown.
std::uint32_t memory_test_threads(std::optional<unsigned> processors);

struct MemoryTestEnv {
    platform::MemoryFiguresSource figures;        // empty: the system's
    platform::ProcessorCountSource processors;   // empty: the system's
    std::uint32_t minSecs = 10;
    std::uint32_t maxSecs = 40;
    MemtestHooks hooks;
};

// The whole test: reads the figures, sizes the buffer and runs memtest.
MemoryTestResult run_memory_test(const MemoryTestEnv& env);

// What the memory_test command runs with; tests replace it to stay short.
void set_memory_test_env(MemoryTestEnv env);
MemoryTestEnv memory_test_env();

}  // namespace mv::diagnostics
