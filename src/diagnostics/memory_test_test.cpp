#include "diagnostics/memory_test.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "lib/dispatcher.hpp"
#include "tests/native/faulty_memory.hpp"

namespace mv::diagnostics {

// How a test parameter shows in a failure.
void PrintTo(const MemtestSweeps& sweeps, std::ostream* os) { *os << sweeps.name; }

namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t MB = 1048576;

// A clock the test moves by hand (shared with the pass hook).
struct FakeClock {
    std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
    std::function<std::chrono::nanoseconds()> fn() const {
        auto p = ns;
        return [p] { return std::chrono::nanoseconds(p->load()); };
    }
    void advance(std::chrono::nanoseconds d) const { *ns += d.count(); }
};

// ---- Sizing -------------------------------------------------------------

struct SizingCase {
    const char* name;
    std::uint64_t availableMb;  // 0: unreadable
    std::uint64_t totalMb;
    bool skip;
    std::uint64_t sizeMb;
    std::optional<std::uint64_t> reportedAvailable;
};

TEST(MemoryTestSizing, FromAvailableMemory) {
    const SizingCase cases[] = {
        {"300 MB", 300, 8192, true, 0, 300},
        {"511 MB", 511, 8192, true, 0, 511},
        {"512 MB", 512, 8192, false, 256, 512},
        {"600 MB", 600, 8192, false, 300, 600},
        {"5000 MB", 5000, 8192, false, 2048, 5000},
        {"unreadable", 0, 8192, false, 256, std::nullopt},
    };
    for (const auto& c : cases) {
        // Refuse the buffer so that nothing is really allocated, but record
        // the size asked for.
        std::uint64_t asked = 0;
        MemoryTestEnv env;
        env.figures = [&] {
            // half a MB more than the figure: whole MB are rounded down
            return platform::MemoryFigures{c.totalMb * MB + MB / 2,
                                           c.availableMb ? c.availableMb * MB + MB / 2 : 0};
        };
        env.processors = [] { return std::optional<unsigned>(4); };
        env.hooks.reserve = [&](std::uint64_t words) -> std::uint64_t* {
            asked = words;
            return nullptr;
        };
        auto r = run_memory_test(env);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.availableMb, c.reportedAvailable);
        EXPECT_EQ(r.totalMb, std::optional<std::uint64_t>(c.totalMb));
        EXPECT_EQ(r.patternsPlanned, 7u);
        EXPECT_EQ(r.testedMb, 0u);
        EXPECT_EQ(r.threads, 0u);
        EXPECT_EQ(r.passes, 0u);
        EXPECT_EQ(r.durationMs, 0u);
        if (c.skip) {
            EXPECT_EQ(asked, 0u) << "a skipped test reserves nothing";
            EXPECT_FALSE(r.allocationFailed);
        } else {
            EXPECT_EQ(asked, c.sizeMb * 131072);
            EXPECT_TRUE(r.allocationFailed);
        }
        EXPECT_EQ(choose_memory_test_size({c.totalMb * MB, c.availableMb * MB}).skip, c.skip);
    }
}

TEST(MemoryTestSizing, TotalUnreadableIsNull) {
    auto s = choose_memory_test_size({0, 0});
    EXPECT_FALSE(s.totalMb.has_value());
    EXPECT_FALSE(s.availableMb.has_value());
    EXPECT_EQ(s.sizeMb, 256u);
}

TEST(MemoryTestSizing, Threads) {
    const std::pair<std::optional<unsigned>, std::uint32_t> cases[] = {
        {1u, 1}, {2u, 2}, {8u, 8}, {16u, 8}, {std::nullopt, 2}, {0u, 2}};
    for (auto [processors, threads] : cases) EXPECT_EQ(memory_test_threads(processors), threads);
}

// ---- Pattern values -----------------------------------------------------

TEST(MemtestPatterns, TheSevenInOrder) {
    ASSERT_EQ(memtest_patterns.size(), 7u);
    EXPECT_EQ(memtest_patterns[0].kind, PatternKind::Constant);
    EXPECT_EQ(memtest_patterns[1].value, 0xFFFFFFFFFFFFFFFFULL);
    EXPECT_EQ(memtest_patterns[2].kind, PatternKind::Checkerboard);
    EXPECT_EQ(memtest_patterns[3].kind, PatternKind::IndexXor);
    EXPECT_EQ(memtest_patterns[4].kind, PatternKind::WalkingOne);
    EXPECT_EQ(memtest_patterns[5].value, 0x9E3779B97F4A7C15ULL);
    EXPECT_EQ(memtest_patterns[6].value, 0xD1B54A32D192ED03ULL);
}

