/*
 * Tests the storage write-and-read test from the outside. Each run gets a private temporary
 * directory and a DiskIoEnv whose members are swapped for counting, failing, clocked or
 * memory-only versions. The checks cover the result record, and that every buffer is released,
 * every handle closed and no file named "mv-diagnostics-io-…" left behind. Other tests cover name
 * handling with both handles open, the stale-file sweep, a child process killed mid-write, sizing
 * from free space, serialization and the command entry point.
 */
#include "diagnostics/storage_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "lib/commands.hpp"

namespace mv::diagnostics {
namespace {

using namespace std::chrono_literals;
// Bytes per MB in these tests; volume sizes and written byte counts are multiples of it.
constexpr std::uint64_t MB = 1048576;

// A separate copy of one xorshift step (shifts 13, 7, 17), so ChunkPattern can check
// fill_disk_chunk against a pattern it does not compute itself.
std::uint64_t xorshift_step(std::uint64_t s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// A private temporary directory, removed afterwards.
class StorageIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ::testing::TempDir() ends in a separator; mkdtemp replaces the six X's in place and
        // creates the directory, so the name is unique per fixture.
        std::string templ = ::testing::TempDir() + "mv-storage-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        // Only removes plain entries one level deep, which is all the tests create; rmdir then
        // succeeds only if nothing else was left.
        for (const auto& name : entries()) ::unlink((dir_ + "/" + name).c_str());
        ::rmdir(dir_.c_str());
    }

    // Every name in the directory except "." and "..", in readdir order; an unreadable directory
    // gives an empty list.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (auto* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(d);
        }
        return names;
    }
    // Any entry with the test-file prefix counts, whatever pid or suffix it carries.
    bool test_file_left() const {
        for (const auto& n : entries())
            if (n.rfind("mv-diagnostics-io-", 0) == 0) return true;
        return false;
    }

    // Volumes: one root and the directory's own volume with `freeMb` free.
    platform::VolumeListSource volumes(std::optional<std::uint64_t> freeMb) const {
        std::string d = dir_;
        // The root volume has only 1 MB free, so a run can only see `freeMb` if it picks the
        // directory's own, longer-matching mount over "/". When `freeMb` is empty, only the root
        // is listed.
        return [d, freeMb]() -> std::optional<std::vector<platform::VolumeInfo>> {
            std::vector<platform::VolumeInfo> v{{"/", "root", "ext4", 100000 * MB, 1 * MB}};
            if (freeMb) v.push_back({d, "dev", "ext4", 100000 * MB, *freeMb * MB});
            return v;
        };
    }

    std::string dir_;
};

// Counts what the test takes and gives back, and makes chosen calls fail.
struct Faults {
    // Counters here are 1-based call numbers matched against the Ledger's running counts; 0 never
    // matches, so it leaves that call alone.
    int failAllocate = 0;      // the nth buffer is refused
    bool failOpenWrite = false;
    bool failOpenRead = false;
    bool refuseBypass = false;
    int failWrite = 0;         // the nth write call fails
    int zeroWrite = 0;         // the nth write call writes nothing
    int interruptWrite = 0;    // the nth write call is interrupted
    // When nonzero, every write call passes at most this many bytes, so each chunk needs several
    // calls.
    std::size_t writeAtMost = 0;
    bool throwOnWrite = false;
    bool failSync = false;
    int failRead = 0;
    int endOfFileAt = 0;       // the nth read call finds the end of the file
    int interruptRead = 0;
    int corruptRead = 0;       // the nth read call's data is changed
};

// Atomics, since the lambdas in faulty_ops hold the ledger by reference and may be called from the
// test's threads.
struct Ledger {
    std::atomic<int> allocated{0}, released{0}, opened{0}, closed{0}, writes{0}, reads{0};
};

