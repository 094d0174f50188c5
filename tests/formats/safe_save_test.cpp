// Saving through the save driver on real files: a new name, an existing file
// replaced only by a complete new one, failures of the writer and of a full
// disk that leave the old file byte for byte and no new file behind.

#include "formats/safe_save.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "formats/save_driver.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "platform/file.h"
#include "tests/formats/support/tool_oracle.h"
#include "tests/support/temp_folder.h"

namespace safe_save_test {

namespace {

namespace fs = std::filesystem;

// A writer that puts some bytes into the file and then fails, as a writer
// does when the disk gives out part way.
Status FailingStart(FormatContext* c)
{
    c->componentCount = 1;
    c->components[0] = c->geometry;
    const std::string bytes(100, 'n');
    c->file->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return kStatusOk;
}
Status FailingBegin(FormatContext*) { return kFormatFileFailed; }
Status Nothing(FormatContext*) { return kStatusOk; }
// The failing writer stands in for Targa, whose own writer these tests do not register.
constexpr std::int16_t kFailingCode = kFormatTarga;

class SafeSaveTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        ASSERT_TRUE(folder.ok());
        TiffReaderResetForTests();
        TiffWriterResetForTests();
        TiffRegister();
        TiffWriterRegister();
        FormatRegisterWriter(kFailingCode, FormatCallbacks{FailingStart, FailingBegin, Nothing, Nothing, Nothing});
    }
    void TearDown() override
    {
        TiffReaderResetForTests();
        TiffWriterResetForTests();
        FormatTest::TearDown();
    }

    ImageRecord* Image(std::uint16_t width = 40, std::uint16_t height = 30)
    {
        Bytes pixels(std::size_t{width} * height * 3);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 13);
        ImageRecord* r = MakeImageWith(24, kImageTypeRgb, width, height, pixels);
        if (r) {
            r->modified = 1;
            r->formatFlags = 0x04;
        }
        return r;
    }

    // Names in the folder that a save may have left behind.
    std::vector<std::string> Leftovers(const std::string& in) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(in))
            if (e.path().filename().string().rfind("dava", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }

    TempFolder folder;
};

TEST_F(SafeSaveTest, ANewNameGetsTheFileAndTheRecordTakesIt)
{
    ImageRecord* r = Image();
    ASSERT_NE(r, nullptr);
    r->documentNumber = 3;
    const std::string target = folder / "new.tif";
    Status status = 0;
    ASSERT_EQ(SaveImageAs(r, kFormatTiff, target, &status), 1);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_STREQ(r->path, target.c_str());
    EXPECT_EQ(r->formatCode, kFormatTiff);
    EXPECT_EQ(r->documentNumber, 0);
    EXPECT_EQ(r->modified, 0);
    EXPECT_TRUE(Leftovers(folder.path()).empty());
    ImageRecord* back = ReadImage(LoadFile(target), &status, kFormatTiff);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Pixels(back->buffers[0]), Pixels(r->buffers[0]));
}

TEST_F(SafeSaveTest, AnExistingFileIsReplacedWholeKeepingItsPermissions)
{
    for (const bool ownFile : {false, true}) {
        SCOPED_TRACE(ownFile ? "the image's own file" : "another file");
        const std::string target = folder / "old.tif";
        SaveFile(target, Bytes(5000, 'o'));
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        ImageRecord* r = Image();
        ASSERT_NE(r, nullptr);
        if (ownFile)
            std::strcpy(r->path, target.c_str());
        ASSERT_EQ(SaveImageAs(r, kFormatTiff, target), 1);
        const Bytes written = LoadFile(target);
        ASSERT_GE(written.size(), 8u);
        EXPECT_EQ(written[0], 'I');
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(Leftovers(folder.path()).empty());
    }
}

TEST_F(SafeSaveTest, AFailingWriterLeavesTheOldFileAndTheRecordAsTheyWere)
{
    const std::string target = folder / "keep.tga";
    const Bytes old(3000, 'k');
    SaveFile(target, old);
    ImageRecord* r = Image();
    ASSERT_NE(r, nullptr);
    std::strcpy(r->path, "/somewhere/else.tif");
    r->documentNumber = 2;
    r->formatCode = kFormatTiff;
    r->formatFlags = 0x242;
    Status status = 0;
    EXPECT_EQ(SaveImageAs(r, kFailingCode, target, &status), 0);
    EXPECT_EQ(status, kFormatFileFailed);
    EXPECT_EQ(LoadFile(target), old);
    EXPECT_TRUE(Leftovers(folder.path()).empty());
    EXPECT_STREQ(r->path, "/somewhere/else.tif");
    EXPECT_EQ(r->documentNumber, 2);
    EXPECT_EQ(r->modified, 1);
    EXPECT_EQ(r->formatCode, kFormatTiff);
    EXPECT_EQ(r->formatFlags, 0x242u);
    EXPECT_TRUE(ShownCode(kFormatFileFailed));
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_NE(messages_.shown[0].text.find(target), std::string::npos) << "the message names the file";
}

