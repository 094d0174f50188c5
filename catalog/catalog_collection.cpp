#include "catalog/catalog_collection.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <set>

#include "catalog/catalog_entry.h"
#include "catalog/date_formats.h"
#include "catalog/ports.h"
#include "core/progress.h"
#include "formats/catalog_file.h"
#include "formats/format_codes.h"
#include "formats/journal_file.h"
#include "formats/photo_cd_format.h"
#include "formats/photo_cd_pack.h"
#include "formats/thumbnail_file.h"
#include "image_document/image_document_data.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_transfer.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "services/app_services.h"
#include "store/file_spec.h"

namespace {

int& SearchNumber()
{
    static int number = 0;
    return number;
}

std::string Formatted(std::uint32_t id, const std::string& argument)
{
    std::string text = LoadResString(id);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, argument);
    else if (const std::size_t d = text.find("%d"); d != std::string::npos)
        text.replace(d, 2, argument);
    return text;
}

MessageAnswer Tell(std::uint32_t id, const std::string& argument = {},
                   MessageButtons buttons = MessageButtons::kOk)
{
    MessageRequest request;
    request.text = Formatted(id, argument);
    request.buttons = buttons;
    request.icon = buttons == MessageButtons::kOk ? MessageIcon::kInformation : MessageIcon::kQuestion;
    return MessageShow(request);
}

// A name whose extension begins with "!" is a thumbnail kept beside an image.
bool IsSiblingName(const std::string& path) { return CFileSpec(path.c_str()).IsBangName(); }

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// While it lives, boxes are answered with their default button unseen.
class QuietMessages final : public MessageSink {
public:
    QuietMessages() : previous_(MessageSinkSetCurrent(this)) {}
    ~QuietMessages() override { MessageSinkSetCurrent(previous_); }
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;
    MessageAnswer show(const MessageRequest& request) override
    {
        return MessageButtonAnswer(request.buttons, request.defaultButton);
    }

private:
    MessageSink* previous_;
};

}  // namespace

int CatalogNextSearchNumber() { return ++SearchNumber(); }

CCatalogCollection::CCatalogCollection() = default;

CCatalogCollection::~CCatalogCollection() { PcdCloseDisc(&disc_); }

void CCatalogCollection::Clear()
{
    slots_.clear();
    slots_.shrink_to_fit();
    count_ = 0;
    capacity_ = 0;
    pending_ = 0;
}

int CCatalogCollection::NewSearch(const SearchCriteria* criteria)
{
    if (!criteria)
        return 1;
    criteria_ = *criteria;
    results_.clear();
    (void)ProgressUpdate(1, 0);
    const int found = SearchInsideCatalogs(criteria_.kind) ? SearchCatalogs() : SearchFiles();
    if (found != 0) {
        // A folder without catalog files holds nothing that matches.
        const bool nothing = found == 2 || found == 3;
        (void)Tell(found == 1 ? kMsgSearchDriveMissing : nothing ? kMsgSearchNothingFound : kMsgSearchFolderFailed);
        (void)ProgressUpdate(0, 0);
        return 0;
    }
    searchResult_ = true;
    // The number is the search's own: a reload of its sheet keeps it.
    name_ = Formatted(kTextSearchTitle, std::to_string(CatalogNextSearchNumber()));
    const int loaded = Load();
    results_.clear();
    (void)ProgressUpdate(0, 0);
    if (!loaded)
        return 0;
    loaded_ = true;
    return 1;
}

int CCatalogCollection::OpenPath(const std::string& path)
{
    path_ = path;
    searchResult_ = false;
    const int loaded = Load();
    (void)ProgressUpdate(0, 0);
    if (!loaded)
        return 0;
    loaded_ = true;
    return 1;
}

int CCatalogCollection::CountFiles()
{
    int count = 0;
    std::string path;
    for (bool more = FindFirst(&path); more; more = FindNext(&path))
        if (!IsSiblingName(path))
            ++count;
    return count;
}

