// The real runner, on this machine's own programs and small test scripts
// placed on an allow list that the tests inject.
#include "diagnostics/macos/process_tool_runner.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "diagnostics/macos/testing/recorded_tool_runner.hpp"
#include "diagnostics/macos/tool_invocations.hpp"
#include "tests/native/temp_dir.hpp"

namespace mv::diagnostics::macos {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Kind = DiagnosticsError::Kind;

// Each ScriptDir holds its own temporary directory, so tests never share script paths; path names
// a file there without creating it, for markers, pid files and a missing program.
class ScriptDir {
public:
    // Writes an executable /bin/sh script and answers its absolute path.
    std::string script(const std::string& name, const std::string& body) {
        auto path = dir_.path() / name;
        // The shebang lets posix_spawn run the file directly, and the mode set below adds the
        // execute bits the spawn needs.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

private:
    mv::testing::TempDir dir_{"mv-runner"};
};

// True once the process is gone or has ended and awaits reaping. kill with signal 0 only tests
// that the pid exists, and a zombie still passes that test, so the state letter in
// /proc/<pid>/stat is read too.
bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    // A zombie waiting for its (new) parent has ended too.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    stat >> skip >> skip >> state;
    return state == "Z" || state == "X";
}

// Scripts write pid files in the background of a run, so a file may be missing or empty at first;
// it is retried every 10 ms up to 100 times, and 0 means no pid appeared.
pid_t read_pid(const std::string& file) {
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Each test allows only its own programs. The 300 ms reader grace, instead of the default 1000,
// keeps the pipe-holding test well under its 3 s bound.
ProcessRunnerOptions with_allowed(std::vector<std::string> allowed) {
    ProcessRunnerOptions o;
    o.allowed = std::move(allowed);
    o.reader_grace = std::chrono::milliseconds(300);
    return o;
}

// Every product entry must be absolute, since lookup matches only the exact path.
TEST(AllowList, ProductListIsTheNineSystemTools) {
    auto allowed = product_allowed_tools();
    ASSERT_EQ(allowed.size(), 9u);
    EXPECT_EQ(allowed.front(), "/usr/sbin/system_profiler");
    EXPECT_EQ(allowed.back(), "/usr/sbin/nvram");
    for (const auto& p : allowed) EXPECT_EQ(p.front(), '/') << p;
}

// Lookup compares whole strings. Another letter case, a trailing slash, extra spaces, a doubled
// slash, a .. segment, a bare name, a prefix or the empty string all miss, and a hit answers the
// very path asked for.
TEST(AllowList, LookupIsExact) {
    const auto allowed = product_allowed_tools();
    struct Case {
        const char* program;
        bool found;
    } cases[] = {
        {"/usr/sbin/sysctl", true},      {"/usr/bin/pmset", true},         {"/sbin/ifconfig", true},
        {"/usr/sbin/Sysctl", false},     {"/USR/SBIN/SYSCTL", false},      {"/usr/sbin/sysctl/", false},
        {"sysctl", false},               {"/usr/sbin/sysctl ", false},     {" /usr/sbin/sysctl", false},
        {"/usr/sbin//sysctl", false},    {"/usr/sbin/../sbin/sysctl", false}, {"", false},
        {"/usr/sbin/sysct", false},      {"/bin/sh", false},
    };
    for (const auto& c : cases) {
        auto hit = lookup_allowed(allowed, c.program);
        EXPECT_EQ(hit.has_value(), c.found) << "'" << c.program << "'";
        if (hit) {
            EXPECT_EQ(*hit, c.program);
        }
    }
}

// Near misses of an allowed script are refused by both calls, and the marker the script would
// write never appears, so no process was started.
TEST(ProcessToolRunner, ProgramOffTheListIsRefusedAndNothingStarts) {
    ScriptDir dir;
    const auto marker = dir.path("started");
    const auto script = dir.script("touch.sh", "echo yes > " + marker);
    ProcessToolRunner runner(with_allowed({script}));
    for (const std::string& program : {script + "/", dir.path("TOUCH.sh"), std::string("touch.sh"),
                                       std::string("/bin/sh")}) {
        auto out = runner.run_tool({program, {"x"}, 5});
        ASSERT_FALSE(out) << program;
        EXPECT_EQ(out.error().kind(), Kind::NotAllowed);
        EXPECT_EQ(runner.run_tool_exit({program, {"x"}, 5}), ToolExit::NotRun);
    }
    EXPECT_FALSE(fs::exists(marker));
    // The product runner refuses anything but its nine tools.
    auto out = system_tool_runner().run_tool({script, {"x"}, 5});
    ASSERT_FALSE(out);
    EXPECT_EQ(error_code(out.error()), "NOT_ALLOWED");
    EXPECT_FALSE(fs::exists(marker));
}

// Exactly the 4194304-byte cap passes. One byte more fails with the same detail even when the
// script also exits 1, because the size is checked before the exit status. At 9000000 bytes the
// reader stops at cap + 1 and gives the same detail.
TEST(ProcessToolRunner, OutputCap) {
    ScriptDir dir;
    // Prints $1 bytes, then exits with $2.
    const auto script = dir.script("bytes.sh", "head -c \"$1\" /dev/zero; exit \"$2\"");
    ProcessToolRunner runner(with_allowed({script}));
    struct Case {
        const char* bytes;
        const char* exit;
        bool ok;
        const char* detail;
    } cases[] = {
        {"0", "0", true, ""},
        {"4194304", "0", true, ""},
        {"4194305", "0", false, "output too large"},
        {"4194305", "1", false, "output too large"},
        {"9000000", "0", false, "output too large"},
    };
    for (const auto& c : cases) {
        auto out = runner.run_tool({script, {c.bytes, c.exit}, 10});
        ASSERT_EQ(out.ok(), c.ok) << c.bytes << " bytes, exit " << c.exit;
        if (c.ok) {
            EXPECT_EQ(out->size(), std::stoul(c.bytes));
        } else {
            EXPECT_EQ(out.error().kind(), Kind::CommandFailed);
            EXPECT_EQ(out.error().detail(), c.detail);
        }
    }
}

// Only the exit status decides. Valid JSON on standard output does not rescue exit 1, a script
// that kills itself is reported with the signal number and name, and a listed path with no file
// fails at spawn.
TEST(ProcessToolRunner, ExitStatusDecides) {
    ScriptDir dir;
    const auto fails = dir.script("fails.sh", "echo '{\"valid\": true}'; exit 1");
    const auto killed = dir.script("killed.sh", "echo partial; kill -9 $$");
    const auto fine = dir.script("fine.sh", "echo out; echo err >&2");
    const auto missing = dir.path("missing.sh");
    ProcessToolRunner runner(with_allowed({fails, killed, fine, missing}));

    auto out = runner.run_tool({fails, {"a"}, 5});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), Kind::CommandFailed);
    EXPECT_EQ(out.error().detail(), fails + " exited with exit status: 1");

