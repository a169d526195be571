#pragma once
// The mounted volumes with their sizes. On macOS this is the
// system-information reader's volume list; here it is the mount table
// (/proc/self/mounts) with statvfs for the few entries that are needed.
#include <sys/statvfs.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::platform {

struct VolumeInfo {
    std::string mountPoint;  // e.g. "/" or "/Volumes/Data"
    std::string device;      // what is mounted there, e.g. "/dev/disk1s1"
    std::string fileSystem;  // the file system's name as the system gives it, e.g. "ext4"
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;  // what an ordinary user may still write
};

// One line of the mount table.
struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string fileSystem;
};

// Reads a mount table in the /proc/self/mounts format ("device mountpoint
// fstype options 0 0", with blanks and backslashes in names written as
// octal escapes such as \040). Lines with fewer than three fields are
// passed over. The order of the table is kept.
std::vector<MountEntry> parse_mount_table(std::string_view text);

// Total and available bytes of the file system mounted at a path, or
// nothing when it cannot be examined.
struct VolumeSpace {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
};
using VolumeSpaceReader = std::function<std::optional<VolumeSpace>(const std::string& mountPoint)>;

// The system call that examines a mounted file system, replaceable in tests.
using StatvfsFunction = std::function<int(const char* path, struct statvfs* out)>;

// How long a mount may take to answer before it counts as unreadable.
inline constexpr std::chrono::milliseconds kVolumeSpaceLimit{2000};

// Asks on a helper thread, since a hung network or FUSE mount never
// answers: when no answer comes within `limit` the helper is abandoned (it
// ends on its own whenever the call returns) and the space is unknown.
std::optional<VolumeSpace> read_volume_space(const std::string& mountPoint, const StatvfsFunction& statvfs,
                                             std::chrono::milliseconds limit);
// The real statvfs within kVolumeSpaceLimit.
std::optional<VolumeSpace> read_volume_space(const std::string& mountPoint);

// The volumes that hold the given paths, in mount order, each listed once;
// nothing when the mount table cannot be read. Only those mounts are
// examined: for each path the mount that volume_holding would choose, or,
// when its space cannot be read, the next best one that leads the path.
std::optional<std::vector<VolumeInfo>> list_volumes_holding(const std::vector<std::string>& paths);
std::optional<std::vector<VolumeInfo>> list_volumes_holding(const std::vector<std::string>& paths,
                                                            const std::string& mountTablePath,
                                                            const VolumeSpaceReader& space);

using VolumeListSource = std::function<std::optional<std::vector<VolumeInfo>>()>;

// True when every component of `mountPoint` is the matching leading
// component of `path` ("/var" leads "/var/tmp" but not "/variable"; "/"
// leads every path).
bool mount_point_leads(std::string_view mountPoint, std::string_view path);

// The volume that holds `path`: among the volumes whose mount point leads
// the path, the one with the longest mount point, of equally long ones the
// last in the list. Nothing when none leads it.
std::optional<VolumeInfo> volume_holding(const std::vector<VolumeInfo>& volumes,
                                         std::string_view path);

}  // namespace mv::platform
