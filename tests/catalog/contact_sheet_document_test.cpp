// A contact sheet's document over real folders: loading a folder pattern
// (thumbnail siblings and hidden files left out, the 999-file limit), the
// idle turns that recount or check one entry, appending and removing
// entries, the file search by name, type and date with its 999-match stop,
// and a Photo CD disc as a sheet.

#include "catalog/contact_sheet_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog_entry.h"
#include "catalog/ports.h"
#include "formats/catalog_file.h"
#include "formats/format_codes.h"
#include "formats/ports.h"
#include "formats/photo_cd_format.h"
#include "formats/thumbnail_file.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "core/progress.h"
#include "image_document/image_document_data.h"
#include "services/app_services.h"
#include "tests/catalog/support/fake_disc.h"
#include "tests/catalog/support/port_reset.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/support/string_table.h"
#include "tests/support/temp_folder.h"

namespace contact_sheet_document_test {

namespace {

namespace fs = std::filesystem;

// Writes the bytes as a file, making its parent folders first, so a name such as
// "sub/deeper/x.tif" works in an empty folder. A file already there is cut to nothing and written
// anew; the whole-folder look relies on that when it turns an empty d.bmp into a picture.
void Save(const std::string& path, const Bytes& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names come in index order, so comparing the result with a literal list checks the order of
// the entries as well as which ones exist.
std::vector<std::string> Names(const CCatalogCollection& sheet)
{
    std::vector<std::string> names;
    for (int i = 0; i < sheet.GetEntryCount(); ++i)
        names.push_back(sheet.GetEntryFileName(i));
    return names;
}

// Gives each test its own folder, two encoded pictures held in memory, a sink that records
// messages and hands out queued answers, and a table of short texts to compare those messages
// with.
class ContactSheetTest : public FormatTest {
protected:
    // The base set-up runs first, then the TIFF and Photo CD formats register, and only then are
    // the pictures encoded. The tests afterwards copy the encoded bytes to disk instead of
    // encoding again for every file, which matters to those that write a thousand of them.
    void SetUp() override
    {
        FormatTest::SetUp();
        TiffRegister();
        TiffWriterRegister();
        PcdRegister();
        // Six pixels by four rows by three bytes makes 72 bytes, all 90: one flat grey picture.
        // Its 6 by 4 size comes back later, when the thumbnail maker is handed the picture that
        // was read from disk.
        Bytes rgb(6 * 4 * 3, 90);
        ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 6, 4, rgb);
        Status status = -1;
        bmp_ = WriteImage(r, kFormatBmp, 0, &status);
        ASSERT_EQ(status, kStatusOk);
        tiff_ = WriteImage(r, kFormatTiff, 0, &status);
        ASSERT_EQ(status, kStatusOk);
    }

    // Returns the full path, so a call can stand where a path is wanted. All files it writes hold
    // the same bytes and so have equal sizes; a test that needs a size to differ appends a few
    // bytes afterwards. The name is free: "b.JPEG" still holds a BMP.
    std::string Bmp(const std::string& name)
    {
        Save(dir_ / name, bmp_);
        return dir_ / name;
    }
    std::string Tiff(const std::string& name)
    {
        Save(dir_ / name, tiff_);
        return dir_ / name;
    }

    TempFolder dir_;
    // The encoded files themselves. Their sizes serve as the expected entry sizes, as in
    // bmp_.size() + 4 after "more" has been appended.
    Bytes bmp_;
    Bytes tiff_;
    // Records each message with its text and buttons. Where the code asks a question, the answer
    // has to be queued before the call that asks it.
    FakeMessageSink messages_;
    StringTable strings_{{
        {kMsgSheetNoFiles, "no files"},
        {kMsgSheetTooManyFiles, "too many"},
        {kMsgSheetFileMissing, "missing %s"},
        {kMsgSearchNothingFound, "nothing found"},
        {kMsgSearchDriveMissing, "no drive"},
        {kMsgSearchFolderFailed, "cannot search"},
        {kTextSearchTitle, "Search %d"},
        {kTextPhotoCdTitle, "Photo CD %s"},
        {kMsgInsertDisc, "insert %s"},
        {kTextSearchFound, "%d found"},
    }};
};

// The folder gets three pictures, a hidden picture, a text file, a thumbnail sibling and a folder
// named like a picture. Three become entries and four are counted: the pictures and notes.txt.
TEST_F(ContactSheetTest, LoadsTheFolderPatternLeavingOutThumbnailsHiddenFilesAndFolders)
{
    Bmp("b.bmp");
    Bmp("a.bmp");
    Tiff("C.TIF");
    Bmp(".hidden.bmp");
    Save(dir_ / "notes.txt", Bytes(40, 'x'));
    // The numbers describe the pixels: 4 wide, 12 bytes a row (4 pixels of 3 bytes), 4 rows, 24
    // bits. That needs the 48 bytes passed before them.
    ASSERT_EQ(WriteThumbnailFile(dir_ / "a.bmp", Bytes(4 * 4 * 3, 9), 4, 12, 4, 24), 1);
    // The name fits the pattern and has a picture's extension, so it can be left out only because
    // it is a folder.
    fs::create_directories(dir_ / "sub.bmp");

    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.*"), 1);
    EXPECT_TRUE(messages_.shown.empty());
    // The names are ordered without regard to case. By plain byte values the capital C would put
    // C.TIF ahead of a.bmp.
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"a.bmp", "b.bmp", "C.TIF"}));
    EXPECT_EQ(sheet.FolderFileCount(), 4);  // notes.txt is counted, but makes no entry
    // The slots follow the count of files, not of entries, so here the capacity is one more than
    // the three entries and index 3 lies inside it without holding an entry.
    EXPECT_EQ(sheet.Capacity(), 4);
    EXPECT_EQ(sheet.Title(), dir_ / "*.*");
    EXPECT_FALSE(sheet.IsChanged());
    EXPECT_TRUE(sheet.EntryRead(0));
    EXPECT_EQ(sheet.GetEntrySize(0), static_cast<std::int32_t>(bmp_.size()));
    // A file's time is counted on the file clock, whose epoch need not be the system clock's.
    // Subtracting the difference between the two clocks' present readings turns it into system
    // time, which is then cut to whole seconds like the cached value.
    EXPECT_EQ(sheet.GetEntryTime(0), static_cast<std::int32_t>(
                                         std::chrono::duration_cast<std::chrono::seconds>(
                                             fs::last_write_time(dir_ / "a.bmp").time_since_epoch() -
                                             (fs::file_time_type::clock::now().time_since_epoch() -
                                              std::chrono::system_clock::now().time_since_epoch()))
                                             .count()));
    // The extension is packed into 32 bits with its first character lowest: '.' in bits 0 to 7,
    // 'T' from 8, 'I' from 16 and 'F' from 24. The letters keep the case they have in the file's
    // name.
    EXPECT_EQ(sheet.GetEntryExtension(2), std::uint32_t{'.'} | 'T' << 8 | 'I' << 16 | std::uint32_t{'F'} << 24);
    EXPECT_EQ(sheet.GetEntryFolder(2), dir_.path() + "/");
    EXPECT_EQ(sheet.GetEntryKind(2), kImageFileKindImage);
    EXPECT_TRUE(sheet.IsImageEntry(2));
    // Index 3 is one past the last entry. The getters answer such an index with an empty text or
    // zero, so callers may ask without checking the range first.
    EXPECT_EQ(sheet.GetEntryFileName(3), "");
    EXPECT_NE(sheet.GetEntryDateText(0).find(' '), std::string::npos);  // the date, a blank, the time
    EXPECT_EQ(sheet.GetEntryDateText(3), "");
    EXPECT_EQ(sheet.GetEntrySize(-1), 0);

    // The pattern picks without regard to case.
    CContactSheetDocument tifs;
    ASSERT_EQ(tifs.OpenDocument(dir_ / "*.tif"), 1);
    EXPECT_EQ(Names(tifs), (std::vector<std::string>{"C.TIF"}));
}