// A buffer aligned to a page, so that a test can place a chunk at any
// offset from a vector boundary. From the heap, so that the address
// sanitizer watches its ends.
struct AlignedWords {
    explicit AlignedWords(std::size_t count)
        : words(static_cast<std::uint64_t*>(std::aligned_alloc(4096, (count * 8 + 4095) / 4096 * 4096))) {}
    ~AlignedWords() { std::free(words); }
    AlignedWords(const AlignedWords&) = delete;
    AlignedWords& operator=(const AlignedWords&) = delete;
    std::uint64_t* words;
};

// Every build of the sweeps there is to test on this processor, each once:
// the three widths built for the baseline processor, which run anywhere,
// then the builds for the vector units this processor has, which the passes
// use.
std::vector<MemtestSweeps> sweeps_to_test() {
    std::vector<MemtestSweeps> out;
    auto add = [&out](const MemtestSweeps& s) {
        for (const auto& o : out)
            if (o.fill == s.fill && o.verify == s.verify) return;
        out.push_back(s);
    };
    for (const auto& s : memtest_sweeps_every_width()) add(s);
    for (const auto& s : memtest_sweeps_available()) add(s);
    return out;
}

struct ValueCase {
    MemtestPattern pattern;
    std::uint64_t index;
    std::uint64_t value;
};

TEST(MemtestPatterns, ValuesAtChosenIndices) {
    const ValueCase cases[] = {
        {{PatternKind::WalkingOne, 0}, 0, 1},
        {{PatternKind::WalkingOne, 0}, 63, 0x8000000000000000ULL},
        {{PatternKind::WalkingOne, 0}, 64, 1},
        {{PatternKind::WalkingOne, 0}, 65, 2},
        {{PatternKind::Checkerboard, 0}, 0, 0x5555555555555555ULL},
        {{PatternKind::Checkerboard, 0}, 43691, 0xAAAAAAAAAAAAAAAAULL},
        {{PatternKind::IndexXor, 0}, 0, 0x0F0F0F0F0F0F0F0FULL},
        {{PatternKind::IndexXor, 0}, 0xFF, 0x0F0F0F0F0F0F0FF0ULL},
        {{PatternKind::Constant, 0xFFFFFFFFFFFFFFFFULL}, 12345, 0xFFFFFFFFFFFFFFFFULL},
        // SplitMix64's well-known first output (state 0 plus its increment).
        {{PatternKind::SplitMix, 0x9E3779B97F4A7C15ULL}, 0, 0xE220A8397B1DCDAFULL},
        // The addition wraps: seed + 1 is 0, which mixes to 0.
        {{PatternKind::SplitMix, 0xFFFFFFFFFFFFFFFFULL}, 1, 0},
    };
    AlignedWords buffer(64);
    for (const auto& c : cases) {
        EXPECT_EQ(expected_word(c.pattern, c.index), c.value) << "index " << c.index;
        // The write sweep stores the same value at that global index, in
        // the middle of a vector and in the words done one by one.
        for (const auto& sweeps : sweeps_to_test()) {
            for (std::uint64_t before : {0ull, 1ull, 7ull, 20ull}) {
                if (before > c.index) continue;
                sweeps.fill(c.pattern, buffer.words, 32, c.index - before);
                EXPECT_EQ(buffer.words[before], c.value) << sweeps.name << " index " << c.index;
            }
        }
    }
}

TEST(MemtestSweeps, EveryVectorUnitWritesAndChecksTheExpectedWords) {
    // Chunks of any length at any offset from a vector boundary, starting
    // at any index (up to where the index wraps): every word is written
    // with its expected value and the read sweep finds nothing wrong.
    const std::uint64_t firsts[] = {0, 1, 62, 43691, 0xFFFFFFFFFFFFFFF0ULL};
    const std::size_t lengths[] = {1, 3, 8, 15, 16, 33, 64, 100, 257};
    AlignedWords buffer(300);
    for (const auto& sweeps : sweeps_to_test())
        for (const auto& pattern : memtest_patterns)
            for (std::uint64_t first : firsts)
                for (std::size_t offset = 0; offset < 8; ++offset)
                    for (std::size_t n : lengths) {
                        std::uint64_t* w = buffer.words + offset;
                        std::fill(w, w + n, 0x0123456789ABCDEFULL);
                        sweeps.fill(pattern, w, n, first);
                        std::size_t wrong = 0;
                        for (std::size_t j = 0; j < n; ++j) wrong += w[j] != expected_word(pattern, first + j);
                        ASSERT_EQ(wrong, 0u) << sweeps.name << " first " << first << " offset " << offset
                                             << " length " << n;
                        ASSERT_EQ(sweeps.verify(pattern, w, n, first), 0u) << sweeps.name;
                    }
}

