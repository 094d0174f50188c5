#include "store/drive_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_folder.h"

namespace drive_list_test {

namespace {

class DriveListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ok());
        // Stand-in device nodes, and label links to two of them.
        for (const char* name : {"sda1", "sda2", "sdb1"}) {
            std::FILE* f = std::fopen((dir / name).c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        ASSERT_EQ(::mkdir((dir / "by-label").c_str(), 0700), 0);
        ASSERT_EQ(::symlink("../sda2", (dir / "by-label/HOME").c_str()), 0);
        ASSERT_EQ(::symlink("../sdb1", (dir / "by-label/CARD").c_str()), 0);
        mounts = "proc /proc proc rw 0 0\n"
                 "sysfs /sys sysfs rw 0 0\n" +
                 dir / "sda1" + " / ext4 rw 0 0\n" +
                 "tmpfs /run tmpfs rw 0 0\n" +
                 dir / "sda2" + " /home ext4 rw 0 0\n" +
                 "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
                 "tmpfs /tmp tmpfs rw 0 0\n"
                 "Server:/Export/Photos /mnt/photos nfs4 rw 0 0\n" +
                 dir / "sdb1" + " /media/anna/CARD vfat rw 0 0\n" +
                 "/dev/sr0 /media/anna/CD iso9660 ro 0 0\n";
        DriveSetMountTableSource([this] { return mounts; });
        DriveSetLabelFolder(dir / "by-label");
    }
    void TearDown() override { DriveResetForTests(); }

    TempFolder dir;
    std::string mounts;
};

struct Expected {
    const char* name;
    std::int32_t kind;
    const char* mountPoint;
};
const Expected kExpected[] = {
    {"/  ", kDriveFixed, "/"},
    {"/home  HOME", kDriveFixed, "/home"},
    {"/tmp  ", kDriveRamDisk, "/tmp"},
    {"/mnt/photos  Server:/Export/Photos", kDriveNetwork, "/mnt/photos"},
    {"/media/anna/CARD  ", kDriveRemovable, "/media/anna/CARD"},  // a label only for fixed and RAM
    {"/media/anna/CD  ", kDriveCdRom, "/media/anna/CD"},
};

TEST_F(DriveListTest, IterationListsRealFileSystemsWithNamesAndKinds)
{
    DriveIterator it;
    std::vector<std::unique_ptr<DriveEntry>> kept;
    for (bool more = DriveFirst(&it); more; more = DriveNext(&it)) {
        ASSERT_NE(it.current, nullptr);
        kept.push_back(std::move(it.current));
    }
    EXPECT_EQ(it.current, nullptr);
    ASSERT_EQ(kept.size(), std::size(kExpected));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(kExpected[i].name);
        EXPECT_EQ(kept[i]->GetDrive(), static_cast<std::int16_t>(i));
        ASSERT_NE(kept[i]->GetName(), nullptr);
        EXPECT_STREQ(kept[i]->GetName()->Text(), kExpected[i].name);
        EXPECT_EQ(kept[i]->kind, kExpected[i].kind);
        EXPECT_EQ(kept[i]->mountPoint, kExpected[i].mountPoint);
    }
    EXPECT_FALSE(DriveNext(&it));
    EXPECT_FALSE(DriveFirst(nullptr));
    EXPECT_FALSE(DriveNext(nullptr));
}

TEST_F(DriveListTest, GetByNumber)
{
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        auto entry = DriveGet(static_cast<int>(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->GetName()->Text(), kExpected[i].name);
        entry->FreeName();
        EXPECT_EQ(entry->GetName(), nullptr);
    }
    EXPECT_EQ(DriveGet(-1), nullptr);
    EXPECT_EQ(DriveGet(static_cast<int>(std::size(kExpected))), nullptr);
    EXPECT_EQ(DriveGet(40000), nullptr);
}

TEST_F(DriveListTest, AnEmptyOrUnreadableTableHasNoEntries)
{
    mounts = "";
    DriveIterator it;
    EXPECT_FALSE(DriveFirst(&it));
    EXPECT_EQ(DriveGet(0), nullptr);
    mounts = "garbage\nproc /proc proc rw 0 0\n";
    EXPECT_FALSE(DriveFirst(&it));
}

TEST_F(DriveListTest, FolderBelongsToTheDeepestMountHoldingIt)
{
    struct Case {
        const char* folder;
        const char* mountPoint;
    };
    const Case cases[] = {
        {"/home/anna/pictures", "/home"},
        {"/home", "/home"},
        {"/homework", "/"},  // a longer name is not inside /home
        {"/media/anna/CARD/DCIM", "/media/anna/CARD"},
        {"/media/anna", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        auto entry = DriveOfFolder(c.folder);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mountPoint, c.mountPoint);
    }
    mounts = "tmpfs /tmp tmpfs rw 0 0\n";
    EXPECT_EQ(DriveOfFolder("/home/anna"), nullptr);
}

TEST(DriveListSystemTest, CurrentFolderAndFreeBytesOnThisMachine)
{
    DriveResetForTests();
    auto current = DriveCurrent();
    ASSERT_NE(current, nullptr);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    std::string folder = cwd;
    EXPECT_EQ(folder.rfind(current->mountPoint, 0), 0u) << current->mountPoint;

    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    struct statvfs st;
    ASSERT_EQ(::statvfs(dir.path().c_str(), &st), 0);
    double expected = static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
    std::uint64_t free = DriveFreeBytes(dir.path());
    EXPECT_GT(free, 0u);
    EXPECT_NEAR(static_cast<double>(free), expected, 64.0 * 1024 * 1024);  // others may write meanwhile
    EXPECT_EQ(DriveFreeBytes(""), 0u);
    EXPECT_EQ(DriveFreeBytes(dir / "missing"), 0u);
}

TEST(DriveListShortNameTest, ValidateShortName)
{
    struct Case {
        const char* name;
        bool wildcards;
        bool valid;
    };
    const Case cases[] = {
        {"PHOTO.TIF", false, true},
        {"photo", false, true},
        {"PHOTOGRA.TIF", false, true},
        {"PHOTOGRAPH.TIF", false, false},  // nine characters before the dot
        {"PHOTOGRAPH", false, false},
        {"A.TIFF", false, false},
        {"A.B.C", false, false},
        {"MY FILE.TIF", false, false},
        {"PH*.TIF", false, false},
        {"PH*.TIF", true, true},
        {"PHOTO?.*", true, true},
        {"PHOTO?.TIF", false, false},
        {"", false, false},
        {"A.", false, true},
        {".TIF", false, true},
        {"A\"B", false, false}, {"A'B", false, false}, {"A[B", false, false}, {"A]B", false, false},
        {"A;B", false, false},  {"A:B", false, false}, {"A/B", false, false}, {"A\\B", false, false},
        {"A,B", false, false},  {"A<B", false, false}, {"A>B", false, false}, {"A+B", false, false},
        {"A=B", false, false},  {"A-B_1~2", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.wildcards ? " with wildcards" : ""));
        EXPECT_EQ(ValidateShortName(c.name, c.wildcards), c.valid);
    }
    EXPECT_FALSE(ValidateShortName(nullptr, true));
}

}  // namespace

}  // namespace drive_list_test