// a.bmp and b.bmp are equally large and c.bmp is six bytes larger, so sorting by size must both
// move an entry and settle a tie. The result lists entry indexes; the entries themselves stay
// where they are.
TEST_F(ContactSheetTest, ALoadedSheetSortsByItsCachedSizesAndNames)
{
    Bmp("b.bmp");
    Bmp("a.bmp");
    Bmp("c.bmp");
    {
        // The stream lives in a block of its own so that it is closed, and its bytes are in the
        // file, before the sheet reads the folder. The other tests that let a file grow do the
        // same.
        std::ofstream grow(dir_ / "c.bmp", std::ios::binary | std::ios::app);
        grow << "bigger";
    }
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    std::vector<std::int32_t> order;
    ASSERT_TRUE(SortDisplayOrder(kSortBySize, &sheet, order));
    EXPECT_EQ(order, (std::vector<std::int32_t>{2, 0, 1}));  // the largest first, equal sizes by index
    ASSERT_TRUE(SortDisplayOrder(kSortByName, &sheet, order));
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 1, 2}));
}

TEST_F(ContactSheetTest, AFolderOfThumbnailsOnlyIsEmptyAndAFailedLoadDropsTheOldEntries)
{
    Bmp("a.bmp");
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.*"), 1);
    ASSERT_EQ(sheet.GetEntryCount(), 1);

    fs::remove(dir_ / "a.bmp");
    // Both files hold a whole BMP picture, so the contents would make them entries. What leaves
    // them out is the name, whose extension begins with '!'.
    Save(dir_ / "a.!bm", bmp_);
    Save(dir_ / "b.!tf", bmp_);
    // Load reads the folder again with the pattern that OpenDocument was given. It answers 0 both
    // for a folder without usable files and for one with too many, and says which through a
    // message.
    EXPECT_EQ(sheet.Load(), 0);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "no files");
    // The entry of the earlier load is gone too. After a failed load the sheet has no entries and
    // no slots, and Entry answers null, so a pointer taken before the load must not be used any
    // more.
    EXPECT_EQ(sheet.GetEntryCount(), 0);
    EXPECT_EQ(sheet.Capacity(), 0);
    EXPECT_EQ(sheet.Entry(0), nullptr);
}

// Checks both sides of the limit. With 999 files all are loaded without a word; one more makes the
// load fail as a whole, so the sheet ends up empty rather than holding the first 999.
TEST_F(ContactSheetTest, ShowsAt999FilesAndRefusesAThousand)
{
    for (int i = 0; i < 999; ++i)
        Save(dir_ / ("f" + std::to_string(i) + ".bmp"), bmp_);
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    EXPECT_EQ(sheet.GetEntryCount(), 999);
    EXPECT_TRUE(messages_.shown.empty());

    // The loop above wrote f0.bmp to f998.bmp, which makes this the thousandth file.
    Save(dir_ / "f999.bmp", bmp_);
    EXPECT_EQ(sheet.Load(), 0);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "too many");
    EXPECT_EQ(sheet.GetEntryCount(), 0);
}

// The tick counts are passed in by hand, so the test decides how much time lies between two turns
// and never has to wait. A turn answers 1 when it changed the sheet's entries and 0 when it did
// not.
TEST_F(ContactSheetTest, IdleTurnsRecountWhenForcedAndReplaceAChangedFile)
{
    Bmp("a.bmp");
    Bmp("b.bmp");
    Bmp("c.bmp");
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    // The first turn comes long after the load's tick count: a recount that
    // finds the same number of files changes nothing.
    const std::uint32_t start = 1000;
    // The object's address tells whether the entry was made anew: a reload replaces the objects,
    // so an unchanged pointer shows that the sheet was left alone.
    CImageFileBase* loaded = sheet.Entry(0);
    ASSERT_EQ(sheet.Rescan(start), 0);
    ASSERT_EQ(sheet.Entry(0), loaded);

    // A deleted file forces a recount on the next turn; the counts agree, so
    // nothing is reloaded.
    ASSERT_EQ(sheet.DeleteEntryFile(1), 1);
    EXPECT_FALSE(fs::exists(dir_ / "b.bmp"));
    EXPECT_TRUE(sheet.IsChanged());
    CImageFileBase* first = sheet.Entry(0);
    EXPECT_EQ(sheet.Rescan(start + 1), 0);
    EXPECT_EQ(sheet.Entry(0), first);
    // The recount also clears the changed mark that the deletion had set.
    EXPECT_FALSE(sheet.IsChanged());
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"a.bmp", "c.bmp"}));

    // A file whose size changes is replaced on the turn that reaches it; the
    // next turn checks it again and moves on.
    {
        std::ofstream grow(dir_ / "a.bmp", std::ios::binary | std::ios::app);
        grow << "more";
    }
    // No recount is due at this tick, so the turn checks a single entry, here index 0. Its size on
    // disk no longer agrees with the cached one, so a new object takes its place.
    EXPECT_EQ(sheet.Rescan(start + 2), 1);
    EXPECT_NE(sheet.Entry(0), first);
    EXPECT_EQ(sheet.GetEntrySize(0), static_cast<std::int32_t>(bmp_.size() + 4));
    EXPECT_EQ(sheet.Rescan(start + 3), 0);
    EXPECT_EQ(sheet.Rescan(start + 4), 0);

    // A new file shows after the interval, not before.
    Bmp("d.bmp");
    // The last recount was at start + 1, only four milliseconds earlier, so this turn looks at one
    // known entry and the new file stays unnoticed.
    EXPECT_EQ(sheet.Rescan(start + 5), 0);
    EXPECT_EQ(sheet.GetEntryCount(), 2);
    // Counted from the recount at start + 1, this is the interval plus 12 milliseconds. The
    // recount is due, finds three files instead of two, and the folder is loaded again.
    EXPECT_EQ(sheet.Rescan(start + 3 + kRescanIntervalMs + 10), 1);
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"a.bmp", "c.bmp", "d.bmp"}));
}

// A look at the whole folder (its watch said it changed): new files join at
// the end, gone ones leave, changed ones are made anew in their place, and
// the other entries are the same objects as before. A file seen while still
// empty is no entry until it is written whole.
TEST_F(ContactSheetTest, ALookAtTheWholeFolderTakesEveryChangeAndRetriesAFileSeenUnfinished)
{
    Bmp("a.bmp");
    Bmp("b.bmp");
    Bmp("c.bmp");
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    // The first and last entries are remembered by address. The file between them is the one that
    // changes, and these two must still be the same objects afterwards.
    CImageFileBase* a = sheet.Entry(0);
    CImageFileBase* c = sheet.Entry(2);
    // The list begins with a leftover 7, so finding it empty after the call proves that RescanAll
    // clears it and doesn't merely add to it.
    std::vector<int> replaced = {7};
    EXPECT_EQ(sheet.RescanAll(&replaced), kRescanNothing);
    EXPECT_TRUE(replaced.empty());
    EXPECT_EQ(sheet.Entry(0), a);

    // b grows: made anew at its index, the others untouched.
    {
        std::ofstream grow(dir_ / "b.bmp", std::ios::binary | std::ios::app);
        grow << "more";
    }
    EXPECT_EQ(sheet.RescanAll(&replaced), kRescanReplaced);
    // The list receives the indexes of the entries made anew, so that a caller can refresh just
    // those. b.bmp is at index 1.
    EXPECT_EQ(replaced, (std::vector<int>{1}));
    EXPECT_EQ(sheet.GetEntrySize(1), static_cast<std::int32_t>(bmp_.size() + 4));
    EXPECT_EQ(sheet.Entry(0), a);
    EXPECT_EQ(sheet.Entry(2), c);

    // a gone, d made but still empty: a leaves, d is no entry yet.
    fs::remove(dir_ / "a.bmp");
    // Opening and closing the stream leaves a file of zero bytes, as another program would at the
    // moment it starts to write.
    std::ofstream(dir_ / "d.bmp").close();
    // With a.bmp gone the later entries move down: c.bmp goes from index 2 to index 1 and is still
    // the same object. A change of the list is answered with its own code, since indexes held by a
    // caller are no longer valid.
    EXPECT_EQ(sheet.RescanAll(&replaced), kRescanListChanged);
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"b.bmp", "c.bmp"}));
    EXPECT_EQ(sheet.Entry(1), c);
    EXPECT_EQ(sheet.FolderFileCount(), 3) << "every file of the folder is counted";
    // Nothing new about d: it is not read again.
    EXPECT_EQ(sheet.RescanAll(&replaced), kRescanNothing);
    // d written whole: it joins at the end.
    Bmp("d.bmp");
    // The file has grown from nothing to a whole picture since it was last looked at, and that
    // difference is what gets it read again.
    EXPECT_EQ(sheet.RescanAll(&replaced), kRescanListChanged);
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"b.bmp", "c.bmp", "d.bmp"}));
    // The periodic count then agrees: nothing is loaded again.
    EXPECT_EQ(sheet.Rescan(0xFFFFFFF0u), 0);
    EXPECT_EQ(sheet.Entry(1), c);
}

