#pragma once
// The contact sheet's document: a collection whose files come from a folder
// pattern ("/photos/*.*", matched without regard to case), from a search, or
// from a Photo CD disc. It makes the entries (image files, project files and
// catalog files) and searches folders for the files that meet one criterion:
// the folder alone or with all the folders below it, stopping at 999 matches
// or when the user presses the progress box's "Stop". A search by a catalog
// entry's text or date looks inside the catalog files found there instead,
// and lists the files their entries name.
//
// Hidden files (names beginning with ".") and folders are never entries, and
// the search follows no symbolic link to a folder, so a link back up the tree
// cannot make it endless.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_collection.h"

constexpr int kSearchMaxMatches = 999;
// Folders deeper than this below the start folder are not searched.
constexpr int kSearchMaxDepth = 64;
inline constexpr const char* kSearchStopMessage = "Stopping search after 999 matches.";
inline constexpr const char* kSearchStopCaption = "Stop";
constexpr std::uint32_t kTextSearchFound = rid::str::kSearchFoundCount;
constexpr std::uint32_t kTextCatalogSearchFound = rid::str::kSearchCatalogCount;

// The find mask of a type code: "*.*" for a picture's format, which its
// contents tell whatever the name; the extension of the other kinds of file,
// which their names tell ("*.jnl" for a project, "*.cat" for a catalog ...).
std::string SearchMaskOfType(std::int16_t typeCode);
// The name against the criteria's text by its comparison (contains, does
// not contain, is, is not, begins with), without regard to case; a text
// with "*" or "?" is matched as a pattern.
bool SearchTextMatches(const SearchCriteria& criteria, std::string_view name);
// The local midnight of a time (seconds).
std::int64_t SearchLocalMidnight(std::int64_t seconds);

class CCatalogFile;
// Whether entry `index` of the catalog meets the criteria: its file's name
// (kind 0), its type (2; any known type for the codes -3..-1), the file's
// creation date (3), its modification date (4), the date the entry was
// added to the catalog (5), the file's size (6) or the entry's text (7).
// A date of 0 counts as the first of January 1970.
bool CatalogEntryMatches(const SearchCriteria& criteria, CCatalogFile& catalog, int index);

class CContactSheetDocument : public CCatalogCollection {
public:
    // The new-document step: a search with the criteria; 1, or 0.
    int NewDocument(const SearchCriteria* criteria) { return NewSearch(criteria); }
    // The open-document step: the folder pattern or disc at path; 1, or 0.
    int OpenDocument(const std::string& path) { return OpenPath(path); }
    // The document's title and path name: the disc's title for a Photo CD,
    // the search's for search results, else the folder pattern.
    std::string Title() const;
    // The folder whose files the sheet shows, to follow it on disk; empty for
    // a search's, a disc's or a catalog's sheet.
    std::string WatchedFolder() const;
    // Every folder to follow on disk: the sheet's folder, or for a search's
    // sheet the folders of its files (each once), so that a file written
    // anew shows as it is now; empty for a disc's or a catalog's sheet.
    std::vector<std::string> WatchedFolders() const;

    // Whether the file at path is one a folder's sheet shows and meets the
    // criteria (its name, date or size, and its kind).
    bool FileMatches(const std::string& path);

protected:
    bool FindFirst(std::string* path) override;
    bool FindNext(std::string* path) override;
    std::string PhotoCdImageSpec(int n) override;
    std::unique_ptr<CImageFileBase> CreateEntryFromFile(const std::string& path) override;
    int SearchFiles() override;
    int SearchCatalogs() override;

private:
    // false: the search stops.
    bool SearchFolder(const std::string& folder, const std::string& mask, bool subfolders, int depth);
    bool SearchOneFolder(const std::string& folder, const std::string& mask);
    bool StopTest();

    std::vector<std::string> found_;
    std::size_t next_ = 0;
    int partPercent_ = 0;
    // The search runs inside catalog files (the progress says so).
    bool inCatalogs_ = false;
};
