/*
 * Tests project files, which hold a fixed header, an optional thumbnail, journal entries and a
 * trailing block, in that order. Expected files are built byte by byte with small helpers and
 * compared with what the project writes, or are damaged and given to the reader. Fake functions
 * installed in the engine's global ports supply the thumbnail and the block, so every byte is
 * predictable. The tests also cover the older header, replacing a file on disk, copying a project,
 * replaying its journal at another size, and running out of memory.
 */
#include "document/image_project.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "document/operation_layer.h"
#include "document/ports.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/memory_stream.h"
#include "tests/support/temp_folder.h"

namespace image_project_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 bits, low byte first, whatever the machine's own byte order. Higher bits of v
// are dropped, and the vector must already reach at + 1.
void Put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    // The top byte is widened to unsigned before the shift, because a byte of 0x80 or more moved
    // up by 24 would not fit a signed int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
// Copies no terminating zero. The callers write into zero-filled buffers, so the byte after the
// text already ends it.
void PutText(Bytes& b, std::size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// An entry as a file holds it.
Bytes Entry(std::int16_t parameter, std::uint16_t category, std::uint16_t sub, const Bytes& payload)
{
    // A 16-byte header comes before the payload; its first eight bytes stay zero. The payload
    // length sits at offset 14 in 16 bits, so the payload must be shorter than 65536 bytes.
    Bytes e(16, 0);
    // A negative parameter is stored in two's complement: -3 becomes 0xFFFD, so the bytes FD FF.
    Put16(e, 8, static_cast<std::uint16_t>(parameter));
    Put16(e, 10, category);
    Put16(e, 12, sub);
    Put16(e, 14, static_cast<std::uint32_t>(payload.size()));
    Append(e, payload);
    return e;
}

// The thumbnail the fake renderer makes: every byte tells its place.
Status FakeRender(ImageRecord*, const ThumbnailGeometry& g, std::span<std::uint8_t> out)
{
    EXPECT_EQ(out.size(), g.Bytes());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return 0;
}
Status FakeTextSave(ImageRecord*, std::span<std::uint8_t> block)
{
    // The block's length comes from the caller, and a block of three bytes reads A0 A1 A2.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(0xA0 + i);
    return 0;
}
// The tests that install this expect kProjectStatusWriteFailed from the write, so the port's own
// -7001 does not reach the caller.
Status FailingTextSave(ImageRecord*, std::span<std::uint8_t>) { return -7001; }

class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageRegistryResetForTests();
        // The ports are global to the engine, so each test starts from an empty set holding just
        // these two fakes. Tests that need other ports replace them, and TearDown empties the set
        // again.
        DocumentEngine().project = {};
        DocumentEngine().project.renderThumbnail = &FakeRender;
        DocumentEngine().project.textObjectsSave = &FakeTextSave;
    }
    void TearDown() override
    {
        DocumentEngine().project = {};
        ImageRegistryResetForTests();
    }

    // A project that owns a 1200 x 800 RGB image with two journal entries.
    void MakeProject(ImageProject& project, std::uint16_t width = 1200, std::uint16_t height = 800,
                     std::int16_t bits = 24)
    {
        ImageRecord* record = CreateImageRecord();
        record->width = width;
        record->height = height;
        record->bitsPerPixel = bits;
        // An ASSERT in a helper leaves only the helper; the calling test carries on with the
        // project as it is.
        ASSERT_EQ(project.FromImage(record, false), 0);
        project.SetSourcePath("/photos/harbour.tif");
        Put32Source(project, kSourceSizeOffset, 123456);
        Put32Source(project, kSourceTimeOffset, 0x5F000000);
        project.Source()[kSourceFormatOffset] = 11;
        project.referenceWidth = width;
        project.referenceHeight = height;
        Journal* j = project.GetJournal();
        EXPECT_EQ(j->Record(5, kJournalFilter, 9, std::vector<std::byte>{std::byte{1}, std::byte{2}}), kStatusOk);
        EXPECT_EQ(j->Record(-3, kJournalTransform, 1, {}), kStatusOk);
        // Undo keeps the second entry in the journal and only marks it. The count stays 2, and the
        // written entry has bit 0x8000 set in its category, as the layout test expects.
        j->Undo();
    }
    static void Put32Source(ImageProject& p, std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p.Source()[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

// The header this program writes, built field by field from the layout.
Bytes ExpectedHeader(std::uint16_t tw, std::uint16_t tbpr, std::uint16_t th, std::uint16_t tbits,
                     std::uint16_t count, std::uint16_t block, std::uint32_t uw, std::uint32_t uh)
{
    // Starting from zeros makes every byte not set below part of the check: the writer must leave
    // those bytes zero too.
    Bytes h(1787, 0);
    Put16(h, 0, 1787);
    PutText(h, 2, "$Journal:ZerloQuillmark:Tenwick");
    Put16(h, 34, 1);
    Put16(h, 36, 2);
    PutText(h, 38, "$Journal:ZerloQuillmark:Tenwick");  // 31 characters fit the 32-byte text
    PutText(h, 70, "$Journal:ZerloQuillmark:Tenwick");
    PutText(h, 330, "/photos/harbour.tif");
    // The source description starts at 330 with a 260-byte path, so its other fields are written
    // as offsets from that start: the size at 260, the time at 264 and the format at 281.
    Put32(h, 330 + 260, 123456);
    Put32(h, 330 + 264, 0x5F000000);
    Put16(h, 330 + 281, 11);
    Put16(h, 1647, tw);
    Put16(h, 1649, tbpr);
    Put16(h, 1651, th);
    Put16(h, 1653, tbits);
    Put16(h, 1655, count);
    Put16(h, 1657, block);
    // In the files tested here, a stored 24576 reads back as a result size of 256 and 12288 as
    // 128, so the stored number is 96 times the size.
    Put32(h, 1659, uw);
    Put32(h, 1663, uh);
    return h;
}

TEST_F(ProjectTest, WrittenFileHasTheExactLayout)
{
    ImageProject project;
    MakeProject(project);
    // Sets the length of the trailing block. It must appear both in the header at 1657 and as the
    // six bytes at the end of the file.
    project.GetImage()->sideBlockSize = 6;
    MemoryFileStream out;
    ASSERT_EQ(project.WriteFile(out, true), 0);

    // The picture of 1200 x 800 shrinks to 96 x 64, since 800 x 96 / 1200 = 64, and a row of 96
    // pixels at 3 bytes takes 288. The whole file is 1787 + 18432 + 18 + 16 + 6 = 20259 bytes.
    Bytes expected = ExpectedHeader(96, 288, 64, 24, 2, 6, 24576, 24576);
    Bytes thumbnail(288 * 64);
    EXPECT_EQ(FakeRender(nullptr, {96, 288, 64, 24}, thumbnail), kStatusOk);
    Append(expected, thumbnail);
    Append(expected, Entry(5, 2, 9, {1, 2}));
    Append(expected, Entry(-3, 3 | 0x8000, 1, {}));
    Append(expected, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
    // The sizes are compared first, so a missing or extra part is reported as a plain number
    // before the contents are compared.
    ASSERT_EQ(out.bytes().size(), expected.size());
    EXPECT_EQ(out.bytes(), expected);
}

TEST_F(ProjectTest, ReadBackGivesTheSameProjectAndTheSameBytes)
{
    ImageProject project;
    MakeProject(project);
    project.GetImage()->sideBlockSize = 3;
    MemoryFileStream first;
    ASSERT_EQ(project.WriteFile(first, true), 0);

    ImageProject read;
    MemoryFileStream in(first.bytes());
    ASSERT_EQ(read.ReadFile(in), 0);
    EXPECT_EQ(read.SourcePath(), "/photos/harbour.tif");
    EXPECT_EQ(read.SourceFormat(), 11);
    EXPECT_EQ(read.GetJournal()->Count(), 2);
    // The journal must be tied to the image created by this read, so that work done through the
    // journal reaches the project's own picture.
    EXPECT_EQ(read.GetJournal()->GetImage(), read.GetImage());
    EXPECT_EQ(read.GetThumbnailGeometry(), (ThumbnailGeometry{96, 288, 64, 24}));
    EXPECT_EQ(read.optionalBlock, (Bytes{0xA0, 0xA1, 0xA2}));
    EXPECT_EQ(read.resultWidth, 256);  // same size as the source: the reference size
    EXPECT_EQ(read.resultHeight, 256);
    EXPECT_STREQ(read.headerText1.data(), kProjectSignature);

    Bytes pixels(read.GetThumbnailGeometry().Bytes());
    // ReadFile has already gone past the thumbnail to the entries, so this call has to find the
    // thumbnail again in the same stream. The pixels start right after the 1787-byte header.
    ASSERT_EQ(read.ReadThumbnail(pixels, in), 0);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), first.bytes().begin() + 1787));

    // Written again (no image to render a thumbnail from), then read and
    // written once more: the two files are the same byte for byte.
    MemoryFileStream second;
    ASSERT_EQ(read.WriteFile(second, true), 0);
    ImageProject again;
    MemoryFileStream in2(second.bytes());
    ASSERT_EQ(again.ReadFile(in2), 0);
    MemoryFileStream third;
    ASSERT_EQ(again.WriteFile(third, true), 0);
    EXPECT_EQ(third.bytes(), second.bytes());
    // Only the thumbnail is gone; the entries and the block are as they were.
    Bytes tail(first.bytes().begin() + 1787 + 288 * 64, first.bytes().end());
    Bytes tail2(second.bytes().begin() + 1787, second.bytes().end());
    EXPECT_EQ(tail, tail2);
}

