#include "store/spill_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace spill_file_test {

namespace {

namespace fs = std::filesystem;

TEST(SpillFileNameTest, OnlyTheBaseADotAndTenLettersOrDigitsMatch)
{
    const struct {
        const char* name;
        bool matches;
    } cases[] = {
        {"vistrl-spill.abcde01234", true},
        {"vistrl-spill.zzzzzzzzzz", true},
        {"vistrl-spill.abcde0123", false},    // too short
        {"vistrl-spill.abcde012345", false},  // too long
        {"vistrl-spill.ABCDE01234", false},   // capitals are never made
        {"vistrl-spill-abcde01234", false},
        {"other-spill.abcde01234", false},
        {"vistrl-spill.abcde0123.", false},
        {"vistrl-spill.abcd/01234", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSpillFileName(c.name, kSpillFileDefaultName), c.matches) << c.name;
}

// A file that a killed copy left goes; the file of a running copy, and every
// file that is not a spill file, stay.
TEST(SpillFileStaleTest, OnlyFilesThatNoProcessHoldsAreRemoved)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string dir = folder.path();

    // A copy that was killed: it made its spill file and ended without
    // removing it (the child's exit stands in for kill -9).
    const pid_t child = fork();
    if (child == 0) {
        std::string path;
        _exit(SpillFileCreate(dir, &path) >= 0 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    ASSERT_EQ(left.size(), 1u);

    // A running copy (this process) with its file open.
    std::string live;
    const int liveFd = SpillFileCreate(dir, &live);
    ASSERT_GE(liveFd, 0);

    // Files that are not spill files, one of them a near miss.
    const std::vector<std::string> others = {"notes.txt", "vistrl-spill.short", "vistrl-spill.abcde0123456"};
    for (const std::string& name : others)
        std::ofstream(dir + "/" + name) << "keep";
    // A folder with a spill file's name is not a file.
    fs::create_directory(dir + "/vistrl-spill.folder0000");

    EXPECT_EQ(SpillRemoveStale(dir), 1);
    EXPECT_FALSE(fs::exists(dir + "/" + left[0])) << "the killed copy's file stays";
    EXPECT_TRUE(fs::exists(live)) << "a running copy's file was removed";
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
    EXPECT_TRUE(fs::is_directory(dir + "/vistrl-spill.folder0000"));

    // Once closed, the file is no one's.
    ASSERT_TRUE(SpillFileClose(liveFd));
    EXPECT_EQ(SpillRemoveStale(dir), 1);
    EXPECT_FALSE(fs::exists(live));
    EXPECT_EQ(SpillRemoveStale(dir), 0);
}

// Growing the file reserves the new part only. The part below the old end was
// reserved when the file got there; reserving it again on every growth makes
// a file grown page by page take time in the square of its length where the
// system walks the whole range (a temporary folder in memory). A hole made
// below the old end shows which range a growth asked for.
TEST(SpillFileExtendTest, GrowingReservesTheNewPartOnly)
{
    constexpr off_t kPage = 64 * 1024;
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::string path;
    const int fd = SpillFileCreate(folder.path(), &path);
    ASSERT_GE(fd, 0);
    auto held = [fd] {
        struct stat st {};
        EXPECT_EQ(fstat(fd, &st), 0);
        return std::pair<off_t, off_t>{st.st_size, static_cast<off_t>(st.st_blocks) * 512};
    };

    ASSERT_TRUE(SpillFileExtend(fd, 4 * kPage));
    EXPECT_EQ(held().first, 4 * kPage);
    EXPECT_GE(held().second, 4 * kPage) << "the space is not reserved";

    if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kPage, kPage) != 0) {
        const int error = errno;
        ASSERT_TRUE(SpillFileClose(fd));
        GTEST_SKIP() << "this file system makes no holes: " << error;
    }
    const off_t punched = held().second;
    ASSERT_LT(punched, 4 * kPage);

    ASSERT_TRUE(SpillFileExtend(fd, 5 * kPage));
    EXPECT_EQ(held().first, 5 * kPage);
    EXPECT_GE(held().second, punched + kPage) << "the new page is not reserved";
    EXPECT_LT(held().second, 5 * kPage) << "the growth reserved the file from its start again";

    // A length the file already has changes nothing.
    ASSERT_TRUE(SpillFileExtend(fd, 3 * kPage));
    EXPECT_EQ(held().first, 5 * kPage);
    EXPECT_LT(held().second, 5 * kPage);

    EXPECT_FALSE(SpillFileExtend(-1, kPage));
    ASSERT_TRUE(SpillFileClose(fd));
}

}  // namespace

}  // namespace spill_file_test
