/*
 * Tests how mounted volumes are found, classified, measured and named. The parser and the
 * classifier run on fixed text, so their results do not depend on the machine. Free space,
 * identity and the mount table itself are queried for real, with checks loose enough to hold on
 * any ordinary Linux system. Labels are tested against a folder of symbolic links built inside a
 * temporary folder, because the lookup takes its link folder as a parameter.
 */
#include "platform/volume.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace volume_test {

namespace {

// A mount table as a desktop machine might have it, in the /proc/self/mounts form.
constexpr const char* kMounts =
    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
    "udev /dev devtmpfs rw,nosuid,relatime 0 0\n"
    "devpts /dev/pts devpts rw 0 0\n"
    "tmpfs /run tmpfs rw,nosuid,nodev 0 0\n"
    "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
    "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
    "tmpfs /dev/shm tmpfs rw 0 0\n"
    "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n"
    "tmpfs /tmp tmpfs rw 0 0\n"
    "/dev/sda1 /home ext4 rw 0 0\n"
    "server:/export/Photos /mnt/photos nfs4 rw 0 0\n"
    "//nas/Share /mnt/share cifs rw 0 0\n"
    "/dev/sr0 /media/anna/CD\\040ROM iso9660 ro 0 0\n"
    "/dev/sdb1 /media/anna/CARD vfat rw 0 0\n"
    "/dev/sdc1 /run/media/bob/STICK exfat rw 0 0\n"
    "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw 0 0\n"
    "binfmt_misc /proc/sys/fs/binfmt_misc binfmt_misc rw 0 0\n"
    "truncated-line-without-fields\n"
    "\n"
    "/dev/sdd1 /home ext4 rw 0 0\n";

// Kernel file systems, the tmpfs mounts at /run and /dev/shm, the gvfs mount, the blank line and
// the line without fields must all disappear, while the tmpfs at /tmp stays.
TEST(VolumeTest, ParseKeepsRealFileSystemsWithTheirKinds)
{
    auto volumes = VolumeParseMountTable(kMounts);
    struct Expected {
        const char* mountPoint;
        const char* source;
        VolumeKind kind;
    };
    // Volumes keep the order of the table, with a remounted folder at the place of its later line,
    // so /home comes last. The octal escape \040 in the CD's mount point must be decoded to a
    // space.
    const Expected expected[] = {
        {"/", "/dev/nvme0n1p2", VolumeKind::kFixed},
        {"/boot/efi", "/dev/nvme0n1p1", VolumeKind::kFixed},
        {"/tmp", "tmpfs", VolumeKind::kRam},
        {"/mnt/photos", "server:/export/Photos", VolumeKind::kNetwork},
        {"/mnt/share", "//nas/Share", VolumeKind::kNetwork},
        {"/media/anna/CD ROM", "/dev/sr0", VolumeKind::kOptical},
        {"/media/anna/CARD", "/dev/sdb1", VolumeKind::kRemovable},
        {"/run/media/bob/STICK", "/dev/sdc1", VolumeKind::kRemovable},
        // Mounted again over the first /home: the later one is what is seen.
        {"/home", "/dev/sdd1", VolumeKind::kFixed},
    };
    // Must stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(volumes.size(), std::size(expected));
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        SCOPED_TRACE(expected[i].mountPoint);
        EXPECT_EQ(volumes[i].mountPoint, expected[i].mountPoint);
        EXPECT_EQ(volumes[i].source, expected[i].source);
        EXPECT_EQ(volumes[i].kind, expected[i].kind);
    }
}