TEST(ProjectThumbnail, GeometryFromImageSize)
{
    struct Case {
        std::uint16_t w, h;
        std::int16_t bits;
        ThumbnailGeometry expected;
    };
    // The longer side becomes 96 and the other keeps the proportion: 300 x 200 gives 96 x 64. A
    // side of 5 against 1000 works out at 0.48 and is raised to 1. An image without width gives an
    // all-zero geometry. Bytes per row are the width times the bytes per pixel, so 32 bits give
    // 384.
    const Case cases[] = {
        {1200, 800, 24, {96, 288, 64, 24}},
        {800, 1200, 24, {64, 192, 96, 24}},
        {96, 96, 1, {96, 96, 96, 8}},  // 1-bit images are shown in 8 bits
        {500, 500, 32, {96, 384, 96, 32}},
        {300, 200, 8, {96, 96, 64, 8}},
        {40, 30, 24, {96, 288, 72, 24}},  // small images are enlarged
        {1000, 5, 8, {96, 96, 1, 8}},     // never thinner than one row
        {0, 10, 8, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailGeometryFor(c.w, c.h, c.bits), c.expected) << c.w << "x" << c.h;
}

TEST_F(ProjectTest, AThumbnailOfNoRowsIsReadAndTheRestOfTheFileWithIt)
{
    // Geometry as a writer gives a very wide image; the thumbnail has no bytes.
    struct Case {
        const char* what;
        ThumbnailGeometry geometry;
        bool sound;
    };
    // Each refused geometry strays from a consistent one in a single respect. The one with 97
    // bytes per row is refused although no rows means no bytes, and the 16-bit one has a matching
    // row length of 192, so only its depth is at fault.
    const Case cases[] = {
        {"no rows", {96, 96, 0, 8}, true},
        {"no rows, 24 bits", {96, 288, 0, 24}, true},
        {"rows too long for the width", {96, 97, 0, 8}, false},
        {"too wide", {97, 97, 1, 8}, false},
        {"too tall", {1, 1, 97, 8}, false},
        {"odd depth", {96, 192, 0, 16}, false},
    };
    for (const Case& c : cases) {
        ImageProject project;
        MakeProject(project);
        MemoryFileStream out;
        ASSERT_EQ(project.WriteFile(out, false), 0);
        Bytes file = out.bytes();
        // The file was written without a thumbnail, so the entries start directly after the
        // header. Changing only the geometry fields keeps that true for a height of 0, whatever
        // the row length.
        Put16(file, 1647, c.geometry.width);
        Put16(file, 1649, c.geometry.bytesPerRow);
        Put16(file, 1651, c.geometry.height);
        Put16(file, 1653, c.geometry.bits);
        ImageProject read;
        MemoryFileStream in(file);
        const Status status = read.ReadFile(in);
        if (!c.sound) {
            EXPECT_LT(status, 0) << c.what;
            continue;
        }
        ASSERT_EQ(status, 0) << c.what;
        EXPECT_EQ(read.GetThumbnailGeometry(), c.geometry) << c.what;
        EXPECT_EQ(read.GetJournal()->Count(), 2) << c.what;
        // An empty buffer is the right size for a thumbnail of no rows, and reading into it must
        // succeed rather than count as a failure.
        Bytes none;
        EXPECT_EQ(read.ReadThumbnail(none, in), 0) << c.what;
    }
}

// A version 1.1 file: 757-byte header, 4 x 2 8-bit thumbnail, two entries, a block.
Bytes OldFormatFile()
{
    // The fields up to 330 stand where the current header has them. The source description is only
    // 287 bytes long here, so the thumbnail fields start at 330 + 287 = 617 instead of 1647.
    Bytes f(757, 0);
    Put16(f, 0, 757);
    PutText(f, 2, "$Journal:ZerloQuillmark:Tenwick");
    Put16(f, 34, 1);
    Put16(f, 36, 1);
    PutText(f, 38, "old text one");
    PutText(f, 70, "old text two");
    Put32(f, 326, 77);
    PutText(f, 330, "C:\\PICS\\OLD.TIF");
    Put32(f, 330 + 260, 999);
    Put16(f, 330 + 281, 7);
    // These are the last four bytes of the short description, 283 to 286, so a conversion that
    // copies too little loses them.
    Put32(f, 330 + 283, 0x01020304);
    Put16(f, 617, 4);
    Put16(f, 619, 4);
    Put16(f, 621, 2);
    Put16(f, 623, 8);
    Put16(f, 625, 2);
    Put16(f, 627, 3);
    Put32(f, 629, 12288);  // half the source's width
    Put32(f, 633, 24576);
    Append(f, {1, 2, 3, 4, 5, 6, 7, 8});
    Append(f, Entry(4, 1, 0, {9, 9, 9}));
    Append(f, Entry(2, 6, 7, {}));
    Append(f, {0xB1, 0xB2, 0xB3});
    return f;
}

TEST_F(ProjectTest, OldHeaderIsConvertedOnReading)
{
    ImageProject project;
    MemoryFileStream in(OldFormatFile());
    ASSERT_EQ(project.ReadFile(in), 0);
    EXPECT_EQ(project.majorVersion, 1);
    EXPECT_EQ(project.minorVersion, 1);
    EXPECT_STREQ(project.headerText1.data(), "old text one");
    EXPECT_STREQ(project.headerText2.data(), "old text two");
    EXPECT_EQ(project.headerValue, 77u);
    EXPECT_EQ(project.SourcePath(), "C:\\PICS\\OLD.TIF");
    EXPECT_EQ(project.SourceFormat(), 7);
    EXPECT_EQ(project.GetThumbnailGeometry(), (ThumbnailGeometry{4, 4, 2, 8}));
    // The stored 12288 / 96 gives 128 and 24576 / 96 gives 256. Different values for width and
    // height would also expose the two being swapped.
    EXPECT_EQ(project.resultWidth, 128);
    EXPECT_EQ(project.resultHeight, 256);
    ASSERT_EQ(project.GetJournal()->Count(), 2);
    EXPECT_EQ(project.GetJournal()->First()->length, 3);
    EXPECT_EQ(project.GetJournal()->Last()->subOperation, 7);
    EXPECT_EQ(project.optionalBlock, (Bytes{0xB1, 0xB2, 0xB3}));
    // The part of the description the old header lacks reads as zeros.
    for (std::size_t i = 287; i < kSourceDescriptionBytes; ++i)
        ASSERT_EQ(project.Source()[i], 0) << i;

    Bytes thumb(8);
    // The thumbnail lies after the 757-byte header in this file, so the project has to remember
    // the header size it read rather than assume the current one.
    ASSERT_EQ(project.ReadThumbnail(thumb, in), 0);
    EXPECT_EQ(thumb, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    // Written again, it is a current file with the same content.
    MemoryFileStream out;
    ASSERT_EQ(project.WriteFile(out, false), 0);
    const Bytes& w = out.bytes();
    // The output carries the current header size and minor version 2, although the project was
    // read as version 1.1. The fields after the description have moved from 617 and up to 1647 and
    // up.
    EXPECT_EQ(Get16(w, 0), 1787u);
    EXPECT_EQ(Get16(w, 36), 2u);
    EXPECT_EQ(Get32(w, 326), 77u);
    EXPECT_EQ(Get16(w, 330 + 281), 7u);
    EXPECT_EQ(Get32(w, 330 + 283), 0x01020304u);
    EXPECT_EQ(Get16(w, 1655), 2u);
    EXPECT_EQ(Get16(w, 1657), 3u);
    EXPECT_EQ(Get32(w, 1659), 12288u);
    EXPECT_EQ(Get32(w, 1663), 24576u);
    Bytes old = OldFormatFile();
    // Skips the old header and its eight thumbnail bytes. Entries and block have the same form in
    // both versions, so they must pass through unchanged.
    Bytes oldTail(old.begin() + 757 + 8, old.end());
    Bytes newTail(w.begin() + 1787, w.end());
    EXPECT_EQ(newTail, oldTail);
}

TEST_F(ProjectTest, ForeignOrTinyFilesAreRefusedAtOnce)
{
    Bytes foreign = OldFormatFile();
    foreign[10] = 'q';  // signature differs in case
    // Beside the changed signature there are a file one byte short of the 38-byte probe, an empty
    // file, and a file long enough but holding only zeros.
    const Bytes cases[] = {foreign, Bytes(37, 0), Bytes(), Bytes(2000, 0)};
    for (const Bytes& bytes : cases) {
        ImageProject project;
        MemoryFileStream in(bytes);
        EXPECT_EQ(project.ReadFile(in), kProjectStatusReadFailed);
        // The probe covers the header size, the 32-byte signature and the two version numbers: 2 +
        // 32 + 4 = 38 bytes. A file that fails it must cost one read at most and be read no
        // further.
        EXPECT_LE(in.reads, 1);
        EXPECT_LE(in.position(), 38);
    }
}

// Damage done to a good file, and the status that must come of it.
TEST_F(ProjectTest, DamagedFiles)
{
    ImageProject source;
    MakeProject(source, 300, 200, 8);
    source.GetImage()->sideBlockSize = 4;
    MemoryFileStream written;
    ASSERT_EQ(source.WriteFile(written, true), 0);
    const Bytes good = written.bytes();
    // An image of 300 x 200 in 8 bits has a thumbnail of 96 x 64 = 6144 bytes, so the entries
    // start at 7931. They take 18 + 16 bytes, and the last four bytes of the file are the block.
    const std::size_t thumbEnd = 1787 + 96 * 64;
    const std::size_t entriesEnd = good.size() - 4;

    auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
    // Works on a fresh copy each time, so each case carries exactly one change to the good file.
    auto with16 = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        Put16(b, at, v);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        Status status;
    };
    // The cuts fall on both sides of the boundaries: 1786 lacks the last header byte, 1787 has a
    // whole header but no thumbnail, and thumbEnd + 17 leaves one of the two payload bytes. Of the
    // changed fields, a count of 3 finds only the four block bytes where a 16-byte entry header is
    // due, and 0x8000 is negative in a signed 16-bit count.
    const std::vector<Case> cases = {
        {"intact", good, 0},
        {"cut in the probe", cut(20), -2},
        {"cut in the header", cut(1000), -2},
        {"cut at the header's end", cut(1786), -2},
        {"no thumbnail", cut(1787), -2},
        {"cut in the thumbnail", cut(thumbEnd - 1), -2},
        {"cut at the entries", cut(thumbEnd), -2},
        {"cut in an entry header", cut(thumbEnd + 10), -2},
        {"cut in a payload", cut(thumbEnd + 17), -2},
        {"cut in the block", cut(good.size() - 1), -2},
        {"no block", cut(entriesEnd), -2},
        {"thumbnail wider than 96", with16(1647, 97), -2},
        {"thumbnail taller than 96", with16(1651, 4000), -2},
        {"thumbnail rows that do not match", with16(1649, 65535), -2},
        {"thumbnail of 1 bit", with16(1653, 1), -2},
        {"thumbnail bytes without a width", with16(1647, 0), -2},
        {"entry count too big", with16(1655, 3), -2},
        {"entry count negative", with16(1655, 0x8000), -2},
        {"payload length too big", with16(thumbEnd + 14, 60000), -2},
        {"block size too big", with16(1657, 65535), -2},
    };
    for (const Case& c : cases) {
        ImageProject project;
        MemoryFileStream in(c.bytes);
        EXPECT_EQ(project.ReadFile(in), c.status) << c.name;
        // Holds for failing files as well: a bad length must not move the stream past the end of
        // its data.
        EXPECT_LE(in.position(), static_cast<std::int64_t>(c.bytes.size())) << c.name;
    }
}

TEST_F(ProjectTest, UnterminatedTextsAndPathStayInsideTheirFields)
{
    ImageProject source;
    MakeProject(source);
    MemoryFileStream written;
    ASSERT_EQ(source.WriteFile(written, false), 0);
    Bytes b = written.bytes();
    // The fills cover whole fields and leave no zero at their ends. They keep clear of the
    // signature, the versions and the value at 326, so the file still passes as a project.
    std::fill(b.begin() + 38, b.begin() + 70, 'x');
    std::fill(b.begin() + 70, b.begin() + 326, 'y');
    std::fill(b.begin() + 330, b.begin() + 330 + 260, 'z');
    ImageProject project;
    MemoryFileStream in(b);
    ASSERT_EQ(project.ReadFile(in), 0);
    // Each text gives up its last byte to the terminating zero, so 32 bytes yield 31 characters
    // and 256 yield 255. The path keeps all 260, because its length is limited by the field and
    // needs no zero.
    EXPECT_EQ(std::string(project.headerText1.data()), std::string(31, 'x'));
    EXPECT_EQ(std::string(project.headerText2.data()), std::string(255, 'y'));
    EXPECT_EQ(project.SourcePath(), std::string(260, 'z'));
}

// The ports receive free functions, so their calls are counted in globals. Those outlive a test,
// and the test that uses them sets them to zero first.
int g_flattens = 0;
int g_stepBacks = 0;
bool HasTexts(const ImageRecord*) { return true; }
Status Flatten(ImageRecord*)
{
    ++g_flattens;
    return 0;
}
void StepBack(ImageRecord*) { ++g_stepBacks; }

TEST_F(ProjectTest, TextObjectsShowInTheThumbnailAndAreThenUndone)
{
    ProjectPorts& hooks = DocumentEngine().project;
    hooks = {};
    hooks.renderThumbnail = &FakeRender;
    hooks.textObjectsSave = &FakeTextSave;
    hooks.textObjectsExist = &HasTexts;
    hooks.textObjectsFlatten = &Flatten;
    hooks.undoStepBackAndDrop = &StepBack;
    g_flattens = g_stepBacks = 0;
    ImageProject project;
    MakeProject(project);
    MemoryFileStream out;
    ASSERT_EQ(project.WriteFile(out, true), 0);
    // Flattening draws the text objects into the picture for the thumbnail, and the single step
    // back takes that change away again. The two counts must match, or saving would alter the
    // user's image.
    EXPECT_EQ(g_flattens, 1);
    EXPECT_EQ(g_stepBacks, 1);
    MemoryFileStream plain;
    ASSERT_EQ(project.WriteFile(plain, false), 0);
    EXPECT_EQ(g_flattens, 1) << "no thumbnail, nothing rendered";
}

TEST_F(ProjectTest, HeaderNeverAnnouncesABlockThatIsNotWritten)
{
    DocumentEngine().project = {};
    DocumentEngine().project.renderThumbnail = &FakeRender;
    DocumentEngine().project.textObjectsSave = &FailingTextSave;
    ImageProject project;
    MakeProject(project);
    project.GetImage()->sideBlockSize = 10;
    MemoryFileStream out;
    EXPECT_EQ(project.WriteFile(out, true), kProjectStatusWriteFailed);
    // The header comes first in the file but states the block's size, so the block has to be
    // obtained before anything is written. With a failing block the stream must therefore still be
    // empty.
    EXPECT_TRUE(out.bytes().empty());
}

TEST_F(ProjectTest, ShortWritesAnswerWriteFailure)
{
    ImageProject project;
    MakeProject(project);
    // The limits stop the write at the very start, inside the header, 100 bytes into the
    // thumbnail, and five bytes into the first entry's header.
    for (std::size_t limit : {std::size_t{0}, std::size_t{1000}, std::size_t{1787 + 100},
                              std::size_t{1787 + 288 * 64 + 5}}) {
        MemoryFileStream out;
        out.writeLimit = limit;
        EXPECT_EQ(project.WriteFile(out, true), kProjectStatusWriteFailed) << limit;
    }
}

TEST_F(ProjectTest, CopyKeepsSizesJournalAndSource)
{
    ImageProject source;
    // The old file is used because its result sizes differ, 128 against 256, and its minor version
    // is 1. A copy that filled in fresh values instead of taking the source's would show.
    MemoryFileStream in(OldFormatFile());
    ASSERT_EQ(source.ReadFile(in), 0);
    ImageProject copy;
    ASSERT_EQ(copy.CopyFrom(source), 0);
    EXPECT_EQ(copy.referenceWidth, source.referenceWidth);
    EXPECT_EQ(copy.resultWidth, 128);
    EXPECT_EQ(copy.resultHeight, 256);
    EXPECT_EQ(copy.SourcePath(), source.SourcePath());
    EXPECT_EQ(copy.GetJournal()->Count(), 2);
    // The copy needs a journal tied to its own image; one still pointing at the source's image
    // would act on the wrong project.
    EXPECT_EQ(copy.GetJournal()->GetImage(), copy.GetImage());
    EXPECT_NE(copy.GetImage(), source.GetImage());
    EXPECT_EQ(copy.minorVersion, 1);
}

TEST_F(ProjectTest, SavingReplacesTheOldFileOnlyWhenComplete)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder / "harbour.jnl";
    {
        // The stream closes at the end of this block, so the old text is on disk before the first
        // save is tried.
        std::ofstream old(path, std::ios::binary);
        old << "previous project";
    }
    // Counts the entries in the folder. One means just the project itself, so a temporary file
    // left behind raises the number.
    auto files = [&] {
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder.path()))
            ++n;
        return n;
    };
    auto contents = [&] {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    };

    ImageProject project;
    MakeProject(project);
    project.GetImage()->sideBlockSize = 2;
    DocumentEngine().project = {};
    DocumentEngine().project.renderThumbnail = &FakeRender;
    // The failing save comes first, while the file still holds the old text, so the test can see
    // that nothing was replaced.
    DocumentEngine().project.textObjectsSave = &FailingTextSave;
    EXPECT_EQ(ProjectWritePath(project, path, true), kProjectStatusWriteFailed);
    Bytes kept = contents();
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous project");
    EXPECT_EQ(files(), 1) << "the temporary file is removed";

    // The folder in this path does not exist, so no file can be created there and the save must
    // report a write failure.
    EXPECT_EQ(ProjectWritePath(project, folder / "missing/x.jnl", true), kProjectStatusWriteFailed);

    DocumentEngine().project = {};
    DocumentEngine().project.renderThumbnail = &FakeRender;
    DocumentEngine().project.textObjectsSave = &FakeTextSave;
    namespace fs = std::filesystem;
    // Set on the old file before the save, because a new file put in its place would otherwise
    // come with permissions of its own.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(ProjectWritePath(project, path, true), 0);
    EXPECT_EQ(files(), 1);
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the saved project keeps the old file's permissions";
    // The same project written to memory gives the expected bytes, so saving by path must add
    // nothing and drop nothing.
    MemoryFileStream same;
    ASSERT_EQ(project.WriteFile(same, true), 0);
    EXPECT_EQ(contents(), same.bytes());

    ImageProject read;
    ASSERT_EQ(ProjectReadPath(read, path), 0);
    EXPECT_EQ(read.GetJournal()->Count(), 2);
    ThumbnailGeometry g;
    Bytes pixels;
    // The preview takes only a path and returns geometry and pixels together, without a project
    // from the caller. The pixel vector starts empty and is sized by the call.
    ASSERT_EQ(ProjectLoadPreview(path, &g, &pixels), 0);
    EXPECT_EQ(g, (ThumbnailGeometry{96, 288, 64, 24}));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), same.bytes().begin() + 1787));
    EXPECT_EQ(ProjectLoadPreview(folder / "none.jnl", &g, &pixels), kProjectStatusReadFailed);
}

