// Prints the deep tests' figures on this machine: the memory test's passes
// per second by thread count, for the whole run (what the owner waits for)
// and for its passes alone, against a plainly written vectorised reference
// and stress-ng --memrate, and what preparing its buffer costs; the stress
// kernel's computations per second; the storage test against fio with
// direct I/O and 4 MiB blocks; and how soon pause and stop take effect.
//
//   bench_deep_tests [--memory-mb N] [--memory-secs S] [--stress-ng-secs S] [--memory-only]
//
// Defaults: 2,048 MB (the size the memory test takes when 4 GB or more are
// free), at least 10 s per memory-test run (the memory test's own minimum,
// so that buffer preparation weighs in the whole run as it does for the
// owner), 10 s per stress-ng run. The whole run takes about eight minutes.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/memory_test.hpp"
#include "diagnostics/storage_io.hpp"
#include "diagnostics/stress_run.hpp"

using namespace mv::diagnostics;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr double MiB = 1048576.0;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool installed(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::string run_capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// A figure, or why there is none.
std::string figure(std::optional<double> v, const char* unit, const std::string& why) {
    if (!v) return "none (" + why + ")";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f %s", *v, unit);
    return buf;
}

// ---- Memory -------------------------------------------------------------
//
// The memory test against two yardsticks, at 1, 2, 4 and 8 threads:
// - a reference: the same algorithm written plainly (one loop per pattern
//   kind, every word's value from its global index, write sweep then read
//   sweep, one thread per chunk per pass, zero fill first with one memset,
//   rounds until the minimum time), compiled at -O3 with one clone per
//   x86-64 vector unit so that the compiler vectorises its sweeps for the
//   widest unit present;
// - stress-ng --memrate, one instance per thread, whose write64 and read64
//   rates are summed over the instances.
// Each figure is the median of three runs, the three kinds of run taking
// turns so that other load on the machine falls on all of them alike.
//
// Two rates for each: the whole run, from the call to its answer, counts
// everything the owner waits for; the memory test reserves, first-touches
// and gives back a fresh buffer of its own within it, as the memory_test
// command does, while the reference gets a buffer that is already touched
// and pays only for its zero fill, which is the most a plainly written test
// could hope for. The sweeps' rate counts the passes after the first, their
// own time only: memory already touched on both sides. The first pass's
// time is printed apart; the memory test's includes the first touch of its
// fresh pages.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define REFERENCE_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define REFERENCE_CLONES
#endif

template <class Expected>
inline std::uint64_t reference_sweeps(std::uint64_t* w, std::size_t n, std::uint64_t first, Expected expected) {
    for (std::size_t j = 0; j < n; ++j) w[j] = expected(first + j);
    asm volatile("" : : "r"(w) : "memory");  // the read sweep reads memory
    std::uint64_t mismatches = 0;
    for (std::size_t j = 0; j < n; ++j) mismatches += w[j] != expected(first + j);
    return mismatches;
}

REFERENCE_CLONES std::uint64_t reference_fill_and_verify(const MemtestPattern& p, std::uint64_t* w,
                                                         std::size_t n, std::uint64_t first) {
    const std::uint64_t v = p.value;
    switch (p.kind) {
        case PatternKind::Constant: return reference_sweeps(w, n, first, [v](std::uint64_t) { return v; });
        case PatternKind::Checkerboard:
            return reference_sweeps(w, n, first, [](std::uint64_t i) {
                return (i & 1) ? 0xAAAAAAAAAAAAAAAAULL : 0x5555555555555555ULL;
            });
        case PatternKind::IndexXor:
            return reference_sweeps(w, n, first, [](std::uint64_t i) { return i ^ 0x0F0F0F0F0F0F0F0FULL; });
        case PatternKind::WalkingOne:
            return reference_sweeps(w, n, first, [](std::uint64_t i) { return 1ULL << (i % 64); });
        case PatternKind::SplitMix:
            return reference_sweeps(w, n, first, [v](std::uint64_t i) {
                std::uint64_t z = v + i;
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
                z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
                return z ^ (z >> 31);
            });
    }
    return 0;
}

struct PassRate {
    double whole = 0;      // passes per second of the whole run
    double sweeps = 0;     // passes per second of the later passes' own time
    double firstPass = 0;  // seconds
    std::uint64_t errors = 0;
};

// The rates of a run of `passes` passes taking `passSecs` in all.
PassRate pass_rate(std::uint32_t passes, double wholeSecs, double passSecs, double firstPassSecs,
                   std::uint64_t errors) {
    PassRate out;
    out.whole = passes / wholeSecs;
    out.sweeps = passes > 1 ? (passes - 1) / (passSecs - firstPassSecs) : 0;
    out.firstPass = firstPassSecs;
    out.errors = errors;
    return out;
}

PassRate reference_run(std::uint64_t* buffer, std::uint64_t words, unsigned threads, unsigned minSecs) {
    auto started = Clock::now();
    std::memset(buffer, 0, words * 8);
    const std::uint64_t chunkLength = (words + threads - 1) / threads;
    const std::uint64_t chunks = (words + chunkLength - 1) / chunkLength;
    std::vector<std::uint64_t> mismatches(chunks);
    std::uint64_t errors = 0;
    double passSecs = 0, firstPassSecs = 0;
    std::uint32_t passes = 0;
    for (int round = 0; round < 50; ++round) {
        for (const auto& pattern : memtest_patterns) {
            auto t0 = Clock::now();
            std::vector<std::thread> pool;
            for (std::uint64_t c = 0; c < chunks; ++c) {
                std::uint64_t begin = c * chunkLength;
                std::uint64_t count = std::min(chunkLength, words - begin);
                pool.emplace_back([&, c, begin, count] {
                    mismatches[c] = reference_fill_and_verify(pattern, buffer + begin, count, begin);
                });
            }
            for (auto& t : pool) t.join();
            for (auto m : mismatches) errors += m;
            double secs = seconds_since(t0);
            if (passes++ == 0) firstPassSecs = secs;
            passSecs += secs;
        }
        if (static_cast<unsigned>(seconds_since(started)) >= minSecs) break;
    }
    return pass_rate(passes, seconds_since(started), passSecs, firstPassSecs, errors);
}

// One memory test exactly as the command runs it, its buffer included.
PassRate memtest_run(std::uint64_t mb, unsigned threads, unsigned minSecs) {
    MemtestHooks hooks;
    double passSecs = 0, firstPassSecs = -1;
    hooks.onPass = [&](const MemtestPattern&, std::chrono::nanoseconds d) {
        if (firstPassSecs < 0) firstPassSecs = d.count() / 1e9;
        passSecs += d.count() / 1e9;
    };
    auto started = Clock::now();
    auto r = memtest(mb, minSecs, 40, threads, hooks);
    return pass_rate(r.passes, seconds_since(started), passSecs, firstPassSecs, r.errors);
}

// Zeroes `words` words on `threads` threads, one chunk each.
void zero_in_chunks(std::uint64_t* buffer, std::uint64_t words, unsigned threads) {
    const std::uint64_t chunkLength = (words + threads - 1) / threads;
    std::vector<std::thread> pool;
    for (std::uint64_t begin = 0; begin < words; begin += chunkLength)
        pool.emplace_back([=] { std::memset(buffer + begin, 0, std::min(chunkLength, words - begin) * 8); });
    for (auto& t : pool) t.join();
}

// stress-ng's write64 and read64 rates in GB/s summed over `instances`
// processes of one instance each, started together (stress-ng's own
// multi-instance figure is a geometric mean). stress-ng's MB are 2^20 bytes.
struct Memrate {
    std::optional<double> write, read;
    std::string why;  // when a figure is missing
};

// Digits, then optionally a point and more digits.
bool plain_decimal(std::string_view text) {
    auto digits = [](std::string_view t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    auto dot = text.find('.');
    if (dot == std::string_view::npos) return digits(text);
    return digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}

// Each "<number> <label> MB per sec" in `out`, in order; the number is the
// longest plain decimal that ends right before the label.
std::vector<double> labelled_rates(const std::string& out, const std::string& label) {
    const std::string tail = " " + label + " MB per sec";
    std::vector<double> rates;
    for (auto at = out.find(tail); at != std::string::npos; at = out.find(tail, at + tail.size())) {
        auto begin = at;
        while (begin > 0 && ((out[begin - 1] >= '0' && out[begin - 1] <= '9') || out[begin - 1] == '.')) --begin;
        for (; begin < at; ++begin) {
            if (plain_decimal(std::string_view(out).substr(begin, at - begin))) {
                rates.push_back(std::stod(out.substr(begin, at - begin)));
                break;
            }
        }
    }
    return rates;
}

Memrate stress_ng_memrate(unsigned instances, std::uint64_t mbPerInstance, unsigned seconds) {
    std::string one = "stress-ng --memrate 1 --memrate-bytes " + std::to_string(mbPerInstance) + "M -t " +
                      std::to_string(seconds) + " --metrics-brief";
    auto out = run_capture("for i in $(seq " + std::to_string(instances) + "); do " + one +
                           " 2>&1 & done; wait");
    Memrate m;
    for (auto [label, slot] : {std::pair{"write64", &m.write}, std::pair{"read64", &m.read}}) {
        double sum = 0;
        unsigned seen = 0;
        for (double rate : labelled_rates(out, label)) {
            sum += rate;
            ++seen;
        }
        if (seen == instances)
            *slot = sum * MiB / 1e9;
        else
            m.why = std::to_string(seen) + " of " + std::to_string(instances) + " instances printed a " + label +
                    " rate";
    }
    return m;
}

double median3(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string gbps(std::optional<double> v, const std::string& why) {
    if (!v) return why;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", *v);
    return buf;
}

void bench_memory(std::uint64_t mb, unsigned minSecs, unsigned stressNgSecs) {
    const std::uint64_t words = mb * kWordsPerMb;
    const double bytesPerPass = 2.0 * words * 8;  // each word written once and read once
    std::string variants;
    for (const auto& s : memtest_sweeps_available()) variants += std::string(variants.empty() ? "" : ", ") + s.name;
    std::printf("== Memory test: %llu MB, runs of at least %u s, median of 3 runs; sweeps \"%s\" "
                "(this processor runs: %s)\n",
                static_cast<unsigned long long>(mb), minSecs, memtest_sweeps().name, variants.c_str());

    // Buffer preparation: one thread writing zeroes over fresh memory from
    // the allocator, against the memory test's fresh pages (zero already)
    // first touched by one and by eight threads.
    auto* buffer = static_cast<std::uint64_t*>(std::aligned_alloc(4096, words * 8));
    auto t0 = Clock::now();
    std::memset(buffer, 0, words * 8);
    double plainFirstTouch = seconds_since(t0);
    t0 = Clock::now();
    std::memset(buffer, 1, words * 8);
    double touchedFill = seconds_since(t0);
    std::printf("buffer preparation: zero-filling %llu fresh MB from the allocator on one thread took %.3f s "
                "(%.0f ms per GB); filling it again took %.3f s\n",
                static_cast<unsigned long long>(mb), plainFirstTouch, plainFirstTouch * 1024 / mb * 1000,
                touchedFill);
    const std::uint64_t large = memtest_large_page_bytes();
    const std::string pages = large ? "large pages of " + std::to_string(large / 1024) + " KiB asked for"
                                    : "no large pages on this system";
    for (unsigned threads : {1u, 8u}) {
        t0 = Clock::now();
        auto* fresh = reserve_memtest_buffer(words);
        double reserved = seconds_since(t0);
        if (!fresh) {
            std::printf("the memory test's buffer of %llu MB was refused\n", static_cast<unsigned long long>(mb));
            break;
        }
        t0 = Clock::now();
        zero_in_chunks(fresh, words, threads);
        double touched = seconds_since(t0);
        t0 = Clock::now();
        release_memtest_buffer(fresh, words);
        double released = seconds_since(t0);
        std::printf("the memory test's buffer (fresh pages, %s): reserved in %.3f s, first touched by %u "
                    "thread%s in %.3f s, given back in %.3f s\n",
                    pages.c_str(), reserved, threads, threads == 1 ? "" : "s", touched, released);
    }

    const bool haveStressNg = installed("stress-ng");
    const std::string noStressNg = "not installed";
    if (!haveStressNg)
        std::printf("stress-ng is not installed (apt-get install stress-ng): its columns stay empty\n");
    std::printf("whole/s: passes per second of the whole run; sweeps/s and GB/s: of the passes after the "
                "first; 1st s: the first pass's seconds\n");
    std::printf("%-7s | %-39s | %-28s | %-11s | %-36s\n", "", "memory test (own fresh buffer)",
                "reference (touched buffer)", "ratio", "stress-ng --memrate");
    std::printf("%-7s | %8s %8s %8s %11s | %8s %8s %10s | %5s %5s | %17s %17s\n", "threads", "whole/s", "1st s",
                "sweeps/s", "GB/s", "whole/s", "1st s", "sweeps/s", "whole", "sweep", "write64 GB/s",
                "read64 GB/s");
    bool sweepsMet = true;
    double wholeRatioAt8 = 0;
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
        std::vector<double> mineWhole, mineSweeps, mineFirst, refWhole, refSweeps, refFirst, wr, rd;
        std::uint64_t errors = 0;
        std::string why = haveStressNg ? "" : noStressNg;
        for (int run = 0; run < 3; ++run) {
            auto m = memtest_run(mb, threads, minSecs);
            auto r = reference_run(buffer, words, threads, minSecs);
            mineWhole.push_back(m.whole);
            mineSweeps.push_back(m.sweeps);
            mineFirst.push_back(m.firstPass);
            refWhole.push_back(r.whole);
            refSweeps.push_back(r.sweeps);
            refFirst.push_back(r.firstPass);
            errors += m.errors + r.errors;
            if (haveStressNg) {
                // 256 MB per instance: far beyond the caches, and short to
                // touch (stress-ng fills its buffer within its time).
                auto s = stress_ng_memrate(threads, 256, stressNgSecs);
                if (s.write) wr.push_back(*s.write);
                if (s.read) rd.push_back(*s.read);
                if (!s.why.empty()) why = s.why;
            }
        }
        double mw = median3(mineWhole), ms = median3(mineSweeps), rw = median3(refWhole), rs = median3(refSweeps);
        auto wrMedian = wr.size() == 3 ? std::optional(median3(wr)) : std::nullopt;
        auto rdMedian = rd.size() == 3 ? std::optional(median3(rd)) : std::nullopt;
        sweepsMet = sweepsMet && ms / rs >= 0.8;
        if (threads == 8) wholeRatioAt8 = mw / rw;
        std::printf("%-7u | %8.2f %8.2f %8.2f %11.1f | %8.2f %8.2f %10.2f | %5.2f %5.2f | %17s %17s%s\n", threads,
                    mw, median3(mineFirst), ms, ms * bytesPerPass / 1e9, rw, median3(refFirst), rs, mw / rw,
                    ms / rs, gbps(wrMedian, why).c_str(), gbps(rdMedian, why).c_str(),
                    errors ? "  MISMATCHES FOUND" : "");
        std::fflush(stdout);
    }
    std::printf("target: at 8 threads the memory test's whole run reaches at least the reference's passes per "
                "second -> %s (%.2f)\n",
                wholeRatioAt8 >= 1.0 ? "met" : "MISSED", wholeRatioAt8);
    std::printf("target: the memory test's sweeps reach at least 0.8 of the reference's at every thread count "
                "-> %s\n\n",
                sweepsMet ? "met" : "MISSED");
    std::free(buffer);
}

// ---- Stress kernel, pause and stop -----------------------------------------

void bench_stress() {
    std::printf("== Stress run\n");
    auto table = build_reference_table();
    auto t0 = Clock::now();
    std::uint64_t n = 0, errors = 0;
    while (seconds_since(t0) < 1.5) {
        errors += compute_kernel(n % 32) != table[n % 32];
        ++n;
    }
    double one = n / seconds_since(t0);
    double kernelMs = 1000.0 / one;
    std::printf("kernel on one core: %.1f computations/s (%.2f ms each), %llu mismatches\n", one, kernelMs,
                static_cast<unsigned long long>(errors));

    // The memory worker reserves its buffer once per run; its first test
    // also touches the pages, each later one costs the zero fill and one
    // round of passes.
    const std::uint64_t workerWords = 256 * kWordsPerMb;
    auto* workerBuffer = reserve_memtest_buffer(workerWords);
    MemtestHooks workerHooks;
    workerHooks.reserve = [workerBuffer](std::uint64_t) { return workerBuffer; };
    workerHooks.release = [](std::uint64_t*) {};
    auto m0 = Clock::now();
    memtest(256, 0, 4, 1, workerHooks);
    double firstRoundMs = seconds_since(m0) * 1000;
    m0 = Clock::now();
    auto round = memtest(256, 0, 4, 1, workerHooks);
    double memRoundMs = seconds_since(m0) * 1000;
    release_memtest_buffer(workerBuffer, workerWords);
    std::printf("one memory-worker test (256 MB, one round): the run's first %.0f ms, each later one %.0f ms, "
                "%u passes\n",
                firstRoundMs, memRoundMs, round.passes);

    set_stress_options({});
    auto start = stress_start_run();
    if (!start) {
        std::printf("the stress run could not start\n");
        return;
    }
    std::this_thread::sleep_for(6s);
    auto s = stress_status_now();
    double all = s.iterations / (s.activeMs / 1000.0);
    std::printf("all %u workers: %.1f computations/s (%.2f x one core), memory passes %u, errors %llu/%llu\n",
                s.threads, all, all / one, s.memoryPasses, static_cast<unsigned long long>(s.computeErrors),
                static_cast<unsigned long long>(s.memoryErrors));

    // Pause: when do the counters stop moving?
    auto p0 = Clock::now();
    stress_set_paused(true);
    auto lastIt = s.iterations, lastMem = static_cast<std::uint64_t>(s.memoryPasses);
    double itSettled = 0, memSettled = 0;
    while (seconds_since(p0) < 3.0) {
        auto now = stress_status_now();
        if (now.iterations != lastIt) {
            lastIt = now.iterations;
            itSettled = seconds_since(p0);
        }
        if (now.memoryPasses != lastMem) {
            lastMem = now.memoryPasses;
            memSettled = seconds_since(p0);
        }
        std::this_thread::sleep_for(1ms);
    }
    double target = kernelMs + memRoundMs;
    std::printf("pause: processor workers still for %.0f ms, memory worker for %.0f ms after the request\n",
                itSettled * 1000, memSettled * 1000);
    stress_set_paused(false);
    std::this_thread::sleep_for(1s);
    auto q0 = Clock::now();
    auto final_status = finish_stress_run();
    double stopMs = seconds_since(q0) * 1000;
    std::printf("stop: every thread joined %.0f ms after the request (final activeMs %llu)\n", stopMs,
                static_cast<unsigned long long>(final_status.activeMs));
    std::printf("target: pause and stop within one computation plus one memory round = %.0f ms -> pause %s, "
                "stop %s\n\n",
                target, std::max(itSettled, memSettled) * 1000 <= target ? "met" : "MISSED",
                stopMs <= target ? "met" : "MISSED");
}

// ---- Storage ------------------------------------------------------------

std::optional<double> fio_mib(const std::string& dir, const char* rw) {
    std::string file = dir + "/mv-bench-fio-" + std::to_string(::getpid()) + ".tmp";
    auto out = run_capture("fio --name=bench --filename=" + file + " --rw=" + rw +
                           " --bs=4M --size=256M --direct=1 --ioengine=psync --end_fsync=1 --output-format=json");
    ::unlink(file.c_str());
    auto brace = out.find('{');
    if (brace == std::string::npos) return std::nullopt;
    try {
        auto j = nlohmann::json::parse(out.substr(brace));
        double bw = j["jobs"][0][std::string(rw) == "write" ? "write" : "read"]["bw_bytes"].get<double>();
        return bw / MiB;
    } catch (...) {
        return std::nullopt;
    }
}

void bench_storage() {
    std::printf("== Storage test (temporary directory %s)\n", disk_test_temp_dir().c_str());
    DiskIoResult best;
    for (int i = 0; i < 2; ++i) {
        auto r = run_disk_io_test({});
        if (!best.writeMbps || (r.writeMbps && *r.writeMbps > *best.writeMbps)) best = r;
    }
    std::string why = best.skipped   ? "test skipped: " + *best.skipped
                      : best.ioError ? "I/O error: " + *best.ioError
                                     : "not measured";
    std::printf("storage test: %llu MB, write %s, read %s, verified %s, cache bypassed %s\n",
                static_cast<unsigned long long>(best.sizeMb), figure(best.writeMbps, "MB/s", why).c_str(),
                figure(best.readMbps, "MB/s", why).c_str(), best.verified ? "yes" : "no",
                best.cacheBypassed ? "yes" : "no");
    if (!installed("fio")) {
        std::printf("fio: not installed (apt-get install fio), so no comparison\n\n");
        return;
    }
    auto dir = disk_test_temp_dir();
    auto w = fio_mib(dir, "write");
    auto r = fio_mib(dir, "read");
    std::printf("fio (direct I/O, 4 MiB blocks, 256 MB, end fsync): write %s, read %s\n",
                figure(w, "MB/s", "fio printed no result").c_str(),
                figure(r, "MB/s", "fio printed no result").c_str());
    auto pct = [](std::optional<double> mine, std::optional<double> ref) -> std::string {
        if (!mine || !ref || *ref <= 0) return "none (a figure above is missing)";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f%%", *mine / *ref * 100);
        return buf;
    };
    std::printf("storage test / fio: write %s, read %s (target: within 10%%)\n\n",
                pct(best.writeMbps, w).c_str(), pct(best.readMbps, r).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mb = 2048;
    unsigned memorySecs = 10, stressNgSecs = 10;
    bool memoryOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&] { return i + 1 < argc ? std::strtoull(argv[++i], nullptr, 10) : 0ULL; };
        if (arg == "--memory-mb")
            mb = value();
        else if (arg == "--memory-secs")
            memorySecs = static_cast<unsigned>(value());
        else if (arg == "--stress-ng-secs")
            stressNgSecs = static_cast<unsigned>(value());
        else if (arg == "--memory-only")
            memoryOnly = true;
    }
    if (mb == 0 || stressNgSecs < 10) {
        std::fprintf(stderr, "--memory-mb must be at least 1 and --stress-ng-secs at least 10\n");
        return 2;
    }
    auto t0 = Clock::now();
    bench_memory(mb, memorySecs, stressNgSecs);
    if (!memoryOnly) {
        bench_stress();
        bench_storage();
    }
    std::printf("whole run: %.0f s\n", seconds_since(t0));
    return 0;
}