// The two answers are independent: the kind is still defined for a pseudo file system, and a tmpfs
// is pseudo or not depending on where it is mounted.
TEST(VolumeTest, ClassifyAndPseudoTables)
{
    struct Case {
        const char* type;
        const char* mountPoint;
        bool pseudo;
        VolumeKind kind;
    };
    // The type is considered before the place: udf is optical although it lies under /media, where
    // ext4 counts as removable. The place must be a folder below /media, so a name that merely
    // begins with the same letters does not match.
    const Case cases[] = {
        {"proc", "/proc", true, VolumeKind::kFixed},
        {"cgroup", "/sys/fs/cgroup/memory", true, VolumeKind::kFixed},
        {"tmpfs", "/dev/shm", true, VolumeKind::kRam},
        {"tmpfs", "/run/user/1000", true, VolumeKind::kRam},
        {"ramfs", "/scratch", false, VolumeKind::kRam},
        {"udf", "/media/dvd", false, VolumeKind::kOptical},
        {"ext4", "/media/x/usb", false, VolumeKind::kRemovable},
        {"ext4", "/media", false, VolumeKind::kFixed},  // the folder itself is no medium
        {"ext4", "/mediaserver", false, VolumeKind::kFixed},
        {"fuse.sshfs", "/home/a/remote", false, VolumeKind::kNetwork},
        {"xfs", "/srv", false, VolumeKind::kFixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.mountPoint);
        EXPECT_EQ(VolumeIsPseudo(c.type, c.mountPoint), c.pseudo);
        EXPECT_EQ(VolumeClassify(c.type, c.mountPoint), c.kind);
    }
}

TEST(VolumeTest, FreeBytesAndIdentityOfRealFolders)
{
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    // Starts as false, so the check below passes only if the call sets it.
    bool ok = false;
    std::uint64_t free = VolumeFreeBytes(dir.path(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_GT(free, 0u);

    // The flag tells a failed query from a full volume, as both give 0 bytes.
    EXPECT_EQ(VolumeFreeBytes(dir / "missing", &ok), 0u);
    EXPECT_FALSE(ok);

    std::uint64_t a = 0, b = 0, proc = 0;
    ASSERT_TRUE(VolumeIdOf(dir.path(), &a));
    ASSERT_TRUE(VolumeIdOf(dir / "..", &b));
    EXPECT_EQ(a, b);  // a folder and its parent are on one file system here
    ASSERT_TRUE(VolumeIdOf("/proc", &proc));
    // The proc file system is mounted separately, so its identity has to differ from that of the
    // temporary folder.
    EXPECT_NE(a, proc);
    EXPECT_FALSE(VolumeIdOf(dir / "missing", &a));
}

TEST(VolumeTest, LabelFromALinkFolder)
{
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    // Stand-ins for a device node and the label links that point at it.
    std::string device = dir / "sda1";
    { std::FILE* f = std::fopen(device.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    std::string labels = dir / "by-label";
    ASSERT_EQ(::mkdir(labels.c_str(), 0700), 0);
    // The link name contains the literal characters \x20, the escaped form of a space, which the
    // lookup must decode. The target is relative to the link's own folder, so ../sda1 leads back
    // to the file made above.
    ASSERT_EQ(::symlink("../sda1", (labels + "/MY\\x20PHOTOS").c_str()), 0);
    // A symbolic link may point at nothing, which gives the lookup a dangling entry to pass over.
    ASSERT_EQ(::symlink("../other", (labels + "/OTHER").c_str()), 0);

    EXPECT_EQ(VolumeLabelOf(device, labels), "MY PHOTOS");
    EXPECT_EQ(VolumeLabelOf(dir / "other", labels), "");  // link target missing
    // A source that is no device path, or a link folder that does not exist, gives an empty label
    // and no error.
    EXPECT_EQ(VolumeLabelOf("tmpfs", labels), "");
    EXPECT_EQ(VolumeLabelOf(device, dir / "no-labels"), "");
}

TEST(VolumeTest, SystemMountTableHasARoot)
{
    // Feeds the running system's own table through the parser. Only the root is expected, since
    // the other mounts differ between machines.
    auto volumes = VolumeParseMountTable(VolumeReadMountTable());
    bool root = false;
    for (const auto& v : volumes)
        root = root || v.mountPoint == "/";
    EXPECT_TRUE(root);
}

}  // namespace

}  // namespace volume_test
