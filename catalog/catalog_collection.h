#pragma once
// CCatalogCollection: the model of one contact sheet. An ordered list of up
// to 999 entries, one per file of a folder pattern, of a search's results or
// of the images of a Photo CD disc, each with a read flag and the file's
// time, size and extension as they were when the entry was made, so that
// sorting needs no file access and an idle turn can tell a changed file.
//
// The enumeration of files, the search and the making of entries are the
// document's (CContactSheetDocument); the collection keeps the list current:
// an idle turn either recounts the folder (when forced, or more than ten
// seconds after the last count) or checks one entry's file.
//
// It reports to the user through message boxes and answers 1 or 0; a failed
// load leaves it empty with no slots.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/photo_cd_disc.h"
#include "catalog/sort_keys.h"
#include "formats/image_file.h"
#include "platform/resource_table.h"

class CCatalogFile;
class CCatalogFileEntry;

constexpr int kCollectionMaxEntries = 999;
// Milliseconds after which an idle turn recounts the folder.
constexpr std::uint32_t kRescanIntervalMs = 10000;
// What RescanAll found.
constexpr int kRescanNothing = 0;
constexpr int kRescanReplaced = 1;
constexpr int kRescanListChanged = 2;
// The side of a thumbnail the collection makes by reading the image.
constexpr int kCollectionThumbnailSide = 96;

// Entry kinds besides image files and projects: the two slide files, whose
// information shows the 16-bit number at kSlideHeaderNumberOffset of the file,
// or the screen size of a slide.
constexpr std::int32_t kEntryKindSlideData = 5;
constexpr std::int32_t kEntryKindSlideShow = 7;
constexpr std::int64_t kSlideHeaderNumberOffset = 6;
constexpr std::int32_t kSlideWidth = 432;
constexpr std::int32_t kSlideHeight = 288;

constexpr std::uint32_t kMsgSearchNothingFound = rid::str::kSearchNothingFound;
constexpr std::uint32_t kMsgSearchDriveMissing = rid::str::kSearchDriveMissing;
constexpr std::uint32_t kMsgSearchFolderFailed = rid::str::kSearchFolderFailed;
constexpr std::uint32_t kMsgSheetTooManyFiles = rid::str::kSheetTooManyFiles;
constexpr std::uint32_t kMsgSheetNoMemory = rid::str::kSheetNoMemory;
constexpr std::uint32_t kMsgSheetNoFiles = rid::str::kSheetNoFiles;
constexpr std::uint32_t kMsgSheetFileMissing = rid::str::kSheetFileMissing;
constexpr std::uint32_t kMsgSheetUnreadable = rid::str::kSheetUnreadable;
constexpr std::uint32_t kMsgCatalogNotWritten = rid::str::kSheetCatalogNotWritten;
constexpr std::uint32_t kTextPhotoCdTitle = rid::str::kSheetPhotoCdTitle;
constexpr std::uint32_t kTextSearchTitle = rid::str::kSheetSearchTitle;

// Kinds of search criterion and their comparisons.
constexpr std::int32_t kSearchByName = 0;
constexpr std::int32_t kSearchByType = 2;
constexpr std::int32_t kSearchByFileDate = 3;
constexpr std::int32_t kSearchByModifiedDate = 4;
constexpr std::int32_t kSearchBySize = 6;
// Kinds that only the entries of catalog files have: the date an entry was
// added to its catalog, and the entry's text.
constexpr std::int32_t kSearchByCatalogDate = 5;
constexpr std::int32_t kSearchByCatalogText = 7;
constexpr std::int32_t kCompareContains = 0;
constexpr std::int32_t kCompareIs = 1;
constexpr std::int32_t kCompareIsNot = 2;
constexpr std::int32_t kCompareSmaller = 3;
constexpr std::int32_t kCompareLarger = 4;
constexpr std::int32_t kCompareBefore = 5;
constexpr std::int32_t kCompareAfter = 6;
constexpr std::int32_t kCompareNotContains = 7;
constexpr std::int32_t kCompareBeginsWith = 8;
// Type codes beyond the formats': any image file, any known file.
constexpr std::int16_t kTypeAnyImage = -3;
constexpr std::int16_t kTypeAnyKnown = -2;