TEST_F(SafeSaveTest, TargetsThatCannotBeWrittenAreRefusedWithTheirMessage)
{
    const std::string directory = folder / "a-folder";
    ASSERT_TRUE(fs::create_directory(directory));
    struct Case {
        const char* name;
        std::string target;
    };
    for (const Case& c : {Case{"a folder", directory}, Case{"a missing folder", folder / "missing/x.tif"}}) {
        SCOPED_TRACE(c.name);
        messages_.shown.clear();
        ImageRecord* r = Image();
        ASSERT_NE(r, nullptr);
        Status status = 0;
        EXPECT_EQ(SaveImageAs(r, kFormatTiff, c.target, &status), 0);
        EXPECT_EQ(status, kStatusCancelled);
        EXPECT_TRUE(ShownCode(kStatusTargetNotWritable));
        EXPECT_FALSE(ShownCode(kFormatFileFailed));
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_NE(messages_.shown[0].text.find(c.target), std::string::npos) << "the message names the file";
        EXPECT_EQ(r->modified, 1);
    }
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_TRUE(Leftovers(folder.path()).empty());
}

TEST_F(SafeSaveTest, TheNewFilesNameNeverReplacesAFileThatHasIt)
{
    const Bytes taken(10, 't');
    SaveFile(folder / "dava0000.tmp", taken);
    SaveFile(folder / "dava0001.tmp", taken);
    ImageRecord* r = Image();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(SaveImageAs(r, kFormatTiff, folder / "x.tif"), 1);
    EXPECT_EQ(LoadFile(folder / "dava0000.tmp"), taken);
    EXPECT_EQ(LoadFile(folder / "dava0001.tmp"), taken);
    EXPECT_EQ(Leftovers(folder.path()).size(), 2u);
}

// A save killed part way leaves its new file (a whole image) beside the
// target; the next save into that folder removes it, and only what a killed
// save of this user can have left: no file a running save holds, none made
// since this process started, no link, no file of another name.
TEST_F(SafeSaveTest, ASaveRemovesWhatKilledSavesLeftInItsFolderAndNothingElse)
{
    const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct Entry {
        std::string name;
        bool old;      // changed before this process started
        bool removed;
    };
    const std::vector<Entry> entries = {
        {"dava0000.tmp", true, true},
        {"dava0417.tmp", true, true},
        {".savAb12Cd", true, true},
        {".oldzz99ZZ", true, true},
        {"dava0001.tmp", false, false},  // a save that may be running now
        {"dava01.tmp", true, false},
        {"dava0002.tmp.bak", true, false},
        {"davaxxxx.tmp", true, false},
        {".savAb12C", true, false},
        {"photo.tif", true, false},
    };
    for (const Entry& e : entries) {
        SaveFile(folder / e.name, Bytes(10, 'x'));
        if (e.old)
            fs::last_write_time(folder / e.name, before);
    }
    // One that another copy's running save holds locked.
    SaveFile(folder / "dava0003.tmp", Bytes(10, 'x'));
    fs::last_write_time(folder / "dava0003.tmp", before);
    File held;
    ASSERT_EQ(held.Open(folder / "dava0003.tmp", FileMode::kRead), 0);
    ASSERT_EQ(held.TryLock(), 0);
    // A link under a left-over's name is not removed, nor what it leads to.
    SaveFile(folder / "kept.bin", Bytes(10, 'k'));
    fs::create_symlink(folder / "kept.bin", folder / "dava0004.tmp");
    std::vector<std::string> others;
    if (::geteuid() == 0) {
        SaveFile(folder / "dava0005.tmp", Bytes(10, 'o'));
        fs::last_write_time(folder / "dava0005.tmp", before);
        ASSERT_EQ(::chown((folder / "dava0005.tmp").c_str(), 4242, 4242), 0);
        others.push_back("dava0005.tmp");
    }

    ImageRecord* r = Image();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(SaveImageAs(r, kFormatTiff, folder / "photo.tif"), 1);
    for (const Entry& e : entries)
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / e.name)), !e.removed) << e.name;
    EXPECT_TRUE(fs::exists(folder / "dava0003.tmp")) << "held by a running save";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "dava0004.tmp")));
    EXPECT_EQ(LoadFile(folder / "kept.bin"), Bytes(10, 'k'));
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(folder / name)) << name << ": another user's";
}