int CCatalogCollection::Load()
{
    (void)ProgressUpdate(1, 0);
    PcdCloseDisc(&disc_);
    photoCd_ = !searchResult_ && PcdOpenDisc(path_, &disc_);
    // A catalog file shows its entries, as a folder shows its files.
    std::unique_ptr<CCatalogFile> catalog;
    catalog_ = false;
    if (!searchResult_ && !photoCd_ && CatalogFileAt(path_)) {
        catalog.reset(new (std::nothrow) CCatalogFile);
        catalog_ = catalog && catalog->ReadCatalog(path_, false);
    }

    std::string title;
    int count = 0;
    if (photoCd_) {
        count = disc_.imageCount;
        title = Formatted(kTextPhotoCdTitle, PcdSerialText(disc_.serial));
    } else if (catalog_) {
        count = catalog->GetEntryCount();
        title = catalog->CatalogName().empty() ? path_ : catalog->CatalogName();
    } else {
        title = searchResult_ ? name_ : path_;
    }
    name_ = title;
    if (!photoCd_ && !catalog_)
        count = CountFiles();

    auto fail = [this](std::uint32_t message) {
        (void)Tell(message);
        // The old entries go with the failure, not only their count.
        Clear();
        (void)ProgressUpdate(0, 0);
        return 0;
    };
    if (count == 0)
        return fail(kMsgSheetNoFiles);
    if (count > kCollectionMaxEntries)
        return fail(kMsgSheetTooManyFiles);

    folderCount_ = count;
    Clear();
    try {
        slots_.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return fail(kMsgSheetNoMemory);
    }
    capacity_ = count;

    if (photoCd_) {
        const std::string overview = PcdOverviewFilePath(disc_.root);
        for (int n = 1; n <= count; ++n) {
            std::unique_ptr<CCatalogPcdEntry> entry(new (std::nothrow) CCatalogPcdEntry);
            if (!entry)
                return fail(kMsgSheetNoMemory);
            entry->SetPathText(PhotoCdImageSpec(n).c_str());
            entry->discOpen = true;
            entry->imageNumber = static_cast<std::int16_t>(n);
            entry->overviewPath = overview;
            // Its size and picture, as a folder's entries have them; a pack
            // that does not open keeps its place with neither.
            (void)entry->DescribePack();
            slots_.push_back(Slot{std::move(entry), false, {}});
            ++count_;
            CacheEntryInfo(count_ - 1);
        }
    } else if (catalog_) {
        for (int i = 0; i < count; ++i) {
            (void)ProgressUpdate(2, (i + 1) * 100 / count);
            LoadCatalogEntry(*catalog, i);
        }
        catalog->CloseCatalog(false);
    } else {
        int found = 0;
        std::string path;
        for (bool more = FindFirst(&path); more && count_ < capacity_; more = FindNext(&path)) {
            if (IsSiblingName(path))
                continue;
            ++found;
            (void)ProgressUpdate(2, found * 100 / count);
            std::unique_ptr<CImageFileBase> entry = CreateEntryFromFile(path);
            if (!entry)
                continue;
            slots_.push_back(Slot{std::move(entry), true, {}});
            ++count_;
            CacheEntryInfo(count_ - 1);
        }
    }
    lastScan_ = TickCount();
    if (count_ == 0)
        return fail(kMsgSheetNoFiles);
    changed_ = false;
    name_ = title;
    return 1;
}

void CCatalogCollection::LoadCatalogEntry(CCatalogFile& catalog, int index)
{
    const std::string path = catalog.GetEntryPath(index);
    // A file that is there is the entry it is in a folder; one that is not
    // (on a disc taken out, say) is shown as the catalog keeps it, and asked
    // for when it is opened.
    std::unique_ptr<CImageFileBase> entry = FileExists(path) ? CreateEntryFromFile(path) : nullptr;
    const bool read = entry != nullptr;
    if (!entry)
        entry = catalog.MakeFileObject(index);
    if (entry && entry->kind == kImageFileKindImage && !dynamic_cast<CCatalogFileEntry*>(entry.get())) {
        // An image entry is one the sheet can open and read once its file is there.
        std::unique_ptr<CCatalogFileEntry> image(new (std::nothrow) CCatalogFileEntry);
        if (image) {
            image->SetPathText(path.c_str());
            image->formatCode = catalog.GetEntryFormat(index);
        }
        entry = std::move(image);
    }
    if (!entry)
        return;
    // The catalog's thumbnail is shown: the image is not read for one. It
    // is the catalog's picture of the file, which may be older than the
    // file: the thumbnail file beside the picture is not written from it.
    std::uint16_t width = 0, bytesPerRow = 0, height = 0, bits = 0;
    if (const BlockHandle block = catalog.GetThumbnail(index, &width, &bytesPerRow, &height, &bits)) {
        {
            BlockLockGuard lock(block);
            if (lock)
                (void)entry->KeepPreview(
                    {static_cast<const std::uint8_t*>(lock.get()), std::size_t{bytesPerRow} * height}, width,
                    bytesPerRow, height, bits);
        }
        BlockFree(block);
    }
    slots_.push_back(Slot{std::move(entry), read, {}});
    ++count_;
    if (read) {
        CacheEntryInfo(count_ - 1);
        return;
    }
    Slot& slot = slots_.back();
    slot.info.time = catalog.GetEntryModifiedTime(index);
    slot.info.size = catalog.GetEntrySize(index);
    slot.info.extension = catalog.GetEntryExtension(index);
}

