/*
 * Writes small project files, reads them back through CJournalFile and checks the thumbnail it
 * gives, both as a raw block and as a scaled preview. The thumbnail pixels come from a fake
 * renderer with a fixed formula, so a test can work out each expected byte without a real image.
 * The order of calls matters: the path is set, CanOpen reads the project, and only then is a
 * preview available. Broken inputs are made by cutting the bytes of a good file. The renderer hook
 * and the image registry are global, so the fixture resets them before and after each test.
 */
#include "formats/journal_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "document/image_record.h"
#include "document/ports.h"
#include "tests/support/temp_folder.h"

namespace journal_file_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills byte i with i * 7 + 1, kept to 8 bits: byte 0 is 1, byte 36 is 253 and byte 37 wraps to 4.
// The record is ignored, which lets tests call this with null to rebuild the expected pixels. The
// pattern repeats every 256 bytes, so neighbouring rows of 288 bytes differ and a shifted row is
// noticed.
Status FakeRender(ImageRecord*, const ThumbnailGeometry& g, std::span<std::uint8_t> out)
{
    EXPECT_EQ(out.size(), g.Bytes());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return 0;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes can be read back as soon as this returns.
void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

class JournalFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageRegistryResetForTests();
        ProjectPorts& hooks = DocumentEngine().project;
        // Clearing the whole set first leaves the fake renderer as the one hook a test sees,
        // whatever was installed before.
        hooks = {};
        hooks.renderThumbnail = &FakeRender;
        ASSERT_TRUE(folder_.ok());
    }
    void TearDown() override
    {
        DocumentEngine().project = {};
        ImageRegistryResetForTests();
    }

    // A project file of an image of this size and depth, with two entries.
    std::string WriteProject(const std::string& name, std::uint16_t width, std::uint16_t height, std::int16_t bits)
    {
        ImageProject project;
        ImageRecord* record = CreateImageRecord();
        record->width = width;
        record->height = height;
        record->bitsPerPixel = bits;
        EXPECT_EQ(project.FromImage(record, false), 0);
        project.SetSourcePath("/photos/harbour.tif");
        // One entry carries a byte of data and the next carries none, so files with both shapes
        // are written and read.
        EXPECT_EQ(project.GetJournal()->Record(5, kJournalFilter, 9, std::vector<std::byte>{std::byte{1}}), kStatusOk);
        EXPECT_EQ(project.GetJournal()->Record(6, kJournalFilter, 9, {}), kStatusOk);
        const std::string path = folder_ / name;
        EXPECT_EQ(ProjectWritePath(project, path, true), 0);
        return path;
    }

    TempFolder folder_;
};

TEST_F(JournalFileTest, IsAProjectKindThatAnswersItself)
{
    // No path is set here: the kind, the valid flag and both objects must come from construction
    // alone.
    CJournalFile f;
    EXPECT_EQ(f.kind, kImageFileKindProject);
    EXPECT_EQ(f.valid, 1);
    EXPECT_EQ(f.Self(0), &f);
    ASSERT_NE(f.Source(), nullptr);
    ASSERT_NE(f.Project(), nullptr);
}

TEST_F(JournalFileTest, ReadsTheProjectAndShowsItsThumbnail)
{
    // The longer side is brought to 96, so 1200 x 600 becomes 96 x 48. At 24 bits a row takes 96 *
    // 3 = 288 bytes, and the whole thumbnail 288 * 48 = 13824.
    const std::string path = WriteProject("boat.jnl", 1200, 600, 24);
    CJournalFile f;
    f.SetPathText(path.c_str());
    std::uint16_t w = 0, bpr = 0, h = 0, bits = 0;
    // Until the file has been read the thumbnail's size is unknown.
    EXPECT_EQ(f.LoadPreview(&w, &bpr, &h, &bits), 0u);

    ASSERT_EQ(f.CanOpen(), 1);
    EXPECT_EQ(f.Project()->GetJournal()->Count(), 2);
    EXPECT_EQ(f.Project()->SourcePath(), "/photos/harbour.tif");

    const BlockHandle block = f.LoadPreview(&w, &bpr, &h, &bits);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(bpr, 288);
    EXPECT_EQ(bits, 24);
    // The block arrives unlocked and belongs to the caller, who locks it to read it and frees it
    // afterwards.
    EXPECT_EQ(BlockLockCount(block), 0u);
    Bytes thumbnail(288 * 48);
    EXPECT_EQ(FakeRender(nullptr, {96, 288, 48, 24}, thumbnail), kStatusOk);
    {
        BlockLockGuard lock(block);
        EXPECT_EQ(Bytes(lock.as<std::uint8_t>(), lock.as<std::uint8_t>() + thumbnail.size()), thumbnail);
    }
    BlockFree(block);

    // Drawn through the base: the scaler takes the thumbnail as it is.
    Rect16 rect{0, 0, 96, 96};
    PreviewDescription d;
    ASSERT_EQ(f.MakeScaledPreview(rect, &d), 1);
    // The rectangle is narrowed in place to the picture, centred in the square: (96 - 48) / 2 = 24
    // rows are left above it, and it ends at 24 + 48 = 72.
    EXPECT_EQ(rect, (Rect16{0, 24, 96, 72}));
    EXPECT_EQ(Bytes(d.bits, d.bits + thumbnail.size()), thumbnail);
    f.FreeScaledPreview();
}