TEST_F(ContactSheetTest, AppendGrowsByOneSlotAndRemoveMovesLaterEntriesDown)
{
    Bmp("a.bmp");
    Bmp("b.bmp");
    Bmp("c.bmp");
    {
        // c.bmp becomes two bytes larger than the others. Its size can then be recognised after
        // the removal below has moved it to another index.
        std::ofstream grow(dir_ / "c.bmp", std::ios::binary | std::ios::app);
        grow << "xx";
    }
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    ASSERT_EQ(sheet.Capacity(), 3);

    // The entry is given its path and opened before it is handed over. Ownership then passes to
    // the sheet, so the test can't use the pointer after the call.
    auto extra = std::make_unique<CCatalogFileEntry>();
    extra->SetPathText(Bmp("z.bmp").c_str());
    ASSERT_EQ(extra->Open(), 1);
    ASSERT_EQ(sheet.AppendEntry(std::move(extra)), 1);
    EXPECT_EQ(sheet.Capacity(), 4);
    EXPECT_EQ(sheet.GetEntryCount(), 4);
    EXPECT_EQ(sheet.FolderFileCount(), 4);
    // An appended entry is not marked as read, even though it was opened beforehand; entries made
    // by loading a folder are.
    EXPECT_FALSE(sheet.EntryRead(3));
    EXPECT_TRUE(sheet.IsChanged());
    EXPECT_EQ(sheet.AppendEntry(nullptr), 0);
    EXPECT_EQ(sheet.Capacity(), 5);  // the slot was made before the entry was looked at

    // Taking out index 1 moves c.bmp from 2 to 1 and z.bmp from 3 to 2. The cached values have to
    // move along, or index 1 would go on showing the size of b.bmp.
    ASSERT_EQ(sheet.RemoveEntry(1), 1);
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"a.bmp", "c.bmp", "z.bmp"}));
    EXPECT_EQ(sheet.GetEntrySize(1), static_cast<std::int32_t>(bmp_.size() + 2));  // its cache moved with it
    EXPECT_EQ(sheet.FolderFileCount(), 3);
    // Removing takes an entry off the sheet and leaves its file on disk, unlike DeleteEntryFile,
    // which deletes the file as well.
    EXPECT_TRUE(fs::exists(dir_ / "b.bmp"));
    // Three entries remain, so index 3 is just past the end and nothing is removed.
    EXPECT_EQ(sheet.RemoveEntry(3), 0);
}

TEST_F(ContactSheetTest, RenameMovesTheFileButNeverOverAnother)
{
    Bmp("a.bmp");
    Bmp("b.bmp");
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    // The target name belongs to another file, so the rename is refused and a.bmp stays. A plain
    // rename could silently replace the other picture on some systems.
    EXPECT_EQ(sheet.RenameEntryFile(0, dir_ / "b.bmp"), 0);
    EXPECT_TRUE(fs::exists(dir_ / "a.bmp"));
    ASSERT_EQ(sheet.RenameEntryFile(0, dir_ / "new.bmp"), 1);
    // The entry takes the new name together with the file, without the folder being loaded again.
    EXPECT_EQ(sheet.GetEntryFileName(0), "new.bmp");
    EXPECT_TRUE(fs::exists(dir_ / "new.bmp"));
    EXPECT_FALSE(fs::exists(dir_ / "a.bmp"));
}

TEST_F(ContactSheetTest, AMissingFileAsksWhetherToReload)
{
    Bmp("a.bmp");
    Bmp("b.bmp");
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    // While the file exists no question is asked, which is why no answer is queued for this call.
    EXPECT_EQ(sheet.CheckEntryAvailable(0), 1);
    fs::remove(dir_ / "a.bmp");
    messages_.queueAnswer(kAnswerNo);
    // No leaves the sheet as it was, so the entry stays in the list although its file is gone. The
    // answer is still 0, since there is no file to work with.
    EXPECT_EQ(sheet.CheckEntryAvailable(0), 0);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "missing " + (dir_ / "a.bmp"));
    EXPECT_EQ(messages_.shown[0].buttons, MessageButtons::kYesNo);
    EXPECT_EQ(sheet.GetEntryCount(), 2);
    messages_.queueAnswer(kAnswerYes);
    // Yes loads the folder again, and the call still answers 0. Index 0 now means b.bmp, so a
    // caller that went on with its old index would act on another file.
    EXPECT_EQ(sheet.CheckEntryAvailable(0), 0);
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"b.bmp"}));
}

TEST_F(ContactSheetTest, InformationGoesToTheDialogOfTheEntrysKindOnceItsFileIsThere)
{
    Bmp("a.bmp");
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    // Slide files: the number is the 16-bit value (low byte first) at offset 6.
    const Bytes header = {'S', 'L', 'I', 'D', 'E', 'S', 0x34, 0x82, 9, 9};
    struct Slide {
        const char* name;
        std::int32_t kind;
    };
    // These entries are appended by hand with their kind already set, because the pattern loads
    // only BMP files. Together with a.bmp they make five entries, of which four lead to a dialog.
    for (const Slide& s : {Slide{"show.shw", kEntryKindSlideShow}, Slide{"data.ssd", kEntryKindSlideData},
                           Slide{"short.shw", kEntryKindSlideShow}, Slide{"list.cat", 6}}) {
        // short.shw gets two bytes, so it ends well before the number at offset 6.
        Save(dir_ / s.name, std::string(s.name) == "short.shw" ? Bytes{'S', 'L'} : header);
        auto entry = std::make_unique<CImageFileBase>();
        entry->SetPathText((dir_ / s.name).c_str());
        entry->kind = s.kind;
        ASSERT_EQ(sheet.AppendEntry(std::move(entry)), 1);
    }
    std::vector<std::string> shown;
    CatalogPorts& ports = CatalogEngine();
    // Each guard is made before its port is replaced and puts the old function back at the end of
    // the test. Without them the lambdas would stay installed while referring to local variables
    // that no longer exist.
    PortReset r1(ports.showImageInfo);
    PortReset r2(ports.showNumberInfo);
    PortReset r3(ports.showLengthsInfo);
    PortReset r4(ports.showProjectInfo);
    ports.showImageInfo = [&](CImageFileBase* f) { shown.push_back(std::string("image ") + f->GetPathText()); };
    ports.showNumberInfo = [&](CImageFileBase* f, std::int32_t n) {
        shown.push_back(std::string("number ") + f->GetPathText() + " " + std::to_string(n));
    };
    ports.showLengthsInfo = [&](CImageFileBase* f, std::int32_t w, std::int32_t h) {
        shown.push_back(std::string("lengths ") + f->GetPathText() + " " + std::to_string(w) + "x" +
                        std::to_string(h));
    };
    ports.showProjectInfo = [&](CJournalFile*) { shown.push_back("project"); };
    for (int e = 0; e < sheet.GetEntryCount(); ++e)
        sheet.ShowEntryInfo(e);
    // A negative number stays negative; a file too short to hold one shows 0;
    // a catalog file has no information dialog.
    EXPECT_EQ(shown, (std::vector<std::string>{"image " + (dir_ / "a.bmp"), "number " + (dir_ / "show.shw") + " -32204",
                                               "lengths " + (dir_ / "data.ssd") + " 432x288",
                                               "number " + (dir_ / "short.shw") + " 0"}));
    // Out of range, or a file gone (No to the reload): nothing.
    shown.clear();
    // The two indexes just outside the range, one before the first entry and one after the last,
    // must neither open a dialog nor ask a question.
    sheet.ShowEntryInfo(-1);
    sheet.ShowEntryInfo(sheet.GetEntryCount());
    fs::remove(dir_ / "a.bmp");
    // Before any dialog opens, the file is looked for and the same question as in
    // CheckEntryAvailable may come up. The single message counted below is that question.
    messages_.queueAnswer(kAnswerNo);
    sheet.ShowEntryInfo(0);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(messages_.shown.size(), 1u);
    // A folder's sheet has no disc to describe.
    PortReset r5(ports.showDiscInfo);
    ports.showDiscInfo = [&](const PcdDiscInfo&, const std::string&) { shown.push_back("disc"); };
    sheet.ShowDiscInfo();
    EXPECT_TRUE(shown.empty());
}