// Whether a search of this kind looks inside catalog files (their entries)
// rather than at the files themselves.
constexpr bool SearchInsideCatalogs(std::int32_t kind)
{
    return kind == kSearchByCatalogDate || kind == kSearchByCatalogText;
}

// One search criterion, as the search dialog fills it.
struct SearchCriteria {
    std::int32_t kind = kSearchByName;
    std::int32_t comparison = kCompareContains;
    std::string text;  // the name text, or a catalog entry's text
    std::int16_t typeCode = kTypeAnyImage;
    // A volume (mount point) to search whole, with all its folders; empty:
    // the folder text. Stands where drive letters stood.
    std::string drive;
    std::int64_t date = 0;  // seconds, local midnight of the chosen day
    std::int32_t number = 0;
    std::string folder;
    bool includeSubfolders = false;
};

// One file found by a search; the list is kept newest first.
struct SearchResultNode {
    std::string path;
    std::int16_t index = 0;
    std::uint32_t date = 0;
};

// What the collection keeps of an entry's file.
struct CatalogEntryInfo {
    std::uint32_t time = 0;
    std::uint32_t size = 0;
    std::uint32_t extension = 0;
};

class CCatalogCollection : public CCatalogSortSource {
public:
    CCatalogCollection();
    ~CCatalogCollection() override;
    CCatalogCollection(const CCatalogCollection&) = delete;
    CCatalogCollection& operator=(const CCatalogCollection&) = delete;

    // Searches with a copy of the criteria and loads the results: 1, or 0
    // with the failure shown (none: 1 and nothing done).
    int NewSearch(const SearchCriteria* criteria);
    // Shows the folder pattern or disc path: 1, or 0.
    int OpenPath(const std::string& path);
    // Fills the list from the path (or the search's results): 1, or 0.
    int Load();
    // The idle turn at the tick count now: 1 when the list changed.
    int Rescan(std::uint32_t now);
    int Rescan();
    // The entry the last Rescan made anew from its changed file (its index
    // stayed), or -1 when that Rescan loaded the whole list again or changed
    // nothing.
    int ReplacedEntry() const { return replaced_; }
    // Compares every file the folder lists now with the entries, at once (the
    // folder's watch said it changed): a file the program shows that is no
    // entry yet joins at the end, an entry whose file is gone leaves, and one
    // whose file's time or size changed is made anew. A file that gave no
    // entry is tried again once its time or size changes (it may have been
    // seen while still being written). kRescanNothing, kRescanReplaced with
    // the indexes of the entries made anew (the others kept theirs), or
    // kRescanListChanged when entries joined or left. A disc's, a search's
    // and a catalog's sheet have no folder: kRescanNothing. A search's sheet
    // (its files' folders changed) keeps its list and makes anew only the
    // entries whose file's time or size changed: kRescanReplaced or
    // kRescanNothing.
    int RescanAll(std::vector<int>* replaced);

    // Takes the entry into a new last slot: 1, or 0 (null entry, no memory).
    int AppendEntry(std::unique_ptr<CImageFileBase> entry);
    // Removes the entry (its file stays) and forces a recount: 1, or 0.
    int RemoveEntry(int index);
    // Deletes the entry's file and its thumbnail file, then removes the
    // entry: 1, or 0 when the file is there and could not be deleted (an
    // entry whose file is gone already is removed).
    int DeleteEntryFile(int index);
    // Renames the entry's file (and its thumbnail file) to the path and
    // gives the entry the path: 1, or 0.
    int RenameEntryFile(int index, const std::string& path);
    // The entry's file was moved to the path: a catalog's entry names it
    // there; any other sheet's entry leaves (its file left the folder or the
    // results). 1, or 0.
    int EntryFileMoved(int index, const std::string& path);
    // A new thumbnail read from the entry's image (the user's Refresh
    // Thumbnails): 1, or 0. A catalog's entry keeps it as its own.
    int RefreshThumbnail(int index);
    // On a catalog's sheet, what the user's commands did to its entries'
    // files (renamed, moved, deleted, thumbnails refreshed) is written into
    // the catalog file: a copy beside it is changed and renamed over it, so
    // that a failure leaves the old file whole (and is told). 1 when written
    // or when there was nothing to write, else 0.
    int SaveCatalogChanges();

