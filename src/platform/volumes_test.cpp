/*
 * Tests the volume functions against mount tables written to temporary files and scripted space
 * readers. They check escape decoding, that only the mounts needed are examined and in which
 * order, and that a mount whose statvfs hangs is abandoned after a short limit while the listing
 * falls back to a shorter mount. They also check the component-wise prefix rule and the tie-break
 * of mount_point_leads and volume_holding. One test reads this machine's own mount table and root
 * volume.
 */
#include "platform/volumes.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

namespace mv::platform {
namespace {

TEST(Volumes, ParsesTheMountTable) {
    const char* table =
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sdb1 /media/My\\040Disk vfat rw 0 0\n"
        "/dev/sdc1 /mnt/back\\134slash\\011tab ext4 rw 0 0\n"
        "broken-line\n"
        "\n"
        "tmpfs /tmp tmpfs rw 0 0";
    auto entries = parse_mount_table(table);
    // "broken-line" has one field and the empty line none, so seven lines give five entries.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].device, "/dev/vda");
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fileSystem, "ext4");
    EXPECT_EQ(entries[2].mountPoint, "/media/My Disk");
    // \134 decodes to a backslash and \011 to a tab.
    EXPECT_EQ(entries[3].mountPoint, "/mnt/back\\slash\ttab");
    EXPECT_EQ(entries[4].mountPoint, "/tmp");
}

// A mount table written to a private file, removed afterwards.
class MountTable {
public:
    explicit MountTable(const std::string& text)
        : path_(::testing::TempDir() + "mv-mounts-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter_++)) {
        std::ofstream(path_) << text;
    }
    ~MountTable() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

TEST(Volumes, ListsWithSpaceAndLeavesOutUnreadable) {
    MountTable table("/dev/a / ext4 rw 0 0\n/dev/b /gone xfs rw 0 0\n/dev/c /data apfs rw 0 0\n");
    auto volumes = list_volumes_holding({"/gone/x", "/data/y", "/"}, table.path(),
                                        [](const std::string& mp) -> std::optional<VolumeSpace> {
        // "/gone" leads "/gone/x" but cannot be read, so that path falls to "/", which the third
        // path needs as well; "/" is still listed once.
        if (mp == "/gone") return std::nullopt;
        return VolumeSpace{mp == "/" ? 1000u : 5000u, mp == "/" ? 10u : 50u};
    });
    ASSERT_TRUE(volumes);
    // "/gone" cannot be read: its path falls to the root volume.
    ASSERT_EQ(volumes->size(), 2u);
    EXPECT_EQ((*volumes)[0].mountPoint, "/");
    EXPECT_EQ((*volumes)[0].totalBytes, 1000u);
    EXPECT_EQ((*volumes)[1].mountPoint, "/data");
    EXPECT_EQ((*volumes)[1].fileSystem, "apfs");
    EXPECT_EQ((*volumes)[1].device, "/dev/c");
    EXPECT_EQ((*volumes)[1].totalBytes, 5000u);
    EXPECT_EQ((*volumes)[1].availableBytes, 50u);
    // An unreadable mount table gives no list at all, not an empty one.
    EXPECT_FALSE(list_volumes_holding({"/"}, "/nonexistent/mounts",
                                      [](const std::string&) { return std::optional<VolumeSpace>(VolumeSpace{}); }));
}

TEST(Volumes, ThisMachineHasARootVolume) {
    auto volumes = list_volumes_holding({"/"});
    ASSERT_TRUE(volumes);
    auto root = volume_holding(*volumes, "/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mountPoint, "/");
    EXPECT_GT(root->totalBytes, 0u);
    auto space = read_volume_space("/");
    ASSERT_TRUE(space);
    EXPECT_GT(space->totalBytes, 0u);
}

struct NeededCase {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> examined;  // in the order asked
    std::vector<std::string> listed;    // "device mount point", in mount order
};

TEST(Volumes, ExaminesOnlyTheMountsNeeded) {
    MountTable table(
        "/dev/a / ext4 rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "server:/share /mnt/net nfs rw 0 0\n"
        "/dev/b /private/var ext4 rw 0 0\n"
        "/dev/c /private/var/folders ext4 rw 0 0\n"
        "/dev/d /private/var ext4 rw 0 0\n"
        "fuse /home/me/cloud fuse.sshfs rw 0 0\n");
    // Rows 4 and 6 both mount /private/var and the later, /dev/d, wins. "/usr" leads only to "/",
    // which the cache has already examined. The nfs mount answers nothing, so its path falls back
    // to "/".
    const NeededCase cases[] = {
        {"the root only", {"/"}, {"/"}, {"/dev/a /"}},
        {"root and temporary directory", {"/", "/private/var/folders/xy/T/"}, {"/", "/private/var/folders"},
         {"/dev/a /", "/dev/c /private/var/folders"}},
        {"the later of two mounts at one point", {"/private/var/tmp"}, {"/private/var"}, {"/dev/d /private/var"}},
        {"asked twice, examined once", {"/", "/usr", "/"}, {"/"}, {"/dev/a /"}},
        {"a mount that does not answer falls back", {"/mnt/net/tmp", "/"}, {"/mnt/net", "/"}, {"/dev/a /"}},
        {"no paths", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        auto volumes = list_volumes_holding(c.paths, table.path(),
                                            [&](const std::string& mp) -> std::optional<VolumeSpace> {
            asked.push_back(mp);
            // This reader makes /mnt/net unreadable and records every mount point it is asked
            // about.
            if (mp == "/mnt/net") return std::nullopt;
            return VolumeSpace{100, mp == "/" ? 1u : 2u};
        });
        ASSERT_TRUE(volumes);
        // Asking follows the order of the paths, and within a path the best-ranked mount comes
        // first.
        EXPECT_EQ(asked, c.examined);
        std::vector<std::string> listed;
        for (const auto& v : *volumes) listed.push_back(v.device + " " + v.mountPoint);
        EXPECT_EQ(listed, c.listed);
    }
}

// One mount that hangs until released, as a stuck network or FUSE mount
// does; every other mount answers at once.
struct HungMount {
    std::string mountPoint;
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> calls{0};

    void release() {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
};

// Holds the mount's state, so that an abandoned helper can still finish.
StatvfsFunction statvfs_with(std::shared_ptr<HungMount> hung) {
    // Only the hung mount point blocks, until release, and then fails with EIO; any other path
    // gets 1000 blocks of 4096 bytes with 10 available.
    return [hung](const char* path, struct statvfs* out) {
        if (path == hung->mountPoint) {
            // Counts how many helpers reached the hung call.
            ++hung->calls;
            std::unique_lock lock(hung->mutex);
            hung->cv.wait(lock, [&] { return hung->released; });
            errno = EIO;
            return -1;
        }
        *out = {};
        out->f_frsize = 4096;
        out->f_blocks = 1000;
        out->f_bavail = 10;
        return 0;
    };
}

TEST(Volumes, AMountThatNeverAnswersHoldsNothingUp) {
    using namespace std::chrono_literals;
    MountTable table("/dev/a / ext4 rw 0 0\nfuse /mnt/hung fuse.sshfs rw 0 0\n/dev/b /data ext4 rw 0 0\n");
    // Shared with helpers that may still wait on the hung mount.
    auto hung = std::make_shared<HungMount>();
    hung->mountPoint = "/mnt/hung";
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"/", {"/"}},
        {"/data/tmp", {"/data"}},
        {"/mnt/hung/tmp", {"/"}},  // not answered in time: the next mount that leads the path
    };
    for (const auto& [path, listed] : cases) {
        SCOPED_TRACE(path);
        auto statvfs = statvfs_with(hung);
        // The listing runs on its own thread so that the test can bound its wait at 30 s, while
        // each mount is given only 100 ms.
        auto listing = std::async(std::launch::async, [&, p = std::string(path)] {
            return list_volumes_holding({p}, table.path(), [&](const std::string& mp) {
                return read_volume_space(mp, statvfs, 100ms);
            });
        });
        bool answered = listing.wait_for(30s) == std::future_status::ready;
        if (!answered) hung->release();  // lets the listing end so that the test can report
        ASSERT_TRUE(answered) << "the volume list waited on the hung mount";
        auto volumes = listing.get();
        ASSERT_TRUE(volumes);
        std::vector<std::string> got;
        for (const auto& v : *volumes) got.push_back(v.mountPoint);
        EXPECT_EQ(got, listed);
        // Whichever volume is listed, its size comes from the scripted 1000 blocks of 4096 bytes,
        // 4096000 bytes.
        EXPECT_EQ(volumes->front().totalBytes, 4096u * 1000u);
    }
    // In the first two cases /mnt/hung never leads the path, so only the third listing's helper
    // entered the hung call.
    EXPECT_EQ(hung->calls.load(), 1) << "only the listing that needed it asked the hung mount";
    // A helper still stuck gives no answer later either.
    EXPECT_FALSE(read_volume_space("/mnt/hung", statvfs_with(hung), 50ms));
    // The abandoned helpers can finish now; each still holds the HungMount through its shared_ptr.
    hung->release();
    // A statvfs that fails at once also gives nothing, and without waiting out the limit.
    EXPECT_FALSE(read_volume_space("/failing", [](const char*, struct statvfs*) {
        errno = EACCES;
        return -1;
    }, 1000ms));
}

struct LeadCase {
    const char* mount;
    const char* path;
    bool leads;
};

TEST(Volumes, MountPointLeadsPathByComponents) {
    // "/var/" leads "/var" because a trailing slash adds no component, and "/a//b/c/" splits into
    // a, b, c, so "/a/b" leads it.
    const LeadCase cases[] = {
        {"/", "/tmp", true},           {"/", "/", true},
        {"/var", "/var/tmp", true},    {"/var", "/variable/tmp", false},
        {"/var/", "/var", true},       {"/var/tmp", "/var", false},
        {"/a/b", "/a//b/c/", true},    {"/data", "relative/data", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mount_point_leads(c.mount, c.path), c.leads) << c.mount << " " << c.path;
}

TEST(Volumes, VolumeHoldingAPath) {
    // The two /private/var entries are equally long, and volume_holding picks d, the later one, so
    // "/private/var/tmp" gives 4.
    std::vector<VolumeInfo> v = {
        {"/", "a", "ext4", 0, 1},
        {"/private/var", "b", "ext4", 0, 2},
        {"/private/var/folders", "c", "ext4", 0, 3},
        {"/private/var", "d", "ext4", 0, 4},  // mounted over the earlier one
        {"/private/variable", "e", "ext4", 0, 5},
    };
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"/private/var/folders/xy/T/", 3}, {"/private/var/tmp", 4}, {"/private/variable/x", 5}, {"/usr", 1}};
    for (auto [path, available] : cases) {
        auto found = volume_holding(v, path);
        ASSERT_TRUE(found) << path;
        EXPECT_EQ(found->availableBytes, available) << path;
    }
    std::vector<VolumeInfo> noRoot = {{"/data", "x", "ext4", 0, 1}};
    // Without a root entry no mount point leads "/tmp", so nothing is found.
    EXPECT_FALSE(volume_holding(noRoot, "/tmp"));
}

}  // namespace
}  // namespace mv::platform
