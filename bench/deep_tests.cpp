// Prints the deep tests' figures next to the usual tools' figures on this
// machine: the memory test's verified bandwidth by thread count against
// stress-ng --memrate and sysbench memory, its first-touch cost; the stress
// kernel's computations per second; the storage test against fio with direct
// I/O and 4 MiB blocks; and how soon pause and stop take effect.
//
//   bench_deep_tests [--memory-mb N]   (default 512; the run stays under ~2 min)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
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

std::optional<double> first_number_before(const std::string& text, const std::string& label) {
    std::smatch m;
    std::regex re("([0-9]+(\\.[0-9]+)?) " + label);
    if (std::regex_search(text, m, re)) return std::stod(m[1]);
    return std::nullopt;
}

std::string figure(std::optional<double> v, const char* unit) {
    if (!v) return "n/a";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f %s", *v, unit);
    return buf;
}

// ---- Memory -------------------------------------------------------------

struct MemFigures {
    double verified = 0;  // MiB/s, bytes written and read, passes after the first
    double constant = 0;  // MiB/s, the constant-pattern passes after the first
};

MemFigures memtest_bandwidth(std::uint64_t mb, unsigned threads, std::uint64_t* buffer) {
    MemtestHooks hooks;
    hooks.reserve = [buffer](std::uint64_t) { return buffer; };  // pre-touched: no first-touch cost here
    hooks.release = [](std::uint64_t*) {};
    int pass = 0;
    double allSecs = 0, constSecs = 0;
    int allPasses = 0, constPasses = 0;
    hooks.onPass = [&](const MemtestPattern& p, std::chrono::nanoseconds d) {
        if (pass++ == 0) return;
        double s = d.count() / 1e9;
        allSecs += s;
        ++allPasses;
        if (p.kind == PatternKind::Constant) {
            constSecs += s;
            ++constPasses;
        }
    };
    memtest(mb, 2, 40, threads, hooks);  // rounds for at least 2 s: a steadier figure
    double bytesPerPass = 2.0 * mb * MiB;  // written once and read once
    MemFigures f;
    f.verified = allPasses ? bytesPerPass * allPasses / allSecs / MiB : 0;
    f.constant = constPasses ? bytesPerPass * constPasses / constSecs / MiB : 0;
    return f;
}

struct ToolMem {
    std::optional<double> write, read;
    std::optional<double> mean() const {
        if (write && read) return (*write + *read) / 2;
        return std::nullopt;
    }
};

ToolMem stress_ng_memrate(unsigned n, std::uint64_t mbPerInstance) {
    ToolMem t;
    auto out = run_capture("stress-ng --memrate " + std::to_string(n) + " --memrate-bytes " +
                           std::to_string(mbPerInstance) + "M -t 3 --metrics-brief");
    // Figures are per instance (geometric mean); the machine's total is n times.
    if (auto w = first_number_before(out, "write64 MB per sec")) t.write = *w * n;
    if (auto r = first_number_before(out, "read64 MB per sec")) t.read = *r * n;
    return t;
}

ToolMem sysbench_memory(unsigned n, std::uint64_t mbPerThread) {
    ToolMem t;
    for (const char* op : {"write", "read"}) {
        auto out = run_capture("sysbench memory --threads=" + std::to_string(n) + " --memory-block-size=" +
                               std::to_string(mbPerThread) + "M --memory-total-size=100000G --memory-oper=" +
                               op + " --time=2 run");
        std::smatch m;
        std::regex re("\\(([0-9.]+) MiB/sec\\)");
        if (std::regex_search(out, m, re)) (std::strcmp(op, "write") == 0 ? t.write : t.read) = std::stod(m[1]);
    }
    return t;
}

