#include "diagnostics/storage_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace mv::diagnostics {
namespace {

using Nanos = std::chrono::nanoseconds;
constexpr std::uint64_t kMb = 1048576;

Nanos monotonic_now() {
    // CLOCK_MONOTONIC: stands still while the machine is suspended.
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

std::uint64_t whole_ms(Nanos d) { return d.count() <= 0 ? 0 : d.count() / 1'000'000; }

// Only one test at a time: every test of this process uses the same file name.
std::mutex run_mutex;

// The test file while it still has its name, for remove_disk_test_file.
std::mutex named_mutex;
std::optional<std::string>& named_file() {
    static std::optional<std::string> path;
    return path;
}

void set_named_file(std::optional<std::string> path) {
    std::lock_guard lock(named_mutex);
    named_file() = std::move(path);
}

bool process_runs(int pid) {
    // A process of another user answers EPERM: it runs.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::mutex env_mutex;
DiskIoEnv& stored_env() {
    static DiskIoEnv env;
    return env;
}

DiskIoOps with_defaults(const DiskIoOps& given) {
    DiskIoOps ops = default_disk_io_ops();
    if (given.open) ops.open = given.open;
    if (given.write) ops.write = given.write;
    if (given.read) ops.read = given.read;
    if (given.bypassCache) ops.bypassCache = given.bypassCache;
    if (given.fullSync) ops.fullSync = given.fullSync;
    if (given.close) ops.close = given.close;
    if (given.unlink) ops.unlink = given.unlink;
    if (given.allocate) ops.allocate = given.allocate;
    if (given.release) ops.release = given.release;
    return ops;
}

// Everything the test holds once the file's name is chosen; given back on
// every way out, a thrown error included: buffers released, the handles
// closed, the file removed.
class Holdings {
public:
    Holdings(const DiskIoOps& ops, std::string path) : ops_(ops), path_(std::move(path)) {}
    ~Holdings() {
        release(pattern);
        release(compare);
        close_file(fd);
        close_file(readFd);
        remove_name();
    }
    Holdings(const Holdings&) = delete;
    Holdings& operator=(const Holdings&) = delete;

    void close_file(int& handle) {
        if (handle >= 0) ops_.close(handle);
        handle = -1;
    }

    // From now until remove_name the file may exist under its name.
    void name_in_use() { set_named_file(path_); }
    void remove_name() {
        set_named_file(std::nullopt);
        ops_.unlink(path_.c_str());  // a failure to remove is ignored
    }

    void* pattern = nullptr;  // each chunk's pattern on writing; the read data on reading
    void* compare = nullptr;  // the regenerated pattern on reading
    int fd = -1;              // the writing handle
    int readFd = -1;          // the reading handle

private:
    void release(void*& p) {
        if (p) ops_.release(p);
        p = nullptr;
    }
    const DiskIoOps& ops_;
    std::string path_;
};

}  // namespace

nlohmann::ordered_json to_json(const DiskIoResult& r) {
    auto opt = [](const auto& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json j;
    j["sizeMb"] = r.sizeMb;
    j["writeMbps"] = opt(r.writeMbps);
    j["readMbps"] = opt(r.readMbps);
    j["verified"] = r.verified;
    j["mismatchedChunks"] = r.mismatchedChunks;
    j["ioError"] = opt(r.ioError);
    j["cacheBypassed"] = r.cacheBypassed;
    j["freeMb"] = opt(r.freeMb);
    j["durationMs"] = r.durationMs;
    j["skipped"] = opt(r.skipped);
    return j;
}

void fill_disk_chunk(std::uint64_t chunk, std::span<std::uint64_t> words) {
    std::uint64_t state = ((chunk * 0x9E3779B97F4A7C15ULL) & ~1ULL) ^ 0x7D0D1A650C0FFEE1ULL;
    for (auto& w : words) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        w = state;
    }
}

std::optional<std::uint64_t> disk_test_size_mb(std::optional<std::uint64_t> freeMb) {
    if (!freeMb) return 256;
    if (*freeMb < 1024) return std::nullopt;
    if (*freeMb < 4096) return 64;
    return 256;
}

double disk_mb_per_second(std::uint64_t sizeMb, double seconds) {
    double v = static_cast<double>(sizeMb) / std::max(seconds, 0.001);
    return std::round(v * 10.0) / 10.0;
}

std::string disk_test_temp_dir() {
    if (const char* t = std::getenv("TMPDIR")) return t;
#if defined(__APPLE__) && defined(_CS_DARWIN_USER_TEMP_DIR)
    char buf[1024];
    size_t n = confstr(_CS_DARWIN_USER_TEMP_DIR, buf, sizeof(buf));
    if (n > 0 && n <= sizeof(buf)) return buf;
#endif
    // Linux has no per-user temporary directory of its own.
    return "/tmp";
}

std::string disk_test_file_name(int pid) {
    return "mv-diagnostics-io-" + std::to_string(pid) + ".tmp";
}

std::optional<int> disk_test_file_pid(std::string_view name) {
    constexpr std::string_view prefix = "mv-diagnostics-io-", suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    int pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

void remove_stale_disk_test_files(const std::string& dir, int ownPid,
                                  const std::function<bool(int pid)>& processRuns) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        auto pid = disk_test_file_pid(e->d_name);
        if (pid && *pid != ownPid && !processRuns(*pid)) stale.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::string base = dir;
    if (base.empty() || base.back() != '/') base += '/';
    for (const auto& name : stale) ::unlink((base + name).c_str());  // a failure is ignored
}

void remove_disk_test_file() {
    std::lock_guard lock(named_mutex);
    if (named_file()) ::unlink(named_file()->c_str());
    named_file().reset();
}

DiskIoOps default_disk_io_ops() {
    DiskIoOps ops;
    ops.open = [](const char* path, int flags, unsigned mode) {
        return ::open(path, flags, static_cast<mode_t>(mode));
    };
    ops.write = [](int fd, const void* buf, std::size_t n) -> long { return ::write(fd, buf, n); };
    ops.read = [](int fd, void* buf, std::size_t n) -> long { return ::read(fd, buf, n); };
    ops.bypassCache = [](int fd) {
#if defined(F_NOCACHE)
        return ::fcntl(fd, F_NOCACHE, 1) == -1 ? -1 : 0;
#else
        // Linux: direct I/O on the handle. File systems that cannot do it
        // refuse the flag, and the test goes on through the cache.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1) return -1;
        return ::fcntl(fd, F_SETFL, flags | O_DIRECT) == -1 ? -1 : 0;
#endif
    };
    ops.fullSync = [](int fd) {
#if defined(F_FULLFSYNC)
        return ::fcntl(fd, F_FULLFSYNC) == -1 ? -1 : 0;
#else
        return ::fsync(fd);
#endif
    };
    ops.close = [](int fd) { return ::close(fd); };
    ops.unlink = [](const char* path) { return ::unlink(path); };
    ops.allocate = [](std::size_t bytes) -> void* {
        void* p = nullptr;
        return ::posix_memalign(&p, kDiskBufferAlign, bytes) == 0 ? p : nullptr;
    };
    ops.release = [](void* p) { std::free(p); };
    return ops;
}

OpenedFile open_test_file(const DiskIoOps& ops, const std::string& path, bool forWriting) {
    int flags = forWriting ? (O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC)
                           : (O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    OpenedFile f;
    for (;;) {
        errno = 0;
        f.fd = ops.open(path.c_str(), flags, 0666);
        if (f.fd >= 0 || errno != EINTR) break;
    }
    if (f.fd < 0) return f;
    f.bypassed = ops.bypassCache(f.fd) == 0;
    return f;
}

DiskIoResult run_disk_io_test(const DiskIoEnv& env) {
    std::lock_guard one_at_a_time(run_mutex);
    const DiskIoOps ops = with_defaults(env.ops);
    auto now = env.clock ? env.clock : std::function<Nanos()>(monotonic_now);

    DiskIoResult result;
    const std::string dir = env.tempDir ? env.tempDir() : disk_test_temp_dir();
    const int pid = env.processId ? env.processId() : static_cast<int>(::getpid());
    // Files of earlier runs that were killed: first, as they take up the
    // free space that is measured next.
    remove_stale_disk_test_files(dir, pid, env.processRuns ? env.processRuns : process_runs);

    auto volumes = env.volumes ? env.volumes() : platform::list_volumes_holding({dir});
    if (volumes) {
        if (auto v = platform::volume_holding(*volumes, dir)) result.freeMb = v->availableBytes / kMb;
    }
    auto chosen = disk_test_size_mb(result.freeMb);
    if (!chosen) {
        result.skipped = "LOW_FREE_SPACE";
        return result;
    }
    const std::uint64_t sizeMb = env.sizeMbOverride ? *env.sizeMbOverride : *chosen;
    const std::uint64_t chunks = sizeMb / 4;

    const Nanos started = now();
    auto fail = [&](const char* stage) {
        result.ioError = stage;
        result.durationMs = whole_ms(now() - started);
        return result;
    };

    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        result.skipped = "NO_TEMP_DIR";
        return result;
    }

    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    path += disk_test_file_name(pid);
    Holdings held(ops, path);

    held.pattern = ops.allocate(kDiskChunkBytes);
    if (!held.pattern) {
        result.ioError = "OPEN";  // no file created; no time counted
        return result;
    }
    std::memset(held.pattern, 0, kDiskChunkBytes);

    ops.unlink(path.c_str());  // a stale entry of this name; failure ignored
    held.name_in_use();
    auto writing = open_test_file(ops, path, true);
    if (writing.fd < 0) return fail("OPEN");
    held.fd = writing.fd;
    // The reading handle at once, while the name is surely this file; then
    // the name can go, and a test that is killed leaves nothing behind. If
    // it cannot be had now, the name stays and the file is opened again
    // after writing, as a reading handle would be otherwise.
    auto reading = open_test_file(ops, path, false);
    if (reading.fd >= 0) {
        held.readFd = reading.fd;
        held.remove_name();
    }

    auto* bytes = static_cast<unsigned char*>(held.pattern);
    std::span<std::uint64_t> words(static_cast<std::uint64_t*>(held.pattern), kDiskChunkWords);

    Nanos writeTime{0};
    for (std::uint64_t n = 0; n < chunks; ++n) {
        fill_disk_chunk(n, words);
        Nanos t0 = now();
        std::size_t done = 0;
        while (done < kDiskChunkBytes) {
            errno = 0;
            long w = ops.write(held.fd, bytes + done, kDiskChunkBytes - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return fail("WRITE");
            done += static_cast<std::size_t>(w);
        }
        writeTime += now() - t0;
    }
    {
        Nanos t0 = now();
        int rc;
        do {
            errno = 0;
            rc = ops.fullSync(held.fd);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return fail("SYNC");
        writeTime += now() - t0;
    }
    held.close_file(held.fd);
    result.writeMbps = disk_mb_per_second(sizeMb, std::chrono::duration<double>(writeTime).count());

    if (held.readFd < 0) {
        reading = open_test_file(ops, path, false);
        if (reading.fd < 0) return fail("OPEN");
        held.readFd = reading.fd;
        held.remove_name();
    }
    result.cacheBypassed = writing.bypassed && reading.bypassed;
    held.compare = ops.allocate(kDiskChunkBytes);
    if (!held.compare) return fail("OPEN");
    std::span<std::uint64_t> expected(static_cast<std::uint64_t*>(held.compare), kDiskChunkWords);

    Nanos readTime{0};
    for (std::uint64_t n = 0; n < chunks; ++n) {
        Nanos t0 = now();
        std::size_t done = 0;
        while (done < kDiskChunkBytes) {
            errno = 0;
            long r = ops.read(held.readFd, bytes + done, kDiskChunkBytes - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return fail("READ");  // an error, or the end of the file too early
            done += static_cast<std::size_t>(r);
        }
        readTime += now() - t0;
        fill_disk_chunk(n, expected);
        if (std::memcmp(held.pattern, held.compare, kDiskChunkBytes) != 0) ++result.mismatchedChunks;
    }
    result.readMbps = disk_mb_per_second(sizeMb, std::chrono::duration<double>(readTime).count());
    result.verified = result.mismatchedChunks == 0;
    result.sizeMb = sizeMb;
    result.durationMs = whole_ms(now() - started);
    return result;
}

void set_disk_io_env(DiskIoEnv env) {
    std::lock_guard lock(env_mutex);
    stored_env() = std::move(env);
}

DiskIoEnv disk_io_env() {
    std::lock_guard lock(env_mutex);
    return stored_env();
}

}  // namespace mv::diagnostics