int CCatalogCollection::Rescan() { return Rescan(TickCount()); }

int CCatalogCollection::Rescan(std::uint32_t now)
{
    replaced_ = -1;
    // A reload asked for while an entry was used: whatever the sheet is, its
    // window holds arrays of the old list.
    if (reloaded_) {
        reloaded_ = false;
        changed_ = false;
        rescanForced_ = false;
        lastScan_ = now;
        return 1;
    }
    // A disc, a search's results and a catalog have no folder to count
    // again: a change (an entry added or removed) is taken as it is, or the
    // sheet would report it for ever and never draw again.
    if (photoCd_ || searchResult_ || catalog_) {
        changed_ = false;
        rescanForced_ = false;
        return 0;
    }
    if (rescanForced_ || now - lastScan_ > kRescanIntervalMs) {
        int answer = 0;
        if (CountFiles() != folderCount_) {
            pending_ = 0;
            (void)Load();
            (void)ProgressUpdate(0, 0);
            answer = 1;
        }
        rescanForced_ = false;
        changed_ = false;
        lastScan_ = now;
        return answer;
    }
    if (pending_ >= count_) {
        pending_ = 0;
        return 0;
    }
    Slot& slot = slots_[static_cast<std::size_t>(pending_)];
    const std::string path = slot.entry->GetPathText();
    std::int64_t size = 0;
    FileTimes times;
    const bool present = FileSizeOf(path, &size) == 0 && FileGetTimes(path, &times) == 0;
    if (present && static_cast<std::uint32_t>(times.modified) == slot.info.time &&
        static_cast<std::uint32_t>(size) == slot.info.size) {
        pending_ = pending_ + 1 >= count_ ? 0 : pending_ + 1;
        return 0;
    }
    std::unique_ptr<CImageFileBase> fresh = present ? CreateEntryFromFile(path) : nullptr;
    if (!fresh) {
        pending_ = 0;
        const int answer = Load();
        (void)ProgressUpdate(0, 0);
        return answer;
    }
    slot.entry = std::move(fresh);
    slot.read = true;
    CacheEntryInfo(pending_);
    replaced_ = pending_;
    return 1;
}

namespace {

// A file's time and size as an entry's cache keeps them; false when the
// file is not there.
bool FileInfoNow(const std::string& path, CatalogEntryInfo* info)
{
    std::int64_t size = 0;
    FileTimes times;
    if (FileSizeOf(path, &size) != 0 || FileGetTimes(path, &times) != 0)
        return false;
    info->time = static_cast<std::uint32_t>(times.modified);
    info->size = static_cast<std::uint32_t>(size);
    return true;
}

}  // namespace

int CCatalogCollection::RescanAll(std::vector<int>* replaced)
{
    if (replaced)
        replaced->clear();
    if (searchResult_)
        return RescanResults(replaced);
    if (photoCd_ || catalog_)
        return kRescanNothing;
    std::vector<std::string> listed;
    std::string path;
    for (bool more = FindFirst(&path); more; more = FindNext(&path))
        if (!IsSiblingName(path))
            listed.push_back(path);
    const std::set<std::string> present(listed.begin(), listed.end());
    bool listChanged = false;
    std::vector<int> made;
    // Gone first, from the end, so that the indexes still to look at stay.
    for (int i = count_ - 1; i >= 0; --i)
        if (!present.count(GetEntryPath(i))) {
            slots_.erase(slots_.begin() + i);
            --count_;
            listChanged = true;
        }
    std::set<std::string> entries;
    for (int i = 0; i < count_; ++i) {
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        const std::string file = GetEntryPath(i);
        CatalogEntryInfo now;
        if (!FileInfoNow(file, &now) || (now.time == slot.info.time && now.size == slot.info.size)) {
            entries.insert(file);
            continue;
        }
        std::unique_ptr<CImageFileBase> fresh = CreateEntryFromFile(file);
        if (!fresh) {
            // No longer a file the sheet shows; it may be again once whole.
            unentered_[file] = now;
            slots_.erase(slots_.begin() + i);
            --count_;
            --i;
            listChanged = true;
            continue;
        }
        entries.insert(file);
        slot.entry = std::move(fresh);
        slot.read = true;
        CacheEntryInfo(i);
        made.push_back(i);
    }
    for (const std::string& file : listed) {
        if (entries.count(file))
            continue;
        CatalogEntryInfo now;
        if (!FileInfoNow(file, &now))
            continue;
        const auto tried = unentered_.find(file);
        if (tried != unentered_.end() && tried->second.time == now.time && tried->second.size == now.size)
            continue;
        std::unique_ptr<CImageFileBase> fresh =
            count_ < kCollectionMaxEntries ? CreateEntryFromFile(file) : nullptr;
        if (!fresh) {
            unentered_[file] = now;
            continue;
        }
        unentered_.erase(file);
        slots_.push_back(Slot{std::move(fresh), true, {}});
        ++count_;
        CacheEntryInfo(count_ - 1);
        listChanged = true;
    }
    // Files that left the folder are forgotten.
    std::erase_if(unentered_, [&present](const auto& known) { return !present.count(known.first); });
    capacity_ = std::max(capacity_, count_);
    folderCount_ = static_cast<int>(listed.size());
    if (pending_ >= count_)
        pending_ = 0;
    rescanForced_ = false;
    changed_ = false;
    lastScan_ = TickCount();
    if (listChanged)
        return kRescanListChanged;
    if (made.empty())
        return kRescanNothing;
    if (replaced)
        *replaced = std::move(made);
    return kRescanReplaced;
}

