#include "diagnostics/macos/process_tool_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "diagnostics/macos/readers.hpp"

namespace mv::diagnostics::macos {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor once.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
#ifdef __APPLE__
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
#endif
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

// Started child: its pid is also its process group.
struct Spawned {
    pid_t pid = -1;
    int error = 0;
};

// Starts `program` in a new process group with the fixed environment.
// `stdout_fd` < 0 sends standard output to the null device as well.
Spawned spawn_tool(const std::string& program, const std::vector<std::string>& args,
                   int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else of ours leaks into the tool, even descriptors opened
    // elsewhere without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setflags(&attr, flags);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Signals this process ignores (SIGPIPE, typically) would stay ignored
    // in the tool; give it the default dispositions.
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>(kToolPath), const_cast<char*>(kToolLang), nullptr};

    Spawned result;
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) result.error = rc;
    else result.pid = pid;
    return result;
}

void kill_group_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // in case it left its group
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        std::string name;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
        if (const char* abbrev = ::sigabbrev_np(sig)) name = std::string("SIG") + abbrev;
#endif
        if (name.empty()) name = ::strsignal(sig);
        return "signal: " + std::to_string(sig) + " (" + name + ")";
    }
    return "status " + std::to_string(status);
}

std::chrono::nanoseconds limit_of(std::uint64_t secs) {
    // Far beyond any real limit, and safe from overflow in nanoseconds.
    constexpr std::uint64_t kMaxSecs = 100ull * 365 * 24 * 3600;
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(secs, kMaxSecs)));
}

enum class WaitEnd { Exited, WaitFailed, TimedOut };

// Polls the child until it exits or its limit passes; at the limit its whole
// process group is killed and reaped. `status` holds the exit status when it
// exited, `error` the errno when waiting failed.
WaitEnd wait_for_child(pid_t pid, std::chrono::nanoseconds limit, std::chrono::milliseconds poll,
                       int& status, int& error) {
    const auto start = Clock::now();
    while (true) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return WaitEnd::WaitFailed;
        }
        if (r == pid) return WaitEnd::Exited;
        if (Clock::now() - start > limit) {
            kill_group_and_reap(pid);
            return WaitEnd::TimedOut;
        }
        std::this_thread::sleep_for(poll);
    }
}

// What the reader hands back.
struct ReaderState {
    std::string bytes;
    bool panicked = false;
};

// Drains the pipe until end of file or cap + 1 bytes. Once told through
// `wake` that the tool has ended, it stops waiting for end of file after
// `grace`, reading only what is already in the pipe.
void read_tool_output(int fd, int wake, std::size_t limit, std::chrono::milliseconds grace,
                      ReaderState& state) {
    try {
        std::optional<Clock::time_point> deadline;
        char chunk[65536];
        while (state.bytes.size() < limit) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            int timeout_ms = -1;
            if (deadline) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
                timeout_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            }
            int n = ::poll(fds, deadline ? 1 : 2, timeout_ms);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (n == 0) {
                // The tool is gone but something still holds the pipe: take
                // what is already buffered and stop.
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                while (state.bytes.size() < limit) {
                    ssize_t r = ::read(fd, chunk, std::min(sizeof chunk, limit - state.bytes.size()));
                    if (r <= 0) break;
                    state.bytes.append(chunk, static_cast<std::size_t>(r));
                }
                break;
            }
            if (!deadline && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) deadline = Clock::now() + grace;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
                ssize_t r = ::read(fd, chunk, std::min(sizeof chunk, limit - state.bytes.size()));
                if (r == 0) break;  // end of file
                if (r < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    break;  // a read error ends the reading quietly
                }
                state.bytes.append(chunk, static_cast<std::size_t>(r));
            }
        }
    } catch (...) {
        state.panicked = true;
    }
    ::close(fd);
}

}  // namespace

ProcessToolRunner::ProcessToolRunner(ProcessRunnerOptions options) : options_(std::move(options)) {}

ToolOutcome ProcessToolRunner::run_tool(const ToolInvocation& invocation) {
    auto program = lookup_allowed(options_.allowed, invocation.program);
    if (!program) return DiagnosticsError::not_allowed();
    const std::string path(*program);

    Fd out_read, out_write, wake_read, wake_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(wake_read, wake_write)) {
        return DiagnosticsError::command_failed("spawn " + path + ": " + std::generic_category().message(errno));
    }
    Spawned child = spawn_tool(path, invocation.args, out_write.get());
    out_write.reset();  // only the child writes; end of file needs our end closed
    if (child.pid < 0) {
        return DiagnosticsError::command_failed("spawn " + path + ": " + std::generic_category().message(child.error));
    }
    if (out_read.get() < 0) {
        kill_group_and_reap(child.pid);
        return DiagnosticsError::command_failed("no stdout");
    }

    auto state = std::make_shared<ReaderState>();
    std::thread reader;
    const int read_fd = out_read.get();
    try {
        reader = std::thread([read_fd, wake = wake_read.get(), limit = options_.output_cap + 1,
                              grace = options_.reader_grace, state] {
            read_tool_output(read_fd, wake, limit, grace, *state);
        });
        out_read.release();  // the reader closes it
    } catch (...) {
        // Without a reader nobody drains the pipe; end the tool and pass the
        // failure on to the calling operation.
        kill_group_and_reap(child.pid);
        throw;
    }
    auto finish_reader = [&] {
        char byte = 1;
        while (::write(wake_write.get(), &byte, 1) < 0 && errno == EINTR) {
        }
        reader.join();
    };

    int status = 0, error = 0;
    WaitEnd end = wait_for_child(child.pid, limit_of(invocation.timeout_secs), options_.poll_interval,
                                 status, error);
    finish_reader();  // output of a killed tool is discarded below
    if (end == WaitEnd::WaitFailed) return DiagnosticsError::command_failed(std::generic_category().message(error));
    if (end == WaitEnd::TimedOut) return DiagnosticsError::timeout();

    if (state->panicked) return DiagnosticsError::command_failed("reader panicked");
    if (state->bytes.size() > options_.output_cap) return DiagnosticsError::command_failed("output too large");
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        return DiagnosticsError::command_failed(path + " exited with " + describe_status(status));
    }
    return utf8_lossy(state->bytes);
}

ToolExit ProcessToolRunner::run_tool_exit(const ToolInvocation& invocation) {
    auto program = lookup_allowed(options_.allowed, invocation.program);
    if (!program) return ToolExit::NotRun;
    Spawned child = spawn_tool(std::string(*program), invocation.args, -1);
    if (child.pid < 0) return ToolExit::NotRun;

    int status = 0, error = 0;
    if (wait_for_child(child.pid, limit_of(invocation.timeout_secs), options_.poll_interval, status,
                       error) != WaitEnd::Exited)
        return ToolExit::NotRun;
    if (!WIFEXITED(status)) return ToolExit::NotRun;  // ended by a signal
    return WEXITSTATUS(status) == 0 ? ToolExit::Success : ToolExit::Failure;
}

ToolRunner& system_tool_runner() {
    // Made once and never destroyed: threads that outlive their callers (the
    // model probe, a stress run's monitor, a blocking worker) may still run
    // tools while the process ends.
    static ProcessToolRunner* const runner = new ProcessToolRunner;
    return *runner;
}

}  // namespace mv::diagnostics::macos