// A file named as a picture that no probe reads is an entry, a damaged
// picture, only when it begins as that format does; one that does not (a
// disc's information file, text named .bmp) is no picture, on a sheet or
// in a search.
TEST_F(ContactSheetTest, OnlyAFileThatBeginsAsItsFormatIsADamagedPicture)
{
    Bmp("whole.bmp");
    // The first 20 bytes hold the whole 14-byte file header of a BMP and break off inside the
    // header that follows. The file is recognisable as a BMP but can't be read as one.
    Save(dir_ / "cut.bmp", Bytes(bmp_.begin(), bmp_.begin() + 20));
    Save(dir_ / "text.bmp", Bytes(40, 'x'));
    // A picture's name with contents that don't begin like one: 4096 equal bytes.
    Save(dir_ / "INFO.PCD", Bytes(4096, 7));
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.*"), 1);
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"cut.bmp", "whole.bmp"}));
    EXPECT_TRUE(sheet.EntryDamaged(0));
    EXPECT_FALSE(sheet.EntryDamaged(1));
    // The same folder is now searched by name. The search has to judge the contents as the sheet
    // does, or the same file would be a picture in one place and not in the other.
    SearchCriteria criteria;
    criteria.kind = kSearchByName;
    criteria.text = "*.*";
    criteria.folder = dir_.path();
    CContactSheetDocument search;
    ASSERT_EQ(search.NewDocument(&criteria), 1);
    std::vector<std::string> found = Names(search);
    // The order of the results is not the point here, so the names are sorted before they are
    // compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"cut.bmp", "whole.bmp"}));
}

TEST_F(ContactSheetTest, ThumbnailLoadsFromTheSiblingIntoTheEntry)
{
    Bmp("a.bmp");
    ASSERT_EQ(WriteThumbnailFile(dir_ / "a.bmp", Bytes(4 * 4 * 3, 9), 4, 12, 4, 24), 1);
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    // Loading a folder does not fetch thumbnails: the entry has no preview yet, although the file
    // beside the picture exists. LoadThumbnail brings it in for one entry at a time.
    ASSERT_EQ(sheet.Entry(0)->HasPreview(), 0);
    ASSERT_EQ(sheet.LoadThumbnail(0), 1);
    EXPECT_NE(sheet.Entry(0)->HasPreview(), 0);
    // There is one entry, so index 5 is answered with 0.
    EXPECT_EQ(sheet.LoadThumbnail(5), 0);
}

TEST_F(ContactSheetTest, WithoutAStoredThumbnailTheImageIsReadToMakeOne)
{
    Bmp("a.bmp");
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    // Collects the width and height of every picture handed to the thumbnail maker. One pair of 6
    // and 4 shows that the picture was read once and in full size.
    std::vector<std::pair<int, int>> read;
    const PortReset resetConvert(Formats().convertTo24);
    const PortReset resetMake(Formats().makeThumbnail);
    Formats().convertTo24 = [](ImageRecord*) { return kStatusOk; };
    Formats().makeThumbnail = [&](CImageFileBase& file, ImageRecord* image) {
        read.emplace_back(image->buffers[0].width, image->buffers[0].height);
        const Bytes pixels(3 * 2 * 3, 5);
        (void)file.SetPreview(pixels, 3, 9, 2, 24);
        return kStatusOk;
    };
    EXPECT_EQ(sheet.LoadThumbnail(0), 1);
    EXPECT_EQ(read, (std::vector<std::pair<int, int>>{{6, 4}}));
    EXPECT_NE(sheet.Entry(0)->HasPreview(), 0);

    // A maker that answers with an error makes LoadThumbnail fail. The folder is filled with
    // another file and opened again first, so that the entry has no preview left from the
    // successful call.
    Formats().makeThumbnail = [](CImageFileBase&, ImageRecord*) { return Status(-7001); };
    fs::remove(dir_ / "a.bmp");
    Bmp("b.bmp");
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    EXPECT_EQ(sheet.LoadThumbnail(0), 0);
}

// Only a thumbnail made from the picture goes to the thumbnail file beside
// it: one read back from that file is not written to it again.
TEST_F(ContactSheetTest, OnlyAThumbnailMadeFromThePictureIsWrittenBesideIt)
{
    // kept.bmp gets a thumbnail file and made.bmp gets none, so the two entries take the two ways
    // to a preview. The check of the names fixes which index is which.
    Bmp("kept.bmp");
    Bmp("made.bmp");
    ASSERT_EQ(WriteThumbnailFile(dir_ / "kept.bmp", Bytes(4 * 4 * 3, 9), 4, 12, 4, 24), 1);
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    ASSERT_EQ(Names(sheet), (std::vector<std::string>{"kept.bmp", "made.bmp"}));
    std::vector<std::string> written;
    const PortReset resetWriter(Formats().writeThumbnailFile);
    // Notes the name and answers success without writing to disk. It is installed after the
    // thumbnail of kept.bmp was stored through WriteThumbnailFile.
    Formats().writeThumbnailFile = [&](CImageFileBase& file, std::span<const std::uint8_t>, std::uint16_t,
                                       std::uint16_t, std::uint16_t, std::uint16_t) {
        written.push_back(fs::path(file.GetPathText()).filename());
        return 1;
    };
    const PortReset resetConvert(Formats().convertTo24);
    const PortReset resetMake(Formats().makeThumbnail);
    Formats().convertTo24 = [](ImageRecord*) { return kStatusOk; };
    Formats().makeThumbnail = [](CImageFileBase& file, ImageRecord*) {
        const Bytes pixels(3 * 2 * 3, 5);
        (void)file.SetPreview(pixels, 3, 9, 2, 24);
        return kStatusOk;
    };
    ASSERT_EQ(sheet.LoadThumbnail(0), 1);
    EXPECT_NE(sheet.Entry(0)->HasPreview(), 0) << "the thumbnail file's picture is shown";
    EXPECT_TRUE(written.empty()) << "and not written back";
    ASSERT_EQ(sheet.LoadThumbnail(1), 1);
    EXPECT_EQ(written, (std::vector<std::string>{"made.bmp"}));
}