int CCatalogCollection::RescanResults(std::vector<int>* replaced)
{
    // A search's list is what the search found: no file joins it and none
    // leaves it here (one that is gone is asked about when it is used), but
    // a file written anew, by this program or another, shows as it is now.
    std::vector<int> made;
    for (int i = 0; i < count_; ++i) {
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        CatalogEntryInfo now;
        if (!FileInfoNow(GetEntryPath(i), &now) || (now.time == slot.info.time && now.size == slot.info.size))
            continue;
        std::unique_ptr<CImageFileBase> fresh = CreateEntryFromFile(GetEntryPath(i));
        if (!fresh)
            continue;
        slot.entry = std::move(fresh);
        slot.read = true;
        CacheEntryInfo(i);
        made.push_back(i);
    }
    if (made.empty())
        return kRescanNothing;
    if (replaced)
        *replaced = std::move(made);
    return kRescanReplaced;
}

int CCatalogCollection::ReloadResults()
{
    // The search is not run again (it may have searched a whole volume):
    // the files it found are listed again, in their order, less those gone.
    results_.clear();
    for (int i = count_ - 1; i >= 0; --i)
        results_.push_back(SearchResultNode{GetEntryPath(i), 0, 0});
    const int loaded = Load();
    results_.clear();
    return loaded;
}

int CCatalogCollection::AppendEntry(std::unique_ptr<CImageFileBase> entry)
{
    if (count_ + 1 > capacity_) {
        try {
            slots_.reserve(static_cast<std::size_t>(count_) + 1);
        } catch (const std::bad_alloc&) {
            (void)Tell(kMsgSheetNoMemory);
            return 0;
        }
        capacity_ = count_ + 1;
    }
    if (!entry)
        return 0;
    slots_.push_back(Slot{std::move(entry), false, {}});
    ++count_;
    CacheEntryInfo(count_ - 1);
    ++folderCount_;
    changed_ = true;
    return 1;
}

int CCatalogCollection::RemoveEntry(int index)
{
    if (!Valid(index))
        return 0;
    slots_.erase(slots_.begin() + index);
    --count_;
    --folderCount_;
    rescanForced_ = true;
    changed_ = true;
    if (pending_ >= count_)
        pending_ = 0;
    return 1;
}

int CCatalogCollection::DeleteEntryFile(int index)
{
    if (!Valid(index))
        return 0;
    const std::string path = GetEntryPath(index);
    // A file already taken away outside the program has nothing left to
    // lose: its entry goes all the same, or it could never be got rid of
    // (a catalog keeps entries of files that are gone). A file that is
    // there and stays is a failure.
    if (FileDelete(path) != 0 && !EntryMissing(index))
        return 0;
    // Its thumbnail file goes with it (it would be taken for a later file
    // of the same name); one that stays is no loss worth telling.
    (void)ThumbnailFileDelete(path);
    if (catalog_) {
        CatalogChange change;
        change.path = path;
        change.remove = true;
        catalogChanges_.push_back(std::move(change));
    }
    return RemoveEntry(index);
}

