/*
 * Checks reading and writing of palette files in two layouts: the module's own, with a 12-byte
 * header and four bytes a colour, and a tagged one with a directory of records and three bytes a
 * colour. Small builders assemble the bytes by hand, so the reader is tested against fixed layouts
 * and not just against the writer. Each test works in a temporary folder. On success a read fills
 * all 256 entries and the count, and on failure it leaves both untouched.
 */
#include "tools/palette_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../support/file_text.h"
#include "../support/temp_folder.h"

namespace palette_file_test {

namespace {

using Colours = std::uint8_t[kPalWindowColours][kPalColourBytes];

// Writes the low byte first whatever the byte order of the machine. Le32 builds on it by writing
// the low half first.
void Le16(std::string& s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Le32(std::string& s, std::uint32_t v)
{
    Le16(s, v & 0xFFFF);
    Le16(s, v >> 16);
}

// An own-format file with count colours (i, 2i, 255 - i), claiming `claimed`.
std::string OwnFile(int count, unsigned claimed)
{
    std::string s;
    // The header takes 12 bytes: the signature, two 16-bit numbers of which the second is the
    // colour count, and a 32-bit 1.
    Le32(s, kPaletteFileSignature);
    Le16(s, 256);
    Le16(s, claimed);
    Le32(s, 1);
    for (int i = 0; i < count; ++i) {
        s += static_cast<char>(i);
        s += static_cast<char>(2 * i);
        s += static_cast<char>(255 - i);
        s += '\0';
    }
    return s;
}

// One directory entry and its colours. The reader takes colours from records of type 2 only, so
// other types serve as distractors.
struct TaggedRecord {
    unsigned count;
    unsigned type;
    std::uint8_t base;  // colour i of the record is (base, i, base)
};

std::string TaggedFile(const std::vector<TaggedRecord>& records)
{
    std::string s;
    Le32(s, kPaletteTaggedSignature);
    Le16(s, static_cast<unsigned>(records.size()));
    // Colour data starts after the 6-byte header and 8 bytes for each directory entry. With
    // records of 16 and 32 colours the offsets are 6 + 16 = 22 and 22 + 48 = 70.
    std::uint32_t offset = 6 + 8 * static_cast<std::uint32_t>(records.size());
    for (const TaggedRecord& r : records) {
        Le16(s, r.count);
        Le16(s, r.type);
        Le32(s, offset);
        offset += 3 * r.count;
    }
    for (const TaggedRecord& r : records)
        for (unsigned i = 0; i < r.count; ++i) {
            s += static_cast<char>(r.base);
            s += static_cast<char>(i & 0xFF);
            s += static_cast<char>(r.base);
        }
    return s;
}

TEST(PaletteFileTest, WrittenFileIsTheOwnFormatAndReadsBack)
{
    TempFolder folder;
    Colours colours;
    for (int i = 0; i < kPalWindowColours; ++i) {
        colours[i][0] = static_cast<std::uint8_t>(i);
        colours[i][1] = static_cast<std::uint8_t>(255 - i);
        colours[i][2] = static_cast<std::uint8_t>(i * 7);
        colours[i][3] = 99;  // the spare byte is written as zero
    }
    const std::string path = folder / "a.pal";
    ASSERT_EQ(PaletteFileWrite(path, colours), kStatusOk);
    const std::string bytes = ReadText(path);
    ASSERT_EQ(bytes.size(), kPaletteFileBytes);
    // The length is given explicitly because the header contains zero bytes, which would end a
    // plain string early. Both 16-bit numbers read 256.
    EXPECT_EQ(bytes.substr(0, 12), std::string("!laP\x00\x01\x00\x01\x01\x00\x00\x00", 12));
    // 200 * 7 = 1400 is stored modulo 256 as 120, in the third byte of colour 200.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[12 + 4 * 200 + 2]), static_cast<std::uint8_t>(200 * 7));
    EXPECT_EQ(bytes[12 + 4 * 5 + 3], '\0');

    Colours back;
    int count = 0;
    ASSERT_EQ(PaletteFileRead(path, back, &count), kStatusOk);
    EXPECT_EQ(count, 256);
    // Compares three bytes only, since the 99 in the spare byte does not survive the trip through
    // the file.
    for (int i = 0; i < kPalWindowColours; ++i)
        ASSERT_EQ(std::memcmp(back[i], colours[i], 3), 0) << i;
}

TEST(PaletteFileTest, SavingOverALongerFileKeepsItsTailAndItsPermissions)
{
    TempFolder folder;
    const std::string path = folder / "long.pal";
    std::string old(2000, 'x');
    // Changing letters make a tail that was moved, and not just one that was lost, fail the
    // comparison.
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<char>('a' + i % 26);
    WriteText(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Colours colours{};
    ASSERT_EQ(PaletteFileWrite(path, colours), kStatusOk);
    const std::string now = ReadText(path);
    ASSERT_EQ(now.size(), 2000u);
    // Only the first kPaletteFileBytes bytes are replaced, and the rest of the 2000 stay where
    // they were.
    EXPECT_EQ(now.substr(kPaletteFileBytes), old.substr(kPaletteFileBytes));
    EXPECT_EQ(now.substr(0, 4), "!laP");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(PaletteFileTest, AFolderThatCannotBeWrittenLeavesTheOldFile)
{
    // Root is not bound by the folder's permissions, so the write would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    TempFolder folder;
    const std::string path = folder / "kept.pal";
    WriteText(path, "old contents");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
    Colours colours{};
    EXPECT_EQ(PaletteFileWrite(path, colours), kStatusPaletteUnwritable);
    // Write permission has to come back before anything in the folder can be removed.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
    EXPECT_EQ(ReadText(path), "old contents");
}

TEST(PaletteFileTest, ShortListsArePaddedWithWhiteAndLongOnesCut)
{
    const struct {
        const char* name;
        int stored;
        unsigned claimed;
        int expect;
    } cases[] = {
        {"sixteen colours", 16, 16, 16},
        {"one colour", 1, 1, 1},
        {"300 colours take the first 256", 300, 300, 256},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder / "c.pal";
        WriteText(path, OwnFile(c.stored, c.claimed));
        Colours out;
        int count = 0;
        ASSERT_EQ(PaletteFileRead(path, out, &count), kStatusOk) << c.name;
        EXPECT_EQ(count, c.expect) << c.name;
        // Blue is 255 - i, so the last colour taken has 240 in a list of 16 and 0 when 300 are cut
        // to 256.
        EXPECT_EQ(out[c.expect - 1][2], static_cast<std::uint8_t>(255 - (c.expect - 1))) << c.name;
        // With 256 colours there is no padding, and out[256] would lie past the end of the array.
        if (c.expect < kPalWindowColours) {
            EXPECT_EQ(out[c.expect][0] & out[c.expect][1] & out[c.expect][2], 255) << c.name;
        }
    }
}

TEST(PaletteFileTest, ReadOnlyFileLoads)
{
    TempFolder folder;
    const std::string path = folder / "ro.pal";
    WriteText(path, OwnFile(256, 256));
    // With mode 0444 an ordinary user can open the file for reading only, so a load that also
    // asked for write access would fail.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    Colours out;
    int count = 0;
    EXPECT_EQ(PaletteFileRead(path, out, &count), kStatusOk);
    EXPECT_EQ(count, 256);
}

TEST(PaletteFileTest, TaggedFileGivesItsLargestColourList)
{
    TempFolder folder;
    const std::string path = folder / "t.pal";
    // The 40-colour record is skipped for its type and the 16-colour one for its size. The
    // differing base values show which of the two equal lists was taken.
    WriteText(path, TaggedFile({{16, 2, 10}, {40, 1, 20}, {256, 2, 30}, {256, 2, 40}}));
    Colours out;
    int count = 0;
    ASSERT_EQ(PaletteFileRead(path, out, &count), kStatusOk);
    EXPECT_EQ(count, 256);
    // The first of the two 256-colour lists wins.
    EXPECT_EQ(out[0][0], 30);
    EXPECT_EQ(out[255][1], 255);
    // The tagged layout stores no spare byte, so the reader has to set it itself.
    EXPECT_EQ(out[255][3], 0);
}

TEST(PaletteFileTest, HostileFilesAreRefusedAndLeaveTheColoursAlone)
{
    std::string truncatedTagged = TaggedFile({{256, 2, 30}});
    // One missing byte is enough: a record whose colours are not all there is refused, not padded.
    truncatedTagged.resize(truncatedTagged.size() - 1);
    std::string farOffset;
    Le32(farOffset, kPaletteTaggedSignature);
    Le16(farOffset, 1);
    Le16(farOffset, 200);
    Le16(farOffset, 2);
    // The 200 colours need 600 bytes, and this offset plus 600 passes 32 bits and would wrap to
    // 344. The range check must not be misled by that.
    Le32(farOffset, 0xFFFFFF00u);
    std::string manyRecords;
    Le32(manyRecords, kPaletteTaggedSignature);
    Le16(manyRecords, 0xFFFF);  // a directory the file does not hold
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"unknown signature", std::string(1036, 'z')},
        {"own format cut short", OwnFile(100, 256)},
        {"own format with no colours", OwnFile(0, 0)},
        {"own format claiming 65535 colours", OwnFile(10, 0xFFFF)},
        {"own header cut short", OwnFile(0, 256).substr(0, 9)},
        {"tagged without a colour record", TaggedFile({{16, 1, 1}, {32, 3, 1}})},
        {"tagged colours cut short", truncatedTagged},
        {"tagged offset past the end", farOffset},
        {"tagged directory past the end", manyRecords},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder / "h.pal";
        WriteText(path, c.bytes);
        Colours out;
        // The 7s and the -5 are marks: if either changes, a refused file has written to the
        // caller's data.
        std::memset(out, 7, sizeof out);
        int count = -5;
        EXPECT_EQ(PaletteFileRead(path, out, &count), kStatusPaletteUnreadable) << c.name;
        EXPECT_EQ(count, -5) << c.name;
        EXPECT_EQ(out[0][0], 7) << c.name;
    }
    Colours out;
    int count = 0;
    EXPECT_EQ(PaletteFileRead(folder / "missing.pal", out, &count), kStatusPaletteUnreadable);
}

}  // namespace

}  // namespace palette_file_test
