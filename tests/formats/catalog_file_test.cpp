/*
 * Runs CCatalogFile against files in the test folder: catalogs are created, filled, reread,
 * compacted and damaged, and the outcome is checked both through the getters and in the raw bytes.
 * The offsets rest on one layout, a 285-byte header followed by slots of 29245 bytes that are
 * linked by file offsets. Subclasses supply a rename that fails and a file with a stored preview.
 * A catalog made by CreateCatalog deletes its file when it is destroyed, so a test that needs the
 * file later keeps the object alive or has it reread the path first.
 */
#include "formats/catalog_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/format_codes.h"
#include "formats/open_image.h"
#include "formats/ports.h"
#include "platform/file.h"
#include "services/preferences.h"
#include "tests/formats/support/tool_oracle.h"

namespace catalog_file_test {

namespace {

std::uint32_t Le32At(const Bytes& b, std::size_t o) { return At32(b, o); }

// Writes the lowest byte first, so 285 (0x11D) becomes 1D 01 00 00. Nothing checks the range: o +
// 3 must lie inside b.
void SetLe32(Bytes& b, std::size_t o, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[o + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Keeps just the low 16 bits of v: 1200 (0x4B0) is stored as B0 04.
void SetLe16(Bytes& b, std::size_t o, std::uint32_t v)
{
    b[o] = static_cast<std::uint8_t>(v);
    b[o + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A catalog whose final rename fails, as on a full or read-only folder.
class FailingRenameCatalog : public CCatalogFile {
protected:
    // Makes the last step of CompactCatalog fail, so that its cleanup can be tested without a full
    // disk.
    bool ReplaceFile(const std::string&, const std::string&) override { return false; }
};

class CatalogFileTest : public ToolOracleTest {
protected:
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Adds an image file of that path with a 24-bit thumbnail of w x h.
    static int Add(CCatalogFile& cat, const std::string& path, const std::string& text, int w = 0, int h = 0,
                   int bytesPerRow = 0)
    {
        // The path need not exist on disk, as the times and the size are passed in below.
        CImageFileBase file;
        file.SetPath(path.c_str());
        file.kind = kImageFileKindImage;
        // A bytesPerRow of 0 means packed rows of w * 3 bytes; the padded test case passes 400
        // where 96 pixels need just 288. With w and h left at 0 the pixel buffer is empty and the
        // depth passed on is 0.
        const int row = bytesPerRow ? bytesPerRow : w * 3;
        Bytes pixels(static_cast<std::size_t>(row) * static_cast<std::size_t>(h));
        // The pattern depends on the index and the path's length alone, so a test can rebuild it
        // without keeping the pixels. It repeats after 256 bytes, so a smaller shift of the data
        // shows up.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 7 + path.size());
        // Of the last three numbers, 200 reads back as the modification time and 300 as the size.
        return cat.AddEntry(file, text, pixels, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(row),
                            static_cast<std::uint16_t>(h), w ? 24 : 0, 100, 200, 300);
    }
};

TEST_F(CatalogFileTest, EntriesFillSlotsAndDeletedSlotsAreReused)
{
    const std::string path = Path("sheet.cat");
    CCatalogFile cat;
    ASSERT_TRUE(cat.CreateCatalog(path));
    // Creating a catalog writes its header at once, without any slot.
    EXPECT_EQ(LoadFile(path).size(), kCatHeaderBytes);
    EXPECT_EQ(Add(cat, "/pics/a.tif", "first", 10, 4), 0);
    Bytes b = LoadFile(path);
    // 285 + 29245: a slot takes its full length even though the 10 x 4 thumbnail and the short
    // text fill little of it.
    ASSERT_EQ(b.size(), 29530u);
    EXPECT_EQ(At16(b, 8), 1);            // slots
    EXPECT_EQ(At16(b, 10), 1);           // entries
    // Links are file offsets and 0 means none. With a single entry, first and last both point at
    // 285, the byte after the header.
    EXPECT_EQ(Le32At(b, 12), 0u);        // free
    EXPECT_EQ(Le32At(b, 16), 285u);      // last
    EXPECT_EQ(Le32At(b, 20), 285u);      // first

    // Deleting moves the slot from the entry chain to the free list: the file keeps its length,
    // free becomes 285, and first and last go back to 0.
    EXPECT_EQ(cat.DeleteEntry(0), 1);
    b = LoadFile(path);
    ASSERT_EQ(b.size(), 29530u);
    EXPECT_EQ(At16(b, 10), 0);
    EXPECT_EQ(Le32At(b, 12), 285u);
    EXPECT_EQ(Le32At(b, 16), 0u);
    EXPECT_EQ(Le32At(b, 20), 0u);

    EXPECT_EQ(Add(cat, "/pics/b.tif", "second"), 0);
    // The second entry took the one free slot, so this one needs a new slot and the slot count
    // rises to 2.
    EXPECT_EQ(Add(cat, "/pics/c.tif", "third"), 1);
    b = LoadFile(path);
    EXPECT_EQ(At16(b, 8), 2);
    EXPECT_EQ(Le32At(b, 20), 285u);  // the reused slot is the first entry

    // What is on disk reads back in chain order.
    CCatalogFile again;
    // The first object is still open, so this also shows that its changes reach the file without a
    // close.
    ASSERT_TRUE(again.ReadCatalog(path, false));
    EXPECT_EQ(again.GetEntryCount(), 2);
    EXPECT_EQ(again.GetEntryPath(0), "/pics/b.tif");
    EXPECT_EQ(again.GetEntryPath(1), "/pics/c.tif");
    EXPECT_EQ(again.GetEntryText(1), "third");
    EXPECT_EQ(again.GetEntrySize(1), 300u);
    EXPECT_EQ(again.GetEntryModifiedTime(1), 200u);
}

TEST_F(CatalogFileTest, DuplicatesAndTheThousandthEntryAreRefused)
{
    CCatalogFile cat;
    ASSERT_TRUE(cat.CreateCatalog(Path("full.cat")));
    EXPECT_EQ(Add(cat, "/pics/Photo.TIF", ""), 0);
    // Paths are compared without regard to case.
    EXPECT_EQ(Add(cat, "/pics/photo.tif", ""), kCatDuplicate);
    // Add returns the new entry's index, hence i as the expected result. Together with the entry
    // at index 0 the loop fills the catalog exactly to kCatMaxEntries.
    for (int i = 1; i < kCatMaxEntries; ++i)
        ASSERT_EQ(Add(cat, "/pics/" + std::to_string(i) + ".tif", ""), i);
    // A full catalog answers kCatNotOpen too; the count below shows that nothing was added.
    EXPECT_EQ(Add(cat, "/pics/one-too-many.tif", ""), kCatNotOpen);
    EXPECT_EQ(cat.GetEntryCount(), kCatMaxEntries);
}

// Thumbnails keep to their block: cut to 96 x 96 pixels and to its bytes,
// padded rows included.
TEST_F(CatalogFileTest, ThumbnailsAreCutToTheirBlock)
{
    CCatalogFile cat;
    ASSERT_TRUE(cat.CreateCatalog(Path("thumbs.cat")));
    // The member rows is the height that must remain. The block holds 96 * 96 * 3 = 27648 bytes:
    // rows of 128 pixels take 384 bytes, so 72 fit; padded rows of 400 bytes fit 69 times, with 48
    // bytes left over; the small picture stays whole.
    const struct {
        const char* path;
        int w, h, bytesPerRow;
        int rows;
    } cases[] = {
        {"/a/wide.tif", 128, 96, 0, 72},
        {"/a/padded.tif", 96, 96, 400, 69},
        {"/a/small.tif", 5, 3, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int index = Add(cat, c.path, "", c.w, c.h, c.bytesPerRow);
        ASSERT_GE(index, 0);
        std::uint16_t w = 0, row = 0, h = 0, bits = 0;
        // The block belongs to the caller, who unlocks it after use and then frees it.
        const BlockHandle block = cat.GetThumbnail(index, &w, &row, &h, &bits);
        ASSERT_NE(block, 0u);
        EXPECT_EQ(h, c.rows);
        EXPECT_EQ(bits, 24);
        const auto* data = static_cast<const std::uint8_t*>(BlockLock(block));
        // The pattern must run on unbroken over row * h bytes, which shows that rows keep the
        // stride they were added with. Rows repacked to 96 pixels would break it at the second
        // row.
        const std::size_t bytes = std::size_t{row} * h;
        const std::size_t seed = std::string(c.path).size();
        for (std::size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(data[i], static_cast<std::uint8_t>(i * 7 + seed)) << i;
        BlockUnlock(block);
        BlockFree(block);
    }
}

// One way to spoil a good catalog. The function apply edits a copy of its bytes in place and,
// being a plain function pointer, takes lambdas without captures. The flag loads tells whether
// ReadCatalog must still accept the result. The name labels failures and also selects the extra
// thumbnail check, so the two strings have to match.
struct Damage {
    const char* name;
    void (*apply)(Bytes&);
    bool loads;
};

// Damaged catalogs are refused; fields without their NUL are cut.
TEST_F(CatalogFileTest, DamagedCatalogsAreRefused)
{
    const std::string good = Path("good.cat");
    {
        // The scope ends before the file is loaded, so the object is destroyed first. Without the
        // ReadCatalog below, its destructor would take the file with it, even after
        // CloseCatalog(false).
        CCatalogFile cat;
        ASSERT_TRUE(cat.CreateCatalog(good));
        ASSERT_EQ(Add(cat, "/p/a.tif", "a", 4, 4), 0);
        ASSERT_EQ(Add(cat, "/p/b.tif", "b", 4, 4), 1);
        cat.CloseCatalog(false);
        EXPECT_TRUE(cat.ReadCatalog(good, false));  // adopted: kept on disk
        cat.CloseCatalog(false);
    }
    const Bytes original = LoadFile(good);
    // The header fields at 4, 8, 10, 12 and 20 are version, slots, entries, free and first. A slot
    // begins with the link to the next entry, so writing 285 at 285 + 29245 leads the second entry
    // back to the first. Offset 300 is not 285 plus whole slots, and 7 lies inside the header. The
    // run of x starts at slot offset 56 and covers 1541 bytes, ending at 1597, where the 27648
    // thumbnail bytes begin.
    const Damage cases[] = {
        {"as written", [](Bytes&) {}, true},
        {"version 257", [](Bytes& b) { SetLe16(b, 4, 257); }, false},
        {"cyclic chain", [](Bytes& b) { SetLe32(b, 285 + 29245, 285); }, false},
        {"chain longer than the count", [](Bytes& b) { SetLe16(b, 10, 1); }, false},
        {"entries above 999", [](Bytes& b) { SetLe16(b, 10, 1200); SetLe16(b, 8, 1200); }, false},
        {"offset inside a slot", [](Bytes& b) { SetLe32(b, 20, 300); }, false},
        {"length not a whole slot", [](Bytes& b) { b.push_back(0); }, false},
        {"free list off the slots", [](Bytes& b) { SetLe32(b, 12, 7); }, false},
        {"path without its NUL", [](Bytes& b) { std::fill_n(b.begin() + 285 + 56, 260 + 1024 + 257, 'x'); }, true},
        {"thumbnail of 65535 x 65535", [](Bytes& b) {
             // These sizes go far beyond the 27648 bytes of the block. The catalog still loads,
             // but GetThumbnail must return 0 for this entry.
             SetLe16(b, 285 + 30, 65535); SetLe16(b, 285 + 32, 65535); SetLe16(b, 285 + 34, 65535);
         }, true},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one damage from adding to the next.
        Bytes b = original;
        c.apply(b);
        const std::string path = Path("damaged.cat");
        SaveFile(path, b);
        CCatalogFile cat;
        EXPECT_EQ(cat.ReadCatalog(path, false), c.loads);
        // A refused catalog must not be left half open.
        EXPECT_EQ(cat.CanOpen(), c.loads ? 1 : 0);
        if (!c.loads)
            continue;
        // With the NUL overwritten, the getters have to stop at the end of the field instead of
        // running on into the next one.
        EXPECT_LE(cat.GetEntryPath(0).size(), kCatPathBytes);
        EXPECT_LE(cat.GetEntryText(0).size(), kCatTextBytes);
        std::uint16_t w = 0, row = 0, h = 0, bits = 0;
        const BlockHandle block = cat.GetThumbnail(0, &w, &row, &h, &bits);
        if (std::string(c.name) == "thumbnail of 65535 x 65535") {
            EXPECT_EQ(block, 0u);
        }
        if (block)
            BlockFree(block);
    }
}

TEST_F(CatalogFileTest, CompactionKeepsTheOrderAndDropsFreeSlots)
{
    const std::string path = Path("album.cat");
    CCatalogFile cat;
    // No such file exists yet. The failed read must leave the object able to create the catalog.
    ASSERT_TRUE(cat.ReadCatalog(path, false) == false);
    ASSERT_TRUE(cat.CreateCatalog(path));
    cat.SetCatalogName("Holiday");
    for (const char* p : {"/p/1.tif", "/p/2.tif", "/p/3.tif", "/p/4.tif"})
        ASSERT_GE(Add(cat, p, p, 6, 6), 0);
    // Index 1 is /p/2.tif. The entries after it move down by one index, while its slot stays in
    // the file until compaction.
    ASSERT_EQ(cat.DeleteEntry(1), 1);
    ASSERT_EQ(cat.CompactCatalog(Path("album.tmp"), path), 1);
    EXPECT_FALSE(FileExists(Path("album.tmp")));
    EXPECT_EQ(LoadFile(path).size(), 285u + 3u * 29245u);
    // The object goes on working with the compacted file without being reopened, so its counts and
    // indexes must match the new slots.
    EXPECT_EQ(cat.GetSlotCount(), 3);
    EXPECT_EQ(cat.GetEntryPath(0), "/p/1.tif");
    EXPECT_EQ(cat.GetEntryPath(1), "/p/3.tif");
    EXPECT_EQ(cat.GetEntryPath(2), "/p/4.tif");
    EXPECT_EQ(cat.GetEntryText(2), "/p/4.tif");
    EXPECT_EQ(cat.CatalogName(), "Holiday");
    EXPECT_EQ(cat.HasThumbnail(2), 1);

    // A copy into a catalog that has the path already.
    CCatalogFile other;
    ASSERT_TRUE(other.CreateCatalog(Path("other.cat")));
    ASSERT_EQ(Add(other, "/P/3.TIF", ""), 0);
    // Index 1 is now /p/3.tif, which equals /P/3.TIF when case is ignored.
    EXPECT_EQ(cat.CopyEntryTo(1, other), kCatDuplicate);
    // Here 0 means success and is not an index, as the copy becomes the second entry of the other
    // catalog.
    EXPECT_EQ(cat.CopyEntryTo(0, other), 0);
    EXPECT_EQ(other.GetEntryCount(), 2);
}

// A failed final rename leaves the catalog's file as it was and no
// temporary file behind.
TEST_F(CatalogFileTest, FailedCompactionKeepsTheOldFile)
{
    const std::string path = Path("keep.cat");
    {
        CCatalogFile cat;
        ASSERT_TRUE(cat.CreateCatalog(path));
        ASSERT_GE(Add(cat, "/p/1.tif", "one", 3, 3), 0);
        ASSERT_GE(Add(cat, "/p/2.tif", "two", 3, 3), 0);
        // Leaves a free slot, so a compaction that went through would shorten the file and fail
        // the comparison with the earlier bytes.
        ASSERT_EQ(cat.DeleteEntry(0), 1);
        cat.CloseCatalog(false);
        ASSERT_TRUE(cat.ReadCatalog(path, false));  // now a file of its own, kept
    }
    const Bytes before = LoadFile(path);
    FailingRenameCatalog cat;
    ASSERT_TRUE(cat.ReadCatalog(path, false));
    // 0 reports the failure; the object must still be usable afterwards with the old file.
    EXPECT_EQ(cat.CompactCatalog(Path("keep.tmp"), path), 0);
    EXPECT_EQ(LoadFile(path), before);
    EXPECT_FALSE(FileExists(Path("keep.tmp")));
    // Read back, the one entry is the first.
    EXPECT_EQ(cat.GetEntryCount(), 1);
    EXPECT_EQ(cat.GetEntryPath(0), "/p/2.tif");
    EXPECT_EQ(cat.GetEntryText(0), "two");
}

// Without a path a catalog is made under a fresh name in the temporary
// folder, and its file goes when it is closed with deletion.
TEST_F(CatalogFileTest, ATemporaryCatalogLivesInTheTemporaryFolder)
{
    // The folder is a global setting. It is put back before the first assertion that can leave the
    // test, so that other tests don't inherit it.
    const std::string kept = AppPaths().contactSheetTempFolder;
    AppPaths().contactSheetTempFolder = dir_;  // no trailing separator
    CCatalogFile cat;
    const bool made = cat.OpenCatalog(nullptr, false);
    AppPaths().contactSheetTempFolder = kept;
    ASSERT_TRUE(made);
    const std::string path = cat.CatalogPath();
    // Searching from position 0 backwards is a test for a prefix. The folder was given without a
    // separator, so the slash must come from the catalog.
    EXPECT_EQ(path.rfind(dir_ + "/CAT", 0), 0u) << path;
    EXPECT_EQ(LoadFile(path).size(), kCatHeaderBytes);
    EXPECT_EQ(Add(cat, "/p/x.tif", "x"), 0);
    cat.CloseCatalog(true);
    EXPECT_FALSE(FileExists(path));
}

TEST(CatalogNumbersTest, StoredNumbersReadBack)
{
    // For codes that have a stored number, the two conversions must undo each other.
    for (std::int16_t code : {0, 4, 11, 26, 200, 202})
        EXPECT_EQ(CatalogFormatFromNumber(CatalogFormatNumber(code)), code);
    // 27 has no stored number and becomes 0. Reading back 0, or 30, gives -32768 rather than a
    // usable format code.
    EXPECT_EQ(CatalogFormatNumber(27), 0);
    EXPECT_EQ(CatalogFormatFromNumber(0), -32768);
    EXPECT_EQ(CatalogFormatFromNumber(30), -32768);
    for (std::int16_t type = 0; type <= 9; ++type)
        EXPECT_EQ(CatalogImageTypeFromNumber(CatalogImageTypeNumber(type)), type) << type;
    EXPECT_EQ(CatalogKindNumber(7), 2);
    EXPECT_EQ(CatalogKindNumber(99), 0);
    for (std::int32_t kind : {1, 5, 6, 7, 8, 12, 13})
        EXPECT_EQ(CatalogKindFromNumber(CatalogKindNumber(kind)), kind) << kind;
    EXPECT_EQ(CatalogKindFromNumber(8), 0);
    // The number a slot keeps at offset 38 for such kinds: 5 gives 24, which the UpdateEntry test
    // finds in the file. Kinds 1 and 12 give 0.
    const std::pair<std::int32_t, std::uint16_t> others[] = {{5, 24}, {6, 29}, {7, 28}, {8, 22}, {1, 0}, {12, 0}};
    for (const auto& [kind, number] : others)
        EXPECT_EQ(CatalogOtherKindNumber(kind), number) << kind;
}

TEST_F(CatalogFileTest, EntryTimesAreFormattedFromTheFilesModificationTime)
{
    std::vector<std::int64_t> asked;
    // The hook is global but refers to the local vector, so it must not stay set once the test is
    // over.
    Formats().formatFileTime = [&](std::int64_t seconds) {
        asked.push_back(seconds);
        return "time " + std::to_string(seconds);
    };
    CCatalogFile cat;
    ASSERT_TRUE(cat.CreateCatalog(Path("sheet.cat")));
    ASSERT_EQ(Add(cat, "/pics/a.tif", "first"), 0);  // modified 200
    EXPECT_EQ(cat.FormatEntryTime(0), "time 200");
    // There is no second entry: the text is empty and the hook isn't called, as the single
    // recorded 200 shows.
    EXPECT_EQ(cat.FormatEntryTime(1), "");
    EXPECT_EQ(asked, std::vector<std::int64_t>{200});
    Formats().formatFileTime = nullptr;
}

TEST_F(CatalogFileTest, UpdateEntryTakesTheFilesNewPathTimesSizeAndKind)
{
    const std::string path = Path("sheet.cat");
    CCatalogFile cat;
    ASSERT_TRUE(cat.CreateCatalog(path));
    ASSERT_EQ(Add(cat, "/pics/a.tif", "first", 8, 8), 0);
    ASSERT_EQ(Add(cat, "/pics/b.tif", "second"), 1);
    const std::string moved = Path("moved.tif");
    // UpdateEntry takes size and times from the file itself, so this one has to exist, with 1234
    // bytes.
    SaveFile(moved, Bytes(1234, 7));
    CImageFileBase file;
    file.SetPath(moved.c_str());
    file.kind = 5;
    ASSERT_EQ(cat.UpdateEntry(0, file), 1);
    EXPECT_EQ(cat.GetEntryPath(0), moved);
    EXPECT_EQ(cat.GetEntrySize(0), 1234u);
    EXPECT_EQ(cat.GetEntryModifiedTime(0), static_cast<std::uint32_t>(file.ModifiedTime()));
    EXPECT_EQ(cat.GetEntryAddedTime(0) <= cat.GetEntryChangedTime(0), true);
    EXPECT_EQ(cat.GetEntryText(0), "first") << "the text stays";
    EXPECT_EQ(cat.HasThumbnail(0), 1) << "the thumbnail stays";
    const Bytes b = LoadFile(path);
    EXPECT_EQ(At16(b, 285 + 28), 4) << "kind 5 is stored as 4";
    EXPECT_EQ(At16(b, 285 + 38), 24) << "and its other-kind number";

    // Read back from the file, the entry has its new path.
    CCatalogFile again;
    ASSERT_TRUE(again.ReadCatalog(path, false));
    EXPECT_EQ(again.GetEntryPath(0), moved);

    // Another entry's path (in any case), an unused entry, no path: refused.
    CImageFileBase clash;
    // Entry 1 holds /pics/b.tif; accepting this path would create the duplicate that AddEntry
    // refuses.
    clash.SetPath("/PICS/B.TIF");
    EXPECT_EQ(cat.UpdateEntry(0, clash), 0);
    EXPECT_EQ(cat.UpdateEntry(5, file), 0);
    CImageFileBase nameless;
    EXPECT_EQ(cat.UpdateEntry(0, nameless), 0);
    EXPECT_EQ(cat.GetEntryPath(0), moved);
}

TEST_F(CatalogFileTest, MakeFileObjectGivesTheEntrysKindFormatAndPath)
{
    const std::string path = Path("sheet.cat");
    // A new catalog deletes its file when it goes, so it stays until the end.
    CCatalogFile created;
    ASSERT_TRUE(created.CreateCatalog(path));
    ASSERT_EQ(Add(created, "/pics/a.tif", "image"), 0);
    CImageFileBase projectFile;
    projectFile.SetPath("/pics/b.prj");
    projectFile.kind = kImageFileKindProject;
    ASSERT_EQ(created.AddEntry(projectFile, "project", {}, 0, 0, 0, 0, 1, 2, 3), 1);
    // Closing without deletion leaves the file in place, so its bytes can be changed before
    // another object reads it.
    created.CloseCatalog(false);
    // The image entry's format and options, as the contact sheets store them.
    Bytes b = LoadFile(path);
    ASSERT_EQ(b.size(), 285u + 2 * 29245);
    // In an image entry, offset 38 holds the format in its stored numbering, which MakeFileObject
    // must turn back into the code. In an entry of kind 5 the same field holds the other-kind
    // number.
    SetLe16(b, 285 + 38, CatalogFormatNumber(kFormatTiff));
    SetLe32(b, 285 + 40, 0x40);
    SaveFile(path, b);

    CCatalogFile cat;
    ASSERT_TRUE(cat.ReadCatalog(path, false));
    std::unique_ptr<CImageFileBase> image = cat.MakeFileObject(0);
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->GetPathText(), "/pics/a.tif");
    EXPECT_EQ(image->kind, kImageFileKindImage);
    // The concrete type matters: an image entry yields a CImageFormatFile carrying format and
    // options, the project entry below does not.
    auto* format = dynamic_cast<CImageFormatFile*>(image.get());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->formatCode, kFormatTiff);
    EXPECT_EQ(format->formatOptions, 0x40u);

    std::unique_ptr<CImageFileBase> project = cat.MakeFileObject(1);
    ASSERT_NE(project, nullptr);
    EXPECT_STREQ(project->GetPathText(), "/pics/b.prj");
    EXPECT_EQ(project->kind, kImageFileKindProject);
    EXPECT_EQ(dynamic_cast<CImageFormatFile*>(project.get()), nullptr);

    EXPECT_EQ(cat.MakeFileObject(2), nullptr);
    EXPECT_EQ(cat.MakeFileObject(-1), nullptr);
}

// An image file whose stored preview is a 192 x 48 picture.
class StoredPreviewFile : public CImageFileBase {
public:
    // The block is not freed here; it passes to the caller along with its four measures.
    BlockHandle LoadPreview(std::uint16_t* width, std::uint16_t* bytesPerRow, std::uint16_t* height,
                            std::uint16_t* bitsPerPixel) override
    {
        ++loads;
        const BlockHandle block = BlockAlloc(192u * 3 * 48);
        if (auto* p = static_cast<std::uint8_t*>(BlockLock(block))) {
            // i / 3 is the pixel's number and % 192 its column, as rows have no padding: bytes 576
            // to 578 belong to pixel 192, the first of row 1, and hold 0.
            for (std::size_t i = 0; i < 192u * 3 * 48; ++i)
                p[i] = static_cast<std::uint8_t>(i / 3 % 192);
            BlockUnlock(block);
        }
        *width = 192;
        *bytesPerRow = 192 * 3;
        *height = 48;
        *bitsPerPixel = 24;
        return block;
    }
    // Counts the calls, so the test can tell that adding an entry fetches the preview once.
    int loads = 0;
};

TEST_F(CatalogFileTest, AddEntryWithPreviewFitsThePreviewIntoTheThumbnail)
{
    CCatalogFile cat;
    ASSERT_TRUE(cat.CreateCatalog(Path("sheet.cat")));

    StoredPreviewFile stored;
    stored.SetPath("/pics/wide.tif");
    stored.kind = kImageFileKindImage;
    ASSERT_EQ(cat.AddEntryWithPreview(stored, "wide", false), 0);
    EXPECT_EQ(stored.loads, 1);
    std::uint16_t w = 0, row = 0, h = 0, bits = 0;
    const BlockHandle block = cat.GetThumbnail(0, &w, &row, &h, &bits);
    ASSERT_NE(block, 0u);
    // 192 x 48 is halved on both sides to 96 x 24. Cutting would have kept all 48 rows.
    EXPECT_EQ(w, 96) << "scaled, not cut";
    EXPECT_EQ(h, 24);
    EXPECT_EQ(bits, 24);
    const auto* p = static_cast<const std::uint8_t*>(BlockLock(block));
    ASSERT_NE(p, nullptr);
    // Each pixel holds its column: a picture cut to 96 columns would end at 95.
    EXPECT_GT(p[95 * 3], 95) << "the picture was cut, not scaled";
    BlockUnlock(block);
    BlockFree(block);

    // A file with no preview and no loading: an entry without a thumbnail.
    CImageFileBase bare;
    bare.SetPath("/pics/bare.tif");
    bare.kind = kImageFileKindImage;
    ASSERT_EQ(cat.AddEntryWithPreview(bare, "bare", false), 1);
    EXPECT_EQ(cat.HasThumbnail(1), 0);
    // The same path again is refused as AddEntry refuses it.
    EXPECT_EQ(cat.AddEntryWithPreview(stored, "again", false), kCatDuplicate);
}

}  // namespace

}  // namespace catalog_file_test