int CCatalogCollection::RenameEntryFile(int index, const std::string& path)
{
    if (!Valid(index) || path.empty())
        return 0;
    // Never over another file: a rename that would replace one fails.
    const std::string before = GetEntryPath(index);
    if (FileRename(before, path, false) != 0)
        return 0;
    // The thumbnail file takes the new name too; the file is renamed
    // whether or not it can.
    (void)ThumbnailFileFollow(before, path, false);
    slots_[static_cast<std::size_t>(index)].entry->SetPathText(path.c_str());
    if (catalog_)
        catalogChanges_.push_back(CatalogChange{before, path, false, {}});
    return 1;
}

int CCatalogCollection::EntryFileMoved(int index, const std::string& path)
{
    if (!Valid(index) || path.empty())
        return 0;
    if (!catalog_)
        return RemoveEntry(index);
    // A catalog lists files wherever they are: its entry follows the file.
    const std::string before = GetEntryPath(index);
    slots_[static_cast<std::size_t>(index)].entry->SetPathText(path.c_str());
    CacheEntryInfo(index);
    catalogChanges_.push_back(CatalogChange{before, path, false, {}});
    return 1;
}

int CCatalogCollection::RefreshThumbnail(int index)
{
    if (!MakeThumbnail(index))
        return 0;
    if (catalog_)
        KeepCatalogThumbnail(index);
    return 1;
}

void CCatalogCollection::KeepCatalogThumbnail(int index)
{
    CImageFileBase& entry = *slots_[static_cast<std::size_t>(index)].entry;
    std::int16_t width = 0, height = 0, bits = 0;
    std::int32_t bytesPerRow = 0;
    const BlockHandle fitted = entry.HasPreview() ? entry.GetPreviewFitted(&width, &bytesPerRow, &height, &bits) : 0;
    if (!fitted)
        return;
    {
        BlockLockGuard lock(fitted);
        const std::size_t bytes = std::size_t(bytesPerRow > 0 ? bytesPerRow : 0) * std::size_t(height > 0 ? height : 0);
        if (lock && width > 0 && height > 0 && bytesPerRow > 0 && bytesPerRow <= 0xFFFF && bytes <= BlockSize(fitted)) {
            const auto* p = static_cast<const std::uint8_t*>(lock.get());
            CatalogChange change;
            change.path = GetEntryPath(index);
            change.pixels.assign(p, p + bytes);
            change.width = static_cast<std::uint16_t>(width);
            change.bytesPerRow = static_cast<std::uint16_t>(bytesPerRow);
            change.height = static_cast<std::uint16_t>(height);
            change.bits = static_cast<std::uint16_t>(bits);
            catalogChanges_.push_back(std::move(change));
        }
    }
    BlockFree(fitted);
}

namespace {

// The catalog's entry that names the path, or -1.
int CatalogIndexOf(CCatalogFile& catalog, const std::string& path)
{
    for (int i = 0; i < kCatMaxEntries; ++i)
        if (catalog.GetEntryPath(i) == path)
            return i;
    return -1;
}

}  // namespace

int CCatalogCollection::SaveCatalogChanges()
{
    std::vector<CatalogChange> changes = std::move(catalogChanges_);
    catalogChanges_.clear();
    if (!catalog_ || changes.empty())
        return 1;
    // The catalog file is changed only as a whole: a copy beside it takes
    // the changes and then replaces it in one step.
    const std::size_t slash = path_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
    std::string copy;
    bool written = FileMakeTemp(folder, ".catalog", &copy) == 0;
    if (written) {
        written = FileCopyTo(path_, copy, true) == 0;
        CCatalogFile catalog;
        written = written && catalog.ReadCatalog(copy, false);
        for (const CatalogChange& change : changes) {
            if (!written)
                break;
            const int at = CatalogIndexOf(catalog, change.path);
            // An entry the catalog does not name (two names of one file, say)
            // has nothing to change there.
            if (at < 0)
                continue;
            if (change.remove) {
                written = catalog.DeleteEntry(at) == 1;
            } else if (!change.newPath.empty()) {
                std::unique_ptr<CImageFileBase> object = catalog.MakeFileObject(at);
                if (!object) {
                    object.reset(new (std::nothrow) CImageFileBase);
                    if (object)
                        object->kind = catalog.GetEntryKind(at);
                }
                if (object)
                    object->SetPathText(change.newPath.c_str());
                written = object && catalog.UpdateEntry(at, *object) == 1;
            } else {
                written = catalog.SetThumbnail(at, change.pixels, change.width, change.bytesPerRow, change.height,
                                               change.bits) == 1;
            }
        }
        catalog.CloseCatalog(false);
        File synced;
        written = written && synced.Open(copy, FileMode::kRead) == 0 && synced.Sync() == 0 &&
                  synced.Close() == 0 && FileRename(copy, path_, true) == 0;
        if (!written)
            (void)FileDelete(copy);
    }
    if (!written)
        (void)Tell(kMsgCatalogNotWritten, path_);
    return written ? 1 : 0;
}

