#pragma once
// The stress run: processor workers repeat a fixed computation and check
// every result against a reference table, one memory worker repeats the
// memory test on a small buffer, and a monitor keeps the active/paused
// clock, records throughput and thermal samples and ends the run after its
// active-time limit. One run at a time per process; the last finished run's
// status is kept for later reports.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/qos.hpp"

namespace mv::diagnostics {

// ---- The computation ------------------------------------------------------

// A deterministic mix of integer and floating-point work (~60,000 steps).
// Its floating-point operations are rounded one by one (this file is built
// without contraction into fused multiply-adds), so a sound processor gives
// the same bits every time.
std::uint64_t compute_kernel(std::uint64_t idx);

// compute_kernel(i) for i = 0..31.
std::array<std::uint64_t, 32> build_reference_table();

// ---- Thermal samples ------------------------------------------------------

// Thermal states in rising order.
inline constexpr std::array<std::string_view, 4> kThermalStateNames = {"NOMINAL", "FAIR", "SERIOUS",
                                                                     "CRITICAL"};

// One thermal reading as the stress run keeps it.
struct ThermalReading {
    std::optional<std::uint32_t> stateIndex;  // 0..3; none for "UNKNOWN" or any other text
    std::optional<std::uint32_t> cpuSpeedLimitPercent;
    std::optional<float> temperatureC;        // the highest finite sensor value
};

// Takes one reading; nothing when the reading failed.
using ThermalSource = std::function<std::optional<ThermalReading>()>;

// The index of a state name, exact match only.
std::optional<std::uint32_t> thermal_state_index(std::string_view state);

// Builds a reading from the thermal collector's fields: the state text, the
// speed limit and the sensor temperatures (infinities and NaN are skipped).
ThermalReading thermal_reading(std::string_view state,
                               std::optional<std::uint32_t> cpuSpeedLimitPercent,
                               std::span<const float> temperaturesC);

struct ThermalExtremes {
    std::optional<std::uint32_t> worstState;
    std::optional<std::uint32_t> lowestSpeedLimit;
    std::optional<float> highestTemperatureC;
};

void merge_thermal(ThermalExtremes& extremes, const ThermalReading& reading);

// ---- Throughput -----------------------------------------------------------

struct ThroughputSample {
    double seconds;            // active time when taken
    std::uint64_t iterations;  // computations finished by then
};

struct ThroughputSummary {
    std::optional<double> start;  // one decimal
    std::optional<double> min;    // one decimal
    std::optional<std::uint32_t> dropPercent;
};

// Rates between consecutive samples more than 1 s apart; with four rates or
// more: the start is the mean of the second to fourth, the minimum the
// lowest three-rate moving average from the second rate on, and the drop the
// fall from one to the other in whole percent.
ThroughputSummary summarize_throughput(const std::vector<ThroughputSample>& samples);

// Rounds to one decimal, halves away from zero.
double round_one_decimal(double v);

// ---- The report -----------------------------------------------------------

struct StressStatus {
    bool running = false;
    std::uint64_t activeMs = 0;
    std::uint64_t pausedMs = 0;
    std::uint32_t threads = 0;
    std::uint64_t iterations = 0;
    std::uint64_t computeErrors = 0;
    std::uint64_t memoryMb = 0;
    std::uint32_t memoryPasses = 0;
    std::uint64_t memoryErrors = 0;
    std::optional<double> throughputStart;
    std::optional<double> throughputMin;
    std::optional<std::uint32_t> throughputDropPercent;
    std::optional<std::string> thermalStateMax;
    std::optional<std::uint32_t> cpuSpeedLimitMin;
    std::optional<float> maxTemperatureC;
    bool stoppedByLimit = false;

    bool operator==(const StressStatus&) const = default;
};

nlohmann::ordered_json to_json(const StressStatus& s);
// The JSON text of a status; throws nlohmann::json::exception if it cannot be
// written.
std::string serialize_stress_status(const StressStatus& s);

// ---- Running ---------------------------------------------------------------

// Processor workers for a processor count: 1 when 2 or fewer or unknown,
// else the count minus 2, at most 32.
std::uint32_t stress_processor_workers(std::optional<unsigned> processors);

// What a run takes from its surroundings. Each run keeps its own copy, taken
// when it starts. Empty functions mean the real thing (for `thermal`: no
// reading, until a source is set).
struct StressOptions {
    platform::ProcessorCountSource processors;
    ThermalSource thermal;
    platform::QosSetter qos;
    std::function<std::thread(std::function<void()>)> startThread;
    // The monotonic clock that stands still while the computer sleeps.
    std::function<std::chrono::nanoseconds()> clock;
    std::uint64_t memoryMb = 256;
    std::uint32_t memoryMaxSecs = 4;
    // The memory worker's buffer, reserved once per run and given back when
    // the worker ends (empty: reserve_memtest_buffer and
    // release_memtest_buffer).
    std::function<std::uint64_t*(std::uint64_t words)> reserveMemory;
    std::function<void(std::uint64_t*)> releaseMemory;
    // The reference values the processor workers compare with (empty:
    // build_reference_table()).
    std::function<std::array<std::uint64_t, 32>()> referenceTable;
    std::uint32_t limitSecs = 420;        // active seconds before the run ends itself
    std::uint32_t sampleEverySecs = 5;    // throughput samples
    std::uint32_t thermalEverySecs = 15;  // thermal samples
    std::chrono::milliseconds tick{200};
    std::chrono::milliseconds pausePoll{50};
    std::chrono::milliseconds memoryRetry{500};
};

void set_stress_options(StressOptions options);
StressOptions stress_options();

// Where runs started from now on take their thermal readings.
void set_stress_thermal_source(ThermalSource source);

// The operations behind the four commands.
// Starts a run, or reports the one in the slot. Nothing when a thread of a
// new run could not be started (the threads already started are stopped
// and joined, and the slot stays empty).
std::optional<StressStatus> stress_start_run();
StressStatus stress_status_now();
void stress_set_paused(bool paused);
// Stops, joins and reports the run in the slot, or reports the last one.
StressStatus finish_stress_run();

// Tests only: back to the state of a process that never ran a stress run
// (a run in the slot is stopped and joined, the last finished status is
// forgotten and the options are the defaults again).
void forget_stress_runs();

}  // namespace mv::diagnostics