DiskIoOps faulty_ops(const Faults& f, Ledger& l) {
    DiskIoOps real = default_disk_io_ops();
    DiskIoOps ops;
    // A refused buffer is taken off the count again, so allocated == released still holds when
    // nothing was handed out for it.
    ops.allocate = [=, &l](std::size_t n) -> void* {
        if (++l.allocated == f.failAllocate) {
            --l.allocated;
            return nullptr;
        }
        return real.allocate(n);
    };
    ops.release = [=, &l](void* p) {
        ++l.released;
        real.release(p);
    };
    ops.open = [=, &l](const char* path, int flags, unsigned mode) {
        // Read-only opens carry no O_WRONLY, so this tells the writing open from the reading one.
        bool writing = (flags & O_WRONLY) != 0;
        if ((writing && f.failOpenWrite) || (!writing && f.failOpenRead)) {
            errno = EACCES;
            return -1;
        }
        int fd = real.open(path, flags, mode);
        // Only handles actually returned are counted, so opened == closed proves each handle was
        // closed exactly once.
        if (fd >= 0) ++l.opened;
        return fd;
    };
    ops.close = [=, &l](int fd) {
        ++l.closed;
        return real.close(fd);
    };
    // Calls the real bypass but reports success whatever it returns, so the case table can expect
    // cacheBypassed true on any file system. Only refuseBypass makes it false.
    ops.bypassCache = [=](int fd) {
        if (f.refuseBypass) {
            errno = EINVAL;
            return -1;
        }
        real.bypassCache(fd);
        return 0;
    };
    ops.write = [=, &l](int fd, const void* buf, std::size_t n) -> long {
        // The call number is taken before any fault check, so a throwing or failing call still
        // uses up its number.
        int call = ++l.writes;
        if (f.throwOnWrite) throw std::runtime_error("write exploded");
        if (call == f.failWrite) {
            errno = EIO;
            return -1;
        }
        if (call == f.zeroWrite) return 0;
        if (call == f.interruptWrite) {
            errno = EINTR;
            return -1;
        }
        // A short write: the test must call again with the rest of the chunk.
        if (f.writeAtMost) n = std::min(n, f.writeAtMost);
        return real.write(fd, buf, n);
    };
    ops.fullSync = [=](int fd) {
        if (f.failSync) {
            errno = EIO;
            return -1;
        }
        return real.fullSync(fd);
    };
    ops.read = [=, &l](int fd, void* buf, std::size_t n) -> long {
        int call = ++l.reads;
        if (call == f.failRead) {
            errno = EIO;
            return -1;
        }
        if (call == f.endOfFileAt) return 0;
        if (call == f.interruptRead) {
            errno = EINTR;
            return -1;
        }
        long got = real.read(fd, buf, n);
        // Flips one bit at byte 100, only when more than 100 bytes came back, so exactly that
        // chunk compares unequal.
        if (call == f.corruptRead && got > 100) static_cast<unsigned char*>(buf)[100] ^= 0x40;
        return got;
    };
    ops.unlink = real.unlink;
    return ops;
}

// A clock that moves 1 ms each time it is read.
std::function<std::chrono::nanoseconds()> ticking_clock() {
    // The counter is shared, so every copy of the returned function advances the same time. The
    // first read gives 1 ms, the next 2 ms, and so on.
    auto t = std::make_shared<std::atomic<std::int64_t>>(0);
    return [t] { return std::chrono::nanoseconds(*t += 1'000'000); };
}

struct FailureCase {
    const char* name;
    Faults faults;
    std::uint64_t sizeMb;
    bool writeMbps;
    bool readMbps;
    bool verified;
    std::uint32_t mismatched;
    std::optional<std::string> ioError;
    bool cacheBypassed;
    // Expects durationMs above 0. The case table has it false only when the first buffer is
    // refused, so that failure comes before the clock is first read, while a failed writing open
    // comes after.
    bool elapsed;  // durationMs above 0
};