// A save enters its folder in the record while it runs and takes it out
// when its files are put away; a save killed part way (its files closed,
// and so unlocked, without the end) leaves the folder there, and the start's
// clearing of the record removes what it left, keeps what a running save
// holds, and leaves only that save's folder in the record.
TEST_F(SafeSaveTest, AKilledSavesFolderStaysInTheRecordUntilItsLeftoversAreRemoved)
{
    TempFolder cache;
    ASSERT_TRUE(cache.ok());
    struct CacheScope {
        explicit CacheScope(const std::string& folder)
        {
            if (const char* v = std::getenv("XDG_CACHE_HOME"))
                before = v;
            had = std::getenv("XDG_CACHE_HOME") != nullptr;
            ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        }
        ~CacheScope()
        {
            if (had)
                ::setenv("XDG_CACHE_HOME", before.c_str(), 1);
            else
                ::unsetenv("XDG_CACHE_HOME");
        }
        std::string before;
        bool had = false;
    } scope(cache.path());
    ASSERT_EQ(SafeSaveRecordPath(), cache.path() + "/" + kSafeSaveRecordName);
    const std::string killedIn = folder.path() + "/killed";
    const std::string runningIn = folder.path() + "/running";
    ASSERT_TRUE(fs::create_directory(killedIn));
    ASSERT_TRUE(fs::create_directory(runningIn));
    const std::string key = fs::path(killedIn).lexically_normal().string() + "/";
    const std::string runningKey = fs::path(runningIn).lexically_normal().string() + "/";

    // A save that ends leaves no trace in the record.
    ImageRecord* r = Image();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(SaveImageAs(r, kFormatTiff, killedIn + "/done.tif"), 1);
    EXPECT_TRUE(SafeSaveRecordedFolders().empty());
    EXPECT_FALSE(fs::exists(SafeSaveRecordPath()));

    // A save killed after its first file was made.
    std::string leftover;
    {
        SafeSave killed;
        ASSERT_EQ(SafeSaveBegin(&killed, r, killedIn + "/photo.tif", ""), kStatusOk);
        leftover = killed.temporary;
        EXPECT_EQ(SafeSaveRecordedFolders(), std::vector<std::string>{key});
        RecordSetFile(r, nullptr);
    }
    ASSERT_TRUE(fs::exists(leftover));
    // Made by a run before this one.
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));

    // And one running now, whose file stays locked.
    SafeSave running;
    ASSERT_EQ(SafeSaveBegin(&running, r, runningIn + "/photo.tif", ""), kStatusOk);
    fs::last_write_time(running.temporary, fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(SafeSaveRecordedFolders(), (std::vector<std::string>{key, runningKey}));

    EXPECT_EQ(SafeSaveRemoveRecordedLeftovers(), 1);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(running.temporary));
    EXPECT_EQ(SafeSaveRecordedFolders(), std::vector<std::string>{runningKey});
    EXPECT_TRUE(fs::exists(killedIn + "/done.tif"));

    EXPECT_EQ(SafeSaveEnd(&running, r, kFormatFileFailed), kFormatFileFailed);
    EXPECT_TRUE(SafeSaveRecordedFolders().empty());
    EXPECT_TRUE(Leftovers(runningIn).empty());
}

TEST_F(SafeSaveTest, ASymbolicLinkIsWrittenThroughAndStays)
{
    const std::string real = folder / "real.tif";
    const std::string link = folder / "link.tif";
    SaveFile(real, Bytes(10, 'r'));
    fs::create_symlink(real, link);
    ImageRecord* r = Image();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(SaveImageAs(r, kFormatTiff, link), 1);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(LoadFile(real)[0], 'I');
}