    out = runner.run_tool({killed, {"a"}, 5});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().detail(), killed + " exited with signal: 9 (SIGKILL)");

    out = runner.run_tool({fine, {"a"}, 5});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "out\n");  // standard error is discarded

    out = runner.run_tool({missing, {"a"}, 5});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), Kind::CommandFailed);
    // rfind from position 0 gives 0 only when the detail begins with the text, so this checks the
    // prefix while the errno message after it may vary.
    EXPECT_EQ(out.error().detail().rfind("spawn " + missing + ": ", 0), 0u) << out.error().detail();
}

// Each argument reaches the script as one word. Spaces stay inside it, $HOME and * are not
// expanded, the ; text runs nothing, and the empty string stays an empty argument, which the
// brackets make visible.
TEST(ProcessToolRunner, ArgumentsArePassedVerbatimWithoutAShell) {
    ScriptDir dir;
    const auto script = dir.script("args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    ProcessToolRunner runner(with_allowed({script}));
    auto out = runner.run_tool({script, {"a b", "$HOME", "*", "; echo no", ""}, 5});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "[a b][$HOME][*][; echo no][]");
}

// printf turns the octal escapes into raw bytes. A valid two-byte sequence passes through, an
// invalid byte between A and B becomes one replacement character, and a lead byte with nothing
// after it becomes one replacement character.
TEST(ProcessToolRunner, OutputIsLossyUtf8) {
    ScriptDir dir;
    const auto script = dir.script("bytes.sh", "printf \"$1\"");
    ProcessToolRunner runner(with_allowed({script}));
    struct Case {
        const char* printf_format;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\\303\\251t\\303\\251", "\xC3\xA9t\xC3\xA9"},
        {"A\\377B", "A\xEF\xBF\xBD" "B"},
        {"\\303", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto out = runner.run_tool({script, {c.printf_format}, 5});
        ASSERT_TRUE(out) << c.printf_format;
        EXPECT_EQ(*out, c.expected) << c.printf_format;
    }
}

// Variables set in the test process must not reach the tool; env prints exactly the two entries
// the runner passes, PATH then LANG.
TEST(ProcessToolRunner, ChildSeesOnlyPathAndLang) {
    ::setenv("HTTP_PROXY", "http://proxy.invalid:3128", 1);
    ::setenv("LC_ALL", "vi_VN.UTF-8", 1);
    ::setenv("MV_SECRET_FOR_TEST", "do-not-pass", 1);
    ProcessToolRunner runner(with_allowed({"/usr/bin/env"}));
    auto out = runner.run_tool({"/usr/bin/env", {}, 5});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "PATH=/usr/bin:/bin:/usr/sbin:/sbin\nLANG=en_US.UTF-8\n");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("LC_ALL");
    ::unsetenv("MV_SECRET_FOR_TEST");
}