// The override gives 12 MB, three 4 MiB chunks. So "failWrite = 2" breaks the second chunk's
// write, and "failRead = 3, corruptRead = 1" corrupts the first chunk read and fails the third,
// giving one mismatch plus READ. "failAllocate = 2" refuses the read-back buffer after writing has
// finished, which keeps writeMbps but reports OPEN. Failed cases report sizeMb 0, and EINTR is
// retried without error.
TEST_F(StorageIoTest, OutcomesByInjectedFaults) {
    // 12 MB: three chunks.
    const FailureCase cases[] = {
        {"completed", {}, 12, true, true, true, 0, std::nullopt, true, true},
        {"bypass refused", {.refuseBypass = true}, 12, true, true, true, 0, std::nullopt, false, true},
        {"interrupted write repeated", {.interruptWrite = 2}, 12, true, true, true, 0, std::nullopt, true, true},
        {"partial writes continued", {.writeAtMost = 1 * MB}, 12, true, true, true, 0, std::nullopt, true, true},
        {"interrupted read repeated", {.interruptRead = 1}, 12, true, true, true, 0, std::nullopt, true, true},
        {"a chunk read back changed", {.corruptRead = 2}, 12, true, true, false, 1, std::nullopt, true, true},
        {"first buffer refused", {.failAllocate = 1}, 0, false, false, false, 0, "OPEN", false, false},
        {"open for writing failed", {.failOpenWrite = true}, 0, false, false, false, 0, "OPEN", false, true},
        {"write failed", {.failWrite = 2}, 0, false, false, false, 0, "WRITE", false, true},
        {"write wrote nothing", {.zeroWrite = 1}, 0, false, false, false, 0, "WRITE", false, true},
        {"full sync failed", {.failSync = true}, 0, false, false, false, 0, "SYNC", false, true},
        {"reopen failed", {.failOpenRead = true}, 0, true, false, false, 0, "OPEN", false, true},
        {"second buffer refused", {.failAllocate = 2}, 0, true, false, false, 0, "OPEN", true, true},
        {"read failed", {.failRead = 3, .corruptRead = 1}, 0, true, false, false, 1, "READ", true, true},
        {"file ended early", {.endOfFileAt = 2}, 0, true, false, false, 0, "READ", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger ledger;
        DiskIoEnv env;
        // Every field left empty in env falls back to the real source; here only the volumes, ops,
        // size and clock are replaced.
        env.tempDir = [this] { return dir_; };
        env.volumes = volumes(5000);
        env.ops = faulty_ops(c.faults, ledger);
        env.sizeMbOverride = 12;
        env.clock = ticking_clock();
        auto r = run_disk_io_test(env);
        EXPECT_EQ(r.sizeMb, c.sizeMb);
        EXPECT_EQ(r.writeMbps.has_value(), c.writeMbps);
        EXPECT_EQ(r.readMbps.has_value(), c.readMbps);
        EXPECT_EQ(r.verified, c.verified);
        EXPECT_EQ(r.mismatchedChunks, c.mismatched);
        EXPECT_EQ(r.ioError, c.ioError);
        EXPECT_EQ(r.cacheBypassed, c.cacheBypassed);
        EXPECT_EQ(r.durationMs > 0, c.elapsed);
        // freeMb comes from the directory's volume (5,000 MB), not from the root's 1 MB, whatever
        // the outcome.
        EXPECT_EQ(r.freeMb, std::optional<std::uint64_t>(5000));
        EXPECT_FALSE(r.skipped);
        // Everything given back: no file, buffers released, handles closed.
        EXPECT_FALSE(test_file_left());
        // Both balances are checked in every case, including those that end early with an error.
        EXPECT_EQ(ledger.allocated.load(), ledger.released.load());
        EXPECT_EQ(ledger.opened.load(), ledger.closed.load());
    }
}

// An exception thrown out of the first write still reaches the caller, yet the file is gone and
// every resource handed back.
TEST_F(StorageIoTest, ThrownErrorStillRemovesTheFile) {
    Ledger ledger;
    DiskIoEnv env;
    env.tempDir = [this] { return dir_; };
    env.volumes = volumes(5000);
    env.ops = faulty_ops({.throwOnWrite = true}, ledger);
    env.sizeMbOverride = 4;
    EXPECT_THROW(run_disk_io_test(env), std::runtime_error);
    EXPECT_FALSE(test_file_left());
    EXPECT_EQ(ledger.allocated.load(), ledger.released.load());
    // Both handles are open before the first write, since the throw happens on that first write.
    EXPECT_EQ(ledger.opened.load(), 2);  // the writing and the reading handle
    EXPECT_EQ(ledger.closed.load(), 2);
}

// An 8 MB test in the private directory whose first attempt to open the
// reading handle may be refused: the file then keeps its name while written.
DiskIoEnv env_in(const std::string& dir, platform::VolumeListSource volumes, bool refuseFirstReadOpen) {
    // The counter is shared, so only the run's first reading open is refused, and a later reopen
    // after writing goes through to the real open.
    DiskIoOps real = default_disk_io_ops();
    auto readOpens = std::make_shared<int>(0);
    DiskIoEnv env;
    env.tempDir = [dir] { return dir; };
    env.volumes = std::move(volumes);
    env.sizeMbOverride = 8;
    env.ops.open = [=](const char* path, int flags, unsigned mode) {
        // Reading opens are the ones without O_WRONLY; the count is advanced on every reading open
        // even when the refusal is off.
        if ((flags & O_WRONLY) == 0 && ++*readOpens == 1 && refuseFirstReadOpen) {
            errno = EACCES;
            return -1;
        }
        return real.open(path, flags, mode);
    };
    return env;
}

TEST_F(StorageIoTest, NameIsGoneBeforeTheFirstWrite) {
    struct Case {
        const char* name;
        bool refuseFirstReadOpen;
        bool namedWhileWriting;
    };
    const Case cases[] = {
        {"both handles open at once", false, false},
        // The name stays until the file is opened again after writing.
        {"reading handle refused at first", true, true},
    };
    // When the first reading open is refused, the file keeps its name while it is written. The run
    // then reopens it for reading after writing and still verifies.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskIoOps real = default_disk_io_ops();
        // Left empty until the first write, so only the state at the first write is recorded.
        auto namedAtWrite = std::make_shared<std::optional<bool>>();
        DiskIoEnv env = env_in(dir_, volumes(5000), c.refuseFirstReadOpen);
        env.ops.write = [=, this](int fd, const void* b, std::size_t n) -> long {
            if (!*namedAtWrite) *namedAtWrite = test_file_left();
            return real.write(fd, b, n);
        };
        auto r = run_disk_io_test(env);
        EXPECT_FALSE(r.ioError);
        EXPECT_TRUE(r.verified);
        EXPECT_EQ(*namedAtWrite, c.namedWhileWriting);
        EXPECT_FALSE(test_file_left());
    }
}