    // 1 when the entry's file (or the entry's disc) is there; otherwise
    // asks, see the messages, and answers 0. Yes to the reload loads the
    // folder again, or lists a search's files again less those gone; the
    // next Rescan then answers 1, so that the window takes the new list.
    int CheckEntryAvailable(int index);
    // Draws the entry's thumbnail into rect on the view context's window
    // (rect changed to where it went): the preview, loaded once through the
    // entry's stored thumbnail, else the placeholder. An entry whose file is
    // gone draws nothing (see CheckEntryAvailable) and answers 0.
    int DrawEntry(ViewContext* context, Hwnd window, int index, Rect16& rect);
    // Opens the entry's file as a document (an image, or a project): 1 when
    // a new image document came of it. A Photo CD image is read at the size
    // the Photo CD Resolution option names.
    int OpenEntryAsDocument(int index);
    // Once the entry's file (or its disc) is there, the information dialog
    // of its kind: an image file's, a project's, a slide file's with the
    // number in its header, a Photo CD image's with its rights. Other kinds
    // show nothing.
    void ShowEntryInfo(int index);
    // A Photo CD collection's disc information; nothing for other collections.
    void ShowDiscInfo();
    // The stored thumbnail, else one made by reading the image: 1, or 0.
    // Nothing of the reading is told in boxes: an image file that gives
    // none is named once in the status bar, and not read again until its
    // time or size changes.
    int LoadThumbnail(int index);
    // readStatus, when given, receives why the reading failed, or 0.
    int MakeThumbnail(int index, Status* readStatus = nullptr);
    // Keeps the pixels as the entry's preview: 1, or 0.
    int SetEntryThumbnail(int index, std::span<const std::uint8_t> pixels, std::uint16_t width,
                          std::uint16_t bytesPerRow, std::uint16_t height, std::uint16_t bitsPerPixel);
    // Copies the entry's file time, size and extension into the cache.
    void CacheEntryInfo(int index);

    // ---- queries; a bad index answers 0 or an empty text ----
    std::int32_t GetEntryCount() const override { return count_; }
    std::string GetEntryFileName(std::int32_t index) const override;
    std::int32_t GetEntryTime(std::int32_t index) const override;
    std::int32_t GetEntrySize(std::int32_t index) const override;
    std::string GetEntryFolder(int index) const;
    std::string GetEntryPath(int index) const;
    std::string GetEntryDateText(int index) const;
    std::uint32_t GetEntryExtension(int index) const;
    std::int32_t GetEntryKind(int index) const;
    bool IsImageEntry(int index) const;
    CImageFileBase* Entry(int index) const;
    bool EntryRead(int index) const;
    // Whether the entry is a damaged picture: its file, named and begun as a
    // picture, is read by no probe, or gave no thumbnail (and is unchanged
    // since).
    bool EntryDamaged(int index) const;
    // Whether the entry is a picture in a form of its format that no reader
    // here takes (16 bits a sample, say): sound, yet without a thumbnail.
    // Such a picture is not damaged.
    bool EntryUnsupported(int index) const;
    // Whether the entry names a file that is not there (a catalog keeps
    // entries of files taken away). A disc's images are asked for instead.
    bool EntryMissing(int index) const;

    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    bool Loaded() const { return loaded_; }
    bool IsChanged() const { return changed_; }
    // The next Rescan counts the folder again, whatever the time.
    void ForceRescan() { rescanForced_ = true; }
    bool IsSearchResult() const { return searchResult_; }
    bool IsPhotoCd() const { return photoCd_; }
    // The sheet shows the entries of a catalog file (its path).
    bool IsCatalog() const { return catalog_; }
    const PcdDiscInfo& Disc() const { return disc_; }
    int Capacity() const { return capacity_; }
    int FolderFileCount() const { return folderCount_; }
    int MatchCount() const { return matchCount_; }
    const SearchCriteria& Criteria() const { return criteria_; }
    const std::vector<SearchResultNode>& Results() const { return results_; }

protected:
    // ---- what the document supplies ----
    // The first and next file of the path's pattern or of the results: true
    // with its path, false at the end.
    virtual bool FindFirst(std::string* path) = 0;
    virtual bool FindNext(std::string* path) = 0;
    // The path of the disc's image pack number n.
    virtual std::string PhotoCdImageSpec(int n) = 0;
    // A new entry for the file, or null when it is no kind the program knows.
    virtual std::unique_ptr<CImageFileBase> CreateEntryFromFile(const std::string& path) = 0;
    // Fills the results from the criteria: 0 found, 1 no such drive, 2
    // nothing found, 4 nothing found and the folder cannot be entered.
    virtual int SearchFiles() = 0;
    // Fills the results with the files that the entries of the catalog
    // files in the criteria's folder name and that meet the criteria: 0
    // found, 1 no such drive, 2 nothing met them, 3 no catalog file was
    // found, 4 the folder cannot be entered.
    virtual int SearchCatalogs() = 0;