int CCatalogCollection::CheckEntryAvailable(int index)
{
    if (!Valid(index))
        return 0;
    CImageFileBase& entry = *slots_[static_cast<std::size_t>(index)].entry;
    if (photoCd_) {
        for (;;) {
            DiscId id{};
            (void)PcdReadDiscId(entry.GetPathText(), &id);
            if (id == disc_.serial)
                return 1;
            if (Tell(kMsgInsertDisc, PcdSerialText(disc_.serial), MessageButtons::kOkCancel) != kAnswerOk)
                return 0;
        }
    }
    CMfcFileStream file;
    file.SetPathText(entry.GetPathText());
    if (file.Open(kFileModeRead)) {
        (void)file.Close();
        return 1;
    }
    if (Tell(kMsgSheetFileMissing, entry.GetPathText(), MessageButtons::kYesNo) == kAnswerYes) {
        // A search's sheet has no folder to list: it lists its own files.
        (void)(searchResult_ ? ReloadResults() : Load());
        (void)ProgressUpdate(0, 0);
        reloaded_ = true;
        // What the sheet's window checks before it draws: it takes the new
        // list (Rescan) before it uses an index of the old one.
        changed_ = true;
    }
    return 0;
}

void CCatalogCollection::ShowEntryInfo(int index)
{
    if (!Valid(index) || !CheckEntryAvailable(index))
        return;
    CImageFileBase* entry = slots_[static_cast<std::size_t>(index)].entry.get();
    CatalogPorts& ports = CatalogEngine();
    if (photoCd_) {
        PcdImageRightsInfo rights;
        // A pack whose rights cannot be read is shown with the free use that
        // the record starts with.
        (void)PcdImageRights(entry->GetPathText(), &rights);
        ports.showPhotoCdImageInfo(disc_, rights, entry);
        return;
    }
    switch (entry->kind) {
    case kImageFileKindImage:
        ports.showImageInfo(entry);
        break;
    case kImageFileKindProject:
        if (auto* project = dynamic_cast<CJournalFile*>(entry))
            ports.showProjectInfo(project);
        break;
    case kEntryKindSlideData:
    case kEntryKindSlideShow: {
        std::int32_t number = 0;
        if (entry->Stream().Open(kFileModeRead)) {
            std::uint8_t bytes[2] = {0, 0};
            if (entry->Stream().Seek(kSlideHeaderNumberOffset) == kSlideHeaderNumberOffset &&
                entry->Stream().Read(bytes, sizeof bytes) == sizeof bytes)
                number = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
            (void)entry->Stream().Close();
        }
        if (entry->kind == kEntryKindSlideShow)
            ports.showNumberInfo(entry, number);
        else
            ports.showLengthsInfo(entry, kSlideWidth, kSlideHeight);
        break;
    }
    default:
        break;
    }
}

void CCatalogCollection::ShowDiscInfo()
{
    if (!photoCd_)
        return;
    const std::string folder = PcdFindChild(disc_.root, "photo_cd");
    CatalogEngine().showDiscInfo(disc_, folder.empty() ? disc_.root : folder);
}

int CCatalogCollection::DrawEntry(ViewContext* context, Hwnd window, int index, Rect16& rect)
{
    if (!Valid(index) || !context)
        return 0;
    CImageFileBase& entry = *slots_[static_cast<std::size_t>(index)].entry;
    if (!entry.HasPreview()) {
        // A file that gave no preview before is not asked again.
        if (entry.PreviewLoadTried()) {
            entry.DrawPlaceholder(window, rect);
            return 1;
        }
        if (!CheckEntryAvailable(index))
            return 0;
    }
    if (!entry.DrawPreview(context, rect, false))
        entry.DrawPlaceholder(window, rect);
    return 1;
}