TEST_F(StorageIoTest, NamedFileRemovedOnRequestDuringTheTest) {
    // Called with no test under way, it must do nothing and not throw.
    remove_disk_test_file();  // no test under way: nothing happens
    DiskIoOps real = default_disk_io_ops();
    auto seen = std::make_shared<std::vector<bool>>();
    DiskIoEnv env = env_in(dir_, volumes(5000), true);
    // With the first reading open refused, the file is still named during the write. Removing that
    // name mid-write makes the later reopen fail, while the write itself still completes and is
    // timed.
    env.ops.write = [=, this](int fd, const void* b, std::size_t n) -> long {
        if (seen->empty()) {
            seen->push_back(test_file_left());
            remove_disk_test_file();  // as the application does when told to end
            seen->push_back(test_file_left());
        }
        return real.write(fd, b, n);
    };
    auto r = run_disk_io_test(env);
    EXPECT_EQ(*seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(r.ioError, "OPEN");  // the file could not be opened again
    EXPECT_TRUE(r.writeMbps);
    EXPECT_FALSE(test_file_left());
}

TEST_F(StorageIoTest, FilesOfEndedProcessesAreRemoved) {
    // Not the pid of any listed file, so every candidate depends only on processRuns.
    const int ownPid = 4000;
    // Only names of exactly the form prefix, a positive decimal pid that fits an int, then ".tmp"
    // are candidates. Letters, an empty pid, 0, signs, an overflowing number, an extra suffix,
    // upper-case "TMP" or a leading character leave the file alone.
    const std::pair<std::string, bool> files[] = {  // name, removed
        {"mv-diagnostics-io-77.tmp", true},          // its process ended
        {"mv-diagnostics-io-1234567.tmp", true},
        {"mv-diagnostics-io-4242.tmp", false},       // its process runs
        {"mv-diagnostics-io-12x.tmp", false},
        {"mv-diagnostics-io-.tmp", false},
        {"mv-diagnostics-io-0.tmp", false},
        {"mv-diagnostics-io--5.tmp", false},
        {"mv-diagnostics-io-+5.tmp", false},
        {"mv-diagnostics-io-99999999999999999999.tmp", false},
        {"mv-diagnostics-io-77.tmp.part", false},
        {"mv-diagnostics-io-77.TMP", false},
        {"xmv-diagnostics-io-77.tmp", false},
        {"notes.txt", false},
    };
    struct Run {
        const char* name;
        std::uint64_t freeMb;
        std::optional<std::string> skipped;
    };
    // The sweep runs even when the test is then skipped for low free space (1,000 MB), so cleanup
    // does not depend on the test itself running.
    for (const Run& run : {Run{"a whole test", 5000, std::nullopt}, Run{"a skipped test", 1000, "LOW_FREE_SPACE"}}) {
        SCOPED_TRACE(run.name);
        for (const auto& [name, removed] : files) std::ofstream(dir_ + "/" + name) << "left";
        std::vector<int> asked;
        DiskIoEnv env;
        env.tempDir = [this] { return dir_; };
        env.volumes = volumes(run.freeMb);
        env.sizeMbOverride = 4;
        env.processId = [] { return ownPid; };
        env.processRuns = [&](int pid) {
            asked.push_back(pid);
            return pid == 4242;
        };
        auto r = run_disk_io_test(env);
        EXPECT_EQ(r.skipped, run.skipped);
        for (const auto& [name, removed] : files)
            EXPECT_EQ(::access((dir_ + "/" + name).c_str(), F_OK) != 0, removed) << name;
        std::sort(asked.begin(), asked.end());
        // processRuns is asked only about the three well-formed pids; malformed names are never
        // looked up.
        EXPECT_EQ(asked, (std::vector<int>{77, 4242, 1234567}));
        EXPECT_EQ(disk_test_file_pid("mv-diagnostics-io-77.tmp"), 77);
        // 2147483648 is one past the largest int, so it is rejected rather than wrapped.
        EXPECT_EQ(disk_test_file_pid("mv-diagnostics-io-2147483648.tmp"), std::nullopt);
    }
}

// The program's own test command in a child process, killed while it writes.
TEST_F(StorageIoTest, KilledTestLeavesNoFileOnceTheNextHasRun) {
    // MV_BINARY_DIR is defined by the build; the test is skipped when the program is not there.
    const std::string program = std::string(MV_BINARY_DIR) + "/mv-invoke";
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "mv-invoke is not built";
    // SIGTERM as well as SIGKILL: the child must end by the signal itself, as checked after
    // waitpid.
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(::strsignal(sig));
        // Everything the child needs is made before the fork.
        std::vector<std::string> envText{"TMPDIR=" + dir_};
        // The child gets its own TMPDIR pointing at the private directory, and every other
        // variable is copied. The whole block is built before fork, so the child only calls open,
        // dup2, execve and _exit.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0) envText.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* argv[] = {"mv-invoke", "storage_io_test", "{}", nullptr};
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Child: stdout is sent to /dev/null to hide the command's record. Exit 127 only when
        // execve fails.
        if (child == 0) {
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, STDOUT_FILENO);
            ::execve(program.c_str(), const_cast<char**>(argv), envp.data());
            ::_exit(127);
        }
        // Killed once its test file holds data: in the middle of the write.
        const std::string fds = "/proc/" + std::to_string(child) + "/fd";
        // Looks through the child's /proc fd links for a target containing the prefix. stat
        // through the link reaches the open file itself, so a size above 0 means data is already
        // written, even when the name is already gone.
        auto writing = [&] {
            DIR* d = ::opendir(fds.c_str());
            if (!d) return false;
            bool found = false;
            while (auto* e = ::readdir(d)) {
                std::string link = fds + "/" + e->d_name;
                char target[4096];
                ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
                if (n <= 0) continue;
                target[n] = 0;
                struct stat st {};
                if (std::strstr(target, "mv-diagnostics-io-") && ::stat(link.c_str(), &st) == 0 && st.st_size > 0)
                    found = true;
            }
            ::closedir(d);
            return found;
        };
        // Polls every 200 µs for up to 60 seconds; if writing is never seen, the child is killed
        // anyway and the WIFSIGNALED check decides.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!writing() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(200us);
        ::kill(child, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that finished before the signal exits normally and fails here, rather than
        // passing without testing a kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the test was not killed while it ran";

        DiskIoEnv env;
        env.tempDir = [this] { return dir_; };
        env.sizeMbOverride = 4;
        // The next run in the same directory must verify and leave no test file. Whatever the
        // killed child left under its name is swept because its pid no longer runs.
        auto next = run_disk_io_test(env);
        EXPECT_TRUE(next.verified);
        EXPECT_FALSE(test_file_left());
    }
}