// Drawing goes through two ports, one for an entry with a preview and one for the placeholder.
// Both are replaced with recorders, so nothing needs a real window and an empty view context will
// do.
TEST_F(ContactSheetTest, DrawingAnEntryShowsItsThumbnailOrThePlaceholderOnce)
{
    Bmp("a.bmp");
    Bmp("b.bmp");
    ASSERT_EQ(WriteThumbnailFile(dir_ / "a.bmp", Bytes(4 * 4 * 3, 9), 4, 12, 4, 24), 1);
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    std::vector<std::string> drawn;
    const PortReset resetRows(Formats().drawPreviewRows);
    const PortReset resetPlaceholder(Formats().drawPlaceholderOnWindow);
    Formats().drawPreviewRows = [&](ViewContext*, const PreviewDescription& d, int, int) {
        drawn.push_back("preview " + std::to_string(d.width) + "x" + std::to_string(d.height));
    };
    Formats().drawPlaceholderOnWindow = [&](CImageFileBase& file, Hwnd, Rect16&) {
        drawn.push_back(std::string("placeholder ") + file.GetPathText());
    };
    ViewContext context{};
    // The rectangle is passed by reference and drawing may change it, so it is set again before
    // each of the following calls.
    Rect16 rect{0, 0, 96, 96};
    EXPECT_EQ(sheet.DrawEntry(&context, 0, 0, rect), 1);
    rect = Rect16{0, 0, 96, 96};
    EXPECT_EQ(sheet.DrawEntry(&context, 0, 1, rect), 1);
    rect = Rect16{0, 0, 96, 96};
    EXPECT_EQ(sheet.DrawEntry(&context, 0, 1, rect), 1);
    // Three calls give three lines. a.bmp shows the 4 by 4 picture stored beside it; b.bmp has
    // none stored and gets exactly one placeholder per call, the second time as well.
    EXPECT_EQ(drawn, (std::vector<std::string>{"preview 4x4", "placeholder " + (dir_ / "b.bmp"),
                                               "placeholder " + (dir_ / "b.bmp")}));
    // A file gone before its thumbnail was asked for draws nothing.
    Bmp("c.bmp");
    // The load takes in c.bmp as index 2. Its file is removed only afterwards, so the sheet still
    // lists it when it is asked to draw it.
    ASSERT_EQ(sheet.Load(), 1);
    fs::remove(dir_ / "c.bmp");
    messages_.queueAnswer(kAnswerNo);
    drawn.clear();
    // Drawing, too, looks for the file first. With No to the reload it answers 0 and reaches
    // neither of the drawing ports.
    EXPECT_EQ(sheet.DrawEntry(&context, 0, 2, rect), 0);
    EXPECT_TRUE(drawn.empty());
}

// The application's services as far as opening a file goes.
class OpeningServices final : public HVAppServices {
public:
    // Notes the path and the kind and opens nothing. The 0 it returns stands for no document, and
    // OpenEntryAsDocument passes that on.
    int OpenFileSpec(const CFileSpec& spec, int kind) override
    {
        opened.emplace_back(spec.GetPath(), kind);
        return 0;
    }
    std::vector<std::pair<std::string, int>> opened;
};

TEST_F(ContactSheetTest, OpeningAnEntryHandsTheAppItsFileOnlyWhenTheFileIsThere)
{
    Bmp("a.bmp");
    Bmp("b.bmp");
    CContactSheetDocument sheet;
    ASSERT_EQ(sheet.OpenDocument(dir_ / "*.bmp"), 1);
    // The object is never handed to the sheet. Constructing it is enough for the application code
    // to find it, so it has to live as long as entries are being opened.
    OpeningServices services;
    // No document comes of it here, so the answer is 0; the call is what counts.
    EXPECT_EQ(sheet.OpenEntryAsDocument(1), 0);
    ASSERT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(services.opened[0].first, dir_ / "b.bmp");
    EXPECT_EQ(services.opened[0].second, kDocumentKindImage);
    // The path is also kept as the last one opened, outside both the sheet and the services
    // object.
    EXPECT_STREQ(OpenLastPath(), (dir_ / "b.bmp").c_str());

    fs::remove(dir_ / "a.bmp");
    messages_.queueAnswer(kAnswerNo);
    EXPECT_EQ(sheet.OpenEntryAsDocument(0), 0);
    // The count is still one: with its file gone, a.bmp never reached the services, and neither
    // does index 7 in the call that follows.
    EXPECT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(sheet.OpenEntryAsDocument(7), 0);
    // Clears what opening left behind outside the sheet, so that it can't reach the next test.
    ImageDocumentResetForTests();
}

// Adds a search helper to the folder fixture. Tests run several searches and compare their sheets
// side by side, so all of them have to stay alive until the test ends.
class ContactSheetSearchTest : public ContactSheetTest {
protected:
    // Runs one search on a new sheet and returns null when it yields nothing. The fixture keeps
    // the sheet in either case, so the caller must not delete the pointer. It stays valid while
    // the vector grows, since only the owning pointers move.
    CContactSheetDocument* Search(const SearchCriteria& c)
    {
        sheets_.push_back(std::make_unique<CContactSheetDocument>());
        CContactSheetDocument* sheet = sheets_.back().get();
        if (!sheet->NewDocument(&c))
            return nullptr;
        return sheet;
    }
    std::vector<std::unique_ptr<CContactSheetDocument>> sheets_;
};

TEST_F(ContactSheetSearchTest, ByNameTextAndPattern)
{
    // The writing order matters: the expected lists run from the file written last to the one
    // written first. "fam" with subfolders therefore gives famine.tif, then FAMOUS.BMP, then
    // Family.tif.
    Tiff("Family.tif");
    Bmp("FAMOUS.BMP");
    Bmp("other.bmp");
    Tiff("sub/famine.tif");
    Tiff("sub/deeper/x.tif");
    // A text with wildcards is matched as a pattern against the whole name, even when the
    // comparison says contains; a text without them follows the comparison. With
    // kCompareNotContains the pattern's result is turned round, so "*.tif" leaves the two BMP
    // files.
    struct Case {
        const char* name;
        std::string text;
        std::int32_t comparison;
        bool subfolders;
        std::vector<std::string> found;  // newest first: the order the results list has
    } cases[] = {
        {"contains", "fam", kCompareContains, false, {"FAMOUS.BMP", "Family.tif"}},
        {"contains, below", "fam", kCompareContains, true, {"famine.tif", "FAMOUS.BMP", "Family.tif"}},
        {"pattern", "*.tif", kCompareContains, true, {"x.tif", "famine.tif", "Family.tif"}},
        {"is", "other.bmp", kCompareIs, false, {"other.bmp"}},
        {"not a pattern", "*.tif", kCompareNotContains, false, {"other.bmp", "FAMOUS.BMP"}},
        {"begins with", "fa", kCompareBeginsWith, false, {"FAMOUS.BMP", "Family.tif"}},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.kind = kSearchByName;
        criteria.comparison = c.comparison;
        criteria.text = c.text;
        criteria.folder = dir_.path();
        criteria.includeSubfolders = c.subfolders;
        CContactSheetDocument* sheet = Search(criteria);
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_TRUE(sheet->IsSearchResult());
        EXPECT_EQ(Names(*sheet), c.found) << c.name;
        EXPECT_EQ(sheet->MatchCount(), static_cast<int>(c.found.size())) << c.name;
    }
}

