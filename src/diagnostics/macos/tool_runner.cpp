/*
 * Implements the allow-list lookup and two helpers over ToolRunner. One reads a single sysctl
 * value as trimmed text; the other reduces a status-only run to a bool.
 */
#include "diagnostics/macos/tool_runner.hpp"

#include <cstring>

#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

std::vector<std::string> product_allowed_tools() {
    // Copies the nine views into owned strings, keeping the lookup order.
    return {kAllowedTools.begin(), kAllowedTools.end()};
}

std::optional<std::string_view> lookup_allowed(const std::vector<std::string>& allowed,
                                               std::string_view program) {
    for (const auto& entry : allowed) {
        // Checking size first keeps memcmp inside both buffers and rejects prefixes; for example,
        // "/usr/sbin/sysctl" does not match "/usr/sbin/sysctl2".
        if (entry.size() != program.size()) continue;
        // The returned view points into `allowed` and stays valid only while that vector is alive
        // and unchanged.
        if (std::memcmp(entry.data(), program.data(), program.size()) == 0) return entry;
    }
    return std::nullopt;
}

std::optional<std::string> sysctl_value(ToolRunner& runner, std::string_view key) {
    auto out = runner.run_tool(invocations::sysctl(key));
    if (!out) return std::nullopt;
    std::string text = trim(*out);
    if (text.empty()) return std::nullopt;
    return text;
}

bool run_tool_status(ToolRunner& runner, const ToolInvocation& invocation) {
    // Failure and NotRun both give false.
    return runner.run_tool_exit(invocation) == ToolExit::Success;
}

}  // namespace mv::diagnostics::macos