// One test per build of the sweeps, named after it (512_bit, avx2, ...).
class EachBuildOfTheSweeps : public ::testing::TestWithParam<MemtestSweeps> {};

TEST_P(EachBuildOfTheSweeps, CountsEveryFlippedWordOnce) {
    // After the write sweep one bit is flipped in some of the chunk's words;
    // the read sweep counts exactly those words, once each. Chunks of 0 to
    // 160 words start 0 to 15 words past a page boundary, so that each width
    // reaches the words done one by one before its first vector, its
    // four-vector loop, its single-vector loop and every word after its last
    // vector. Round r (b = r % 64) flips bit (b + k) % 64 of word k when
    // bit b % 6 of k is r / 64: over the 128 rounds every bit of every word
    // is flipped once, in sets of every other word, pairs, fours, ... runs
    // of 32. Before that, the write sweep must have stored every word's
    // expected value and left the words around the chunk as they were.
    constexpr std::size_t kOffsets = 16, kMaxLength = 160;
    constexpr std::uint64_t kAround = 0x0123456789ABCDEFULL;
    AlignedWords buffer(kOffsets + kMaxLength + 1);
    std::uint64_t* const end = buffer.words + kOffsets + kMaxLength + 1;
    const MemtestSweeps& sweeps = GetParam();
    for (std::size_t p = 0; p < memtest_patterns.size(); ++p)
        for (std::size_t offset = 0; offset < kOffsets; ++offset)
            for (std::size_t n = 0; n <= kMaxLength; ++n) {
                const auto& pattern = memtest_patterns[p];
                const std::uint64_t first = 1000 + 37 * offset;
                std::uint64_t* const w = buffer.words + offset;
                std::fill(buffer.words, end, kAround);
                sweeps.fill(pattern, w, n, first);
                const auto where = [&] {
                    return ::testing::Message() << sweeps.name << " pattern " << p + 1 << " offset "
                                                << offset << " length " << n;
                };
                ASSERT_TRUE(std::all_of(buffer.words, w, [](auto v) { return v == kAround; }) &&
                            std::all_of(w + n, end, [](auto v) { return v == kAround; }))
                    << "written outside the chunk: " << where();
                std::size_t wrong = 0;
                for (std::size_t k = 0; k < n; ++k) wrong += w[k] != expected_word(pattern, first + k);
                ASSERT_EQ(wrong, 0u) << "words written wrong: " << where();
                ASSERT_EQ(sweeps.verify(pattern, w, n, first), 0u) << where();
                for (unsigned r = 0; r < 128; ++r) {
                    const unsigned bit = r % 64, half = r / 64;
                    auto flip = [&] {
                        std::uint64_t words = 0;
                        for (std::size_t k = 0; k < n; ++k)
                            if (((k >> (bit % 6)) & 1) == half) {
                                w[k] ^= 1ULL << ((bit + k) % 64);
                                ++words;
                            }
                        return words;
                    };
                    const std::uint64_t flipped = flip();
                    const std::uint64_t counted = sweeps.verify(pattern, w, n, first);
                    flip();  // and back
                    ASSERT_EQ(counted, flipped) << where() << " round " << r;
                }
            }
}