TEST_F(StorageIoTest, RealRunVerifiesAndCleansUp) {
    DiskIoEnv env;
    env.tempDir = [this] { return dir_; };
    env.sizeMbOverride = 8;
    // A stale file of the same name is replaced.
    std::ofstream(dir_ + "/" + disk_test_file_name(::getpid())) << "stale";
    auto r = run_disk_io_test(env);
    EXPECT_EQ(r.sizeMb, 8u);
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.mismatchedChunks, 0u);
    EXPECT_FALSE(r.ioError);
    EXPECT_FALSE(r.skipped);
    ASSERT_TRUE(r.writeMbps);
    EXPECT_GT(*r.writeMbps, 0.0);
    ASSERT_TRUE(r.readMbps);
    EXPECT_GT(*r.readMbps, 0.0);
    EXPECT_TRUE(r.freeMb.has_value());
    EXPECT_FALSE(test_file_left());
}

// Writes are counted but not stored; reads hand back the right pattern. So a
// whole 64 or 256 MB run costs only the pattern work.
DiskIoOps memory_only_ops(std::shared_ptr<std::atomic<std::uint64_t>> written) {
    // Starts from the real calls so allocate, release, close and unlink stay real; only I/O goes
    // to /dev/null.
    DiskIoOps ops = default_disk_io_ops();
    auto chunk = std::make_shared<std::uint64_t>(0);
    // Each open, the writing and the reading one, restarts the chunk count, so reads begin again
    // at chunk 0.
    ops.open = [chunk](const char*, int, unsigned) {
        *chunk = 0;
        return ::open("/dev/null", O_RDONLY);
    };
    ops.bypassCache = [](int) { return 0; };
    ops.fullSync = [](int) { return 0; };
    ops.write = [written](int, const void*, std::size_t n) -> long {
        *written += n;
        return static_cast<long>(n);
    };
    // Each read must ask for a whole chunk and gets the exact pattern for the next chunk number,
    // so verification passes without storing anything.
    ops.read = [chunk](int, void* buf, std::size_t n) -> long {
        EXPECT_EQ(n, kDiskChunkBytes);
        fill_disk_chunk((*chunk)++, std::span<std::uint64_t>(static_cast<std::uint64_t*>(buf), kDiskChunkWords));
        return static_cast<long>(n);
    };
    return ops;
}