TEST_F(SafeSaveTest, FileIdentityIsTheDeviceAndInode)
{
    const std::string a = folder / "a.tif";
    SaveFile(a, Bytes(3, 'a'));
    SaveFile(folder / "b.tif", Bytes(3, 'a'));
    fs::create_hard_link(a, folder / "hard.tif");
    fs::create_symlink(a, folder / "soft.tif");
    EXPECT_TRUE(SafeSaveSameFile(a, folder.path() + "/./a.tif"));
    EXPECT_TRUE(SafeSaveSameFile(a, folder / "hard.tif"));
    EXPECT_TRUE(SafeSaveSameFile(a, folder / "soft.tif"));
    EXPECT_FALSE(SafeSaveSameFile(a, folder / "b.tif"));
    EXPECT_FALSE(SafeSaveSameFile(a, folder / "none.tif"));
}

// A real full disk: a small memory file system, which needs the right to mount.
TEST_F(SafeSaveTest, AFullDiskLeavesTheOldFileByteForByte)
{
    const std::string disk = folder / "disk";
    ASSERT_TRUE(fs::create_directory(disk));
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{disk};

    const std::string target = disk + "/photo.tif";
    Bytes old(30000);
    std::mt19937 random(7);
    for (auto& b : old)
        b = static_cast<std::uint8_t>(random());
    SaveFile(target, old);
    ASSERT_EQ(LoadFile(target), old);
    ImageRecord* r = Image(150, 150);  // 67 500 bytes uncompressed: more than is left
    ASSERT_NE(r, nullptr);
    std::strcpy(r->path, target.c_str());
    Status status = 0;
    EXPECT_EQ(SaveImageAs(r, kFormatTiff, target, &status), 0);
    EXPECT_EQ(status, kFormatFileFailed);
    EXPECT_EQ(LoadFile(target), old);
    EXPECT_TRUE(Leftovers(disk).empty());
    EXPECT_STREQ(r->path, target.c_str());
    EXPECT_EQ(r->modified, 1);

    // A small image fits: the same target is replaced.
    ImageRecord* small = Image(20, 20);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(SaveImageAs(small, kFormatTiff, target), 1);
    EXPECT_NE(LoadFile(target), old);
    EXPECT_TRUE(Leftovers(disk).empty());
}

// The same with LZW strips, each coded whole and written at once: noise that
// does not compress runs out of room part way through the strips.
TEST_F(SafeSaveTest, AFullDiskDuringLzwStripsLeavesTheOldFileByteForByte)
{
    const std::string disk = folder / "disk";
    ASSERT_TRUE(fs::create_directory(disk));
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{disk};

    const std::string target = disk + "/photo.tif";
    std::mt19937 random(11);
    Bytes old(30000);
    for (auto& b : old)
        b = static_cast<std::uint8_t>(random());
    SaveFile(target, old);
    Bytes noise(std::size_t{150} * 150 * 3);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 150, 150, noise);
    ASSERT_NE(r, nullptr);
    r->modified = 1;
    r->formatFlags = kTiffFlagLzw;
    std::strcpy(r->path, target.c_str());
    Status status = 0;
    EXPECT_EQ(SaveImageAs(r, kFormatTiff, target, &status), 0);
    EXPECT_EQ(status, kFormatFileFailed);
    EXPECT_EQ(LoadFile(target), old);
    EXPECT_TRUE(Leftovers(disk).empty());
    EXPECT_EQ(r->modified, 1);

    // Where there is room the same save is whole and LZW-coded (compression 5
    // in the first directory), and the tools read it back to the same pixels.
    const std::string roomy = folder / "roomy.tif";
    ASSERT_EQ(SaveImageAs(r, kFormatTiff, roomy), 1);
    const Bytes file = LoadFile(roomy);
    ASSERT_GE(file.size(), 8u);
    const auto u16 = [&](std::size_t at) { return at + 2 <= file.size() ? file[at] | file[at + 1] << 8 : -1; };
    const std::size_t ifd = file[4] | file[5] << 8 | file[6] << 16 | std::size_t{file[7]} << 24;
    int compression = 0;
    for (int i = 0; i < u16(ifd); ++i)
        if (u16(ifd + 2 + 12 * i) == 259)
            compression = u16(ifd + 2 + 12 * i + 8);
    EXPECT_EQ(compression, 5);
    int width = 0, height = 0;
    EXPECT_EQ(PnmToRgb(RunForOutput("tifftopnm '" + roomy + "' 2>/dev/null"), &width, &height), noise);
    EXPECT_EQ(width, 150);
    EXPECT_EQ(height, 150);
}

}  // namespace

}  // namespace safe_save_test
