// Copying and moving the user's files: a target is replaced only when asked
// and only by a complete file, a failure leaves both files as they were, and
// a move to another file system copies before it deletes.
#include "platform/file_transfer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "tests/support/temp_folder.h"

namespace file_transfer_test {

namespace fs = std::filesystem;

namespace {

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Files left in a folder besides the ones named.
int Entries(const std::string& folder)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        (void)e;
        ++n;
    }
    return n;
}

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.ok());
        fs::create_directories(root / "from");
        fs::create_directories(root / "to");
        source = root / "from/a.bmp";
        target = root / "to/a.bmp";
        Write(source, "new picture");
    }
    TempFolder root;
    std::string source, target;
};

TEST_F(FileTransferTest, CopyAndMoveRefuseAnExistingTargetUnlessToldToReplaceIt)
{
    struct Case {
        const char* name;
        FileError (*run)(const std::string&, const std::string&, bool);
        bool sourceStaysAfterReplace;
    };
    const Case cases[] = {{"copy", &FileCopyTo, true}, {"move", &FileMoveTo, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(source, "new picture");
        Write(target, "old picture");
        EXPECT_EQ(c.run(source, target, false), EEXIST);
        EXPECT_EQ(Read(target), "old picture");
        EXPECT_EQ(Read(source), "new picture");
        EXPECT_EQ(c.run(source, target, true), 0);
        EXPECT_EQ(Read(target), "new picture");
        EXPECT_EQ(fs::exists(source), c.sourceStaysAfterReplace);
        EXPECT_EQ(Entries(root / "to"), 1) << "no temporary file is left beside the target";
    }
}

TEST_F(FileTransferTest, ACopyKeepsTheSourcesBytesPermissionsAndTime)
{
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    Write(source, big);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    const auto when = fs::last_write_time(source) - std::chrono::hours(48);
    fs::last_write_time(source, when);
    ASSERT_EQ(FileCopyTo(source, target, false), 0);
    EXPECT_EQ(Read(target), big);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(fs::last_write_time(target), when);
}

TEST_F(FileTransferTest, AFailedTransferLeavesBothFilesAsTheyWere)
{
    // A folder under the target's name cannot be replaced by a file.
    fs::create_directories(target);
    Write(target + "/inside", "kept");
    EXPECT_NE(FileCopyTo(source, target, true), 0);
    EXPECT_NE(FileMoveTo(source, target, true), 0);
    EXPECT_EQ(Read(source), "new picture");
    EXPECT_EQ(Read(target + "/inside"), "kept");
    EXPECT_EQ(Entries(root / "to"), 1) << "the copy's temporary file is gone";
    // A missing source changes nothing either.
    EXPECT_EQ(FileCopyTo(root / "from/none.bmp", root / "to/none.bmp", false), ENOENT);
    EXPECT_FALSE(fs::exists(root / "to/none.bmp"));
}

TEST_F(FileTransferTest, AMoveToAnotherFileSystemCopiesThenDeletes)
{
    struct stat here, shm;
    if (::stat(root.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    char pattern[] = "/dev/shm/transfer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string elsewhere = std::string(pattern) + "/a.bmp";
    EXPECT_EQ(FileMoveTo(source, elsewhere, false), 0);
    EXPECT_EQ(Read(elsewhere), "new picture");
    EXPECT_FALSE(fs::exists(source));
    // And back, over a file that is there, when told to replace it.
    Write(source, "old picture");
    EXPECT_EQ(FileMoveTo(elsewhere, source, true), 0);
    EXPECT_EQ(Read(source), "new picture");
    EXPECT_FALSE(fs::exists(elsewhere));
    fs::remove_all(pattern);
}

}  // namespace

}  // namespace file_transfer_test