int CCatalogCollection::OpenEntryAsDocument(int index)
{
    if (!Valid(index) || !CheckEntryAvailable(index))
        return 0;
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    const std::string path = slot.entry->GetPathText();
    OpenSetLastPath(path);
    if (!slot.read) {
        auto* entry = dynamic_cast<CCatalogFileEntry*>(slot.entry.get());
        if (entry && !entry->Open())
            return 0;
        slot.read = true;
        CacheEntryInfo(index);
    }
    HVAppServices* services = AppServices();
    if (!services)
        return 0;
    const CFileSpec spec(path.c_str());
    std::unique_ptr<CImageFileBase> object;
    if (slot.entry->kind == kImageFileKindImage) {
        object = CatalogEntryForDocument(path);
        if (!object) {
            // A damaged picture is opened as any file is, so that its reading
            // tells the user what is wrong with it.
            const std::int16_t before = ImageDocumentCount();
            (void)services->OpenFileSpec(spec, kDocumentKindImage);
            return ImageDocumentCount() != before ? 1 : 0;
        }
    } else if (slot.entry->kind == kImageFileKindProject) {
        std::unique_ptr<CJournalFile> project(new (std::nothrow) CJournalFile);
        if (!project || !project->valid)
            return 0;
        project->SetPathText(path.c_str());
        if (!project->CanOpen()) {
            if (!project->Damaged())
                return 0;
            // Opened as any file is, its reading tells what is wrong.
            const std::int16_t before = ImageDocumentCount();
            (void)services->OpenFileSpec(spec, kDocumentKindImage);
            return ImageDocumentCount() != before ? 1 : 0;
        }
        object = std::move(project);
    } else {
        (void)services->OpenFileSpec(spec, slot.entry->kind);
        return 1;
    }
    const std::int16_t before = ImageDocumentCount();
    SetPendingFileObject(object.release());
    SetPendingReplayMode(0);
    (void)services->OpenFileSpec(spec, kDocumentKindImage);
    return ImageDocumentCount() != before ? 1 : 0;
}

int CCatalogCollection::SetEntryThumbnail(int index, std::span<const std::uint8_t> pixels, std::uint16_t width,
                                          std::uint16_t bytesPerRow, std::uint16_t height,
                                          std::uint16_t bitsPerPixel)
{
    if (!Valid(index))
        return 0;
    const int kept = slots_[static_cast<std::size_t>(index)].entry->SetPreview(pixels, width, bytesPerRow, height,
                                                                               bitsPerPixel);
    return kept == kStatusNoMemory ? 0 : 1;
}

int CCatalogCollection::MakeThumbnail(int index, Status* readStatus)
{
    if (!Valid(index))
        return 0;
    (void)ProgressUpdate(1, 0);
    const int made = slots_[static_cast<std::size_t>(index)].entry->LoadImageForPreview(readStatus);
    (void)ProgressUpdate(0, 0);
    return made;
}

int CCatalogCollection::LoadThumbnail(int index)
{
    if (!Valid(index))
        return 0;
    const Slot& slot = slots_[static_cast<std::size_t>(index)];
    CImageFileBase& entry = *slot.entry;
    const std::string path = entry.GetPathText();
    // A file that gave no thumbnail is not read again until it changes: a
    // sheet is laid out and loaded again often (a sort, new captions, a new
    // file in the folder), and each time would read it in vain.
    if (KnownUnreadable(index))
        return 0;
    int answer = 0;
    Status readStatus = kStatusOk;
    std::uint16_t w = 0, row = 0, h = 0, bits = 0;
    {
        // What the reading would tell in boxes is said once, below.
        QuietMessages quiet;
        const BlockHandle block = entry.LoadPreview(&w, &row, &h, &bits);
        const auto* file = dynamic_cast<const CCatalogFileEntry*>(&entry);
        if (!block) {
            answer = MakeThumbnail(index, &readStatus);
        } else {
            if (BlockLockGuard lock(block); lock) {
                const std::span<const std::uint8_t> pixels{static_cast<const std::uint8_t*>(lock.get()),
                                                           std::size_t{row} * h};
                // The thumbnail file read back is not written again from itself.
                if (file && file->PreviewFromSibling())
                    answer = entry.KeepPreview(pixels, w, row, h, bits) == 0 ? 1 : 0;
                else
                    answer = SetEntryThumbnail(index, pixels, w, row, h, bits);
            }
            BlockFree(block);
        }
    }
    if (answer) {
        unreadable_.erase(path);
        return answer;
    }
    const bool told = unreadable_.count(path) != 0;
    unreadable_[path] = Unreadable{slot.info, readStatus == kStatusUnsupported};
    if (!told && (entry.kind == kImageFileKindImage || EntryDamaged(index)))
        StatusShowText(Formatted(kMsgSheetUnreadable, NameOf(path)));
    return 0;
}

