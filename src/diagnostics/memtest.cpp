// The memory test routine. (Named memtest.cpp: the build treats every
// *_test.cpp as a test source, so memory_test.cpp would never reach the
// core library.)
#include "diagnostics/memory_test.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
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

// ---- Sweeps ---------------------------------------------------------------
//
// A pass runs at the memory's speed only when each word costs a few
// instructions. Each pattern therefore has a generator that yields a whole
// vector of expected values per step, with no branch or division per word;
// the write sweep stores whole vectors and the read sweep compares four
// vectors per step into four counters. The same code is compiled for each
// vector unit (AVX-512 and AVX2 on x86-64; 128-bit vectors everywhere, SSE2
// or NEON) and the widest one the processor runs is chosen once at run time,
// so one binary serves every x86-64.

#define MV_SWEEP_INLINE [[gnu::always_inline]] inline

template <class V>
constexpr std::size_t kLanes = sizeof(V) / sizeof(std::uint64_t);

// Vectors go by reference between these helpers: passed by value, a vector
// wider than the baseline unit would need another calling convention.
template <class V>
MV_SWEEP_INLINE void load_vector(V& v, const std::uint64_t* p) {
    __builtin_memcpy(&v, p, sizeof v);
}

// The expected values of the words firstIndex, firstIndex + 1, ... one
// vector at a time.
template <class V, PatternKind Kind>
struct ExpectedWords {
    static constexpr std::size_t L = kLanes<V>;
    static_assert(L % 2 == 0 && L < 64, "a step keeps the checkerboard's phase");
    V state;

    MV_SWEEP_INLINE ExpectedWords(const MemtestPattern& p, std::uint64_t first) {
        for (std::size_t l = 0; l < L; ++l) {
            if constexpr (Kind == PatternKind::IndexXor)
                state[l] = first + l;
            else if constexpr (Kind == PatternKind::SplitMix)
                state[l] = p.value + first + l;
            else
                state[l] = expected_word(p, first + l);
        }
    }

    // The next vector of expected values.
    MV_SWEEP_INLINE void next(V& out) {
        out = state;
        if constexpr (Kind == PatternKind::IndexXor) {
            out = state ^ 0x0F0F0F0F0F0F0F0FULL;
            state += L;
        } else if constexpr (Kind == PatternKind::WalkingOne) {
            // L words further on, the single bit sits L places higher.
            state = (state << L) | (state >> (64 - L));
        } else if constexpr (Kind == PatternKind::SplitMix) {
            // splitmix_mix, lane by lane
            out = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9ULL;
            out = (out ^ (out >> 27)) * 0x94D049BB133111EBULL;
            out = out ^ (out >> 31);
            state += L;
        }
        // Constant and Checkerboard repeat every step (L is even).
    }

    // Compares the L words at p with the next expected vector; a lane that
    // differs gives all ones, so subtracting the comparison counts one.
    MV_SWEEP_INLINE void count_mismatches(V& counter, const std::uint64_t* p) {
        V want, seen;
        next(want);
        load_vector(seen, p);
        counter -= (V)(seen != want);
    }
};

// Whole vectors are stored and loaded at addresses aligned to their size;
// the words before the first such address and after the last whole vector
// are done one by one.
template <class V>
MV_SWEEP_INLINE bool vector_aligned(const std::uint64_t* p) {
    return reinterpret_cast<std::uintptr_t>(p) % sizeof(V) == 0;
}

template <class V, PatternKind Kind>
MV_SWEEP_INLINE void fill_kind(const MemtestPattern& p, std::uint64_t* w, std::size_t n, std::uint64_t first) {
    constexpr std::size_t L = kLanes<V>;
    std::size_t j = 0;
    for (; j < n && !vector_aligned<V>(w + j); ++j) w[j] = expected_word(p, first + j);
    ExpectedWords<V, Kind> expected(p, first + j);
    V v;
    for (; j + L <= n; j += L) {
        expected.next(v);
        __builtin_memcpy(w + j, &v, sizeof v);
    }
    for (; j < n; ++j) w[j] = expected_word(p, first + j);
}

template <class V, PatternKind Kind>
MV_SWEEP_INLINE std::uint64_t verify_kind(const MemtestPattern& p, const std::uint64_t* w, std::size_t n,
                                          std::uint64_t first) {
    constexpr std::size_t L = kLanes<V>;
    std::uint64_t mismatches = 0;
    std::size_t j = 0;
    for (; j < n && !vector_aligned<V>(w + j); ++j) mismatches += w[j] != expected_word(p, first + j);
    ExpectedWords<V, Kind> expected(p, first + j);
    V c0{}, c1{}, c2{}, c3{};
    for (; j + 4 * L <= n; j += 4 * L) {
        expected.count_mismatches(c0, w + j);
        expected.count_mismatches(c1, w + j + L);
        expected.count_mismatches(c2, w + j + 2 * L);
        expected.count_mismatches(c3, w + j + 3 * L);
    }
    for (; j + L <= n; j += L) expected.count_mismatches(c0, w + j);
    for (; j < n; ++j) mismatches += w[j] != expected_word(p, first + j);
    V sum = c0 + c1 + c2 + c3;
    for (std::size_t l = 0; l < L; ++l) mismatches += sum[l];
    return mismatches;
}

