#include "platform/volumes.hpp"

#include <unistd.h>

#include <fstream>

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
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].device, "/dev/vda");
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fileSystem, "ext4");
    EXPECT_EQ(entries[2].mountPoint, "/media/My Disk");
    EXPECT_EQ(entries[3].mountPoint, "/mnt/back\\slash\ttab");
    EXPECT_EQ(entries[4].mountPoint, "/tmp");
}

TEST(Volumes, ListsWithSpaceAndLeavesOutUnreadable) {
    std::string path = ::testing::TempDir() + "mv-mounts-" + std::to_string(::getpid());
    std::ofstream(path) << "/dev/a / ext4 rw 0 0\n/dev/b /gone xfs rw 0 0\n/dev/c /data apfs rw 0 0\n";
    auto volumes = list_volumes(path, [](const std::string& mp) -> std::optional<VolumeSpace> {
        if (mp == "/gone") return std::nullopt;
        return VolumeSpace{mp == "/" ? 1000u : 5000u, mp == "/" ? 10u : 50u};
    });
    ::unlink(path.c_str());
    ASSERT_TRUE(volumes);
    ASSERT_EQ(volumes->size(), 2u);
    EXPECT_EQ((*volumes)[1].mountPoint, "/data");
    EXPECT_EQ((*volumes)[1].fileSystem, "apfs");
    EXPECT_EQ((*volumes)[1].device, "/dev/c");
    EXPECT_EQ((*volumes)[1].totalBytes, 5000u);
    EXPECT_EQ((*volumes)[1].availableBytes, 50u);
    EXPECT_FALSE(list_volumes("/nonexistent/mounts", read_volume_space));
}

TEST(Volumes, ThisMachineHasARootVolume) {
    auto volumes = list_volumes();
    ASSERT_TRUE(volumes);
    auto root = volume_holding(*volumes, "/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mountPoint, "/");
    EXPECT_GT(root->totalBytes, 0u);
}

struct LeadCase {
    const char* mount;
    const char* path;
    bool leads;
};

TEST(Volumes, MountPointLeadsPathByComponents) {
    const LeadCase cases[] = {
        {"/", "/tmp", true},           {"/", "/", true},
        {"/var", "/var/tmp", true},    {"/var", "/variable/tmp", false},
        {"/var/", "/var", true},       {"/var/tmp", "/var", false},
        {"/a/b", "/a//b/c/", true},    {"/data", "relative/data", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mount_point_leads(c.mount, c.path), c.leads) << c.mount << " " << c.path;
}

TEST(Volumes, VolumeHoldingAPath) {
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
    EXPECT_FALSE(volume_holding(noRoot, "/tmp"));
}

}  // namespace
}  // namespace mv::platform
