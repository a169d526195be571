// TERM and INT end the application cleanly: the stress run is stopped and
// joined, a storage test's file loses its name and the event loop ends.
#include "lib/shutdown.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "diagnostics/storage_io.hpp"
#include "diagnostics/stress_run.hpp"
#include "temp_dir.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;

// True when any entry of `dir` starts with "mv-diagnostics-io-" (18 characters); a missing
// directory gives false.
bool test_file_named(const std::string& dir) {
    bool found = false;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (auto* e = ::readdir(d))
            if (std::strncmp(e->d_name, "mv-diagnostics-io-", 18) == 0) found = true;
        ::closedir(d);
    }
    return found;
}

// A write that waits until it is let go, so that the signal comes mid-write.
struct HeldWrite {
    std::mutex mutex;
    std::condition_variable cv;
    // Set by the write hook once a write has begun.
    bool reached = false;
    // Set by the test to let the held write go on.
    bool released = false;
};

// _Exit skips destructors and atexit handlers, so the child ends even while a thread is still
// blocked.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::_Exit(1);
}

// Runs in the death test's own process: the signal handlers, the stress
// run and the signal itself stay there.
[[noreturn]] void end_on(int sig, const std::string& dir) {
    // Small, fast settings so the run is well under way by the time the signal arrives.
    diagnostics::StressOptions stress;
    stress.processors = [] { return std::optional<unsigned>(4); };
    stress.memoryMb = 1;
    stress.tick = 5ms;
    stress.pausePoll = 5ms;
    stress.memoryRetry = 5ms;
    diagnostics::set_stress_options(stress);
    if (!diagnostics::stress_start_run() || !diagnostics::stress_status_now().running) fail("no stress run");

    // A storage test whose reading handle is refused at first: its file
    // keeps its name while it writes.
    HeldWrite held;
    diagnostics::DiskIoOps real = diagnostics::default_disk_io_ops();
    diagnostics::DiskIoEnv env;
    env.tempDir = [dir] { return dir; };
    env.volumes = [] {
        return std::optional<std::vector<platform::VolumeInfo>>({{"/", "root", "ext4", 1ull << 40, 1ull << 40}});
    };
    env.sizeMbOverride = 8;
    // Shared so that every copy of the by-value lambda counts in one place.
    auto readOpens = std::make_shared<std::atomic<int>>(0);
    env.ops.open = [=](const char* path, int flags, unsigned mode) {
        // Only the first open without O_WRONLY fails, with EACCES; the run is then expected to
        // report "OPEN".
        if ((flags & O_WRONLY) == 0 && ++*readOpens == 1) {
            errno = EACCES;
            return -1;
        }
        return real.open(path, flags, mode);
    };
    // Every write blocks here until `released`; `held` outlives the storage thread, which is
    // joined below.
    env.ops.write = [&held, real](int fd, const void* b, std::size_t n) -> long {
        std::unique_lock lock(held.mutex);
        held.reached = true;
        held.cv.notify_all();
        held.cv.wait(lock, [&] { return held.released; });
        return real.write(fd, b, n);
    };
    diagnostics::DiskIoResult storage;
    // Its own thread, since the held write blocks it.
    std::thread storage_test([&] { storage = diagnostics::run_disk_io_test(env); });
    {
        std::unique_lock lock(held.mutex);
        if (!held.cv.wait_for(lock, 30s, [&] { return held.reached; })) fail("the storage test never wrote");
    }
    if (!test_file_named(dir)) fail("the storage test's file has no name to remove");

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool timed_out = false;
    {
        // The handlers are in place before the process signals itself; their callback ends the
        // loop.
        EndOnSignals ending([loop] { g_main_loop_quit(loop); });
        ::kill(::getpid(), sig);
        struct Timeout {
            GMainLoop* loop;
            bool* flag;
        } timeout{loop, &timed_out};
        // A 30-second guard ends the loop if the signal does nothing, and records that in
        // `timed_out`.
        guint guard = g_timeout_add_seconds(30, [](gpointer p) -> gboolean {
            auto* t = static_cast<Timeout*>(p);
            *t->flag = true;
            g_main_loop_quit(t->loop);
            return G_SOURCE_REMOVE;
        }, &timeout);
        g_main_loop_run(loop);
        // After firing, the guard has already removed itself through G_SOURCE_REMOVE, so it is
        // removed here only when it did not fire.
        if (!timed_out) g_source_remove(guard);
    }
    g_main_loop_unref(loop);
    if (timed_out) fail("the loop did not end");
    const auto status = diagnostics::stress_status_now();
    // The run must no longer be running yet still report a nonzero thread count.
    if (status.running || status.threads == 0) fail("the stress run was not stopped");
    // The name must be gone while the write is still held.
    if (test_file_named(dir)) fail("the storage test's file is still there");

    {
        std::lock_guard lock(held.mutex);
        // Lets the blocked write finish so the storage thread can end and be joined.
        held.released = true;
        held.cv.notify_all();
    }
    storage_test.join();
    if (storage.ioError != "OPEN" || test_file_named(dir)) fail("the storage test did not end as expected");
    std::fprintf(stderr, "ended cleanly\n");
    std::_Exit(0);
}

TEST(EndOnSignalsDeathTest, StopsTheWorkAndEndsTheLoop) {
    // The child re-executes the test binary, so it starts without the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(sig));
        mv::testing::TempDir dir("mv-end-on-signals");
        ASSERT_FALSE(dir.path().empty());
        EXPECT_EXIT(end_on(sig, dir.path().string()), ::testing::ExitedWithCode(0), "ended cleanly");
        // The parent also checks that nothing was left in the directory.
        EXPECT_FALSE(test_file_named(dir.path().string()));
    }
}

// Once EndOnSignals is destroyed, both TERM and INT must be back at SIG_DFL.
TEST(EndOnSignals, DefaultHandlingComesBackWhenDone) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    { EndOnSignals ending([loop] { g_main_loop_quit(loop); }); }
    g_main_loop_unref(loop);
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace mv
