#include "catalog/contact_sheet_document.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>

#include "catalog/catalog_entry.h"
#include "core/progress.h"
#include "formats/catalog_file.h"
#include "formats/format_codes.h"
#include "formats/format_probe.h"
#include "formats/journal_file.h"
#include "platform/dir_list.h"
#include "platform/file.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "store/file_spec.h"

namespace {

namespace fs = std::filesystem;

// Entry kinds beyond image files and projects, and the type codes they stand for.
constexpr std::int32_t kKindSlideData = 5;
constexpr std::int32_t kKindCatalog = 6;
constexpr std::int32_t kKindSlideShow = 7;
constexpr std::int32_t kKindVideo = 12;
constexpr std::int32_t kKindSound = 13;
constexpr std::int16_t kTypeProject = 21;
constexpr std::int16_t kTypeSlideData = 23;
constexpr std::int16_t kTypeVideo = 100;
constexpr std::int16_t kTypeSound = 101;
constexpr std::int16_t kTypeSlideShow = 200;
constexpr std::int16_t kTypeCatalog = 202;
constexpr std::int16_t kTypeUnknown = -32768;

// The kinds of file a sheet knows by their names. A picture's format is
// told by its contents: "photo.jpeg", "scan.tiff" and a picture named
// anything at all are found by the type the sheet shows them as.
struct TypeMask {
    std::int16_t code;
    const char* mask;
};
constexpr TypeMask kTypeMasks[] = {
    {21, "*.jnl"}, {22, "*.sst"}, {23, "*.ssd"}, {100, "*.avi"}, {101, "*.wav"}, {200, "*.shw"}, {202, "*.cat"},
};

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool Hidden(const std::string& name) { return name.empty() || name.front() == '.'; }

std::string NameOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Names in the order a file list shows them: by letter whatever the case.
void SortNames(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
}

enum class Listing { kFiles, kFolders };

// The plain files of a folder, or the folders to search below it (no links),
// without hidden ones, in name order.
std::vector<std::string> ListFolder(const std::string& folder, Listing what)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return names;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const std::string name = it->path().filename().string();
        std::error_code kindError;
        const bool wanted = what == Listing::kFiles
                                ? it->is_regular_file(kindError)
                                : !it->is_symlink(kindError) && it->is_directory(kindError);
        if (Hidden(name) || !wanted)
            continue;
        names.push_back(name);
    }
    SortNames(names);
    return names;
}

std::vector<std::string> FilesOf(const std::string& folder) { return ListFolder(folder, Listing::kFiles); }
std::vector<std::string> SubfoldersOf(const std::string& folder) { return ListFolder(folder, Listing::kFolders); }

std::string Join(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool CompareDates(std::int32_t comparison, std::int64_t date, std::int64_t wanted)
{
    switch (comparison) {
    case kCompareIs: return date == wanted;
    case kCompareIsNot: return date != wanted;
    case kCompareBefore: return date < wanted;
    case kCompareAfter: return date > wanted;
    default: return false;
    }
}

}  // namespace

std::string SearchMaskOfType(std::int16_t typeCode)
{
    for (const TypeMask& t : kTypeMasks)
        if (t.code == typeCode)
            return t.mask;
    return "*.*";
}

bool SearchTextMatches(const SearchCriteria& criteria, std::string_view name)
{
    const std::string text = Lower(criteria.text);
    const std::string lower = Lower(name);
    if (HasWildcard(text)) {
        const bool matches = DirPatternMatch(text, lower);
        switch (criteria.comparison) {
        case kCompareContains:
        case kCompareIs: return matches;
        case kCompareIsNot:
        case kCompareNotContains: return !matches;
        default: break;
        }
    }
    switch (criteria.comparison) {
    case kCompareContains: return lower.find(text) != std::string::npos;
    case kCompareNotContains: return lower.find(text) == std::string::npos;
    case kCompareIs: return lower == text;
    case kCompareIsNot: return lower != text;
    case kCompareBeginsWith: return lower.compare(0, text.size(), text) == 0;
    default: return false;
    }
}

std::int64_t SearchLocalMidnight(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local))
        return seconds;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

std::string CContactSheetDocument::Title() const { return Name(); }

std::string CContactSheetDocument::WatchedFolder() const
{
    if (IsSearchResult() || IsPhotoCd() || IsCatalog() || Path().empty())
        return {};
    std::error_code error;
    if (fs::is_directory(Path(), error))
        return Path();
    const std::size_t slash = Path().find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : Path().substr(0, slash);
}

