/*
 * Drives two layers of file stream against real files: the base class, through a small subclass
 * that can do little more than open a file, and CMfcFileStream, which handles large transfers,
 * renames, deletes and status queries. A typical test writes a file into its own TempFolder, works
 * the stream, then checks the answers, the error and what is left on disk. The layers treat short
 * reads differently: the base answers 0 and raises an error, while CMfcFileStream answers the
 * bytes it got. A base error stays until TakeError fetches it, but the concrete stream rewrites
 * its status with later calls.
 */
#include "store/file_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/file_text.h"

namespace file_stream_test {

namespace {



// Packs up to four characters with the first in the lowest byte, which is the form GetExtension
// answers in. A shorter text leaves the high bytes zero: ".c" gives 0x2E | 0x63 << 8 = 0x632E.
std::uint32_t FourBytes(const char* text)
{
    std::uint32_t v = 0;
    // The step through unsigned char keeps a character above 0x7F from being sign-extended over
    // the bytes after it.
    for (int i = 0; i < 4 && text[i]; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return v;
}

// A stream that keeps every default of the base and only opens and hands out its file.
class BaseOnlyStream : public CFileStream {
public:
    // The mode argument is ignored and the file is opened for reading and writing, so the base
    // tests can do both whichever mode they pass. File::Open answers 0 on success.
    bool Open(int) override { return file.Open(GetPathText(), FileMode::kReadWrite) == 0; }
    // Answers null until the file is open, which is the state the test of the defaults relies on.
    File* GetHandle() override { return file.IsOpen() ? &file : nullptr; }
    // Counts the call and leaves the work to the base, so a test can see whether another base
    // method arrived here by virtual dispatch.
    std::uint32_t Read(void* buffer, std::uint32_t count) override
    {
        ++reads;
        return CFileStream::Read(buffer, count);
    }
    File file;
    int reads = 0;
};

class FileStreamTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempFolder dir;
};

// With no file open, transfers answer 0 and positions answer -1, yet Close answers 0 and no error
// is raised. An empty path likewise gives 0 for the extension, the size and the times.
TEST_F(FileStreamTest, BaseDefaultsWithoutAFile)
{
    BaseOnlyStream s;
    char buffer[4];
    EXPECT_EQ(s.Read(buffer, 4), 0u);
    EXPECT_EQ(s.Write(buffer, 4), 0u);
    EXPECT_EQ(s.Seek(0), -1);
    EXPECT_EQ(s.SeekToEnd(), -1);
    EXPECT_EQ(s.Length(), -1);
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(s.PeekError(), 0);  // nothing was transferred, so nothing failed
    EXPECT_FALSE(s.Exists());
    EXPECT_EQ(s.GetExtension(), 0u);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetModifiedTime(), 0);
    EXPECT_EQ(s.GetCreatedTime(), 0);
    EXPECT_EQ(s.GetAccessedTime(), 0);
    EXPECT_STREQ(s.GetPathText(), "");
}

TEST_F(FileStreamTest, BaseShortTransferAnswersZeroAndRaisesErrorUntilTaken)
{
    WriteText(dir / "f", "0123456789");
    BaseOnlyStream s;
    s.SetPathText((dir / "f").c_str());
    ASSERT_TRUE(s.Open(kFileModeReadWrite));

    char buffer[16] = {};
    EXPECT_EQ(s.Read(buffer, 4), 4u);
    EXPECT_EQ(std::memcmp(buffer, "0123", 4), 0);
    EXPECT_EQ(s.PeekError(), 0);

    EXPECT_EQ(s.Read(buffer, 10), 0u);  // only 6 remain
    EXPECT_EQ(s.PeekError(), -1);
    // A read of nothing answers 0 as asked, and it must not wipe out the error of the short read
    // before it.
    EXPECT_EQ(s.Read(buffer, 0), 0u);
    EXPECT_EQ(s.PeekError(), -1);  // sticky until taken
    // TakeError answers the error and clears it in one step, hence the 0 from the second call.
    EXPECT_EQ(s.TakeError(), -1);
    EXPECT_EQ(s.TakeError(), 0);

    // Length leaves the position at the end, so the next read is short.
    EXPECT_EQ(s.Length(), 10);
    EXPECT_EQ(s.Read(buffer, 1), 0u);
    EXPECT_EQ(s.TakeError(), -1);
    s.SeekToStart();
    EXPECT_EQ(s.Read(buffer, 2), 2u);
    EXPECT_EQ(s.Seek(8), 8);
    EXPECT_EQ(s.SeekToEnd(), 10);

    // ReadHuge goes through the table to the stream's Read.
    s.Seek(0);
    // Earlier reads have been counted already, so the check is made against the count just before
    // ReadHuge.
    int before = s.reads;
    EXPECT_EQ(s.ReadHuge(buffer, 3), 3u);
    EXPECT_EQ(s.reads, before + 1);
    // No seek comes between: the read of 3 bytes from the start leaves the position at 3, so "ab"
    // replaces the characters 3 and 4 and the file becomes "012ab56789".
    EXPECT_EQ(s.WriteHuge("ab", 2), 2u);
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(ReadText(dir / "f"), "012ab56789");
}

TEST_F(FileStreamTest, BaseRefusesTransfersOf64KBOrMoreWithoutMovingBytes)
{
    // 70000 does not fit in 16 bits; cut to 16 bits it would be 4464, and a transfer of that size
    // would wrongly succeed.
    std::string content(70000, 'z');
    WriteText(dir / "big", content);
    BaseOnlyStream s;
    s.SetPathText((dir / "big").c_str());
    ASSERT_TRUE(s.Open(kFileModeReadWrite));
    std::vector<char> buffer(70000);
    EXPECT_EQ(s.Read(buffer.data(), 70000), 0u);
    EXPECT_EQ(s.TakeError(), -1);
    // This also shows that the refused read left the position at 0. Only 70000 - 65535 = 4465
    // bytes are to spare, so a start any further in would make this read short.
    EXPECT_EQ(s.Read(buffer.data(), 0xFFFF), 0xFFFFu);  // the largest one call moves
    s.Seek(0);
    std::vector<char> other(70000, 'y');
    EXPECT_EQ(s.Write(other.data(), 70000), 0u);
    EXPECT_EQ(s.TakeError(), -1);
    EXPECT_EQ(s.Seek(0), 0);  // the refused write moved nothing
    s.Close();
    // Comparing the whole file shows that not even a first part of the refused 'y' bytes got in.
    EXPECT_EQ(ReadText(dir / "big"), content);
}

// Neither path exists on disk. The base stream still takes the new name, and GetPath copies that
// same name into the caller's CFileSpec.
TEST_F(FileStreamTest, BaseChangePathTakesTheNameEvenWhenRenameDoesNothing)
{
    BaseOnlyStream s;
    s.SetPathText("/old/name.tif");
    s.ChangePath(CFileSpec("/new/name.jpg"));
    EXPECT_STREQ(s.GetPathText(), "/new/name.jpg");
    CFileSpec copy;
    s.GetPath(&copy);
    EXPECT_STREQ(copy.GetPath(), "/new/name.jpg");
}

// The limit counts the terminating zero. The full path has 16 characters and needs 17; the form
// with the folder replaced by dots has 15 and needs 16. At 8 neither fits, and the answer is empty
// rather than a cut-off path.
TEST_F(FileStreamTest, PathTextShort)
{
    BaseOnlyStream s;
    s.SetPathText("/home/anna/a.tif");
    EXPECT_EQ(s.GetPathTextShort(17), "/home/anna/a.tif");
    EXPECT_EQ(s.GetPathTextShort(16), "/home/.../a.tif");
    EXPECT_EQ(s.GetPathTextShort(8), "");
}

TEST_F(FileStreamTest, OpenModes)
{
    struct Case {
        const char* what;
        int mode;
        // Whether a file holding "old" is in place before the open.
        bool exists;
        bool opens;
        const char* contentAfter;  // nullptr: no file afterwards
    };
    // Without the create flag a missing file makes the open fail and nothing is created. With it
    // the file is made if missing and emptied if present, unless the no-truncate flag keeps its
    // bytes.
    const Case cases[] = {
        {"read missing", kFileModeRead, false, false, nullptr},
        {"read", kFileModeRead, true, true, "old"},
        {"read, deny write", kFileModeRead | kFileShareDenyWrite, true, true, "old"},
        {"read-write", kFileModeReadWrite, true, true, "old"},
        {"read-write missing", kFileModeReadWrite, false, false, nullptr},
        {"create read-write empties", kFileModeCreate | kFileModeReadWrite, true, true, ""},
        {"create read-write missing", kFileModeCreate | kFileModeReadWrite, false, true, ""},
        {"create binary write", kFileTypeBinary | kFileModeCreate | kFileModeWrite, true, true, ""},
        {"create, keep bytes", kFileModeCreate | kFileModeNoTruncate | kFileModeReadWrite, true, true, "old"},
        {"create, keep bytes, missing", kFileModeCreate | kFileModeNoTruncate | kFileModeReadWrite, false, true, ""},
    };
    // The cases use the names, so a changed constant could go unnoticed there; the combined
    // numbers are pinned here as well.
    ASSERT_EQ(kFileModeCreate | kFileModeReadWrite, 4098);
    ASSERT_EQ(kFileTypeBinary | kFileModeCreate | kFileModeWrite, 36865);
    ASSERT_EQ(kFileModeRead | kFileShareDenyWrite, 32);
    // The cases share one path, so each deletes the file at its end to give the next a known
    // start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "f";
        if (c.exists)
            WriteText(path, "old");
        CMfcFileStream s;
        s.SetPath(CFileSpec(path.c_str()));
        EXPECT_EQ(s.Open(c.mode), c.opens);
        // The answer of Open, the error and the handle have to tell the same story, on success as
        // on failure.
        EXPECT_EQ(s.PeekError(), c.opens ? 0 : -1);
        EXPECT_EQ(s.GetHandle() != nullptr, c.opens);
        s.Close();
        if (c.contentAfter) {
            EXPECT_EQ(ReadText(path), c.contentAfter);
        } else {
            EXPECT_FALSE(FileExists(path));
        }
        FileDelete(path);
    }
}

