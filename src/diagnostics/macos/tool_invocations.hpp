/*
 * Declares the tool paths, the per-tool limits in seconds and the builder functions. It also
 * declares a 34-row table that records, for each place a tool is run, its program, arguments,
 * limit, runner and condition. The builders never read the table. The test compares the two only
 * on program and limit, so the table's argument text and conditions are documentation that nothing
 * checks.
 */
#pragma once
// Every tool invocation of the system, with its limit. Collectors build
// their invocations only through these functions, so the table below stays
// the whole truth about what the product runs (a test checks the two agree).
#include <array>
#include <cstdint>
#include <string_view>

#include "diagnostics/macos/tool_runner.hpp"

namespace mv::diagnostics::macos {

namespace tools {
// Each path here must also appear in kAllowedTools. lookup_allowed compares length and then bytes,
// so a different case or a trailing slash would not match.
inline constexpr std::string_view kSystemProfiler = "/usr/sbin/system_profiler";
inline constexpr std::string_view kSysctl = "/usr/sbin/sysctl";
// The thermal collector uses this one, and per the table so does every thermal sample of the
// stress run.
inline constexpr std::string_view kPmset = "/usr/bin/pmset";
inline constexpr std::string_view kNetworksetup = "/usr/sbin/networksetup";
inline constexpr std::string_view kIpconfig = "/usr/sbin/ipconfig";
// Unlike most of the others, ifconfig is under /sbin and not /usr/sbin.
inline constexpr std::string_view kIfconfig = "/sbin/ifconfig";
inline constexpr std::string_view kIoreg = "/usr/sbin/ioreg";
inline constexpr std::string_view kProfiles = "/usr/bin/profiles";
inline constexpr std::string_view kNvram = "/usr/sbin/nvram";
}  // namespace tools

namespace invocations {

// Limits are whole seconds and become ToolInvocation::timeout_secs unchanged. At 20 s,
// system_profiler has the longest limit, and it is charged per data type when a row runs two.
inline constexpr std::uint64_t kSystemProfilerLimit = 20;
inline constexpr std::uint64_t kSysctlLimit = 5;
inline constexpr std::uint64_t kPmsetLimit = 5;
// networksetup gets 10 s, which the test pins exactly.
inline constexpr std::uint64_t kNetworksetupLimit = 10;
inline constexpr std::uint64_t kIpconfigLimit = 5;
inline constexpr std::uint64_t kIfconfigLimit = 5;
inline constexpr std::uint64_t kIoregLimit = 5;
// profiles gets 8 s, which the test also pins exactly.
inline constexpr std::uint64_t kProfilesLimit = 8;
inline constexpr std::uint64_t kNvramLimit = 5;

// system_profiler <data type> -json -detailLevel basic, 20 s.
ToolInvocation system_profiler(std::string_view data_type);
// sysctl -n <key>, 5 s.
ToolInvocation sysctl(std::string_view key);
// pmset -g therm, 5 s.
ToolInvocation pmset_therm();
// networksetup -listallhardwareports, 10 s.
ToolInvocation networksetup_hardware_ports();
// ipconfig getifaddr <device>, 5 s.
ToolInvocation ipconfig_getifaddr(std::string_view device);
// ifconfig <device>, 5 s.
ToolInvocation ifconfig(std::string_view device);
// ioreg -r -c AppleSmartBattery -d 1, 5 s.
ToolInvocation ioreg_smart_battery();
// profiles status -type enrollment, 8 s.
ToolInvocation profiles_enrollment();
// nvram fmm-mobileme-token-FMM, 5 s (status only).
ToolInvocation nvram_find_my_token();

}  // namespace invocations

// One row of the invocation table. `args` names the arguments as the
// collector passes them; angle brackets mark a value filled in at run time.
struct ToolTableRow {
    // One of the tools constants. The test requires lookup_allowed to find it in the product allow
    // list.
    std::string_view program;
    // Free text, never parsed. Some rows stand for several runs: a "|" list of sysctl keys means
    // one run per key, and "then" names a second data type run after the first.
    std::string_view args;
    // The test only requires that each builder's program and limit appear together in some row,
    // and that every row's limit is above zero.
    std::uint64_t limit_secs;
    // The collector or probe that makes the run. The same program and arguments can appear under
    // several collectors; for example, SPHardwareDataType appears in four rows.
    std::string_view run_by;
    // The condition for the run, in words, including whether it runs first and how often.
    std::string_view when;
};

// The size must match the initializer count. Extra rows fail to compile. Missing rows would be
// value-initialized with an empty program and limit 0, which the test's allow-list and
// positive-limit checks would then reject.
inline constexpr std::array<ToolTableRow, 34> kToolTable = {{
    {tools::kSystemProfiler, "SPHardwareDataType -json -detailLevel basic", 20, "identity", "always, first"},
    {tools::kSysctl, "-n hw.model", 5, "identity", "the hardware overview gave no model identifier"},
    {tools::kSysctl, "-n hw.optional.arm64", 5, "identity", "always"},
    {tools::kSystemProfiler, "SPiBridgeDataType -json -detailLevel basic", 20, "identity", "hw.optional.arm64 is not \"1\""},
    {tools::kNvram, "fmm-mobileme-token-FMM", 5, "identity (status only)", "the bridge output was read and names no T2"},
    {tools::kProfiles, "status -type enrollment", 8, "identity", "always"},
    {tools::kSysctl, "-n kern.osproductversion", 5, "identity", "always"},
    {tools::kSysctl, "-n hw.optional.arm64 | machdep.cpu.brand_string | hw.logicalcpu | hw.physicalcpu | hw.cpufrequency_max | hw.nperflevels | hw.perflevel0.physicalcpu | hw.perflevel1.physicalcpu", 5, "cpu", "one run per key"},
    {tools::kSystemProfiler, "SPHardwareDataType -json -detailLevel basic", 20, "cpu", "the brand string is absent"},
    {tools::kSysctl, "-n hw.memsize", 5, "memory", "always, first"},
    {tools::kSystemProfiler, "SPHardwareDataType -json -detailLevel basic", 20, "memory", "hw.memsize gave no number"},
    {tools::kSystemProfiler, "SPMemoryDataType -json -detailLevel basic", 20, "memory", "always"},
    {tools::kSystemProfiler, "SPDisplaysDataType -json -detailLevel basic", 20, "gpu", "always"},
    {tools::kSystemProfiler, "SPNVMeDataType -json -detailLevel basic, then SPSerialATADataType", 20, "storage", "always, 20 s each"},
    {tools::kSystemProfiler, "SPPowerDataType -json -detailLevel basic", 20, "battery", "always, first"},
    {tools::kIoreg, "-r -c AppleSmartBattery -d 1", 5, "battery", "after the power data was read"},
    {tools::kNetworksetup, "-listallhardwareports", 10, "network", "always, first"},
    {tools::kSystemProfiler, "SPAirPortDataType -json -detailLevel basic", 20, "network", "always"},
    {tools::kIpconfig, "getifaddr <wifi device>", 5, "network", "a Wi-Fi port was found"},
    {tools::kSystemProfiler, "SPEthernetDataType -json -detailLevel basic", 20, "network", "always"},
    {tools::kIfconfig, "<device>", 5, "network", "once per Ethernet device"},
    {tools::kSystemProfiler, "SPBluetoothDataType -json -detailLevel basic", 20, "network", "always"},
    {tools::kSystemProfiler, "SPDisplaysDataType -json -detailLevel basic", 20, "displays", "always"},
    {tools::kPmset, "-g therm", 5, "thermal", "always; also every thermal sample of the stress run"},
    {tools::kSystemProfiler, "SPCameraDataType -json -detailLevel basic, then SPAudioDataType", 20, "media", "always, 20 s each"},
    {tools::kSystemProfiler, "SPSPIDataType -json -detailLevel basic, then SPBluetoothDataType", 20, "input", "always, 20 s each"},
    {tools::kSystemProfiler, "SPThunderboltDataType, SPCardReaderDataType, SPEthernetDataType (-json -detailLevel basic)", 20, "ports", "always, 20 s each"},
    {tools::kSystemProfiler, "SPUSBDataType -json -detailLevel basic, then SPUSBHostDataType", 20, "peripheral probe", "kind usb or all, 20 s each"},
    {tools::kSystemProfiler, "SPCardReaderDataType -json -detailLevel basic", 20, "peripheral probe", "kind sdcard or all"},
    {tools::kSystemProfiler, "SPAudioDataType -json -detailLevel basic", 20, "peripheral probe", "kind audio or all"},
    {tools::kSystemProfiler, "SPEthernetDataType -json -detailLevel basic", 20, "peripheral probe", "kind ethernet or all"},
    {tools::kIfconfig, "<device>", 5, "peripheral probe", "kind ethernet or all, once per Ethernet device"},
    {tools::kSystemProfiler, "SPHardwareDataType -json -detailLevel basic", 20, "hardware-model probe", "every time model traits are computed (displays, input, ports, biometric; once per process for the touchpad commands, on a thread of its own)"},
    {tools::kSysctl, "-n hw.model", 5, "hardware-model probe", "the hardware overview gave no model identifier"},
}};

}  // namespace mv::diagnostics::macos