TEST_F(ContactSheetSearchTest, ByTypeAndByDateAndCatalogFilesOnlyByType)
{
    const std::string tif = Tiff("a.tif");
    const std::string bmp = Bmp("b.bmp");
    const std::string old = Bmp("old.bmp");
    {
        CCatalogFile catalog;
        // A catalog file made today lies in the searched folder. It meets the date of the second
        // search and still must not come up there.
        ASSERT_TRUE(catalog.CreateCatalog(dir_ / "list.cat"));
        catalog.CloseCatalog(false);
    }
    // Three days back is before today's midnight at whatever hour the test runs.
    fs::last_write_time(old, fs::last_write_time(old) - std::chrono::hours(24 * 3));

    SearchCriteria type;
    type.kind = kSearchByType;
    type.typeCode = kFormatTiff;
    type.folder = dir_.path();
    CContactSheetDocument* sheet = Search(type);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Names(*sheet), (std::vector<std::string>{"a.tif"}));

    SearchCriteria today;
    today.kind = kSearchByModifiedDate;
    today.comparison = kCompareIs;
    // Dates are compared by the day, so the criterion holds the local midnight at which today
    // began.
    today.date = SearchLocalMidnight(std::time(nullptr));
    today.folder = dir_.path();
    sheet = Search(today);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Names(*sheet), (std::vector<std::string>{"b.bmp", "a.tif"}));  // the catalog never

    // The same date with another comparison: old.bmp is the one picture modified before today
    // began.
    SearchCriteria before = today;
    before.comparison = kCompareBefore;
    sheet = Search(before);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Names(*sheet), (std::vector<std::string>{"old.bmp"}));

    SearchCriteria size;
    size.kind = kSearchBySize;
    size.comparison = kCompareSmaller;
    // No file here is smaller than 1. A search without matches gives no sheet at all, not an empty
    // one, and reports it with a message.
    size.number = 1;
    size.folder = dir_.path();
    EXPECT_EQ(Search(size), nullptr);
    ASSERT_FALSE(messages_.shown.empty());
    EXPECT_EQ(messages_.shown.back().text, "nothing found");
}

// A search finds every file the folder's sheet shows, whatever its name
// ("photo.tiff", "scan" without an extension, "a.JPEG"), by name, by type
// (which the contents tell) and by date; never a thumbnail kept beside a
// picture, nor a file that is no picture.
TEST_F(ContactSheetSearchTest, EveryFileTheFoldersSheetShowsIsFoundWhateverItsName)
{
    // The files carry a usual extension, a longer one, none at all and a wrong one. A search that
    // went by the extension would miss "scan" and take b.JPEG for another format.
    Tiff("a.tif");
    Tiff("photo.tiff");
    Tiff("scan");
    Bmp("b.JPEG");  // a BMP whatever its name says
    Bmp("c.bmp");
    ASSERT_EQ(WriteThumbnailFile(dir_ / "c.bmp", Bytes(4 * 4 * 3, 9), 4, 12, 4, 24), 1);
    Save(dir_ / "notes.txt", Bytes(40, 'x'));
    CContactSheetDocument folder;
    ASSERT_EQ(folder.OpenDocument(dir_ / "*.*"), 1);
    // What the folder's sheet shows becomes the expected result of the first three searches, so
    // the sheet and the search are held to the same idea of a picture.
    std::vector<std::string> shown = Names(folder);
    std::sort(shown.begin(), shown.end());
    ASSERT_EQ(shown, (std::vector<std::string>{"a.tif", "b.JPEG", "c.bmp", "photo.tiff", "scan"}));

    struct Case {
        const char* name;
        SearchCriteria criteria;
        std::vector<std::string> found;  // sorted
    };
    SearchCriteria byName;
    byName.kind = kSearchByName;
    byName.text = "*";
    SearchCriteria byDate;
    byDate.kind = kSearchByModifiedDate;
    byDate.comparison = kCompareIs;
    byDate.date = SearchLocalMidnight(std::time(nullptr));
    SearchCriteria anyPicture;
    anyPicture.kind = kSearchByType;
    anyPicture.typeCode = kTypeAnyImage;
    SearchCriteria tiff = anyPicture;
    tiff.typeCode = kFormatTiff;
    SearchCriteria bmp = anyPicture;
    bmp.typeCode = kFormatBmp;
    const Case cases[] = {
        {"every name", byName, shown},
        {"today", byDate, shown},
        {"any picture", anyPicture, shown},
        {"TIFF", tiff, {"a.tif", "photo.tiff", "scan"}},
        {"BMP", bmp, {"b.JPEG", "c.bmp"}},
    };
    // The case is copied because the folder is filled in here, while the table itself is constant.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.criteria.folder = dir_.path();
        CContactSheetDocument* sheet = Search(c.criteria);
        ASSERT_NE(sheet, nullptr);
        std::vector<std::string> found = Names(*sheet);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(ContactSheetSearchTest, SearchSheetsAreNumberedInTurnAndAMissingDriveIsReported)
{
    Bmp("a.bmp");
    SearchCriteria c;
    c.kind = kSearchByName;
    c.text = "a";
    c.folder = dir_.path();
    CContactSheetDocument* first = Search(c);
    CContactSheetDocument* second = Search(c);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // "Search " is seven characters long, so the number begins at position 7. Its value is read
    // and not assumed, since searches of other tests in the same run may have moved the count on;
    // what must hold is that the second title is one higher.
    const int n = std::stoi(first->Title().substr(7));
    EXPECT_EQ(first->Title(), "Search " + std::to_string(n));
    EXPECT_EQ(second->Title(), "Search " + std::to_string(n + 1));

    // A copy of criteria that just worked, with only the folder changed, so the failure can come
    // from nothing else.
    SearchCriteria nowhere = c;
    nowhere.folder = dir_ / "no-such-folder";
    EXPECT_EQ(Search(nowhere), nullptr);
    EXPECT_EQ(messages_.shown.back().text, "cannot search");

    // The folder still exists and holds a match, yet the search fails: once a drive is set, it
    // decides where to look.
    c.drive = dir_ / "no-such-volume";
    EXPECT_EQ(Search(c), nullptr);
    EXPECT_EQ(messages_.shown.back().text, "no drive");
    // A volume is searched with all its folders, whatever the flag says.
    Bmp("deep/down/a2.bmp");
    // An existing folder serves as the volume. a2.bmp lies two folders down and is found although
    // the flag for subfolders is off.
    c.drive = dir_.path();
    c.includeSubfolders = false;
    CContactSheetDocument* volume = Search(c);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(Names(*volume), (std::vector<std::string>{"a2.bmp", "a.bmp"}));
}

TEST_F(ContactSheetSearchTest, StopsAt999MatchesAndFollowsNoLinkBackUp)
{
    for (int i = 0; i < 1000; ++i)
        Save(dir_ / ("f" + std::to_string(i) + ".bmp"), bmp_);
    fs::create_directories(dir_ / "sub");
    // The link leads from inside the folder back to its top. A search that followed it would meet
    // f0.bmp again as sub/loop/f0.bmp, then deeper still, without an end of its own.
    fs::create_directory_symlink(dir_.path(), dir_ / "sub/loop");
    SearchCriteria c;
    c.kind = kSearchByName;
    c.text = "*.bmp";
    c.folder = dir_.path();
    c.includeSubfolders = true;
    CContactSheetDocument* sheet = Search(c);
    ASSERT_NE(sheet, nullptr);
    // There are 1000 matching files, one over the limit. Unlike a folder load, which fails beyond
    // 999, the search keeps the 999 it has and says that it stopped.
    EXPECT_EQ(sheet->MatchCount(), 999);
    EXPECT_EQ(sheet->GetEntryCount(), 999);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Stopping search after 999 matches.");

    // Deleting the folder removes the link itself and not what it points to, so the pictures at
    // the top are left for the loop below to thin out.
    fs::remove_all(dir_ / "sub");
    for (int i = 10; i < 1000; ++i)
        fs::remove(dir_ / ("f" + std::to_string(i) + ".bmp"));
    fs::create_directories(dir_ / "sub");
    fs::create_directory_symlink(dir_.path(), dir_ / "sub/loop");
    sheet = Search(c);
    ASSERT_NE(sheet, nullptr);
    // With f0.bmp to f9.bmp left, the limit can no longer hide repeated finds. Exactly ten matches
    // show that nothing was reached a second time through the link.
    EXPECT_EQ(sheet->MatchCount(), 10);
}

TEST_F(ContactSheetSearchTest, StopPressedKeepsTheMatchesFoundSoFar)
{
    for (int i = 0; i < 6; ++i)
        Bmp("f" + std::to_string(i) + ".bmp");
    SearchCriteria c;
    c.kind = kSearchByName;
    c.text = "*.bmp";
    c.folder = dir_.path();
    {
        FakeProgressSink progress;
        // The sink reports a pressed stop once it has been asked three times. How often the search
        // asks per file is left open, so the checks want some of the six matches but not all.
        progress.cancelAfterTests(3);
        CContactSheetDocument* sheet = Search(c);
        ASSERT_NE(sheet, nullptr);
        EXPECT_GT(sheet->MatchCount(), 0);
        EXPECT_LT(sheet->MatchCount(), 6);
        EXPECT_EQ(sheet->GetEntryCount(), sheet->MatchCount());
        // Makes sure that the search asked about the stop at all and did not end early for another
        // reason.
        EXPECT_GT(progress.count(FakeProgressSink::Kind::kCancelTest), 0);
    }
    // Puts the shared progress state back after the sink is gone, so that the stop doesn't end the
    // next search as well. That search must then find all six.
    ProgressReset();
    CContactSheetDocument* all = Search(c);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->MatchCount(), 6);
}