INSTANTIATE_TEST_SUITE_P(MemtestSweeps, EachBuildOfTheSweeps, ::testing::ValuesIn(sweeps_to_test()),
                         [](const ::testing::TestParamInfo<MemtestSweeps>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(MemtestSweeps, EveryWidthIsBuiltForAnyProcessor) {
    auto widths = memtest_sweeps_every_width();
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_STREQ(widths[0].name, "512-bit");
    EXPECT_STREQ(widths[1].name, "256-bit");
    EXPECT_STREQ(widths[2].name, "128-bit");
    // The 128-bit build is the one every processor already runs.
    const auto& narrowest = memtest_sweeps_available().back();
    EXPECT_EQ(widths[2].fill, narrowest.fill);
    EXPECT_EQ(widths[2].verify, narrowest.verify);
}

TEST(MemtestSweeps, TheWidestVectorUnitIsUsed) {
    auto all = memtest_sweeps_available();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(&memtest_sweeps(), &all.front());
    EXPECT_STREQ(all.back().name, "128-bit");
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) {
        EXPECT_STREQ(all.front().name, "avx512");
    } else if (__builtin_cpu_supports("avx2")) {
        EXPECT_STREQ(all.front().name, "avx2");
    }
#endif
}

TEST(MemtestPatterns, IndicesAreGlobalAcrossChunks) {
    // 1 MB on 3 threads: chunks of ceil(131072 / 3) = 43691 words. The
    // buffer is kept after the test: it holds the last pattern (SplitMix),
    // whose every word depends on its global index, not on its place in
    // its chunk.
    AlignedWords buffer(131072);
    MemtestHooks hooks;
    hooks.reserve = [&](std::uint64_t) { return buffer.words; };
    hooks.release = [](std::uint64_t*) {};
    auto r = memtest(1, 0, 40, 3, hooks);
    EXPECT_EQ(r.errors, 0u);
    ASSERT_EQ(r.passes, 7u);
    const auto& last = memtest_patterns.back();
    std::uint64_t wrong = 0;
    for (std::uint64_t i = 0; i < 131072; ++i) wrong += buffer.words[i] != expected_word(last, i);
    EXPECT_EQ(wrong, 0u);
    EXPECT_NE(buffer.words[43691], expected_word(last, 0)) << "the second chunk does not start at index 0";
}

TEST(MemtestPatterns, EmptyChunkCountsNothing) {
    std::span<std::uint64_t> none;
    EXPECT_EQ(fill_and_verify({PatternKind::Constant, 7}, none, 3, 10), 0u);
}

// ---- Errors counted -----------------------------------------------------

TEST(Memtest, WordFlippedBetweenSweepsIsCounted) {
    // The read sweep really reads memory: a bit that flips after the write
    // sweep is found, for every pattern, with every vector unit, wherever
    // the word lies (done one by one before the first vector, in a vector,
    // after the last one).
    AlignedWords buffer(1100);
    std::uint64_t* chunk = buffer.words + 3;  // not on a vector boundary
    const std::size_t n = 1000;
    for (const auto& sweeps : sweeps_to_test())
        for (const auto& pattern : memtest_patterns)
            for (std::size_t at : {0ul, 2ul, 517ul, 999ul}) {
                for (std::uint64_t bit : {0ull, 9ull, 63ull}) {
                    sweeps.fill(pattern, chunk, n, 2000);
                    chunk[at] ^= 1ULL << bit;
                    EXPECT_EQ(sweeps.verify(pattern, chunk, n, 2000), 1u)
                        << sweeps.name << " word " << at << " bit " << bit;
                }
                sweeps.fill(pattern, chunk, n, 2000);
                chunk[at] ^= 0x10;
                chunk[at + 1 < n ? at + 1 : 1] ^= 0x10;
                EXPECT_EQ(sweeps.verify(pattern, chunk, n, 2000), 2u) << sweeps.name;
                EXPECT_EQ(fill_and_verify(pattern, std::span(chunk, n), 2, 1000), 0u);
            }
}

TEST(Memtest, FaultyMemoryIsFoundByEveryPassAndSummed) {
    // A buffer whose last page is also the page before it: the write
    // sweep's later words overwrite earlier ones, and the passes whose
    // pattern differs between the two pages count the difference. Nothing
    // in the test routine knows of the fault.
    for (std::uint32_t threads : {1u, 2u, 3u}) {
        testing::AliasedMemory memory(131072);
        ASSERT_NE(memory.data(), nullptr);
        MemtestHooks hooks;
        hooks.reserve = [&](std::uint64_t) { return memory.data(); };
        hooks.release = [](std::uint64_t*) {};
        std::vector<std::uint64_t> perPass;
        for (const auto& pattern : memtest_patterns) perPass.push_back(memory.mismatches_per_pass(pattern));
        // Constant patterns cannot show this fault; IndexXor and SplitMix
        // differ on every word of the page.
        EXPECT_EQ(perPass[0], 0u);
        EXPECT_EQ(perPass[3], memory.page_words());
        EXPECT_EQ(perPass[5], memory.page_words());
        auto r = memtest(1, 0, 40, threads, hooks);
        EXPECT_EQ(r.passes, 7u);
        EXPECT_EQ(r.errors, memory.mismatches_per_round()) << threads << " threads";
    }
}

TEST(Memtest, HealthyMemoryHasNoErrors) {
    auto r = memtest(2, 0, 40, 4);
    EXPECT_EQ(r.testedMb, 2u);
    EXPECT_EQ(r.passes, 7u);
    EXPECT_EQ(r.rounds, 1u);
    EXPECT_EQ(r.errors, 0u);
    EXPECT_EQ(r.threads, 4u);
    EXPECT_FALSE(r.stoppedByDeadline);
    EXPECT_FALSE(r.allocationFailed);
    EXPECT_FALSE(r.availableMb.has_value());
}

// ---- Rounds and deadline ------------------------------------------------

struct RoundCase {
    const char* name;
    std::uint32_t minSecs;
    std::uint32_t maxSecs;
    std::chrono::milliseconds perPass;
    std::uint32_t passes;
    std::uint32_t rounds;
    bool stoppedByDeadline;
    std::uint64_t durationMs;
};

TEST(Memtest, RoundAndDeadlineRules) {
    const RoundCase cases[] = {
        // a round ends at 7 s (< 10), the second at 14 s: stop
        {"second round reaches the minimum", 10, 40, 1000ms, 14, 2, false, 14000},
        // a fast machine stops after 50 rounds
        {"fifty rounds", 10, 40, 0ms, 350, 50, false, 0},
        // the stress worker's bounds: one round
        {"no minimum", 0, 4, 100ms, 7, 1, false, 700},
        // passes start at 0, 7, ... 35 s; at 42 s no pass starts
        {"slow machine", 10, 40, 7000ms, 6, 0, true, 42000},
        // exactly 40 s still starts a pass
        {"exactly the maximum", 10, 40, 10000ms, 5, 0, true, 50000},
        // the round ends at 9.8 s (not yet 10 whole seconds), the next at 19.6 s
        {"whole seconds", 10, 40, 1400ms, 14, 2, false, 19600},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        MemtestHooks hooks;
        hooks.clock = clock.fn();
        hooks.onPass = [&](const MemtestPattern&, std::chrono::nanoseconds) { clock.advance(c.perPass); };
        auto r = memtest(1, c.minSecs, c.maxSecs, 1, hooks);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.passes, c.passes);
        EXPECT_EQ(r.rounds, c.rounds);
        EXPECT_EQ(r.stoppedByDeadline, c.stoppedByDeadline);
        EXPECT_EQ(r.durationMs, c.durationMs);
        EXPECT_EQ(r.errors, 0u);
        EXPECT_EQ(r.testedMb, 1u);
    }
}