std::vector<std::string> CContactSheetDocument::WatchedFolders() const
{
    std::vector<std::string> folders;
    if (!IsSearchResult()) {
        if (std::string folder = WatchedFolder(); !folder.empty())
            folders.push_back(std::move(folder));
        return folders;
    }
    for (int e = 0; e < GetEntryCount(); ++e) {
        const std::string path = GetEntryPath(e);
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            continue;
        std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    return folders;
}

bool CContactSheetDocument::FindFirst(std::string* path)
{
    found_.clear();
    next_ = 0;
    if (IsSearchResult()) {
        // The newest result first, as the list keeps them.
        for (auto it = Results().rbegin(); it != Results().rend(); ++it)
            found_.push_back(it->path);
    } else {
        std::string folder = Path();
        std::string pattern = "*";
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            const std::size_t slash = folder.find_last_of('/');
            if (slash == std::string::npos)
                return false;
            pattern = folder.substr(slash + 1);
            folder = slash == 0 ? "/" : folder.substr(0, slash);
        }
        for (const std::string& name : FilesOf(folder))
            if (DirPatternMatch(pattern, name))
                found_.push_back(Join(folder, name));
    }
    return FindNext(path);
}

bool CContactSheetDocument::FindNext(std::string* path)
{
    if (!path || next_ >= found_.size())
        return false;
    *path = found_[next_++];
    return true;
}

std::string CContactSheetDocument::PhotoCdImageSpec(int n) { return PcdImagePackPath(Disc().root, n); }

std::unique_ptr<CImageFileBase> CContactSheetDocument::CreateEntryFromFile(const std::string& path)
{
    const std::string name = Lower(NameOf(path));
    auto ends = [&](const char* extension) {
        const std::string e = extension;
        return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".jnl")) {
        std::unique_ptr<CJournalFile> project(new (std::nothrow) CJournalFile);
        if (!project || !project->valid)
            return nullptr;
        project->SetPathText(path.c_str());
        // A damaged project keeps its place on the sheet, as a damaged
        // picture does; a file that is no project at all has none.
        if (!project->CanOpen() && !project->Damaged())
            return nullptr;
        return project;
    }
    if (ends(".cat")) {
        std::unique_ptr<CCatalogFile> catalog(new (std::nothrow) CCatalogFile);
        if (!catalog)
            return nullptr;
        catalog->SetPathText(path.c_str());
        if (!catalog->ReadCatalog(path, true))
            return nullptr;
        catalog->kind = kKindCatalog;
        catalog->CloseCatalog(false);
        return catalog;
    }
    std::unique_ptr<CCatalogFileEntry> entry(new (std::nothrow) CCatalogFileEntry);
    if (!entry)
        return nullptr;
    entry->SetPathText(path.c_str());
    if (!entry->Open()) {
        // A file named as a picture of a format the program reads that does
        // not read (cut short, say) is a damaged picture, not something
        // other than a picture: it keeps its place on the sheet, where it
        // shows as unreadable, as one whose header still reads does. An
        // empty one is nothing yet (a copy just begun): the folder's watch
        // tries it again once it has been written. One that does not even
        // begin as that format (a Photo CD's INFO.PCD) is no picture at all.
        const std::int16_t named = EntryFormatOfExtension(path);
        std::int64_t size = 0;
        if (named == kEntryFormatUnknown || FileSizeOf(path, &size) != 0 || size <= 0)
            return nullptr;
        CMfcFileStream& stream = entry->Stream();
        if (!stream.Open(kFileModeRead))
            return nullptr;
        const bool looksLike = FormatLooksLike(named, &stream);
        (void)stream.Close();
        if (!looksLike)
            return nullptr;
        entry->formatCode = named;
    }
    return entry;
}

bool CContactSheetDocument::FileMatches(const std::string& path)
{
    // Every file a folder's sheet would show can be found, whatever its
    // name; a thumbnail kept beside a picture is no file of its own there.
    if (CFileSpec(path.c_str()).IsBangName())
        return false;
    FileTimes times;
    std::int64_t size = 0;
    if (FileGetTimes(path, &times) != 0 || FileSizeOf(path, &size) != 0)
        return false;
    const SearchCriteria& c = Criteria();
    const std::int64_t modified = SearchLocalMidnight(times.modified);
    const std::int64_t created = times.created ? SearchLocalMidnight(times.created) : modified;
    switch (c.kind) {
    case kSearchByName:
        if (!SearchTextMatches(c, NameOf(path)))
            return false;
        break;
    case kSearchByType: break;
    case kSearchByFileDate:
        if (!CompareDates(c.comparison, created, c.date))
            return false;
        break;
    case kSearchByModifiedDate:
        if (!CompareDates(c.comparison, modified, c.date))
            return false;
        break;
    case kSearchBySize:
        if (c.comparison == kCompareLarger ? !(size > c.number) : !(size < c.number))
            return false;
        break;
    default: return false;
    }
    const std::unique_ptr<CImageFileBase> file = CreateEntryFromFile(path);
    if (!file)
        return false;
    std::int16_t type = 0;
    bool image = false;
    if (file->kind == kImageFileKindImage) {
        const auto* entry = dynamic_cast<const CImageFormatFile*>(file.get());
        if (!entry || entry->formatCode == kEntryFormatUnknown)
            return false;
        type = entry->formatCode;
        image = true;
    } else if (file->kind == kImageFileKindProject) {
        type = kTypeProject;
    } else if (file->kind == kKindCatalog) {
        type = kTypeCatalog;
    } else {
        return false;
    }
    if (c.kind == kSearchByType) {
        if (c.typeCode == kTypeAnyImage)
            return image;
        if (c.typeCode == kTypeAnyKnown)
            return true;
        return type == c.typeCode;
    }
    return type != kTypeCatalog;
}