struct SizeCase {
    const char* name;
    std::optional<std::uint64_t> volumeFreeMb;  // nothing: no volume matches
    std::optional<std::string> skipped;
    std::uint64_t sizeMb;
};

// The directory's volume reports freeMb MB plus MB - 1 bytes, so free space must round down: 1023
// MB + 1,048,575 bytes still counts as 1023 and is skipped. "/nowhere" is not a prefix of the
// directory, so its huge free space is never used. With only that entry, nothing matches and the
// default 256 applies.
TEST_F(StorageIoTest, SizeFromFreeSpace) {
    const SizeCase cases[] = {
        {"1023 MB", 1023, "LOW_FREE_SPACE", 0},
        {"1024 MB", 1024, std::nullopt, 64},
        {"4095 MB", 4095, std::nullopt, 64},
        {"4096 MB", 4096, std::nullopt, 256},
        {"no matching mount", std::nullopt, std::nullopt, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = std::make_shared<std::atomic<std::uint64_t>>(0);
        DiskIoEnv env;
        env.tempDir = [this] { return dir_; };
        env.volumes = [this, &c]() -> std::optional<std::vector<platform::VolumeInfo>> {
            std::vector<platform::VolumeInfo> v{{"/nowhere", "x", "ext4", 0, 100000 * MB}};
            if (c.volumeFreeMb) {
                v.push_back({"/", "root", "ext4", 0, 1 * MB});
                v.push_back({dir_, "dev", "ext4", 0, *c.volumeFreeMb * MB + MB - 1});
            }
            return v;
        };
        env.ops = memory_only_ops(written);
        auto r = run_disk_io_test(env);
        EXPECT_EQ(r.skipped, c.skipped);
        EXPECT_EQ(r.sizeMb, c.sizeMb);
        // A skipped run writes nothing; otherwise exactly sizeMb MB go through write.
        EXPECT_EQ(*written, c.sizeMb * MB);
        EXPECT_EQ(r.freeMb, c.volumeFreeMb);
        EXPECT_EQ(r.verified, !c.skipped);
        if (c.skipped) {
            EXPECT_EQ(r.durationMs, 0u);
            EXPECT_FALSE(r.writeMbps);
        }
        // The pure sizing function must agree with what the whole run chose for the same free
        // space.
        EXPECT_EQ(disk_test_size_mb(c.volumeFreeMb), c.skipped ? std::nullopt : std::optional(c.sizeMb));
    }
}

TEST_F(StorageIoTest, UnreadableVolumeListRunsAtFullSize) {
    auto written = std::make_shared<std::atomic<std::uint64_t>>(0);
    DiskIoEnv env;
    env.tempDir = [this] { return dir_; };
    // A volume source that fails (nullopt) is treated like no matching mount: freeMb empty and
    // full 256 MB size.
    env.volumes = [] { return std::optional<std::vector<platform::VolumeInfo>>(); };
    env.ops = memory_only_ops(written);
    auto r = run_disk_io_test(env);
    EXPECT_FALSE(r.freeMb);
    EXPECT_EQ(r.sizeMb, 256u);
    EXPECT_TRUE(r.verified);
}

struct TempDirCase {
    const char* name;
    bool regularFile;
    std::uint64_t freeMb;
    const char* skipped;
};

TEST_F(StorageIoTest, UnusableTemporaryDirectory) {
    const std::string file = dir_ + "/plain-file";
    std::ofstream(file) << "x";
    const TempDirCase cases[] = {
        {"a regular file", true, 5000, "NO_TEMP_DIR"},
        {"missing", false, 5000, "NO_TEMP_DIR"},
        {"low free space wins", true, 1000, "LOW_FREE_SPACE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger ledger;
        DiskIoEnv env;
        // Either an existing regular file or a path that does not exist stands in as the temporary
        // directory; both must be refused before any buffer or handle.
        std::string path = c.regularFile ? file : dir_ + "/missing";
        env.tempDir = [path] { return path; };
        // Only a root volume is listed, so its free space is reported even when the directory
        // itself is unusable.
        env.volumes = [&c]() -> std::optional<std::vector<platform::VolumeInfo>> {
            return std::vector<platform::VolumeInfo>{{"/", "root", "ext4", 0, c.freeMb * MB}};
        };
        env.ops = faulty_ops({}, ledger);
        auto r = run_disk_io_test(env);
        // When the space is too low and the directory is unusable, LOW_FREE_SPACE is reported, so
        // the space check comes first.
        EXPECT_EQ(r.skipped, std::optional<std::string>(c.skipped));
        EXPECT_EQ(r.sizeMb, 0u);
        EXPECT_EQ(r.durationMs, 0u);
        EXPECT_EQ(r.freeMb, std::optional<std::uint64_t>(c.freeMb));
        EXPECT_FALSE(r.ioError);
        EXPECT_EQ(ledger.allocated.load(), 0);
        EXPECT_EQ(ledger.opened.load(), 0);
    }
}

// Both threads use the same env, so one write lambda sees every write of both runs.
TEST_F(StorageIoTest, TwoTestsNeverOverlap) {
    std::atomic<int> inside{0}, most{0};
    DiskIoEnv env;
    env.tempDir = [this] { return dir_; };
    env.sizeMbOverride = 8;
    DiskIoOps real = default_disk_io_ops();
    env.ops.write = [&, real](int fd, const void* b, std::size_t n) -> long {
        // `inside` counts writes in progress and `most` keeps the highest count seen. The
        // compare-exchange loop raises `most` only when `now` is larger, retrying if another
        // thread changed it. The 2 ms sleep keeps each write open long enough for an overlap to
        // show.
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(2ms);
        long w = real.write(fd, b, n);
        --inside;
        return w;
    };
    DiskIoResult a, b;
    std::thread other([&] { a = run_disk_io_test(env); });
    b = run_disk_io_test(env);
    other.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_TRUE(a.verified);
    EXPECT_TRUE(b.verified);
    EXPECT_FALSE(test_file_left());
}

TEST_F(StorageIoTest, OpeningTheTestFile) {
    DiskIoOps ops = default_disk_io_ops();
    std::string path = dir_ + "/" + disk_test_file_name(4242);
    auto w = open_test_file(ops, path, true);
    ASSERT_GE(w.fd, 0);
    ::close(w.fd);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // umask can only be read by setting it, so the lambda sets 0 and restores the old mask. The
    // expected mode is 0666 with the process mask cleared.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
    EXPECT_LT(open_test_file(ops, path, true).fd, 0) << "the name exists: no exclusive create";
    ::unlink(path.c_str());
    // A dangling symbolic link under the test name: an exclusive create must fail rather than
    // create "elsewhere" through it.
    ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), path.c_str()), 0);
    EXPECT_LT(open_test_file(ops, path, true).fd, 0) << "a symbolic link is never created through";
    std::ofstream(dir_ + "/elsewhere") << "x";
    // Once the target exists, a reading open of the link must still fail, so links are refused,
    // not merely missing targets.
    EXPECT_LT(open_test_file(ops, path, false).fd, 0) << "a symbolic link is not followed on reading";
    EXPECT_EQ(disk_test_file_name(4242), "mv-diagnostics-io-4242.tmp");
}