TEST(Memtest, ReservationRefused) {
    MemtestHooks hooks;
    int started = 0;
    hooks.reserve = [](std::uint64_t) -> std::uint64_t* { return nullptr; };
    hooks.startThread = [&](std::function<void()> f) {
        ++started;
        return std::thread(std::move(f));
    };
    auto r = memtest(64, 10, 40, 4, hooks);
    EXPECT_TRUE(r.allocationFailed);
    EXPECT_EQ(r.testedMb, 0u);
    EXPECT_EQ(r.threads, 0u);
    EXPECT_EQ(r.durationMs, 0u);
    EXPECT_EQ(r.patternsPlanned, 7u);
    EXPECT_EQ(started, 0);
}

TEST(Memtest, OneThreadPerChunkPerPass) {
    std::atomic<int> started{0};
    MemtestHooks hooks;
    hooks.startThread = [&](std::function<void()> f) {
        ++started;
        return std::thread(std::move(f));
    };
    auto r = memtest(1, 0, 40, 3, hooks);
    EXPECT_EQ(r.passes, 7u);
    EXPECT_EQ(started.load(), 21);
}

TEST(Memtest, FailedThreadStartJoinsTheOthersAndThrows) {
    // The second thread of the first pass cannot start: the first one is
    // joined (a joinable thread left behind would end the process), the
    // buffer is given back and the test ends abnormally.
    int starts = 0;
    int released = 0;
    MemtestHooks hooks;
    hooks.reserve = [](std::uint64_t words) { return new std::uint64_t[words]; };
    hooks.release = [&](std::uint64_t* p) {
        ++released;
        delete[] p;
    };
    hooks.startThread = [&](std::function<void()> f) {
        if (++starts == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(f));
    };
    EXPECT_THROW(memtest(1, 0, 40, 4, hooks), std::system_error);
    EXPECT_EQ(released, 1);
}

