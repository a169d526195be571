#pragma once
// The only way the native side starts another program: one of the nine
// allow-listed system tools, with its arguments and a limit in whole
// seconds. Collectors take a `ToolRunner&` so that tests can replay recorded
// tool output (testing/recorded_tool_runner.hpp); the product uses
// `ProcessToolRunner` (process_tool_runner.hpp).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics_error.hpp"

namespace mv::diagnostics::macos {

struct ToolInvocation {
    std::string program;            // an absolute path from the allow list
    std::vector<std::string> args;  // each one argument; nothing is expanded
    std::uint64_t timeout_secs = 0;

    bool operator==(const ToolInvocation&) const = default;
};

// The tool's standard output (lossy UTF-8) or why it could not be had.
using ToolOutcome = Result<std::string>;

// How a status-only run ended. `Failure` is a normal exit with a non-zero
// code and nothing else: a run that was not allowed, could not be started
// or watched, hit its limit or was ended by a signal says nothing about
// what the tool would have answered, and is `NotRun`.
enum class ToolExit { Success, Failure, NotRun };

class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    // Blocking. Answers the output, or NotAllowed, CommandFailed, Timeout.
    virtual ToolOutcome run_tool(const ToolInvocation& invocation) = 0;
    // Blocking; all three standard streams on the null device.
    virtual ToolExit run_tool_exit(const ToolInvocation& invocation) = 0;
};

// The programs the product may run, in lookup order.
inline constexpr std::array<std::string_view, 9> kAllowedTools = {
    "/usr/sbin/system_profiler", "/usr/sbin/sysctl",   "/usr/bin/pmset",
    "/usr/sbin/networksetup",    "/usr/sbin/ipconfig", "/sbin/ifconfig",
    "/usr/sbin/ioreg",           "/usr/bin/profiles",  "/usr/sbin/nvram",
};

std::vector<std::string> product_allowed_tools();

// The entry equal to `program` (length first, then bytes), or nothing.
std::optional<std::string_view> lookup_allowed(const std::vector<std::string>& allowed,
                                               std::string_view program);

// "/usr/sbin/sysctl" "-n" <key>, 5 s; the output trimmed of Unicode white
// space. Empty output and any failure of the run answer nothing.
std::optional<std::string> sysctl_value(ToolRunner& runner, std::string_view key);

// True only when the program was allowed, started and exited with status 0
// within its limit.
bool run_tool_status(ToolRunner& runner, const ToolInvocation& invocation);

}  // namespace mv::diagnostics::macos