// cat - reads standard input; from the null device it sees end of file at once and prints nothing,
// rather than waiting on the test's own input.
TEST(ProcessToolRunner, StandardInputIsTheNullDevice) {
    ProcessToolRunner runner(with_allowed({"/bin/cat"}));
    auto out = runner.run_tool({"/bin/cat", {"-"}, 5});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "");
}

// The signal set that a line of /proc/<pid>/status shows in hex ("SigIgn:",
// "SigBlk:"); bit n - 1 stands for signal n.
std::uint64_t status_mask(const std::string& status, const std::string& field) {
    auto at = status.find("\n" + field);
    if (at == std::string::npos) return ~0ull;
    // Skips the newline and the field name; stoull then skips the whitespace before the hex digits
    // and stops at the line's end.
    return std::stoull(status.substr(at + 1 + field.size()), nullptr, 16);
}

// For SIGINT, signal 2, this tests bit 1.
bool in_mask(std::uint64_t mask, int sig) { return (mask >> (sig - 1)) & 1u; }

// The test process ignores five signals and blocks SIGPIPE on this thread, which is the thread
// that spawns the tool. cat then prints the tool's own /proc status, whose SigIgn must hold none
// of the five and whose SigBlk must be empty.
TEST(ProcessToolRunner, ToolStartsWithDefaultSignalActionsAndNothingBlocked) {
    // The application ignores SIGPIPE (and a launcher may leave it others
    // ignored or blocked); a tool must not inherit that: an ignored SIGPIPE
    // would turn a closed pipe into write errors that it does not expect.
    const int ignored[] = {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM};
    struct sigaction ignore {}, before[std::size(ignored)];
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // before keeps each old disposition so it can be restored after the run.
    for (std::size_t i = 0; i < std::size(ignored); ++i) ASSERT_EQ(::sigaction(ignored[i], &ignore, &before[i]), 0);
    sigset_t block, mask_before;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &mask_before), 0);

    ProcessToolRunner runner(with_allowed({"/bin/cat"}));
    auto out = runner.run_tool({"/bin/cat", {"/proc/self/status"}, 5});

    ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
    // Restoring comes before any assertion, so a failing check cannot leave this process ignoring
    // signals for later tests.
    for (std::size_t i = 0; i < std::size(ignored); ++i) ::sigaction(ignored[i], &before[i], nullptr);

    ASSERT_TRUE(out) << out.error().detail();
    const auto ignored_in_tool = status_mask(*out, "SigIgn:");
    const auto blocked_in_tool = status_mask(*out, "SigBlk:");
    for (int sig : ignored) EXPECT_FALSE(in_mask(ignored_in_tool, sig)) << ::strsignal(sig) << " is ignored in the tool";
    EXPECT_EQ(blocked_in_tool, 0u) << "signals blocked in the tool: " << std::hex << blocked_in_tool;
}