// ---- The buffer ---------------------------------------------------------

// Starts pass threads as std::thread does, counting them; the threads whose
// start number (from 0) is in `idle` are started but do nothing.
struct CountedStarts {
    std::atomic<int> started{0};
    std::vector<int> idle;
    std::function<std::thread(std::function<void()>)> fn() {
        return [this](std::function<void()> body) {
            int n = started++;
            if (std::find(idle.begin(), idle.end(), n) != idle.end()) return std::thread([] {});
            return std::thread(std::move(body));
        };
    }
};

struct DirtyZeroCase {
    const char* name;
    std::uint32_t threads;
    int idleChunk;  // the zeroing thread of this chunk does nothing; -1: none
};

TEST(Memtest, MemoryFromTheHookIsZeroedBeforeTheFirstPassByOneThreadPerChunk) {
    // Memory handed in by a reserve hook may hold anything. Before the first
    // pass it must be zero, written by one thread per chunk, each thread
    // its own chunk (with one of them idle, exactly its chunk keeps the old
    // content), and not by the thread that called memtest.
    const DirtyZeroCase cases[] = {
        {"one thread", 1, -1},
        {"three threads", 3, -1},
        {"first of two idle", 2, 0},
        {"second of three idle", 3, 1},
        {"last of four idle", 4, 3},
    };
    constexpr std::uint64_t kDirt = 0xA5A5A5A5A5A5A5A5ULL;
    constexpr std::uint64_t kWords = 131072;  // 1 MB
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> memory(kWords, kDirt);
        const std::uint64_t chunkLength = (kWords + c.threads - 1) / c.threads;
        CountedStarts starts;
        if (c.idleChunk >= 0) starts.idle = {c.idleChunk};
        MemtestHooks hooks;
        hooks.reserve = [&](std::uint64_t) { return memory.data(); };
        hooks.release = [](std::uint64_t*) {};
        hooks.startThread = starts.fn();
        bool ready = false;
        hooks.onBufferReady = [&](std::span<const std::uint64_t> buffer, std::chrono::nanoseconds) {
            ready = true;
            EXPECT_EQ(buffer.data(), memory.data());
            ASSERT_EQ(buffer.size(), kWords);
            EXPECT_EQ(starts.started.load(), static_cast<int>(c.threads)) << "one zeroing thread per chunk";
            for (std::uint32_t chunk = 0; chunk < c.threads; ++chunk) {
                auto first = buffer.begin() + chunk * chunkLength;
                auto last = buffer.begin() + std::min<std::uint64_t>((chunk + 1) * chunkLength, kWords);
                auto zero = std::count(first, last, 0ULL);
                if (static_cast<int>(chunk) == c.idleChunk)
                    EXPECT_EQ(zero, 0) << "chunk " << chunk << " was zeroed by another thread";
                else
                    EXPECT_EQ(zero, last - first) << "chunk " << chunk << " is not all zero";
            }
        };
        auto r = memtest(1, 0, 40, c.threads, hooks);
        EXPECT_TRUE(ready);
        EXPECT_EQ(r.passes, 7u);
        EXPECT_EQ(r.errors, 0u);
        EXPECT_EQ(starts.started.load(), static_cast<int>(8 * c.threads)) << "zeroing, then seven passes";
    }
}

#if defined(__linux__)
// Pages of [p, p + bytes) in memory now; -1 (with errno) when some of the
// range is not mapped.
long resident_pages(const void* p, std::uint64_t bytes) {
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (::mincore(const_cast<void*>(p), bytes, in.data()) != 0) return -1;
    return std::count_if(in.begin(), in.end(), [](unsigned char v) { return v & 1; });
}