namespace {

std::string CountText(std::uint32_t id, int count)
{
    std::string text = LoadResString(id);
    if (const std::size_t at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(count));
    return text;
}

// The type code of a catalog entry, as a search compares it: an image
// file's format code (unknown for an image of no known format), or the code
// of its kind of file.
std::int16_t CatalogEntryType(CCatalogFile& catalog, int index)
{
    switch (catalog.GetEntryKind(index)) {
    case kImageFileKindImage: return catalog.GetEntryFormat(index);
    case kKindSlideData: return kTypeSlideData;
    case kKindCatalog: return kTypeCatalog;
    case kKindSlideShow: return kTypeSlideShow;
    case kImageFileKindProject: return kTypeProject;
    case kKindVideo: return kTypeVideo;
    case kKindSound: return kTypeSound;
    default: return kTypeUnknown;
    }
}

}  // namespace

bool CatalogEntryMatches(const SearchCriteria& c, CCatalogFile& catalog, int index)
{
    const std::string path = catalog.GetEntryPath(index);
    if (path.empty())
        return false;
    // Times before 1970 do not exist in a catalog: 0 is the first day.
    auto dateOf = [](std::uint32_t seconds) { return SearchLocalMidnight(static_cast<std::int64_t>(seconds)); };
    switch (c.kind) {
    // A name text (a pattern or a part of a name) is the file name's, not
    // its folders'.
    case kSearchByName: return SearchTextMatches(c, NameOf(path));
    case kSearchByType: {
        const std::int16_t type = CatalogEntryType(catalog, index);
        if (c.typeCode >= kTypeAnyImage && c.typeCode <= -1)
            return type != kTypeUnknown;
        return type == c.typeCode;
    }
    case kSearchByFileDate:
        return CompareDates(c.comparison, dateOf(catalog.GetEntryCreatedTime(index)), c.date);
    case kSearchByModifiedDate:
        return CompareDates(c.comparison, dateOf(catalog.GetEntryModifiedTime(index)), c.date);
    case kSearchByCatalogDate:
        return CompareDates(c.comparison, dateOf(catalog.GetEntryAddedTime(index)), c.date);
    case kSearchBySize: {
        const std::int64_t size = catalog.GetEntrySize(index);
        return c.comparison == kCompareLarger ? size > c.number : size < c.number;
    }
    case kSearchByCatalogText: return SearchTextMatches(c, catalog.GetEntryText(index));
    default: return false;
    }
}

bool CContactSheetDocument::StopTest()
{
    if (MatchCount() >= kSearchMaxMatches) {
        (void)MessageShowText("", kSearchStopMessage);
        return true;
    }
    ProgressShowText(CountText(inCatalogs_ ? kTextCatalogSearchFound : kTextSearchFound, MatchCount()));
    ProgressSetCancelText(kSearchStopCaption);
    return ProgressUpdate(3, partPercent_) == kProgressCancelled;
}

bool CContactSheetDocument::SearchOneFolder(const std::string& folder, const std::string& mask)
{
    ProgressSetDetail(folder);
    const bool pattern = HasWildcard(mask);
    const std::string text = Lower(mask);
    if (StopTest())
        return false;
    for (const std::string& name : FilesOf(folder)) {
        const bool passes = pattern ? DirPatternMatch(mask, name) : Lower(name).find(text) != std::string::npos;
        const std::string path = Join(folder, name);
        if (!passes || !FileMatches(path))
            continue;
        ResultList().push_back(SearchResultNode{path, 0, 0});
        SetMatchCount(MatchCount() + 1);
        if (StopTest())
            return false;
    }
    return !StopTest();
}

