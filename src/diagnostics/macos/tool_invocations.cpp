/*
 * Builds each tool invocation from the program paths and limits declared in the header, so a
 * tool's program and timeout come from one place. Caller values such as a data type, sysctl key or
 * device become exactly one argument each. They are never split or expanded.
 */
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos::invocations {

namespace {
// The argument vector is moved into the invocation. Program and limit are copied from the
// constants.
ToolInvocation make(std::string_view program, std::vector<std::string> args, std::uint64_t limit) {
    return ToolInvocation{std::string(program), std::move(args), limit};
}
}  // namespace

ToolInvocation system_profiler(std::string_view data_type) {
    // The data type goes first, before the fixed "-json -detailLevel basic" flags.
    return make(tools::kSystemProfiler, {std::string(data_type), "-json", "-detailLevel", "basic"},
                kSystemProfilerLimit);
}

ToolInvocation sysctl(std::string_view key) {
    return make(tools::kSysctl, {"-n", std::string(key)}, kSysctlLimit);
}

ToolInvocation pmset_therm() { return make(tools::kPmset, {"-g", "therm"}, kPmsetLimit); }

ToolInvocation networksetup_hardware_ports() {
    return make(tools::kNetworksetup, {"-listallhardwareports"}, kNetworksetupLimit);
}

ToolInvocation ipconfig_getifaddr(std::string_view device) {
    return make(tools::kIpconfig, {"getifaddr", std::string(device)}, kIpconfigLimit);
}

ToolInvocation ifconfig(std::string_view device) {
    return make(tools::kIfconfig, {std::string(device)}, kIfconfigLimit);
}

ToolInvocation ioreg_smart_battery() {
    return make(tools::kIoreg, {"-r", "-c", "AppleSmartBattery", "-d", "1"}, kIoregLimit);
}

ToolInvocation profiles_enrollment() {
    return make(tools::kProfiles, {"status", "-type", "enrollment"}, kProfilesLimit);
}

ToolInvocation nvram_find_my_token() {
    return make(tools::kNvram, {"fmm-mobileme-token-FMM"}, kNvramLimit);
}

}  // namespace mv::diagnostics::macos::invocations