// A journal made on a small copy replays onto the full-size picture.
Status g_strokeStatus = 0;
std::vector<Point16> g_points;
Status RecordPoints(ImageRecord*, std::int16_t, std::int16_t, PayloadSpan, std::span<const Point16> p)
{
    // Copies the points, since the span only refers to memory owned by the caller and the test
    // looks at them after the replay is over.
    g_points.assign(p.begin(), p.end());
    return g_strokeStatus;
}

TEST_F(ProjectTest, JournalFromAFileReplaysAtTheSourceSize)
{
    ImageProject small;
    MakeProject(small, 200, 100, 24);
    std::vector<std::byte> brush(30);
    // Given in the small picture's 200 x 100 pixels. On the 400 x 200 picture both axes double, so
    // (50, 25) must arrive as (100, 50) and (100, 50) as (200, 100).
    const std::vector<Point16> points = {{50, 25}, {100, 50}};
    ASSERT_EQ(JournalRecordStroke(small.GetImage(), 1, 20, brush, points), 0);
    MemoryFileStream file;
    ASSERT_EQ(small.WriteFile(file, false), 0);

    OperationPorts& hooks = DocumentEngine().operation;
    hooks = {};
    hooks.brushStrokeReplay = &RecordPoints;
    // MakeProject also put a filter entry in the journal. This stub lets an effect succeed without
    // doing anything, so the replay can get to the stroke.
    hooks.runEffect = [](ImageRecord*, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                         PayloadSpan) -> Status { return 0; };
    ImageProject big;
    MemoryFileStream in(file.bytes());
    ASSERT_EQ(big.ReadFile(in), 0);
    // The size is set after reading and before the replay, so the picture differs from the one the
    // journal was recorded on.
    big.GetImage()->width = 400;
    big.GetImage()->height = 200;
    big.GetJournal()->StopRecording();
    EXPECT_EQ(big.GetJournal()->Replay(), kJournalReplayOk);
    EXPECT_EQ(g_points, (std::vector<Point16>{{100, 50}, {200, 100}}));
    // The fixture's TearDown empties only the project ports, so the operation ports set here are
    // put back by the test itself.
    OperationResetForTests();
}

}  // namespace

