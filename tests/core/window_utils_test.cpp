#include "core/window_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace window_utils_test {

namespace {

TEST(CenterRectOnTest, CentresThenKeepsOnScreen)
{
    struct Case {
        const char* name;
        Rect16 window;
        Rect16 main;
        Rect16 expected;
    };
    const Case cases[] = {
        {"centred in halves", {0, 0, 200, 101}, {100, 100, 701, 500}, {300, 250, 500, 351}},
        {"main partly off the left", {0, 0, 300, 200}, {-400, 100, 200, 500}, {0, 200, 300, 400}},
        {"main partly off the top", {0, 0, 300, 200}, {100, -500, 500, 100}, {150, 0, 450, 200}},
        {"pushed back from the right", {0, 0, 300, 200}, {900, 100, 1300, 500}, {724, 200, 1024, 400}},
        {"pushed back from the bottom", {0, 0, 300, 200}, {100, 700, 500, 900}, {150, 568, 450, 768}},
        // Larger than the screen: the right edge wins over the left.
        {"wider than the screen", {0, 0, 1100, 100}, {0, 0, 1024, 768}, {-76, 334, 1024, 434}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CenterRectOn(c.window, c.main, 1024, 768), c.expected) << c.name;
}

class TempFile {
public:
    TempFile()
    {
        std::string pattern = ::testing::TempDir() + "spillXXXXXX";
        fd = ::mkstemp(pattern.data());
        path = pattern;
    }
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        ::unlink(path.c_str());
    }
    off_t size() const
    {
        struct stat st {};
        ::fstat(fd, &st);
        return st.st_size;
    }
    int fd = -1;
    std::string path;
};

TEST(SpillFileExtendTest, GrowsTheFileAndHoldsItsSpace)
{
    TempFile file;
    ASSERT_GE(file.fd, 0);
    constexpr std::int64_t kPages = 49152 * 3;
    EXPECT_EQ(SpillFileExtend(file.fd, kPages), kPages);
    EXPECT_EQ(file.size(), kPages + 1);
    EXPECT_EQ(::lseek(file.fd, 0, SEEK_CUR), kPages + 1) << "the byte went through the same handle";
    struct stat st {};
    ::fstat(file.fd, &st);
    EXPECT_GE(static_cast<std::int64_t>(st.st_blocks) * 512, kPages) << "the space is held, not a hole";

    // Growing again keeps what the file held.
    ASSERT_EQ(::pwrite(file.fd, "page", 4, 100), 4);
    EXPECT_EQ(SpillFileExtend(file.fd, kPages * 2), kPages * 2);
    char back[4] = {};
    ASSERT_EQ(::pread(file.fd, back, 4, 100), 4);
    EXPECT_EQ(std::string(back, 4), "page");
    EXPECT_EQ(file.size(), kPages * 2 + 1);
}

TEST(SpillFileExtendTest, FailuresAreReported)
{
    TempFile file;
    EXPECT_EQ(SpillFileExtend(file.fd, -1), -1) << "no such position";
    EXPECT_EQ(SpillFileExtend(-1, 100), -1) << "no file";

    // A file opened for reading cannot take the byte.
    const int readOnly = ::open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(SpillFileExtend(readOnly, 4096), -1);
    ::close(readOnly);

    // A device that is always full.
    const int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0) {
        EXPECT_EQ(SpillFileExtend(full, 4096), -1);
        ::close(full);
    }
}

TEST(StubTest, AnswersOfTheHooks)
{
    EXPECT_EQ(DlgStubTrue(), 1);
    DlgStubNoop();
    ProgressStubNoop();
    PreviewStubNoop(1);
}

}  // namespace

}  // namespace window_utils_test