// With a 1 s limit the run must end in Timeout no sooner than 1 s and well before the 30 s sleeps.
// Both the script and its background sleep must be gone afterwards, since the runner kills the
// tool's whole process group.
TEST(ProcessToolRunner, TimeoutKillsTheToolAndItsChildrenNeverEarly) {
    ScriptDir dir;
    const auto pids = dir.path("pids");
    // The tool starts a helper, then both sleep far past the limit.
    const auto script = dir.script("slow.sh", "sleep 30 & echo $! > " + pids + ".child; echo $$ > " + pids +
                                                  ".tool; echo started; sleep 30");
    ProcessToolRunner runner(with_allowed({script}));
    const auto start = Clock::now();
    auto out = runner.run_tool({script, {"a"}, 1});
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), Kind::Timeout);
    EXPECT_EQ(error_code(out.error()), "TIMEOUT");
    EXPECT_GE(elapsed, std::chrono::seconds(1));
    EXPECT_LT(elapsed, std::chrono::seconds(3));

    const pid_t tool = read_pid(pids + ".tool"), child = read_pid(pids + ".child");
    ASSERT_GT(tool, 0);
    ASSERT_GT(child, 0);
    // The killed helper may take a moment to end and, orphaned, to be left as a zombie; up to 100
    // waits of 10 ms allow for that.
    for (int i = 0; i < 100 && !process_gone(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(process_gone(tool));
    EXPECT_TRUE(process_gone(child));
}

// The script exits at once, but its background sleep keeps standard output open. The run still
// returns the output within 3 s because, once the tool has ended, the reader stops after the 300
// ms grace.
TEST(ProcessToolRunner, DescendantHoldingThePipeDoesNotHangTheRun) {
    ScriptDir dir;
    const auto pid_file = dir.path("daemon");
    // The tool leaves a helper behind that keeps its standard output open.
    const auto script = dir.script("daemon.sh", "sleep 30 & echo $! > " + pid_file + "; echo done");
    ProcessToolRunner runner(with_allowed({script}));
    const auto start = Clock::now();
    auto out = runner.run_tool({script, {"a"}, 10});
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(out) << out.error().detail();
    EXPECT_EQ(*out, "done\n");
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    // The runner kills the group only at a timeout, so the helper is still running here and the
    // test ends it itself.
    if (pid_t helper = read_pid(pid_file); helper > 0) ::kill(helper, SIGKILL);
}

// run_tool_exit sends output to the null device. It answers Success for exit 0 and Failure for any
// other exit, while a timeout, death by signal, a missing file or an unlisted path give NotRun.
// run_tool_status is expected true only for Success.
TEST(ProcessToolRunner, RunToolStatus) {
    ScriptDir dir;
    const auto ok = dir.script("ok.sh", "echo hidden; exit 0");
    const auto fails = dir.script("fails.sh", "exit 1");
    const auto slow = dir.script("slow.sh", "sleep 30");
    const auto killed = dir.script("killed.sh", "kill -9 $$");
    const auto missing = dir.path("missing.sh");
    ProcessToolRunner runner(with_allowed({ok, fails, slow, killed, missing}));
    struct Case {
        std::string program;
        ToolExit exit;
        bool status;
    } cases[] = {
        {ok, ToolExit::Success, true},       {fails, ToolExit::Failure, false},
        {slow, ToolExit::NotRun, false},     {killed, ToolExit::NotRun, false},
        {missing, ToolExit::NotRun, false},  {dir.path("not-listed.sh"), ToolExit::NotRun, false},
    };
    for (const auto& c : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(runner.run_tool_exit({c.program, {"a"}, 1}), c.exit) << c.program;
        EXPECT_EQ(run_tool_status(runner, {c.program, {"a"}, 1}), c.status) << c.program;
        if (c.program == slow) {
            // The slow script must not be given up before its 1 s limit.
            EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
        }
    }
}

TEST(ProcessToolRunner, SystemToolsAreMissingHere) {
    // The macOS tools do not exist on this machine: the product runner fails
    // to start them, which every collector reports as its section error.
    auto out = system_tool_runner().run_tool(invocations::system_profiler("SPHardwareDataType"));
    ASSERT_FALSE(out);
    EXPECT_EQ(error_code(out.error()), "COMMAND_FAILED");
    // sysctl_value turns the same failure into nullopt.
    EXPECT_EQ(sysctl_value(system_tool_runner(), "hw.model"), std::nullopt);
}

// Runs a tool through the product runner once the process has begun to
// end, as the model probe or a stress run's monitor may, and ends the
// process with 0 only when the runner still answered as it does here.
void run_a_tool_at_exit() {
    auto out = system_tool_runner().run_tool(invocations::system_profiler("SPHardwareDataType"));
    // Counts as answered only when the runner still exists and fails at spawn, as it does on this
    // machine, rather than crashing or giving another error.
    const bool answered = !out && out.error().kind() == Kind::CommandFailed &&
                          out.error().detail().starts_with("spawn /usr/sbin/system_profiler");
    std::fputs(answered ? "answered at exit\n" : "no answer at exit\n", stderr);
    // std::_Exit ends the child at once with the chosen code, running no further exit handlers.
    std::_Exit(answered ? 0 : 1);
}

TEST(ProcessToolRunnerDeathTest, SystemRunnerStillAnswersWhileTheProcessEnds) {
    // A child of its own, in which the runner does not exist yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child passes only if it exits 0 and its standard error matches the message
    // run_a_tool_at_exit writes.
    EXPECT_EXIT(
        {
            // Registered before the runner is made, this runs after whatever
            // the runner's first use leaves to be undone at exit.
            std::atexit(run_a_tool_at_exit);
            (void)system_tool_runner();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "answered at exit");
}

// sysctl_value runs sysctl -n for the name with a 5 s limit and trims the text, Unicode spaces
// included. Blank or empty output, a non-zero exit and a timeout all give nullopt.
TEST(SysctlValue, TrimsAndTreatsEmptyAsAbsent) {
    struct Case {
        const char* output;
        std::optional<std::string> expected;
    } cases[] = {
        {" 42 \n", "42"},
        {"  \n\t", std::nullopt},
        {"", std::nullopt},
        {"\xC2\xA0 7\xE3\x80\x80", "7"},  // no-break and ideographic spaces
        {"Apple M2\n", "Apple M2"},
    };
    for (const auto& c : cases) {
        RecordedToolRunner runner;
        runner.output(invocations::sysctl("hw.model"), c.output);
        EXPECT_EQ(sysctl_value(runner, "hw.model"), c.expected) << "'" << c.output << "'";
        // Exactly one run per lookup, with the invocation the sysctl helper builds.
        const auto calls = runner.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].invocation, (ToolInvocation{"/usr/sbin/sysctl", {"-n", "hw.model"}, 5}));
    }
    RecordedToolRunner failing;
    failing.exit(invocations::sysctl("hw.model"), 1);
    EXPECT_EQ(sysctl_value(failing, "hw.model"), std::nullopt);
    RecordedToolRunner slow;
    slow.timeout(invocations::sysctl("hw.model"));
    EXPECT_EQ(sysctl_value(slow, "hw.model"), std::nullopt);
}

}  // namespace
}  // namespace mv::diagnostics::macos
