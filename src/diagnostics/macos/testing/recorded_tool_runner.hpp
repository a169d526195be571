#pragma once
// A ToolRunner that answers from recorded tool output instead of starting
// processes: for collector tests, the replay tool (mv-replay) and the
// report benchmark. An invocation is matched by program and arguments (not
// by its limit); one that was not recorded fails as a tool that cannot be
// started, and a program outside the product's allow list answers
// NotAllowed, as the real runner would.
//
//     RecordedToolRunner runner;
//     runner.output(invocations::sysctl("hw.optional.arm64"), "1\n");
//     runner.exit(invocations::nvram_find_my_token(), 1);
//     runner.timeout(invocations::profiles_enrollment());
//     auto identity = collect_identity(runner);
//     EXPECT_FALSE(runner.was_called(invocations::system_profiler("SPiBridgeDataType")));
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/macos/tool_runner.hpp"

namespace mv::diagnostics::macos {

struct RecordedCall {
    ToolInvocation invocation;  // as the collector asked for it, limit included
    std::thread::id thread;
};

class RecordedToolRunner final : public ToolRunner {
public:
    // A later recording of the same program and arguments replaces an
    // earlier one.
    // The tool prints `stdout_text` and exits with status 0.
    RecordedToolRunner& output(const ToolInvocation& invocation, std::string stdout_text);
    // The tool exits with a non-zero `status` and no output.
    RecordedToolRunner& exit(const ToolInvocation& invocation, int status);
    // The tool runs past its limit.
    RecordedToolRunner& timeout(const ToolInvocation& invocation);

    // Every answered run first sleeps this long (for the benchmark).
    void set_delay(std::chrono::milliseconds delay) { delay_ = delay; }

    ToolOutcome run_tool(const ToolInvocation& invocation) override;
    ToolExit run_tool_exit(const ToolInvocation& invocation) override;

    std::vector<RecordedCall> calls() const;
    // How often program and arguments were asked for.
    std::size_t call_count(const ToolInvocation& invocation) const;
    bool was_called(const ToolInvocation& invocation) const { return call_count(invocation) > 0; }

    // Reads DIR/invocations.json: a list of objects with "program", "args"
    // and one of "stdout" (a file in DIR holding the output, exit status 0),
    // "exit" (a non-zero status, no output) or "timeout" (true). A missing
    // file means no recorded invocations. Throws std::runtime_error on a
    // malformed file.
    static std::unique_ptr<RecordedToolRunner> load(const std::filesystem::path& dir);

private:
    enum class Kind { Output, Exit, Timeout };
    struct Entry {
        std::string program;
        std::vector<std::string> args;
        Kind kind;
        std::string text;
        int status = 0;
    };
    const Entry* find(const ToolInvocation& invocation) const;
    RecordedToolRunner& add(const ToolInvocation& invocation, Kind kind, std::string text, int status);
    void note(const ToolInvocation& invocation);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<RecordedCall> calls_;
    std::chrono::milliseconds delay_{0};
};

}  // namespace mv::diagnostics::macos