TEST_F(JournalFileTest, DamagedOrChangedFilesGiveNoPreview)
{
    const std::string path = WriteProject("boat.jnl", 1200, 600, 24);
    const Bytes whole = ReadAll(path);

    // Cut inside the thumbnail: the project does not read.
    const std::string cut = folder_ / "cut.jnl";
    // This keeps 2787 bytes, fewer than the 13824 the thumbnail needs by itself.
    WriteAll(cut, Bytes(whole.begin(), whole.begin() + 1787 + 1000));
    CJournalFile damaged;
    damaged.SetPathText(cut.c_str());
    EXPECT_EQ(damaged.CanOpen(), 0);

    const std::string foreign = folder_ / "foreign.jnl";
    WriteAll(foreign, Bytes(4000, 'x'));
    CJournalFile other;
    other.SetPathText(foreign.c_str());
    EXPECT_EQ(other.CanOpen(), 0);

    CJournalFile missing;
    missing.SetPathText((folder_ / "none.jnl").c_str());
    EXPECT_EQ(missing.CanOpen(), 0);

    // Read whole, then cut short before the thumbnail is asked for.
    CJournalFile f;
    f.SetPathText(path.c_str());
    ASSERT_EQ(f.CanOpen(), 1);
    WriteAll(path, Bytes(whole.begin(), whole.begin() + 1787 + 100));
    // CanOpen has succeeded, yet the preview must fail once the file is cut, so the pixels are
    // fetched from the file at this point and not kept from the first read. The block count shows
    // that the failed load leaves no block behind.
    const std::size_t blocks = BlockCount();
    std::uint16_t w = 0, bpr = 0, h = 0, bits = 0;
    EXPECT_EQ(f.LoadPreview(&w, &bpr, &h, &bits), 0u);
    EXPECT_EQ(BlockCount(), blocks);
    Rect16 rect{0, 0, 96, 96};
    PreviewDescription d;
    EXPECT_EQ(f.MakeScaledPreview(rect, &d), 0);
}

// A file that begins as a project but does not read whole is a damaged
// project: it keeps its kind (a sheet shows it, opening it says what is
// wrong) but gives no thumbnail, even one that is whole in the file. A
// file that does not even begin as a project is none.
TEST_F(JournalFileTest, ADamagedProjectIsToldApartFromAFileThatIsNoProject)
{
    const std::string path = WriteProject("boat.jnl", 1200, 600, 24);
    const Bytes whole = ReadAll(path);
    // The two flags are never both true, and a file counts as a project if either is. The cuts
    // mark the border: 100 bytes are enough to be known as a damaged project, 37 are not.
    const struct {
        const char* what;
        Bytes bytes;
        bool opens, damaged;
    } cases[] = {
        {"whole", whole, true, false},
        {"cut in its last entry", Bytes(whole.begin(), whole.end() - 1), false, true},
        {"cut in its header", Bytes(whole.begin(), whole.begin() + 100), false, true},
        {"cut in its signature", Bytes(whole.begin(), whole.begin() + 37), false, false},
        {"another file", Bytes(4000, 'x'), false, false},
        {"empty", Bytes(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder_ / "case.jnl";
        WriteAll(file, c.bytes);
        CJournalFile f;
        f.SetPathText(file.c_str());
        EXPECT_EQ(f.CanOpen(), c.opens ? 1 : 0);
        EXPECT_EQ(f.Damaged(), c.damaged);
        std::uint16_t w = 0, bpr = 0, h = 0, bits = 0;
        const BlockHandle thumbnail = f.LoadPreview(&w, &bpr, &h, &bits);
        EXPECT_EQ(thumbnail != 0, c.opens);
        // In the cases that do not open the handle is 0, and it is passed here all the same.
        BlockFree(thumbnail);

        const std::unique_ptr<CImageFileBase> opened = OpenProjectOrImagePath(file);
        // No object at all and an object of another kind both count as not being a project.
        const bool project = opened && opened->kind == kImageFileKindProject;
        EXPECT_EQ(project, c.opens || c.damaged);
    }
    CJournalFile missing;
    missing.SetPathText((folder_ / "none.jnl").c_str());
    EXPECT_EQ(missing.CanOpen(), 0);
    EXPECT_FALSE(missing.Damaged());
}

TEST_F(JournalFileTest, GreyThumbnailIsShownHalved)
{
    // 50 x 100 is reduced to 48 x 96, since 50 * 96 / 100 = 48, with one byte to a pixel.
    const std::string path = WriteProject("grey.jnl", 50, 100, 8);
    CJournalFile f;
    f.SetPathText(path.c_str());
    ASSERT_EQ(f.CanOpen(), 1);
    Rect16 rect{0, 0, 96, 96};
    PreviewDescription d;
    ASSERT_EQ(f.MakeScaledPreview(rect, &d), 1);
    EXPECT_EQ(d.width, 48);
    EXPECT_EQ(d.height, 96);
    EXPECT_EQ(d.bitsPerPixel, 8);
    EXPECT_EQ(d.bits[0], (0 * 7 + 1) >> 1);
    // The value is cut to 8 bits before it is halved. The last pixel is number 47 + 95 * 48 =
    // 4607, and 4607 * 7 + 1 = 32250 keeps 250 in its low byte, shown as 125. The first pixel, 1,
    // becomes 0.
    EXPECT_EQ(d.bits[47 + 95 * 48], static_cast<std::uint8_t>((47 + 95 * 48) * 7 + 1) >> 1);
    f.FreeScaledPreview();
}

}  // namespace

}  // namespace journal_file_test