template <class V>
MV_SWEEP_INLINE void fill_any(const MemtestPattern& p, std::uint64_t* w, std::size_t n, std::uint64_t first) {
    switch (p.kind) {
        case PatternKind::Constant: return fill_kind<V, PatternKind::Constant>(p, w, n, first);
        case PatternKind::Checkerboard: return fill_kind<V, PatternKind::Checkerboard>(p, w, n, first);
        case PatternKind::IndexXor: return fill_kind<V, PatternKind::IndexXor>(p, w, n, first);
        case PatternKind::WalkingOne: return fill_kind<V, PatternKind::WalkingOne>(p, w, n, first);
        case PatternKind::SplitMix: return fill_kind<V, PatternKind::SplitMix>(p, w, n, first);
    }
}

template <class V>
MV_SWEEP_INLINE std::uint64_t verify_any(const MemtestPattern& p, const std::uint64_t* w, std::size_t n,
                                         std::uint64_t first) {
    switch (p.kind) {
        case PatternKind::Constant: return verify_kind<V, PatternKind::Constant>(p, w, n, first);
        case PatternKind::Checkerboard: return verify_kind<V, PatternKind::Checkerboard>(p, w, n, first);
        case PatternKind::IndexXor: return verify_kind<V, PatternKind::IndexXor>(p, w, n, first);
        case PatternKind::WalkingOne: return verify_kind<V, PatternKind::WalkingOne>(p, w, n, first);
        case PatternKind::SplitMix: return verify_kind<V, PatternKind::SplitMix>(p, w, n, first);
    }
    return 0;
}

// Streaming (non-temporal) stores for the write sweep were tried: they
// measured slower than plain stores, so the sweeps use plain stores.

typedef std::uint64_t Vec128 __attribute__((vector_size(16)));
typedef std::uint64_t Vec256 __attribute__((vector_size(32)));
typedef std::uint64_t Vec512 __attribute__((vector_size(64)));

// 128-bit vectors: SSE2 on any x86-64, NEON on arm64.
void fill_128(const MemtestPattern& p, std::uint64_t* w, std::size_t n, std::uint64_t first) {
    fill_any<Vec128>(p, w, n, first);
}
std::uint64_t verify_128(const MemtestPattern& p, const std::uint64_t* w, std::size_t n, std::uint64_t first) {
    return verify_any<Vec128>(p, w, n, first);
}

// The wider vectors built for the baseline processor, which does each of
// their operations in 128-bit (or smaller) pieces: the same lanes, alignment
// and steps as the AVX2 and AVX-512 sweeps, runnable on any processor. For
// the tests; the passes never use them.
template <class V>
void fill_baseline(const MemtestPattern& p, std::uint64_t* w, std::size_t n, std::uint64_t first) {
    fill_any<V>(p, w, n, first);
}
template <class V>
std::uint64_t verify_baseline(const MemtestPattern& p, const std::uint64_t* w, std::size_t n,
                              std::uint64_t first) {
    return verify_any<V>(p, w, n, first);
}

constexpr MemtestSweeps baseline_sweeps[] = {
    {"512-bit", fill_baseline<Vec512>, verify_baseline<Vec512>},
    {"256-bit", fill_baseline<Vec256>, verify_baseline<Vec256>},
    {"128-bit", fill_128, verify_128},
};

#if defined(__x86_64__)
#define MV_TARGET_AVX2 __attribute__((target("avx2")))
#define MV_TARGET_AVX512 __attribute__((target("avx512f,avx512dq")))

MV_TARGET_AVX2 void fill_avx2(const MemtestPattern& p, std::uint64_t* w, std::size_t n, std::uint64_t first) {
    fill_any<Vec256>(p, w, n, first);
}
MV_TARGET_AVX2 std::uint64_t verify_avx2(const MemtestPattern& p, const std::uint64_t* w, std::size_t n,
                                         std::uint64_t first) {
    return verify_any<Vec256>(p, w, n, first);
}
MV_TARGET_AVX512 void fill_avx512(const MemtestPattern& p, std::uint64_t* w, std::size_t n,
                                  std::uint64_t first) {
    fill_any<Vec512>(p, w, n, first);
}
MV_TARGET_AVX512 std::uint64_t verify_avx512(const MemtestPattern& p, const std::uint64_t* w, std::size_t n,
                                             std::uint64_t first) {
    return verify_any<Vec512>(p, w, n, first);
}
#endif