bool CContactSheetDocument::SearchFolder(const std::string& folder, const std::string& mask, bool subfolders,
                                         int depth)
{
    // Only the whole search begins the progress: a begin at each folder
    // would restart the wait after which the box with its Stop button
    // opens, so a search of many small folders would never show it.
    if (depth == 0)
        (void)ProgressUpdate(1, 0);
    if (!SearchOneFolder(folder, mask))
        return false;
    if (!subfolders || depth >= kSearchMaxDepth) {
        (void)ProgressUpdate(2, 100);
        return true;
    }
    const std::vector<std::string> folders = SubfoldersOf(folder);
    const int parts = static_cast<int>(folders.size()) + 1;
    int done = 1;
    if (depth == 0) {
        partPercent_ = 100 / parts;
        (void)ProgressUpdate(2, partPercent_);
    }
    for (const std::string& name : folders) {
        if (!SearchFolder(Join(folder, name), mask, true, depth + 1))
            return false;
        if (depth == 0) {
            ++done;
            partPercent_ = done * 100 / parts;
            if (ProgressUpdate(3, partPercent_) == kProgressCancelled)
                return true;
        }
    }
    return true;
}

int CContactSheetDocument::SearchFiles()
{
    SetMatchCount(0);
    ResultList().clear();
    partPercent_ = 0;
    const SearchCriteria& c = Criteria();
    std::string folder = c.folder;
    bool subfolders = c.includeSubfolders;
    std::error_code error;
    if (!c.drive.empty()) {
        if (!fs::is_directory(c.drive, error))
            return 1;
        folder = c.drive;
        subfolders = true;
    }
    std::string mask = "*.*";
    // A name that must not match is looked for among all the files: the
    // text as a find mask would keep out the very names that qualify.
    if (c.kind == kSearchByName && c.comparison != kCompareIsNot && c.comparison != kCompareNotContains)
        mask = c.text;
    else if (c.kind == kSearchByType)
        mask = SearchMaskOfType(c.typeCode);
    const int depth = ProgressPushStage(1);
    (void)ProgressUpdate(1, 0);
    (void)SearchFolder(folder, mask, subfolders, 0);
    ProgressSetDepth(depth);
    (void)ProgressUpdate(0, 0);
    if (MatchCount() > 0)
        return 0;
    fs::directory_iterator it(folder, error);
    return error ? 4 : 2;
}

int CContactSheetDocument::SearchCatalogs()
{
    // The catalog files first: a search of the folder by their type.
    const SearchCriteria wanted = Criteria();
    SearchCriteria& criteria = MutableCriteria();
    criteria.kind = kSearchByType;
    criteria.typeCode = kTypeCatalog;
    criteria.comparison = kCompareIs;
    inCatalogs_ = true;
    const int inner = SearchFiles();
    criteria = wanted;
    // The catalogs in the order they were found.
    std::vector<std::string> catalogs;
    for (const SearchResultNode& node : Results())
        catalogs.push_back(node.path);
    ResultList().clear();
    SetMatchCount(0);
    if (inner != 0) {
        inCatalogs_ = false;
        return inner == 2 ? 3 : inner;
    }

    (void)ProgressUpdate(1, 0);
    bool stopped = false;
    for (std::size_t i = 0; i < catalogs.size() && !stopped; ++i) {
        partPercent_ = static_cast<int>(i * 100 / catalogs.size());
        ProgressSetDetail(catalogs[i]);
        CCatalogFile catalog;
        if (!catalog.ReadCatalog(catalogs[i], false))
            continue;
        for (int e = 0; e < catalog.GetEntryCount() && !stopped; ++e) {
            if (!CatalogEntryMatches(wanted, catalog, e))
                continue;
            const std::string path = catalog.GetEntryPath(e);
            const std::uint32_t date = catalog.GetEntryChangedTime(e);
            // A file listed by several catalogs is one result: the entry
            // changed last speaks for it.
            auto same = std::find_if(ResultList().begin(), ResultList().end(),
                                     [&](const SearchResultNode& n) { return n.path == path; });
            if (same != ResultList().end()) {
                if (date > same->date) {
                    same->index = static_cast<std::int16_t>(e);
                    same->date = date;
                }
                continue;
            }
            ResultList().push_back(SearchResultNode{path, static_cast<std::int16_t>(e), date});
            SetMatchCount(MatchCount() + 1);
            stopped = StopTest();
        }
        catalog.CloseCatalog(false);
        StatusShowText(CountText(kTextSearchFound, MatchCount()));
    }
    (void)ProgressUpdate(0, 0);
    inCatalogs_ = false;
    return MatchCount() > 0 ? 0 : 2;
}
