#pragma once
// Runs allow-listed tools as real child processes: never through a shell,
// with a cleared environment (only PATH and LANG), standard input and error
// on the null device, standard output through a pipe drained by a reader
// thread, an output cap, and a limit in whole seconds checked every poll.
//
// Each tool starts in its own process group, and the whole group is killed
// at the limit, so a tool's helpers die with it. A descendant that outlives
// the tool and keeps the output pipe open cannot hang a run either: once
// the tool itself has ended, the reader drains what is there and stops
// after `reader_grace`.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "diagnostics/macos/tool_runner.hpp"

namespace mv::diagnostics::macos {

struct ProcessRunnerOptions {
    // Programs that may be run, by absolute path. Tests inject their own
    // scripts here; the product keeps the nine system tools.
    std::vector<std::string> allowed = product_allowed_tools();
    std::chrono::milliseconds poll_interval{20};
    // More output than this fails the run with "output too large"; the
    // reader takes one byte more than the cap to notice.
    std::size_t output_cap = 4'194'304;
    // How long the reader may go on after the tool has ended (or was killed)
    // before it stops waiting for the pipe to close.
    std::chrono::milliseconds reader_grace{1000};
};

class ProcessToolRunner final : public ToolRunner {
public:
    explicit ProcessToolRunner(ProcessRunnerOptions options = {});

    ToolOutcome run_tool(const ToolInvocation& invocation) override;
    ToolExit run_tool_exit(const ToolInvocation& invocation) override;

    const ProcessRunnerOptions& options() const { return options_; }

private:
    ProcessRunnerOptions options_;
};

// The environment every tool gets, nothing else.
inline constexpr const char* kToolPath = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
inline constexpr const char* kToolLang = "LANG=en_US.UTF-8";

// The product's runner (the nine system tools), shared by the process. It
// is never destroyed, so a thread may use it until the process has ended.
ToolRunner& system_tool_runner();

}  // namespace mv::diagnostics::macos