// Kept in a plain array: a stress run still going while the process ends
// is joined by a destructor that may run after this list's would have.
struct SweepsList {
    std::array<MemtestSweeps, 3> items{};
    std::size_t count = 0;
    void add(const MemtestSweeps& s) { items[count++] = s; }
};

SweepsList available_sweeps() {
    SweepsList out;
#if defined(__x86_64__)
    // These also check that the system saves the units' registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
        out.add({"avx512", fill_avx512, verify_avx512});
    if (__builtin_cpu_supports("avx2")) out.add({"avx2", fill_avx2, verify_avx2});
#endif
    out.add({"128-bit", fill_128, verify_128});
    return out;
}

std::chrono::nanoseconds monotonic_now() {
    // steady_clock is CLOCK_MONOTONIC on Linux, which stands still while the
    // machine is suspended (unlike CLOCK_BOOTTIME).
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::thread default_start(std::function<void()> body) { return std::thread(std::move(body)); }

// ---- The buffer -------------------------------------------------------------
//
// Writing zeroes into fresh memory on one thread costs a page fault per page,
// one after the other: seconds per GB on a virtual machine, more than the
// passes themselves. A fresh anonymous mapping is zero already, and its
// first touch is left to the pass threads, which fault their chunks in
// parallel. Large pages cut the faults by a factor of 512 where the system
// gives them to a mapping that asks (Linux's transparent huge pages in the
// "always" or "madvise" setting).

std::uint64_t page_bytes() {
    static const std::uint64_t bytes = [] {
        long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::uint64_t>(p) : std::uint64_t{4096};
    }();
    return bytes;
}

std::uint64_t round_up(std::uint64_t n, std::uint64_t to) { return (n + to - 1) / to * to; }

// The mapping's length for `words` words; 0 when it would not fit.
std::uint64_t mapping_bytes(std::uint64_t words) {
    const std::uint64_t limit = UINT64_MAX / 2;  // leaves room for the alignment slack
    if (words == 0 || words > limit / 8) return 0;
    return round_up(words * 8, page_bytes());
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
std::uint64_t read_large_page_bytes() {
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    if (!std::getline(enabled, setting) || setting.find("[never]") != std::string::npos) return 0;
    std::ifstream size("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    std::uint64_t bytes = 0;
    if (!(size >> bytes)) return 0;
    // Only a power of two larger than a page can be aligned to.
    if (bytes <= page_bytes() || (bytes & (bytes - 1)) != 0) return 0;
    return bytes;
}
#endif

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

std::span<const MemtestSweeps> memtest_sweeps_available() {
    static const SweepsList sweeps = available_sweeps();
    return {sweeps.items.data(), sweeps.count};
}

const MemtestSweeps& memtest_sweeps() { return memtest_sweeps_available().front(); }

std::span<const MemtestSweeps> memtest_sweeps_every_width() { return baseline_sweeps; }

std::uint64_t fill_and_verify(const MemtestPattern& pattern, std::span<std::uint64_t> chunk,
                              std::uint64_t chunkNumber, std::uint64_t chunkLength) {
    if (chunk.empty()) return 0;
    const auto& sweeps = memtest_sweeps();
    const std::uint64_t first = chunkNumber * chunkLength;
    sweeps.fill(pattern, chunk.data(), chunk.size(), first);
    memory_barrier_for(chunk.data());
    return sweeps.verify(pattern, chunk.data(), chunk.size(), first);
}

std::uint64_t memtest_worker(const MemtestPattern& pattern, std::span<std::uint64_t> chunk,
                             std::uint64_t chunkNumber, std::uint64_t chunkLength) {
    return fill_and_verify(pattern, chunk, chunkNumber, chunkLength);
}

std::uint64_t memtest_large_page_bytes() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    static const std::uint64_t bytes = read_large_page_bytes();
    return bytes;
#else
    return 0;
#endif
}

std::uint64_t* reserve_memtest_buffer(std::uint64_t words) {
    const std::uint64_t bytes = mapping_bytes(words);
    if (bytes == 0) return nullptr;
    // Large pages only fill whole large-page-sized, large-page-aligned
    // stretches: map enough to start on such a boundary and give back the
    // rest at both ends.
    const std::uint64_t large = memtest_large_page_bytes();
    const bool wantLarge = large != 0 && bytes >= large;
    const std::uint64_t align = wantLarge ? large : page_bytes();
    const std::uint64_t mapped = bytes + (align - page_bytes());
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
        if (mapped > SIZE_MAX) return nullptr;
    }
    void* base = ::mmap(nullptr, static_cast<std::size_t>(mapped), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON,
                        -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const auto baseAddress = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t start = round_up(baseAddress, align);
    const std::uint64_t head = start - baseAddress;
    const std::uint64_t tail = mapped - head - bytes;
    if (head) ::munmap(base, static_cast<std::size_t>(head));
    if (tail) ::munmap(reinterpret_cast<void*>(start + bytes), static_cast<std::size_t>(tail));
#if defined(MADV_HUGEPAGE)
    // Only advice: without it the buffer still works, on small pages.
    if (wantLarge) (void)::madvise(reinterpret_cast<void*>(start), static_cast<std::size_t>(bytes), MADV_HUGEPAGE);
#endif
    return reinterpret_cast<std::uint64_t*>(start);
}

void release_memtest_buffer(std::uint64_t* buffer, std::uint64_t words) {
    const std::uint64_t bytes = mapping_bytes(words);
    if (buffer && bytes) ::munmap(buffer, static_cast<std::size_t>(bytes));
}

MemoryTestResult memtest(std::uint64_t sizeMb, std::uint32_t minSecs, std::uint32_t maxSecs,
                         std::uint32_t threads, const MemtestHooks& hooks) {
    auto now = hooks.clock ? hooks.clock : monotonic_now;
    auto start_thread = hooks.startThread ? hooks.startThread
                                          : std::function<std::thread(std::function<void()>)>(default_start);

    MemoryTestResult result;
    const auto started = now();

    // The buffer's size in bytes must fit a 64-bit count.
    const bool fits = sizeMb <= UINT64_MAX / (kWordsPerMb * 8);
    const std::uint64_t words = fits ? sizeMb * kWordsPerMb : 0;
    // Only the default reservation is known to come zero.
    const bool comesZero = !hooks.reserve;
    auto reserve = hooks.reserve ? hooks.reserve : reserve_memtest_buffer;
    auto release = hooks.release ? hooks.release
                                 : std::function<void(std::uint64_t*)>(
                                       [words](std::uint64_t* p) { release_memtest_buffer(p, words); });
    std::uint64_t* raw = (fits && words) ? reserve(words) : nullptr;
    if (!fits || (words && !raw)) {
        result.allocationFailed = true;
        return result;
    }
    std::unique_ptr<std::uint64_t, std::function<void(std::uint64_t*)>> buffer(
        raw, [release](std::uint64_t* p) { if (p) release(p); });

    const std::uint64_t splits = threads == 0 ? 1 : threads;
    const std::uint64_t chunkLength = (words + splits - 1) / splits;
    const std::uint64_t chunks = chunkLength == 0 ? 0 : (words + chunkLength - 1) / chunkLength;
    const auto maxElapsed = std::chrono::seconds(maxSecs);

    std::vector<std::thread> chunk_threads;
    std::vector<std::uint64_t> mismatches(chunks, 0);
    std::atomic<bool> thread_failed{false};

    // Runs body(chunk number, chunk) on one thread per chunk and waits for
    // them all; every thread started is joined on every way out.
    auto on_every_chunk = [&](auto body) {
        auto join_all = [&chunk_threads] {
            for (auto& t : chunk_threads)
                if (t.joinable()) t.join();
            chunk_threads.clear();
        };
        try {
            for (std::uint64_t c = 0; c < chunks; ++c) {
                std::uint64_t begin = c * chunkLength;
                std::uint64_t count = std::min(chunkLength, words - begin);
                std::span<std::uint64_t> chunk(buffer.get() + begin, count);
                chunk_threads.push_back(start_thread([&thread_failed, body, chunk, c] {
                    try {
                        body(c, chunk);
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
    };

    // Memory of unknown content is zeroed in parallel, each thread writing
    // the chunk it will test, so the first touch of fresh pages is shared
    // out as in the passes.
    if (!comesZero)
        on_every_chunk([](std::uint64_t, std::span<std::uint64_t> chunk) {
            std::memset(chunk.data(), 0, chunk.size_bytes());
        });
    if (hooks.onBufferReady)
        hooks.onBufferReady(std::span<const std::uint64_t>(buffer.get(), words), now() - started);

    for (std::uint32_t round = 0; !result.stoppedByDeadline; ++round) {
        for (const auto& pattern : memtest_patterns) {
            if (now() - started > maxElapsed) {
                result.stoppedByDeadline = true;
                break;
            }
            const auto pass_started = now();
            std::fill(mismatches.begin(), mismatches.end(), 0);
            on_every_chunk([&mismatches, pattern, chunkLength](std::uint64_t c, std::span<std::uint64_t> chunk) {
                mismatches[c] = memtest_worker(pattern, chunk, c, chunkLength);
            });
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
