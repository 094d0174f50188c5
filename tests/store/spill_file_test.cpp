#include "store/spill_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Pages of 48 KB (the store's) in memory aligned as a direct transfer needs,
// each filled with its own pattern; `shift` moves every page off the alignment.
struct Pages {
    static constexpr std::size_t kSize = 49152;
    Pages(int count, std::size_t shift, int seed)
        : memory(static_cast<std::uint8_t*>(std::aligned_alloc(4096, (kSize + 4096) * count)), &std::free)
    {
        for (int i = 0; i < count; ++i) {
            std::uint8_t* page = memory.get() + (kSize + 4096) * i + shift;
            for (std::size_t b = 0; b < kSize; ++b)
                page[b] = static_cast<std::uint8_t>(b * 7 + i * 13 + seed);
            pages.push_back(page);
        }
    }
    std::unique_ptr<std::uint8_t, decltype(&std::free)> memory;
    std::vector<const void*> pages;
};

// The pages read back from the file from offset, as SpillFileRead gives them.
void ExpectPagesAt(int fd, std::uint64_t offset, const Pages& p)
{
    std::vector<std::uint8_t> back(Pages::kSize);
    for (std::size_t i = 0; i < p.pages.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(SpillFileRead(fd, offset + i * Pages::kSize, back.data(), back.size()));
        EXPECT_EQ(std::memcmp(back.data(), p.pages[i], back.size()), 0);
    }
}

// Batches of pages go past the file cache where the file system allows it
// and through it where their memory or place is not aligned for that: the
// same bytes come back either way, and a direct batch leaves nothing of
// itself in the cache.
TEST(SpillFileWriteTest, PagesReadBackAlignedOrNotAndAlignedOnesStayOutOfTheCache)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::string path;
    const int fd = SpillFileCreate(folder.path(), &path);
    ASSERT_GE(fd, 0);
    const int probe = open(path.c_str(), O_RDONLY | O_DIRECT);
    const bool direct = probe >= 0;
    if (probe >= 0)
        close(probe);
    struct Case {
        const char* name;
        std::size_t shift;      // of every page from 4096 alignment
        std::uint64_t offset;   // in the file
        bool cached;            // goes through the cache
    };
    const Case cases[] = {
        {"aligned", 0, 0, false},
        {"aligned, later in the file", 0, 40 * Pages::kSize, false},
        {"pages off alignment", 8, 10 * Pages::kSize, true},
        {"place off alignment", 0, 20 * Pages::kSize + 512, true},
    };
    ASSERT_TRUE(SpillFileExtend(fd, 60 * Pages::kSize));
    // All written first: reading one back may bring its neighbours into the cache.
    std::vector<std::unique_ptr<Pages>> written;
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        written.push_back(std::make_unique<Pages>(5, c.shift, ++seed));
        const Pages& p = *written.back();
        ASSERT_TRUE(SpillFileWritePages(fd, c.offset, p.pages, Pages::kSize));
        if (direct && !c.cached) {
            // Asked before anything reads the file back.
            const std::size_t length = 5 * Pages::kSize;
            void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(c.offset));
            ASSERT_NE(map, MAP_FAILED);
            std::vector<unsigned char> resident((length + 4095) / 4096);
            ASSERT_EQ(mincore(map, length, resident.data()), 0);
            munmap(map, length);
            int cachedPages = 0;
            for (unsigned char r : resident)
                cachedPages += r & 1;
            EXPECT_EQ(cachedPages, 0) << "a direct batch went through the file cache";
        }
    }
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        ExpectPagesAt(fd, cases[k].offset, *written[k]);
    }
    EXPECT_TRUE(SpillFileClose(fd));
    EXPECT_TRUE(SpillFileDelete(path));
}

// A descriptor number closed behind the spill file's back and given to the
// next file must not send that file's pages into the old one.
TEST(SpillFileWriteTest, ANumberReusedByAnotherFileWritesThatFile)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::string first, second;
    const int a = SpillFileCreate(folder.path(), &first);
    ASSERT_GE(a, 0);
    const Pages old(3, 0, 1);
    ASSERT_TRUE(SpillFileWritePages(a, 0, old.pages, Pages::kSize));
    // The second file takes the first one's number, the first closed
    // without SpillFileClose.
    const int other = SpillFileCreate(folder.path(), &second);
    ASSERT_GE(other, 0);
    ASSERT_EQ(dup2(other, a), a);
    ASSERT_EQ(close(other), 0);
    const int b = a;
    const Pages fresh(3, 0, 2);
    ASSERT_TRUE(SpillFileWritePages(b, 0, fresh.pages, Pages::kSize));
    ExpectPagesAt(b, 0, fresh);
    const int again = open(first.c_str(), O_RDONLY);
    ASSERT_GE(again, 0);
    ExpectPagesAt(again, 0, old);
    close(again);
    EXPECT_TRUE(SpillFileClose(b));
    EXPECT_TRUE(SpillFileDelete(first));
    EXPECT_TRUE(SpillFileDelete(second));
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