    void SetMatchCount(int count) { matchCount_ = count; }
    std::vector<SearchResultNode>& ResultList() { return results_; }
    SearchCriteria& MutableCriteria() { return criteria_; }

private:
    struct Slot {
        std::unique_ptr<CImageFileBase> entry;
        bool read = false;
        CatalogEntryInfo info;
    };

    int CountFiles();
    void Clear();
    int RescanResults(std::vector<int>* replaced);
    // Loads the entries' own files again, as the results of the search.
    int ReloadResults();
    // The catalog's entry as the sheet's next one, with its thumbnail.
    void LoadCatalogEntry(CCatalogFile& catalog, int index);
    bool Valid(int index) const { return index >= 0 && index < count_; }
    // Keeps the entry's present preview as a catalog change.
    void KeepCatalogThumbnail(int index);

    // A change the catalog file is still to take: the entry named path is
    // renamed to newPath, removed, or given the thumbnail.
    struct CatalogChange {
        std::string path;
        std::string newPath;
        bool remove = false;
        std::vector<std::uint8_t> pixels;
        std::uint16_t width = 0, bytesPerRow = 0, height = 0, bits = 0;
    };
    std::vector<CatalogChange> catalogChanges_;

    bool loaded_ = false;
    std::string path_;
    std::string name_;
    bool rescanForced_ = false;
    // The list was loaded again while an entry was used.
    bool reloaded_ = false;
    std::uint32_t lastScan_ = 0;
    int folderCount_ = 0;
    bool changed_ = false;
    bool searchResult_ = false;
    int matchCount_ = 0;
    SearchCriteria criteria_;
    std::vector<SearchResultNode> results_;
    bool photoCd_ = false;
    bool catalog_ = false;
    PcdDiscInfo disc_;
    int capacity_ = 0;
    int count_ = 0;
    std::vector<Slot> slots_;
    // The entry the next idle turn checks.
    int pending_ = 0;
    int replaced_ = -1;
    // Files of the folder that gave no entry, with their time and size then.
    std::map<std::string, CatalogEntryInfo> unentered_;
    // A file that gave no thumbnail: its time and size then, and whether
    // its reader refused its form rather than found it damaged.
    struct Unreadable {
        CatalogEntryInfo info;
        bool unsupported = false;
    };
    // Files that gave no thumbnail; kept across loads.
    std::map<std::string, Unreadable> unreadable_;
    // The record of the entry's file when it gave no thumbnail and has not
    // changed since; null otherwise.
    const Unreadable* KnownUnreadable(int index) const;
};

// The number the next search-result sheet's title takes (the last one given
// plus one; counted for the whole program).
int CatalogNextSearchNumber();