TEST_F(FileStreamTest, StatusReflectsTheLastCall)
{
    WriteText(dir / "f", "abcdef");
    CMfcFileStream s;
    s.SetPath(CFileSpec((dir / "f").c_str()));
    char buffer[16] = {};
    EXPECT_EQ(s.Read(buffer, 3), 0u);  // not open
    EXPECT_EQ(s.PeekError(), -1);
    ASSERT_TRUE(s.Open(kFileModeRead));
    EXPECT_EQ(s.Read(buffer, 3), 3u);
    EXPECT_EQ(s.PeekError(), 0);  // rewritten by the successful call
    // Past the end: the bytes that were there, and no error.
    EXPECT_EQ(s.Read(buffer, 10), 3u);
    EXPECT_EQ(std::memcmp(buffer, "def", 3), 0);
    EXPECT_EQ(s.PeekError(), 0);

    EXPECT_EQ(s.Write("x", 1), 0u);  // opened for reading only
    EXPECT_EQ(s.PeekError(), -1);
    EXPECT_EQ(s.Seek(-4), -1);
    EXPECT_EQ(s.PeekError(), -1);
    // A valid seek puts the status back to 0 without any TakeError, unlike the sticky error of the
    // base.
    EXPECT_EQ(s.Seek(2), 2);
    EXPECT_EQ(s.PeekError(), 0);
    EXPECT_EQ(s.Length(), 6);
    EXPECT_EQ(s.Read(buffer, 1), 0u);  // Length left the position at the end
    s.SeekToStart();
    EXPECT_EQ(s.PeekError(), 0);
    EXPECT_EQ(s.Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(s.SeekToEnd(), 6);
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(s.GetHandle(), nullptr);
    // SeekToStart gives no answer that could be tested, so the status is how a caller learns that
    // the stream is closed.
    s.SeekToStart();
    EXPECT_EQ(s.PeekError(), -1);
}

TEST_F(FileStreamTest, WriteAnswersTheCount)
{
    CMfcFileStream s;
    s.SetPath(CFileSpec((dir / "w").c_str()));
    ASSERT_TRUE(s.Open(kFileModeCreate | kFileModeReadWrite));
    std::vector<char> big(200000, 'q');  // larger than the base's limit: the concrete stream takes it
    EXPECT_EQ(s.WriteHuge(big.data(), 200000), 200000u);
    EXPECT_EQ(s.Write("end", 3), 3u);
    EXPECT_EQ(s.Length(), 200003);
    // Length has just left the position at the end; without this seek the read back would find
    // nothing.
    s.Seek(0);
    std::vector<char> back(200003);
    EXPECT_EQ(s.ReadHuge(back.data(), 200003), 200003u);
    // The tail at offset 200000 proves that the second write began exactly where the large one
    // ended.
    EXPECT_EQ(std::memcmp(back.data() + 200000, "end", 3), 0);
    s.Close();
}

// Setting a path only changes the name. The file already open stays open until another open
// succeeds, so the read after the failed open still gets the first byte of "a".
TEST_F(FileStreamTest, FailedOpenLeavesAnOpenFileAsItWas)
{
    WriteText(dir / "a", "aaa");
    CMfcFileStream s;
    s.SetPath(CFileSpec((dir / "a").c_str()));
    ASSERT_TRUE(s.Open(kFileModeRead));
    s.SetPath(CFileSpec((dir / "missing").c_str()));
    EXPECT_FALSE(s.Open(kFileModeRead));
    EXPECT_EQ(s.PeekError(), -1);
    char c = 0;
    EXPECT_EQ(s.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'a');
}

// SetPath and SetPathText set one and the same name, and the later call wins. The files hold
// different digits, so a single byte tells which one was opened.
TEST_F(FileStreamTest, TheNameSetEitherWayIsTheOneOpened)
{
    WriteText(dir / "first", "1");
    WriteText(dir / "second", "2");
    CMfcFileStream s;
    s.SetPath(CFileSpec((dir / "first").c_str()));
    s.SetPathText((dir / "second").c_str());
    EXPECT_STREQ(s.GetPathText(), (dir / "second").c_str());
    ASSERT_TRUE(s.Open(kFileModeRead));
    char c = 0;
    EXPECT_EQ(s.Read(&c, 1), 1u);
    EXPECT_EQ(c, '2') << "the name shown is the file opened";
    EXPECT_EQ(s.Close(), 0);

    s.SetPath(CFileSpec((dir / "first").c_str()));
    EXPECT_STREQ(s.GetPathText(), (dir / "first").c_str());
    ASSERT_TRUE(s.Open(kFileModeRead));
    EXPECT_EQ(s.Read(&c, 1), 1u);
    EXPECT_EQ(c, '1');
}

// The second delete finds neither an open file nor one on disk and reports -1, so a repeated
// delete is not silently accepted.
TEST_F(FileStreamTest, DeleteClosesFirst)
{
    CMfcFileStream s;
    s.SetPath(CFileSpec((dir / "d").c_str()));
    ASSERT_TRUE(s.Open(kFileModeCreate | kFileModeReadWrite));
    EXPECT_TRUE(s.Exists());
    s.Delete();
    EXPECT_EQ(s.PeekError(), 0);
    EXPECT_EQ(s.GetHandle(), nullptr);
    EXPECT_FALSE(FileExists(dir / "d"));
    EXPECT_FALSE(s.Exists());
    s.Delete();
    EXPECT_EQ(s.PeekError(), -1);
}

TEST_F(FileStreamTest, AFailedCloseStopsDeleteAndRenameAndIsReported)
{
    for (bool rename : {false, true}) {
        CMfcFileStream s;
        s.SetPath(CFileSpec((dir / "e").c_str()));
        ASSERT_TRUE(s.Open(kFileModeCreate | kFileModeReadWrite));
        // The descriptor is closed underneath, so the stream's own close fails.
        ASSERT_EQ(::close(s.GetHandle()->Descriptor()), 0);
        // Closing a descriptor twice fails with EBADF. Nothing may open a file in between, or the
        // number could be reused and the stream's close would succeed on the wrong file.
        if (rename)
            s.Rename(CFileSpec((dir / "f").c_str()));
        else
            s.Delete();
        EXPECT_EQ(s.PeekError(), -1) << rename;
        // The file must still be there under its old name, because neither operation may go on
        // after the failed close.
        EXPECT_TRUE(FileExists(dir / "e")) << rename;
        EXPECT_FALSE(FileExists(dir / "f")) << rename;
        FileDelete(dir / "e");
    }
}

TEST_F(FileStreamTest, RenameNeverReplacesAndKeepsTheStreamName)
{
    WriteText(dir / "a", "A");
    WriteText(dir / "b", "B");
    CMfcFileStream s;
    s.SetPath(CFileSpec((dir / "a").c_str()));
    ASSERT_TRUE(s.Open(kFileModeRead));
    s.Rename(CFileSpec((dir / "b").c_str()));
    EXPECT_EQ(s.PeekError(), -1);
    EXPECT_EQ(s.GetHandle(), nullptr);  // closed before the attempt
    EXPECT_EQ(ReadText(dir / "a"), "A");
    EXPECT_EQ(ReadText(dir / "b"), "B");

    // The stream still carries the name "a" after the refused attempt, so it can be renamed again
    // without a new SetPath or Open.
    s.Rename(CFileSpec((dir / "c").c_str()));
    EXPECT_EQ(s.PeekError(), 0);
    EXPECT_EQ(ReadText(dir / "c"), "A");
    // Rename moves the file but not the stream's name, which now points at nothing; hence Exists
    // is false on the next line.
    EXPECT_STREQ(s.GetPathText(), (dir / "a").c_str());
    EXPECT_FALSE(s.Exists());

    // ChangePath renames and takes the new name; a failed rename still changes the name.
    s.SetPath(CFileSpec((dir / "c").c_str()));
    s.ChangePath(CFileSpec((dir / "d").c_str()));
    EXPECT_EQ(s.PeekError(), 0);
    EXPECT_TRUE(s.Exists());
    EXPECT_EQ(ReadText(dir / "d"), "A");
    // The folder does not exist, so the rename fails. The stream takes the new name regardless,
    // while the file stays at "d".
    s.ChangePath(CFileSpec((dir / "no-folder/e").c_str()));
    EXPECT_EQ(s.PeekError(), -1);
    EXPECT_STREQ(s.GetPathText(), (dir / "no-folder/e").c_str());
    EXPECT_FALSE(s.Exists());
    EXPECT_TRUE(FileExists(dir / "d"));
}

TEST_F(FileStreamTest, SizeAndTimes)
{
    WriteText(dir / "t", "12345");
    // The two times differ so that a mix-up of the access and modification fields would show.
    const timespec times[2] = {{1000000000, 0}, {1200000000, 0}};  // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "t").c_str(), times, 0), 0);
    CMfcFileStream s;
    s.SetPath(CFileSpec((dir / "t").c_str()));
    EXPECT_EQ(s.GetSize(), 5);
    EXPECT_EQ(s.PeekError(), 0);
    EXPECT_EQ(s.GetModifiedTime(), 1200000000);
    EXPECT_EQ(s.GetAccessedTime(), 1000000000);
    // utimensat cannot set a creation time, so the test can ask only for a positive value and no
    // error.
    std::int64_t created = s.GetCreatedTime();
    EXPECT_GT(created, 0);
    EXPECT_EQ(s.PeekError(), 0);

    s.SetPath(CFileSpec((dir / "gone").c_str()));
    // A size of 0 alone could also mean an empty file. TakeError clears the status after each
    // query, so each of the four has to raise the error anew.
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.TakeError(), -1);
    EXPECT_EQ(s.GetModifiedTime(), 0);
    EXPECT_EQ(s.TakeError(), -1);
    EXPECT_EQ(s.GetCreatedTime(), 0);
    EXPECT_EQ(s.TakeError(), -1);
    EXPECT_EQ(s.GetAccessedTime(), 0);
    EXPECT_EQ(s.TakeError(), -1);
}

TEST_F(FileStreamTest, ExtensionValue)
{
    struct Case {
        const char* name;
        const char* bytes;  // nullptr: no extension
    };
    // The value is the dot and up to three characters after it, in the case they were written:
    // "X.JPEG" gives ".JPE". The files need not exist, as only the name is looked at.
    const Case cases[] = {
        {"/a/B.TIF", ".TIF"},
        {"X.JPEG", ".JPE"},
        {"/a/NAME", nullptr},
        {"/a/DIR.X/FILE", ".X/F"},  // the search does not stop at folders
        {".profile", nullptr},      // the first character is never looked at
        {"/a/b.c", ".c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMfcFileStream s;
        s.SetPath(CFileSpec(c.name));
        EXPECT_EQ(s.GetExtension(), c.bytes ? FourBytes(c.bytes) : 0u);
    }
}

}  // namespace

}  // namespace file_stream_test