void CCatalogCollection::CacheEntryInfo(int index)
{
    if (!Valid(index))
        return;
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    slot.info.time = static_cast<std::uint32_t>(slot.entry->ModifiedTime());
    slot.info.size = static_cast<std::uint32_t>(slot.entry->Size());
    slot.info.extension = slot.entry->Extension();
}

std::string CCatalogCollection::GetEntryPath(int index) const
{
    return Valid(index) ? std::string(slots_[static_cast<std::size_t>(index)].entry->GetPathText()) : std::string();
}

std::string CCatalogCollection::GetEntryFileName(std::int32_t index) const { return NameOf(GetEntryPath(index)); }

std::string CCatalogCollection::GetEntryFolder(int index) const
{
    const std::string path = GetEntryPath(index);
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::int32_t CCatalogCollection::GetEntryTime(std::int32_t index) const
{
    return Valid(index) ? static_cast<std::int32_t>(slots_[static_cast<std::size_t>(index)].info.time) : 0;
}

std::int32_t CCatalogCollection::GetEntrySize(std::int32_t index) const
{
    return Valid(index) ? static_cast<std::int32_t>(slots_[static_cast<std::size_t>(index)].info.size) : 0;
}

std::uint32_t CCatalogCollection::GetEntryExtension(int index) const
{
    return Valid(index) ? slots_[static_cast<std::size_t>(index)].info.extension : 0;
}

std::string CCatalogCollection::GetEntryDateText(int index) const
{
    if (!Valid(index))
        return {};
    const std::time_t time = static_cast<std::time_t>(slots_[static_cast<std::size_t>(index)].info.time);
    std::tm local{};
    if (!localtime_r(&time, &local))
        return {};
    return FormatDate(local, kDateShort) + " " + FormatTime(local, 0);
}

std::int32_t CCatalogCollection::GetEntryKind(int index) const
{
    return Valid(index) ? slots_[static_cast<std::size_t>(index)].entry->kind : 0;
}

bool CCatalogCollection::IsImageEntry(int index) const
{
    if (!Valid(index) || GetEntryKind(index) != kImageFileKindImage)
        return false;
    const auto* entry = dynamic_cast<const CImageFormatFile*>(slots_[static_cast<std::size_t>(index)].entry.get());
    return entry && entry->formatCode != kFormatImport;
}

CImageFileBase* CCatalogCollection::Entry(int index) const
{
    return Valid(index) ? slots_[static_cast<std::size_t>(index)].entry.get() : nullptr;
}

bool CCatalogCollection::EntryRead(int index) const
{
    return Valid(index) && slots_[static_cast<std::size_t>(index)].read;
}

bool CCatalogCollection::EntryDamaged(int index) const
{
    if (!Valid(index))
        return false;
    const Slot& slot = slots_[static_cast<std::size_t>(index)];
    if (GetEntryKind(index) == kImageFileKindProject) {
        const auto* project = dynamic_cast<const CJournalFile*>(slot.entry.get());
        return project && project->Damaged();
    }
    if (GetEntryKind(index) != kImageFileKindImage)
        return false;
    const auto* file = dynamic_cast<const CCatalogFileEntry*>(slot.entry.get());
    if (file && slot.read && file->probedFormat == kEntryFormatUnknown && file->formatCode != kEntryFormatUnknown)
        return !file->formNotSupported;
    const Unreadable* known = KnownUnreadable(index);
    return known && !known->unsupported;
}

bool CCatalogCollection::EntryUnsupported(int index) const
{
    if (!Valid(index) || GetEntryKind(index) != kImageFileKindImage)
        return false;
    const Slot& slot = slots_[static_cast<std::size_t>(index)];
    const auto* file = dynamic_cast<const CCatalogFileEntry*>(slot.entry.get());
    if (file && slot.read && file->probedFormat == kEntryFormatUnknown && file->formatCode != kEntryFormatUnknown)
        return file->formNotSupported;
    const Unreadable* known = KnownUnreadable(index);
    return known && known->unsupported;
}

const CCatalogCollection::Unreadable* CCatalogCollection::KnownUnreadable(int index) const
{
    if (!Valid(index))
        return nullptr;
    const CatalogEntryInfo& now = slots_[static_cast<std::size_t>(index)].info;
    const auto known = unreadable_.find(GetEntryPath(index));
    if (known == unreadable_.end() || known->second.info.time != now.time || known->second.info.size != now.size)
        return nullptr;
    return &known->second;
}

bool CCatalogCollection::EntryMissing(int index) const
{
    return Valid(index) && !photoCd_ && !FileExists(GetEntryPath(index));
}