TEST(StorageIo, ChunkPattern) {
    std::vector<std::uint64_t> words(kDiskChunkWords);
    fill_disk_chunk(0, words);
    // Chunk 0's first word is one step from the fixed starting constant; each following word is
    // one step from the word before.
    EXPECT_EQ(words[0], xorshift_step(0x7D0D1A650C0FFEE1ULL));
    EXPECT_EQ(words[1], xorshift_step(words[0]));
    fill_disk_chunk(1, words);
    // The same start formula as below with n = 1: the multiplier with its low bit cleared, XORed
    // with the constant.
    EXPECT_EQ(words[0], xorshift_step(0x9E3779B97F4A7C14ULL ^ 0x7D0D1A650C0FFEE1ULL));
    fill_disk_chunk(63, words);
    // Chunk n's start state: n times the multiplier, low bit cleared, XORed with the constant.
    std::uint64_t start = ((63 * 0x9E3779B97F4A7C15ULL) & ~1ULL) ^ 0x7D0D1A650C0FFEE1ULL;
    EXPECT_EQ(words[0], xorshift_step(start));
    EXPECT_EQ(words.back(), [&] {
        std::uint64_t s = start;
        // The last of kDiskChunkWords words is the state after that many steps from the start.
        for (std::size_t i = 0; i < kDiskChunkWords; ++i) s = xorshift_step(s);
        return s;
    }());
}

