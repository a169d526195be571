// Wall time of one hardware report assembly against tools that each take a
// set delay. The collectors run on their own threads, so the assembly
// should cost about the slowest collector's chain of tool runs, not the sum
// of all runs.
//
//   bench_report_assembly [MACHINE_DIR] [DELAY_MS]
//
// First a recorded machine is replayed through the real macOS
// implementation, each collector running the tools it runs on a Mac. Then
// all 14 collectors are given chains of 1 to 4 tool runs of their own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "diagnostics/macos/testing/replay.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "diagnostics/report.hpp"

namespace {

using namespace mv::diagnostics;
using namespace mv::diagnostics::macos;
using Clock = std::chrono::steady_clock;

// Figures of one assembly: wall_ms is its wall time, runs the tool runs recorded during it, and
// longest_chain the most runs made on any one thread.
struct Figures {
    double wall_ms;
    std::size_t runs;
    std::size_t longest_chain;
};

// Times one collect_hardware_report call and counts only the runner's calls from index
// calls_before on, so runs made earlier on the same runner stay out of the figures.
Figures measure(const PlatformDiagnostics& platform, const RecordedToolRunner& runner,
                std::size_t calls_before) {
    const auto start = Clock::now();
    auto report = collect_hardware_report(platform, start);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::map<std::thread::id, std::size_t> per_thread;
    auto calls = runner.calls();
    // Runs are grouped by the id of the thread that made them, so two collectors that take turns
    // on one thread add up to one chain.
    for (std::size_t i = calls_before; i < calls.size(); ++i) ++per_thread[calls[i].thread];
    std::size_t longest = 0;
    for (auto& [id, n] : per_thread) longest = std::max(longest, n);
    (void)report;
    // The report is not inspected; only its timing and the runner's call log matter here.
    return {wall, calls.size() - calls_before, longest};
}

void print(const char* name, const Figures& f, int delay_ms) {
    // Expected costs come from the delay: at 50 ms a chain of 4 runs is 200 ms, while 31 runs
    // summed would be 1,550 ms. A wall time near the first shows the collectors overlapping.
    std::printf("%-34s wall %8.1f ms | tool runs %3zu | longest chain %zu runs = %6d ms | sum of runs %6zu ms\n",
                name, f.wall_ms, f.runs, f.longest_chain, int(f.longest_chain) * delay_ms, f.runs * delay_ms);
}

// Every collector runs `chain` tools one after the other.
struct ChainPlatform final : PlatformDiagnostics {
    // The runner is held by reference and must outlive the platform; main keeps both on its stack.
    explicit ChainPlatform(ToolRunner& r) : runner(r) {}
    ToolRunner& runner;

    // Each call repeats the same sysctl invocation n times, one after the other on the calling
    // thread, each taking the runner's delay; the outputs are thrown away.
    void chain(int n) const {
        for (int i = 0; i < n; ++i) runner.run_tool(invocations::sysctl("hw.ncpu"));
    }
    // The chains of the collect_ overrides add up to 31 runs when each runs once, with 4 as the
    // longest.
    Result<IdentityInfo> collect_identity() const override { chain(4); return IdentityInfo{}; }
    Result<CpuInfo> collect_cpu() const override { chain(3); return CpuInfo{}; }
    Result<MemoryInfo> collect_memory() const override { chain(2); return MemoryInfo{}; }
    Result<std::vector<GpuAdapter>> collect_gpu() const override { chain(1); return std::vector<GpuAdapter>{}; }
    Result<StorageInfo> collect_storage() const override { chain(2); return StorageInfo{}; }
    Result<std::optional<BatteryInfo>> collect_battery() const override {
        chain(2);
        return std::optional<BatteryInfo>{};
    }
    Result<NetworkInfo> collect_network() const override { chain(4); return NetworkInfo{}; }
    Result<DisplaysInfo> collect_displays() const override { chain(2); return DisplaysInfo{}; }
    Result<ThermalInfo> collect_thermal() const override { chain(1); return ThermalInfo{}; }
    Result<MediaInfo> collect_media() const override { chain(2); return MediaInfo{}; }
    Result<InputInfo> collect_input() const override { chain(3); return InputInfo{}; }
    Result<PortsInfo> collect_ports() const override { chain(4); return PortsInfo{}; }
    Result<BiometricInfo> collect_biometric() const override { chain(1); return BiometricInfo{}; }
    // Goes through collect_battery, so any call to it adds that chain's two runs as well.
    Result<std::optional<BatteryInfo>> platform_battery_status() const override { return collect_battery(); }
    Result<PeripheralSnapshot> probe_peripherals(PeripheralKind) const override { return PeripheralSnapshot{}; }
    Result<BiometricOutcome> evaluate_biometric(const std::string&) const override {
        // Makes no tool run and always fails with a timeout.
        return DiagnosticsError::timeout();
    }
    Result<std::optional<EventsInfo>> collect_events() const override { return std::optional<EventsInfo>{}; }
};

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // The default machine directory is found from this source file's own path, two directories up.
    const fs::path machine = argc > 1 ? fs::path(argv[1])
                                      : fs::path(__FILE__).parent_path().parent_path() /
                                            "tests/fixtures/machines/macbook-air-m2";
    // atoi gives 0 for a non-numeric argument, so every tool run then answers at once and the
    // figures only count runs.
    const int delay_ms = argc > 2 ? std::atoi(argv[2]) : 50;

    std::printf("report assembly, every tool run takes %d ms\n", delay_ms);
    try {
        ReplayMachine replayed(machine);
        replayed.runner().set_delay(std::chrono::milliseconds(delay_ms));
        print(("recorded machine " + machine.filename().string()).c_str(),
              measure(replayed.diagnostics(), replayed.runner(), 0), delay_ms);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot replay %s: %s\n", machine.c_str(), e.what());
        // Replaying the recorded machine can throw; the program then exits with 2 before the chain
        // test.
        return 2;
    }

    RecordedToolRunner runner;
    // Recorded output for the one invocation ChainPlatform runs, so every run in every chain gets
    // an answer.
    runner.output(invocations::sysctl("hw.ncpu"), "8\n");
    runner.set_delay(std::chrono::milliseconds(delay_ms));
    ChainPlatform chains(runner);
    // The runner is fresh here, so counting starts at its first call.
    print("14 collectors, chains of 1-4 runs", measure(chains, runner, 0), delay_ms);
    return 0;
}