// Catalog files list files with a text each: a search by an entry's text
// or the date it was added looks inside the catalogs of the folder (and
// below it), and so does every other criterion then; each file they name
// is one result, however many catalogs list it.
TEST_F(ContactSheetSearchTest, InsideCatalogsEntriesAreFoundByEachCriterion)
{
    // The pictures lie in "pics" and the catalogs in "cats". A search of "cats" can therefore
    // reach a picture only through a catalog that lists it.
    const std::string a = Tiff("pics/a.tif"), b = Bmp("pics/b.bmp"), c = Bmp("pics/c.bmp");
    fs::last_write_time(b, fs::last_write_time(b) - std::chrono::hours(24 * 3));
    // Opens the file for its details and adds it with its text. A failed assertion in a lambda
    // leaves just the lambda, so the test would go on and fail again at a later check.
    auto add = [](CCatalogFile& catalog, const std::string& path, const std::string& text) {
        CCatalogFileEntry entry;
        entry.SetPathText(path.c_str());
        ASSERT_EQ(entry.Open(), 1) << path;
        ASSERT_GE(catalog.AddEntryFromObject(entry, text, {}, 0, 0, 0, 0), 0) << path;
    };
    fs::create_directories(dir_ / "cats/sub");
    // Catalogs are made as temporaries and kept by compacting them into place.
    auto keep = [this](CCatalogFile& catalog, const std::string& target) {
        ASSERT_EQ(catalog.CompactCatalog(dir_ / "compacting.tmp", target), 1) << target;
        catalog.CloseCatalog(false);
    };
    {
        CCatalogFile holiday;
        ASSERT_TRUE(holiday.CreateCatalog(dir_ / "holiday.tmp"));
        add(holiday, a, "Beach holiday");
        add(holiday, b, "Office party");
        keep(holiday, dir_ / "cats/holiday.cat");
        CCatalogFile more;
        ASSERT_TRUE(more.CreateCatalog(dir_ / "more.tmp"));
        add(more, c, "Holiday in the snow");
        // a.tif is now listed in both catalogs with different texts, so a search that meets both
        // listings has to recognise them as one file.
        add(more, a, "The beach again");
        keep(more, dir_ / "cats/sub/more.cat");
    }
    ASSERT_TRUE(fs::exists(dir_ / "cats/holiday.cat"));
    const std::int64_t today = SearchLocalMidnight(std::time(nullptr));
    // A search by an entry's text or added date looks inside the catalogs.
    struct InsideSearch {
        const char* name;
        std::int32_t kind;
        std::int32_t comparison;
        std::string text;
        std::int64_t date;
        std::vector<std::string> found;  // newest result first
    };
    // "HOLIDAY" meets "Beach holiday" of a.tif and "Holiday in the snow" of c.bmp, whatever the
    // case. "text is not" meets both listings of a.tif and the one of c.bmp, three listings that
    // give two results.
    const InsideSearch searches[] = {
        {"text contains", kSearchByCatalogText, kCompareContains, "HOLIDAY", 0, {"c.bmp", "a.tif"}},
        {"text is", kSearchByCatalogText, kCompareIs, "office party", 0, {"b.bmp"}},
        {"text is not", kSearchByCatalogText, kCompareIsNot, "office party", 0, {"c.bmp", "a.tif"}},
        {"added today", kSearchByCatalogDate, kCompareIs, "", today, {"c.bmp", "b.bmp", "a.tif"}},
        {"added after today", kSearchByCatalogDate, kCompareAfter, "", today, {}},
    };
    for (const InsideSearch& k : searches) {
        SCOPED_TRACE(k.name);
        SearchCriteria criteria;
        criteria.kind = k.kind;
        criteria.comparison = k.comparison;
        criteria.text = k.text;
        criteria.date = k.date;
        criteria.folder = dir_ / "cats";
        criteria.includeSubfolders = true;
        CContactSheetDocument* sheet = Search(criteria);
        // An empty expected list stands for a search that yields no sheet.
        if (k.found.empty()) {
            EXPECT_EQ(sheet, nullptr);
            continue;
        }
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->IsSearchResult());
        EXPECT_EQ(Names(*sheet), k.found);
        EXPECT_EQ(sheet->MatchCount(), static_cast<int>(k.found.size())) << "a.tif is listed twice, found once";
        EXPECT_EQ(sheet->Criteria().kind, k.kind) << "the criteria are the user's again";
    }

    // Every criterion an entry of a catalog is tested by.
    CCatalogFile holiday;
    ASSERT_TRUE(holiday.ReadCatalog(dir_ / "cats/holiday.cat", false));
    // The entries keep the order in which they were added. The table below depends on it: its last
    // two columns are for index 0, a.tif, and index 1, b.bmp.
    ASSERT_EQ(holiday.GetEntryPath(0), a);
    ASSERT_EQ(holiday.GetEntryPath(1), b);
    const std::int32_t tiffSize = static_cast<std::int32_t>(fs::file_size(a));
    const std::int32_t bmpSize = static_cast<std::int32_t>(fs::file_size(b));
    // The size cases need two different sizes. With equal ones neither file would be larger or
    // smaller than the other, and those cases would prove nothing.
    ASSERT_NE(tiffSize, bmpSize);
    struct Match {
        const char* name;
        std::int32_t kind;
        std::int32_t comparison;
        std::string text;
        std::int16_t type;
        std::int64_t date;
        std::int32_t number;
        bool tiff, bmp;  // whether a.tif and b.bmp meet it
    };
    // The size limits are the sizes of the files themselves, so "larger" uses the smaller of the
    // two: the file of exactly that size must fail and the other must pass. The two date cases
    // split the files because b.bmp was set back three days.
    const Match matches[] = {
        {"name pattern", kSearchByName, kCompareContains, "?.BMP", 0, 0, 0, false, true},
        {"name contains", kSearchByName, kCompareContains, "A.T", 0, 0, 0, true, false},
        {"type TIFF", kSearchByType, kCompareIs, "", kFormatTiff, 0, 0, true, false},
        {"type BMP", kSearchByType, kCompareIs, "", kFormatBmp, 0, 0, false, true},
        {"any known type", kSearchByType, kCompareIs, "", kTypeAnyImage, 0, 0, true, true},
        {"modified today", kSearchByModifiedDate, kCompareIs, "", 0, today, 0, true, false},
        {"modified before today", kSearchByModifiedDate, kCompareBefore, "", 0, today, 0, false, true},
        {"larger", kSearchBySize, kCompareLarger, "", 0, 0, std::min(tiffSize, bmpSize), tiffSize > bmpSize,
         bmpSize > tiffSize},
        {"smaller", kSearchBySize, kCompareSmaller, "", 0, 0, std::max(tiffSize, bmpSize), tiffSize < bmpSize,
         bmpSize < tiffSize},
        {"text begins with", kSearchByCatalogText, kCompareBeginsWith, "beach", 0, 0, 0, true, false},
    };
    for (const Match& m : matches) {
        SearchCriteria criteria;
        criteria.kind = m.kind;
        criteria.comparison = m.comparison;
        criteria.text = m.text;
        criteria.typeCode = m.type;
        criteria.date = m.date;
        criteria.number = m.number;
        EXPECT_EQ(CatalogEntryMatches(criteria, holiday, 0), m.tiff) << m.name;
        EXPECT_EQ(CatalogEntryMatches(criteria, holiday, 1), m.bmp) << m.name;
    }
    holiday.CloseCatalog(false);

    // Nothing in the catalogs meets it, or the folder holds no catalog.
    messages_.shown.clear();
    SearchCriteria none;
    none.kind = kSearchByCatalogText;
    none.text = "birthday";
    none.folder = dir_ / "cats";
    none.includeSubfolders = true;
    EXPECT_EQ(Search(none), nullptr);
    // This text does occur in the catalogs, but "pics" holds none of them. The user gets the same
    // message as for a text that no entry has.
    none.text = "holiday";
    none.folder = dir_ / "pics";
    EXPECT_EQ(Search(none), nullptr);
    ASSERT_EQ(messages_.shown.size(), 2u);
    EXPECT_EQ(messages_.shown[0].text, "nothing found");
    EXPECT_EQ(messages_.shown[1].text, "nothing found");
}