TEST(StorageIo, Speeds) {
    // 0.0004 s and 0.0 s both count as 1 ms: 64 / 0.001 = 64,000. 256 / 3 = 85.33 gives 85.3 and
    // 64 / 0.03 = 2,133.3.
    const std::tuple<std::uint64_t, double, double> cases[] = {
        {64, 0.0004, 64000.0}, {64, 0.0, 64000.0}, {64, 0.5, 128.0}, {256, 3.0, 85.3}, {64, 0.03, 2133.3},
        {1, 0.16, 6.3},  // 6.25 rounds away from zero
    };
    for (const auto& [mb, secs, speed] : cases) EXPECT_DOUBLE_EQ(disk_mb_per_second(mb, secs), speed) << secs;
}

TEST(StorageIo, TemporaryDirectory) {
    // TMPDIR is saved and restored so other tests in the process keep their environment. An unset
    // TMPDIR stays unset.
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/var/scratch", 1);
    EXPECT_EQ(disk_test_temp_dir(), "/var/scratch");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(disk_test_temp_dir(), "/tmp");  // no per-user directory on Linux
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
}

TEST(StorageIo, JsonKeysInOrder) {
    DiskIoResult r;
    r.sizeMb = 64;
    r.writeMbps = 64000.0;
    r.readMbps = 1234.5;
    r.verified = true;
    r.cacheBypassed = true;
    r.freeMb = 2048;
    r.durationMs = 812;
    // ordered_json keeps the record's field order; empty optionals serialize as null and a whole
    // double keeps ".0".
    EXPECT_EQ(to_json(r).dump(),
              R"({"sizeMb":64,"writeMbps":64000.0,"readMbps":1234.5,"verified":true,"mismatchedChunks":0,)"
              R"("ioError":null,"cacheBypassed":true,"freeMb":2048,"durationMs":812,"skipped":null})");
    DiskIoResult skipped;
    skipped.skipped = "LOW_FREE_SPACE";
    skipped.freeMb = 1023;
    EXPECT_EQ(to_json(skipped).dump(),
              R"({"sizeMb":0,"writeMbps":null,"readMbps":null,"verified":false,"mismatchedChunks":0,)"
              R"("ioError":null,"cacheBypassed":false,"freeMb":1023,"durationMs":0,"skipped":"LOW_FREE_SPACE"})");
}

TEST_F(StorageIoTest, CommandAnswersTheRecord) {
    DiskIoEnv env;
    env.tempDir = [this] { return dir_; };
    // 1023 MB free makes the command answer a skipped record without any I/O.
    env.volumes = volumes(1023);
    set_disk_io_env(env);
    auto out = commands::storage_io_test();
    // Resetting to an empty env sends later users back to the real defaults.
    set_disk_io_env({});
    ASSERT_TRUE(out.ok);
    // The payload is the result record as JSON text.
    auto j = nlohmann::json::parse(out.payload);
    EXPECT_EQ(j["skipped"], "LOW_FREE_SPACE");
    EXPECT_EQ(j["freeMb"], 1023);
}

}  // namespace
}  // namespace mv::diagnostics
