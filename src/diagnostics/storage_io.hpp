#pragma once
// The storage write-and-read test: a deterministic pattern is written in
// 4 MiB chunks into a temporary file with the file cache bypassed, flushed to
// the medium, read back chunk by chunk, compared with the regenerated
// pattern, and the file is removed.
//
// The file's name goes as soon as both of its handles are open, so a test
// that is killed leaves no name behind; a test also removes the files that
// earlier runs of this program left when their process died.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/volumes.hpp"

namespace mv::diagnostics {

inline constexpr std::size_t kDiskChunkBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kDiskChunkWords = kDiskChunkBytes / 8;
inline constexpr std::size_t kDiskBufferAlign = 4096;

struct DiskIoResult {
    std::uint64_t sizeMb = 0;
    std::optional<double> writeMbps;
    std::optional<double> readMbps;
    bool verified = false;
    std::uint32_t mismatchedChunks = 0;
    std::optional<std::string> ioError;  // "OPEN", "WRITE", "SYNC" or "READ"
    bool cacheBypassed = false;
    std::optional<std::uint64_t> freeMb;
    std::uint64_t durationMs = 0;
    std::optional<std::string> skipped;  // "NO_TEMP_DIR" or "LOW_FREE_SPACE"

    bool operator==(const DiskIoResult&) const = default;
};

nlohmann::ordered_json to_json(const DiskIoResult& r);

// Fills `words` (kDiskChunkWords of them for a whole chunk) with chunk n's
// pattern: an xorshift sequence whose state starts odd and never zero.
void fill_disk_chunk(std::uint64_t chunk, std::span<std::uint64_t> words);

// The test size for the free space of the temporary directory's volume: 256
// when unknown, nothing (skip) below 1,024 MB, 64 up to 4,095 MB, else 256.
std::optional<std::uint64_t> disk_test_size_mb(std::optional<std::uint64_t> freeMb);

// MB per second, never dividing by less than a millisecond, one decimal.
double disk_mb_per_second(std::uint64_t sizeMb, double seconds);

// The temporary directory: TMPDIR when set, else the per-user temporary
// directory the system reports, else "/tmp".
std::string disk_test_temp_dir();

// The system calls the test makes, so that tests can make each of them fail.
// Each behaves like its POSIX namesake: -1 with errno set on failure.
struct DiskIoOps {
    std::function<int(const char* path, int flags, unsigned mode)> open;
    std::function<long(int fd, const void* buf, std::size_t n)> write;
    std::function<long(int fd, void* buf, std::size_t n)> read;
    // Asks the system to bypass its file cache for the handle.
    std::function<int(int fd)> bypassCache;
    // Flushes the file to the medium itself.
    std::function<int(int fd)> fullSync;
    std::function<int(int fd)> close;
    std::function<int(const char* path)> unlink;
    // 4096-aligned buffer of the given size, or null.
    std::function<void*(std::size_t bytes)> allocate;
    std::function<void(void*)> release;
};

// The real calls.
DiskIoOps default_disk_io_ops();

struct DiskIoEnv {
    std::function<std::string()> tempDir;        // empty: disk_test_temp_dir
    platform::VolumeListSource volumes;          // empty: the system's
    DiskIoOps ops;                               // empty members: the real calls
    std::optional<std::uint64_t> sizeMbOverride; // tests: a small size in place of 64/256
    std::function<std::chrono::nanoseconds()> clock;  // empty: the monotonic clock
    std::function<int()> processId;              // empty: getpid
    std::function<bool(int pid)> processRuns;    // empty: asks the system
};

// Opens the test file for writing (exclusive create, 0666) or for reading
// (no symbolic link followed) and asks for the cache bypass; `bypassed` tells
// whether the system accepted it. -1 when the open failed.
struct OpenedFile {
    int fd = -1;
    bool bypassed = false;
};
OpenedFile open_test_file(const DiskIoOps& ops, const std::string& path, bool forWriting);

// The test file's name for a process: "mv-diagnostics-io-<pid>.tmp".
std::string disk_test_file_name(int pid);

// The process id in a test file's name, or nothing for any other name.
std::optional<int> disk_test_file_pid(std::string_view name);

// Removes the test files in `dir` whose process no longer runs (other than
// `ownPid`'s); what cannot be removed is left.
void remove_stale_disk_test_files(const std::string& dir, int ownPid,
                                  const std::function<bool(int pid)>& processRuns);

// Removes the name of a test file that is still named, if a test is under
// way; the application calls it when it is told to end.
void remove_disk_test_file();

// One whole test. Two calls in the same process never overlap: the second
// waits for the first, since both would use the same file name.
DiskIoResult run_disk_io_test(const DiskIoEnv& env);

// What the storage_io_test command runs with; tests replace it.
void set_disk_io_env(DiskIoEnv env);
DiskIoEnv disk_io_env();

}  // namespace mv::diagnostics