// Running out of memory while a project file is read or written, or while a
// project is copied, answers the store's status instead of ending the program;
// with the memory back the same calls succeed.
TEST_F(ProjectTest, NoMemoryAnywhereInTheFileStepsAnswersTheStoreStatus)
{
    ImageProject project;
    MakeProject(project);
    project.GetImage()->sideBlockSize = 3;
    MemoryFileStream written;
    ASSERT_EQ(project.WriteFile(written, true), 0);

    struct Case {
        const char* name;
        std::function<Status()> call;
    };
    // Shared by the cases, whose order matters: the successful second call of the read case fills
    // the project that the copy case then copies.
    ImageProject read, copy;
    MemoryFileStream in(written.bytes());
    Bytes rewritten;
    const Case cases[] = {
        {"write",
         [&] {
             MemoryFileStream out;
             const Status s = project.WriteFile(out, true);
             rewritten = out.bytes();
             return s;
         }},
        {"read", [&] { return read.ReadFile(in); }},
        {"copy", [&] { return copy.CopyFrom(read); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in.Seek(0), 0);
        Status status;
        bool refused = false;
        {
            // With a limit of 0 the first allocation is refused. The limit ends with this block,
            // so the checks below, which may allocate for their messages, run with memory
            // available. Whether it was hit is asked while it is still in force.
            AllocationLimit limit(0);
            status = c.call();
            refused = AllocationLimitHit();
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(status, kStatusNoMemory);
        // The refused read may have moved the stream, so it goes back to the start before the
        // second try. That try uses the same objects, which shows that a failure leaves them
        // usable.
        EXPECT_EQ(in.Seek(0), 0);
        EXPECT_EQ(c.call(), kStatusOk);
    }
    // The write case stores its bytes on both calls, so this compares the later, successful one:
    // the refused attempt must not have changed what the project writes.
    EXPECT_EQ(rewritten, written.bytes());
    EXPECT_EQ(read.optionalBlock, (Bytes{0xA0, 0xA1, 0xA2}));
    EXPECT_EQ(copy.GetJournal()->Count(), 2);
    EXPECT_EQ(copy.optionalBlock, read.optionalBlock);
}

}  // namespace image_project_test