TEST(Memtest, OwnBufferComesZeroFromTheSystemAndIsGivenBack) {
    // Without a reserve hook the buffer is fresh pages: zero already, so no
    // one writes them before the first pass (not one page is in memory when
    // the buffer is ready, and no thread has been started), and they are
    // given back to the system when the test ends.
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {{1, 1}, {3, 2}, {8, 4}};
    for (auto [mb, threads] : cases) {
        SCOPED_TRACE(::testing::Message() << mb << " MB, " << threads << " threads");
        CountedStarts starts;
        MemtestHooks hooks;
        hooks.startThread = starts.fn();
        const std::uint64_t* seen = nullptr;
        std::uint64_t bytes = 0;
        hooks.onBufferReady = [&](std::span<const std::uint64_t> buffer, std::chrono::nanoseconds) {
            seen = buffer.data();
            bytes = buffer.size_bytes();
            EXPECT_EQ(starts.started.load(), 0);
            EXPECT_EQ(resident_pages(buffer.data(), bytes), 0) << "the buffer was written before the first pass";
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0ULL), static_cast<long>(buffer.size()));
        };
        auto r = memtest(mb, 0, 40, threads, hooks);
        EXPECT_EQ(r.passes, 7u);
        EXPECT_EQ(r.errors, 0u);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(bytes, mb * MB);
        errno = 0;
        EXPECT_EQ(resident_pages(seen, bytes), -1) << "the buffer is still mapped";
        EXPECT_EQ(errno, ENOMEM);
    }
}