// A zero date in a catalog counts as the first of January 1970.
TEST_F(ContactSheetSearchTest, ACatalogEntrysZeroDateIsTheFirstDayOf1970)
{
    const std::string a = Bmp("a.bmp");
    CCatalogFile catalog;
    ASSERT_TRUE(catalog.CreateCatalog(dir_ / "zero.cat"));
    // The file is described by hand with a path and a kind and is not opened, so the dates stay
    // the zeros passed to AddEntry.
    CImageFileBase file;
    file.SetPath(a.c_str());
    file.kind = kImageFileKindImage;
    ASSERT_GE(catalog.AddEntry(file, "old", {}, 0, 0, 0, 0, 0, 0, 10), 0);
    SearchCriteria created;
    created.kind = kSearchByFileDate;
    created.comparison = kCompareIs;
    // Local midnight of the day that holds time zero. The entry's zero date must count as that
    // same day: equal to it, and not after it.
    created.date = SearchLocalMidnight(0);
    EXPECT_TRUE(CatalogEntryMatches(created, catalog, 0));
    created.comparison = kCompareAfter;
    EXPECT_FALSE(CatalogEntryMatches(created, catalog, 0));
    // The catalog has one entry. An index beyond it simply doesn't match, so the caller needs no
    // check of its own.
    EXPECT_FALSE(CatalogEntryMatches(created, catalog, 5)) << "no such entry";
    catalog.CloseCatalog(true);
}

// These rules need no folder and no registered format, so the test stands outside the fixtures.
TEST(ContactSheetSearchRules, TypeMasksAndTextComparisons)
{
    // A picture's format is its contents', whatever its name.
    for (std::int16_t picture : {0, 6, 11, 14, 20, -3, -2, 9})
        EXPECT_EQ(SearchMaskOfType(picture), "*.*") << picture;
    // Unlike the pictures above, these two types are told by their extension, so their masks
    // narrow the search to it.
    EXPECT_EQ(SearchMaskOfType(21), "*.jnl");
    EXPECT_EQ(SearchMaskOfType(202), "*.cat");

    // In a pattern '?' stands for exactly one character, so "img?.tif" takes IMG1.TIF and refuses
    // IMG12.TIF. "xfa.tif" contains "fa" but doesn't begin with it. The negative comparisons turn
    // a pattern's result round just as they do for plain text.
    struct Case {
        std::int32_t comparison;
        const char* text;
        const char* name;
        bool matches;
    } cases[] = {
        {kCompareContains, "fam", "Family.tif", true}, {kCompareContains, "FAM", "infamous.bmp", true},
        {kCompareNotContains, "fam", "Family.tif", false}, {kCompareIs, "a.tif", "A.TIF", true},
        {kCompareIsNot, "a.tif", "A.TIF", false},        {kCompareBeginsWith, "fa", "xfa.tif", false},
        {kCompareIs, "img?.tif", "IMG1.TIF", true},      {kCompareIs, "img?.tif", "IMG12.TIF", false},
        {kCompareNotContains, "*.tif", "a.bmp", true},  {kCompareIsNot, "*.tif", "a.tif", false},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.comparison = c.comparison;
        criteria.text = c.text;
        EXPECT_EQ(SearchTextMatches(criteria, c.name), c.matches) << c.text << " " << c.name;
    }
}

TEST_F(ContactSheetTest, APhotoCdDiscIsASheetOfItsImagesAndAWrongDiscIsAskedFor)
{
    const std::string root = dir_ / "cdrom";
    fake_disc::MakeDisc(root, "DISC00000042", 3, true);
    CContactSheetDocument sheet;
    // The pattern for the disc's top folder is what makes this a disc sheet. The title then comes
    // from the disc's own name and not from the pattern, as it does for a folder.
    ASSERT_EQ(sheet.OpenDocument(root + "/*.PCD"), 1);
    EXPECT_TRUE(sheet.IsPhotoCd());
    EXPECT_EQ(sheet.Title(), "Photo CD DISC00000042");
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"IMG0001.PCD", "IMG0002.PCD", "IMG0003.PCD"}));
    // The images are listed without being read, unlike the entries of a folder, which are marked
    // as read once it is loaded.
    EXPECT_FALSE(sheet.EntryRead(0));
    // The cast gives null for an entry of any other class, so it also checks that disc images get
    // their own. Index 2 holds image number 3, since image numbers begin at 1.
    auto* entry = dynamic_cast<CCatalogPcdEntry*>(sheet.Entry(2));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->imageNumber, 3);
    EXPECT_EQ(entry->formatCode, kFormatPhotoCd);
    EXPECT_EQ(sheet.Rescan(0xFFFFFFF0u), 0);  // discs are not rescanned
    EXPECT_EQ(sheet.CheckEntryAvailable(1), 1);

    // Giving the disc folder another name in its information file has the effect of changing the
    // disc in the drive.
    fake_disc::WriteBytes(root + "/PHOTO_CD/INFO.PCD", fake_disc::InfoFile("OTHERDISC001"));
    // OK makes the sheet look again; the wrong disc is still there, so it asks a second time, and
    // Cancel ends the asking with 0. Hence two answers and two messages.
    messages_.queueAnswer(kAnswerOk);
    messages_.queueAnswer(kAnswerCancel);
    EXPECT_EQ(sheet.CheckEntryAvailable(1), 0);
    ASSERT_EQ(messages_.shown.size(), 2u);
    EXPECT_EQ(messages_.shown[0].text, "insert DISC00000042");
    EXPECT_EQ(messages_.shown[0].buttons, MessageButtons::kOkCancel);

    // Another folder on the disc is an ordinary folder.
    fake_disc::WriteBytes(root + "/extra/a.bmp", bmp_);
    CContactSheetDocument folder;
    ASSERT_EQ(folder.OpenDocument(root + "/extra/*.*"), 1);
    EXPECT_FALSE(folder.IsPhotoCd());
}

}  // namespace

}  // namespace contact_sheet_document_test
