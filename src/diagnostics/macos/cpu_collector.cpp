/*
 * Fills CpuInfo from kernel values read one by one through the ToolRunner, in a fixed order. Only
 * a missing or unreadable logical core count fails the call; other values leave their fields
 * empty. The brand falls back to the hardware overview, preferring chip type over processor type,
 * and Apple silicon is decided either by the arm64 key or by a brand that starts with "Apple".
 */
#include "diagnostics/macos/cpu_collector.hpp"

#include <limits>

#include "diagnostics/macos/hardware_overview.hpp"
#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

namespace {

// The brand is cut to this many characters after cleaning.
constexpr std::size_t kBrandChars = 80;

// A missing value and one that does not parse as u32 both become nullopt.
std::optional<u32> sysctl_u32(ToolRunner& runner, std::string_view key) {
    auto text = sysctl_value(runner, key);
    if (!text) return std::nullopt;
    return parse_plain_u32(*text);
}

// Any failure, whether the tool run, the parse or both fields being absent, gives an empty brand.
std::string brand_from_overview(ToolRunner& runner) {
    auto output = runner.run_tool(invocations::system_profiler("SPHardwareDataType"));
    if (!output) return {};
    auto overview = parse_hardware_overview(*output);
    if (!overview) return {};
    if (overview->chip_type) return *overview->chip_type;
    if (overview->processor_type) return *overview->processor_type;
    return {};
}

}  // namespace

Result<CpuInfo> collect_cpu(ToolRunner& runner) {
    // Only the exact answer "1" counts; a missing key means not arm64.
    bool arm64 = sysctl_value(runner, "hw.optional.arm64") == std::optional<std::string>("1");

    std::string brand;
    if (auto brand_string = sysctl_value(runner, "machdep.cpu.brand_string"))
        brand = *brand_string;
    else
        brand = brand_from_overview(runner);

    CpuInfo info;
    info.appleSilicon = arm64 || brand.starts_with("Apple");
    info.architecture = info.appleSilicon ? "arm64" : "x86_64";

    auto logical = sysctl_u32(runner, "hw.logicalcpu");
    // Returning here means no later key is read, which the tests check.
    if (!logical) return DiagnosticsError::parse_failed("hw.logicalcpu");
    info.logicalCores = *logical;

    info.brand = printable_text(brand, kBrandChars);
    info.physicalCores = sysctl_u32(runner, "hw.physicalcpu");

    if (auto hz_text = sysctl_value(runner, "hw.cpufrequency_max")) {
        if (auto hz = parse_plain_u64(*hz_text)) {
            // Integer division truncates: 2599999999 Hz gives 2599 MHz, and anything under 1000000
            // Hz gives 0.
            u64 mhz = *hz / 1'000'000;
            // A rate that does not fit 32 bits is unknown, not a wrapped one.
            if (mhz <= std::numeric_limits<u32>::max()) info.maxClockMhz = static_cast<u32>(mhz);
        }
    }

    // Per-level counts are read only when there are exactly two levels; otherwise both stay empty.
    if (sysctl_value(runner, "hw.nperflevels") == std::optional<std::string>("2")) {
        info.performanceCores = sysctl_u32(runner, "hw.perflevel0.physicalcpu");
        info.efficiencyCores = sysctl_u32(runner, "hw.perflevel1.physicalcpu");
    }
    return info;
}

}  // namespace mv::diagnostics::macos