// The system's large-page size for mappings that ask, 0 when it has none.
std::uint64_t system_large_page_bytes() {
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    if (!std::getline(enabled, setting) || setting.find("[never]") != std::string::npos) return 0;
    std::ifstream size("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    std::uint64_t bytes = 0;
    size >> bytes;
    return bytes;
}

// The "VmFlags" line of the mapping that holds `p`.
std::string mapping_flags(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = begin <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

TEST(Memtest, OwnBufferAsksForLargePagesWhereTheSystemHasThem) {
    const std::uint64_t large = system_large_page_bytes();
    EXPECT_EQ(memtest_large_page_bytes(), large);
    if (large == 0) GTEST_SKIP() << "no large pages on this system";
    // A buffer of at least one large page starts on a large-page boundary
    // and its mapping carries the request ("hg"); one smaller than a large
    // page could not use them.
    for (std::uint64_t words : {large / 8, large / 8 * 3 + 5, large / 8 * 16}) {
        SCOPED_TRACE(::testing::Message() << words << " words");
        auto* p = reserve_memtest_buffer(words);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % large, 0u);
        EXPECT_NE(mapping_flags(p).find(" hg"), std::string::npos) << mapping_flags(p);
        p[0] = 1;
        p[words - 1] = 2;  // the whole length is there
        release_memtest_buffer(p, words);
        errno = 0;
        EXPECT_EQ(resident_pages(p, words * 8), -1) << "not given back";
        EXPECT_EQ(errno, ENOMEM);
    }
}
#endif

TEST(Memtest, ReservationTheSystemRefusesAnswersAllocationFailed) {
    // Sizes no system gives: beyond the address space, beyond a 64-bit
    // byte count once rounded, and a byte count that does not fit at all.
    const std::uint64_t sizes[] = {1ULL << 36, 1ULL << 43, UINT64_MAX};
    for (std::uint64_t mb : sizes) {
        SCOPED_TRACE(::testing::Message() << mb << " MB");
        CountedStarts starts;
        MemtestHooks hooks;
        hooks.startThread = starts.fn();
        bool ready = false;
        hooks.onBufferReady = [&](std::span<const std::uint64_t>, std::chrono::nanoseconds) { ready = true; };
        auto r = memtest(mb, 10, 40, 4, hooks);
        EXPECT_TRUE(r.allocationFailed);
        EXPECT_EQ(r.testedMb, 0u);
        EXPECT_EQ(r.threads, 0u);
        EXPECT_EQ(r.passes, 0u);
        EXPECT_EQ(r.durationMs, 0u);
        EXPECT_EQ(r.patternsPlanned, 7u);
        EXPECT_FALSE(ready);
        EXPECT_EQ(starts.started.load(), 0);
        if (mb <= UINT64_MAX / (8 * 131072)) {
            EXPECT_EQ(reserve_memtest_buffer(mb * 131072), nullptr);
        }
    }
}

struct HookPairCase {
    const char* name;
    int failingStart;   // this thread start throws; -1: none
    bool pastDeadline;  // the maximum time is over before the first pass
    bool throws;
    std::uint32_t passes;
};

TEST(Memtest, HookReservationIsGivenBackOnceAfterEveryThreadEnded) {
    // Whichever way the test ends, what reserve handed out goes back to
    // release once, and only after every thread that used it has ended.
    // 1 MB on 3 threads: starts 0-2 zero the buffer, 3-5 run the first pass.
    const HookPairCase cases[] = {
        {"completed", -1, false, false, 7},
        {"zeroing thread refused", 1, false, true, 0},
        {"pass thread refused", 5, false, true, 0},
        {"deadline before the first pass", -1, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t*> reserved, released;
        std::atomic<int> running{0};
        int startNumber = 0;
        FakeClock clock;
        MemtestHooks hooks;
        hooks.clock = clock.fn();
        hooks.reserve = [&](std::uint64_t words) {
            reserved.push_back(new std::uint64_t[words]);
            if (c.pastDeadline) clock.advance(2s);
            return reserved.back();
        };
        hooks.release = [&](std::uint64_t* p) {
            EXPECT_EQ(running.load(), 0) << "given back while a thread still runs";
            released.push_back(p);
            delete[] p;
        };
        hooks.startThread = [&](std::function<void()> body) {
            if (startNumber++ == c.failingStart)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++running;
            return std::thread([&running, body = std::move(body)] {
                std::this_thread::sleep_for(1ms);  // ends after the others were started
                body();
                --running;
            });
        };
        if (c.throws) {
            EXPECT_THROW(memtest(1, 0, 1, 3, hooks), std::system_error);
        } else {
            auto r = memtest(1, 0, 1, 3, hooks);
            EXPECT_EQ(r.passes, c.passes);
            EXPECT_EQ(r.stoppedByDeadline, c.pastDeadline);
        }
        ASSERT_EQ(reserved.size(), 1u);
        EXPECT_EQ(released, reserved);
    }
}

TEST(Memtest, CommandAnswersPanickedWhenAThreadCannotStart) {
    MemoryTestEnv env;
    env.figures = [] { return platform::MemoryFigures{1024 * MB, 600 * MB}; };
    env.processors = [] { return std::optional<unsigned>(2); };
    env.hooks.reserve = [](std::uint64_t words) { return new std::uint64_t[words]; };
    env.hooks.release = [](std::uint64_t* p) { delete[] p; };
    env.hooks.startThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    set_memory_test_env(env);
    std::promise<CommandOutcome> done;
    CommandRequest request{"memory_test", nlohmann::json::object(), nullptr,
                           [&](CommandOutcome o) { done.set_value(std::move(o)); }};
    ASSERT_TRUE(invoke_handler(request));
    // Waits as long as it takes (a sanitizer build under load is slow; CTest's
    // own time limit catches a hang): the worker answers into `done`, which
    // must outlive it.
    auto outcome = done.get_future().get();
    set_memory_test_env({});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.payload, "PANICKED");
}

TEST(Memtest, CommandAnswersTheRecord) {
    MemoryTestEnv env;
    env.figures = [] { return platform::MemoryFigures{8192 * MB, 520 * MB}; };  // 260 MB
    env.processors = [] { return std::optional<unsigned>(2); };
    env.minSecs = 0;
    env.hooks.reserve = [](std::uint64_t) -> std::uint64_t* { return nullptr; };
    set_memory_test_env(env);
    std::promise<CommandOutcome> done;
    CommandRequest request{"memory_test", nlohmann::json::object(), nullptr,
                           [&](CommandOutcome o) { done.set_value(std::move(o)); }};
    ASSERT_TRUE(invoke_handler(request));
    auto outcome = done.get_future().get();
    set_memory_test_env({});
    ASSERT_TRUE(outcome.ok) << outcome.payload;
    EXPECT_EQ(outcome.payload,
              R"({"testedMb":0,"availableMb":520,"totalMb":8192,"passes":0,"rounds":0,)"
              R"("patternsPlanned":7,"errors":0,"threads":0,"durationMs":0,)"
              R"("stoppedByDeadline":false,"allocationFailed":true})");
}

TEST(Memtest, JsonKeysInOrder) {
    MemoryTestResult r;
    r.testedMb = 300;
    r.totalMb = 16384;
    r.passes = 14;
    r.rounds = 2;
    r.errors = 3;
    r.threads = 8;
    r.durationMs = 10234;
    r.stoppedByDeadline = true;
    EXPECT_EQ(to_json(r).dump(),
              R"({"testedMb":300,"availableMb":null,"totalMb":16384,"passes":14,"rounds":2,)"
              R"("patternsPlanned":7,"errors":3,"threads":8,"durationMs":10234,)"
              R"("stoppedByDeadline":true,"allocationFailed":false})");
}

}  // namespace
}  // namespace mv::diagnostics