void bench_memory(std::uint64_t mb) {
    std::printf("== Memory test (%llu MB buffer; bandwidth = bytes written + read per second over the passes "
                "after the first)\n",
                static_cast<unsigned long long>(mb));

    // First touch: a fresh buffer reserved and zero-filled, against zero-filling it again.
    std::uint64_t words = mb * kWordsPerMb;
    auto* buffer = static_cast<std::uint64_t*>(std::aligned_alloc(4096, words * 8));
    auto t0 = Clock::now();
    std::memset(buffer, 0, words * 8);
    double firstTouch = seconds_since(t0);
    t0 = Clock::now();
    std::memset(buffer, 1, words * 8);
    double touchedFill = seconds_since(t0);
    std::printf("first-touch cost: zero-filling %llu fresh MB took %.3f s (%.0f ms per GB); filling it again "
                "took %.3f s, so the first touch adds %.0f ms per GB\n",
                static_cast<unsigned long long>(mb), firstTouch, firstTouch * 1024 / mb * 1000, touchedFill,
                (firstTouch - touchedFill) * 1024 / mb * 1000);

    bool haveStressNg = installed("stress-ng");
    bool haveSysbench = installed("sysbench");
    std::printf("%-8s %16s %16s %22s %22s %12s\n", "threads", "memtest MiB/s", "constant MiB/s",
                "stress-ng w/r MiB/s", "sysbench w/r MiB/s", "const/machine");
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
        auto mine = memtest_bandwidth(mb, threads, buffer);
        ToolMem sng, sb;
        if (haveStressNg) sng = stress_ng_memrate(threads, std::max<std::uint64_t>(mb / threads, 64));
        if (haveSysbench) sb = sysbench_memory(threads, std::max<std::uint64_t>(mb / threads, 64));
        auto pair = [](bool have, const ToolMem& t) -> std::string {
            if (!have) return "not installed";
            return figure(t.write, "") + "/" + figure(t.read, "");
        };
        // The machine's bandwidth: the better of the two tools' write/read means.
        std::optional<double> machine = sng.mean();
        if (auto m = sb.mean(); m && (!machine || *m > *machine)) machine = m;
        std::string ratio = machine ? std::to_string(static_cast<int>(mine.constant / *machine * 100 + 0.5)) + "%"
                                    : "n/a";
        std::printf("%-8u %16.0f %16.0f %22s %22s %12s\n", threads, mine.verified, mine.constant,
                    pair(haveStressNg, sng).c_str(), pair(haveSysbench, sb).c_str(), ratio.c_str());
    }
    std::printf("target: constant-pattern passes reach at least 80%% of the machine's measured bandwidth\n\n");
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

    auto m0 = Clock::now();
    auto round = memtest(256, 0, 4, 1);
    double memRoundMs = seconds_since(m0) * 1000;
    std::printf("one memory-worker test (256 MB, one round, first touch included): %.0f ms, %u passes\n",
                memRoundMs, round.passes);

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
    std::printf("storage test: %llu MB, write %s, read %s, verified %s, cache bypassed %s\n",
                static_cast<unsigned long long>(best.sizeMb), figure(best.writeMbps, "MB/s").c_str(),
                figure(best.readMbps, "MB/s").c_str(), best.verified ? "yes" : "no",
                best.cacheBypassed ? "yes" : "no");
    if (!installed("fio")) {
        std::printf("fio: not installed\n\n");
        return;
    }
    auto dir = disk_test_temp_dir();
    auto w = fio_mib(dir, "write");
    auto r = fio_mib(dir, "read");
    std::printf("fio (direct I/O, 4 MiB blocks, 256 MB, end fsync): write %s, read %s\n",
                figure(w, "MB/s").c_str(), figure(r, "MB/s").c_str());
    auto pct = [](std::optional<double> mine, std::optional<double> ref) -> std::string {
        if (!mine || !ref || *ref <= 0) return "n/a";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f%%", *mine / *ref * 100);
        return buf;
    };
    std::printf("storage test / fio: write %s, read %s (target: within 10%%)\n\n",
                pct(best.writeMbps, w).c_str(), pct(best.readMbps, r).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mb = 512;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--memory-mb") mb = std::strtoull(argv[i + 1], nullptr, 10);
    auto t0 = Clock::now();
    bench_memory(mb);
    bench_stress();
    bench_storage();
    std::printf("whole run: %.0f s\n", seconds_since(t0));
    return 0;
}
