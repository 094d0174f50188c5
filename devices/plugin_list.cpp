/*
 * Turns the resource tables that modules hand out into plug-in records, then serves menus, update
 * queries and runs from that list. A scan passes each matching file through ScanModule and
 * PluginReadDescription to one of two readers, ReadPipl or ReadOld, and gives accepted records
 * falling command ids. PluginMenus puts those ids into the menu, and PluginFind leads from an id
 * back to its record when a command is updated or run. A run goes load, host, unload, with the
 * host entering the plug-in through PluginCall. The list, its lowest id and the running record are
 * shared through M(); a new scan destroys the old records, so no pointer to one may be kept across
 * it.
 */
#include "devices/plugin_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/progress.h"
#include "devices/plugin_acquire.h"
#include "devices/plugin_host.h"
#include "document/image_record.h"
#include "platform/commands.h"
#include "platform/resource_table.h"
#include "platform/shared_module.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "services/preferences.h"

namespace {

constexpr std::uint32_t kStringHostProcCalled = rid::str::kPluginCalledHost;

// Property list: count at 6, properties from 10, each vendor, key, id and
// length (4 bytes each) before its data.
constexpr std::size_t kPiplCountOffset = 6;
constexpr std::size_t kPiplFirstProperty = 10;
constexpr std::size_t kPiplPropertyHeader = 16;
// The older description: the menu text follows two bytes; in "PiMI", after
// the category of length L, the mode flags at L + 13 and the host at L + 15.
constexpr std::size_t kOldMenuTextOffset = 2;
constexpr std::size_t kPimiCategoryOffset = 2;
constexpr std::size_t kPimiModesAfterCategory = 13;
constexpr std::size_t kPimiHostAfterCategory = 15;

// What a module may describe: more than this is not a plug-in but a fault.
constexpr std::uint32_t kMaxResources = 256;
// A resource above this size does not condemn its module: ScanModule sets its size to 0, so it
// reads as empty.
constexpr std::uint32_t kMaxResourceBytes = 65536;

// Puts the first character in the highest byte, to match Get32 on little-endian data: "name" is
// 0x6E616D65, which lies in the resource as the bytes 65 6D 61 6E.
constexpr std::uint32_t FourCC(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

constexpr std::uint32_t kKeyCategory = FourCC("catg");
constexpr std::uint32_t kKeyName = FourCC("name");
constexpr std::uint32_t kKeyKind = FourCC("kind");
constexpr std::uint32_t kKeyMode = FourCC("mode");
constexpr std::uint32_t kKeyVersion = FourCC("vers");
constexpr std::uint32_t kKeyHost = FourCC("host");
constexpr std::uint32_t kKeyEntry = FourCC("wx86");
constexpr std::uint32_t kKindAcquire = FourCC("8BAM");
constexpr std::uint32_t kKindExport = FourCC("8BEM");
constexpr std::uint32_t kKindFilter = FourCC("8BFM");
constexpr std::uint32_t kHostAny = FourCC("    ");
constexpr std::uint32_t kHostOurs = FourCC("8BIM");

// Record ids lie from lowest + 1 to kPluginFirstCommand. The list holds pointers, so a record's
// address stays the same when the vector moves its elements.
struct PluginModule {
    std::vector<std::unique_ptr<PluginRecord>> list;  // newest first
    std::uint16_t lowest = kPluginFirstCommand;
    // Set only for the length of a PluginCall; it points into list and owns nothing.
    PluginRecord* running = nullptr;
};

PluginModule& M()
{
    static PluginModule module;
    return module;
}

// Little-endian read without a bounds check: the caller makes sure that four bytes remain at the
// offset.
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A length byte and that many characters, cut at the data's end.
std::string PascalString(std::span<const std::uint8_t> data)
{
    // Without this test, size() - 1 would wrap on empty data. A length byte of 9 with only 4
    // characters behind it gives those 4.
    if (data.empty())
        return {};
    const std::size_t n = std::min<std::size_t>(data[0], data.size() - 1);
    return std::string(reinterpret_cast<const char*>(data.data() + 1), n);
}

// Characters up to a zero byte or the data's end.
std::string ZeroString(std::span<const std::uint8_t> data)
{
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    return std::string(data.begin(), end);
}

// An unknown code is not refused here; it becomes kPluginKindOther, which ReadPipl turns down once
// the whole list is read.
std::int32_t KindOf(std::uint32_t code)
{
    switch (code) {
    case kKindAcquire: return kPluginKindAcquire;
    case kKindExport: return kPluginKindExport;
    case kKindFilter: return kPluginKindFilter;
    default: return kPluginKindOther;
    }
}

// Zero flags count as no restriction; taken literally they would make PluginSupportsMode refuse
// each image type.
std::uint16_t ModesOf(std::uint16_t flags) { return flags == 0 ? kPluginAllModes : flags; }

// One property list: the record when it is usable, else null. A property
// that runs past the resource's end makes the whole list unusable.
std::unique_ptr<PluginRecord> ReadPipl(const std::string& path, std::span<const std::uint8_t> pipl)
{
    // Guarantees the four count bytes at 6 to 9, and that the first subtraction in the loop cannot
    // wrap.
    if (pipl.size() < kPiplFirstProperty)
        return nullptr;
    auto record = std::make_unique<PluginRecord>();
    record->path = path;
    // A list without a host property is treated as one for any host.
    std::uint32_t host = kHostAny;
    bool hasEntry = false;
    const std::uint32_t count = Get32(pipl, kPiplCountOffset);
    std::size_t at = kPiplFirstProperty;
    // The count comes from the module, but a huge one cannot keep the loop going: each pass uses
    // up at least 16 bytes, and the list is refused once they run out.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pipl.size() - at < kPiplPropertyHeader)
            return nullptr;
        const std::uint32_t key = Get32(pipl, at + 4);
        const std::uint32_t length = Get32(pipl, at + 12);
        at += kPiplPropertyHeader;
        // at never exceeds the size here, so comparing with the remainder cannot overflow, as at +
        // length could with a narrow size_t.
        if (length > pipl.size() - at)
            return nullptr;
        const std::span<const std::uint8_t> data = pipl.subspan(at, length);
        at += length;
        // Unknown keys are passed over, and a number too short for its type leaves the default in
        // place. When a key occurs twice, the later usable value wins.
        if (key == kKeyCategory) {
            record->category = PascalString(data);
        } else if (key == kKeyName) {
            record->name = PascalString(data);
        } else if (key == kKeyKind && data.size() >= 4) {
            record->kind = KindOf(Get32(data, 0));
        } else if (key == kKeyMode && data.size() >= 2) {
            record->modeFlags = ModesOf(Get16(data, 0));
        } else if (key == kKeyVersion && data.size() >= 4) {
            record->version = static_cast<std::int32_t>(Get32(data, 0));
        } else if (key == kKeyHost && data.size() >= 4) {
            host = Get32(data, 0);
        } else if (key == kKeyEntry) {
            record->entry = ZeroString(data);
            hasEntry = !record->entry.empty();
        }
    }
    // Kept only with an entry name to look up, a known kind, and a host of four spaces or
    // kHostOurs.
    if (!hasEntry || record->kind == kPluginKindOther || (host != kHostAny && host != kHostOurs))
        return nullptr;
    return record;
}

std::span<const std::uint8_t> Bytes(const VistrlPluginResource& r)
{
    if (!r.data || r.size == 0)
        return {};
    return {r.data, r.size};
}

// The length is capped at the array's size, so a type that fills all 8 characters without a zero
// byte is not read past its end.
bool TypeIs(const VistrlPluginResource& r, std::string_view type)
{
    return std::string_view(r.type, strnlen(r.type, sizeof r.type)) == type;
}

// The older description: the per-kind resource with the "PiMI" of its id.
std::unique_ptr<PluginRecord> ReadOld(const std::string& path, const VistrlPluginResource& entry, std::int32_t kind,
                                      std::span<const VistrlPluginResource> resources)
{
    if (entry.name)
        return nullptr;
    const std::span<const std::uint8_t> bytes = Bytes(entry);
    // The two halves of an older description belong together by id alone; the first "PiMI" with
    // the same id is used.
    const auto pimi = std::find_if(resources.begin(), resources.end(), [&](const VistrlPluginResource& r) {
        return TypeIs(r, "PiMI") && !r.name && r.id == entry.id;
    });
    // The size test also keeps the subspan below within bounds; exactly two bytes give an empty
    // menu text.
    if (pimi == resources.end() || bytes.size() < kOldMenuTextOffset)
        return nullptr;
    const std::span<const std::uint8_t> info = Bytes(*pimi);
    if (info.size() < kPimiCategoryOffset)
        return nullptr;
    auto record = std::make_unique<PluginRecord>();
    record->path = path;
    record->kind = kind;
    record->name = ZeroString(bytes.subspan(kOldMenuTextOffset));
    // The older form carries no entry name, so it is built from the id: id 3 gives "ENTRYPOINT3".
    record->entry = "ENTRYPOINT" + std::to_string(entry.id);
    record->version = Get16(info, 0);
    record->category = ZeroString(info.subspan(kPimiCategoryOffset));
    const std::size_t length = record->category.size();
    // One test covers both the flags and the host. For the category "Blur", L is 4: the flags are
    // at 17, the host at 19 to 22, so 23 bytes are needed. A category without its zero byte runs
    // to the end of the data and fails here too.
    if (info.size() < length + kPimiHostAfterCategory + 4)
        return nullptr;
    record->modeFlags = ModesOf(Get16(info, length + kPimiModesAfterCategory));
    // Stricter than the property list: only four spaces are taken here, not kHostOurs.
    if (std::memcmp(info.data() + length + kPimiHostAfterCategory, "    ", 4) != 0)
        return nullptr;
    return record;
}

bool IsModuleName(const std::filesystem::path& file)
{
    std::string ext = file.extension().string();
    // The extension includes its dot, so ".8b" and ".8bf" pass on length and ".8bfx" does not. A
    // file named just ".8bf" has no extension for the library and is refused.
    if (ext.size() < kPluginExtension.size() || ext.size() > kPluginExtension.size() + 1)
        return false;
    // The unsigned char parameter matters: tolower is undefined for negative values, which plain
    // char can give for non-ASCII names.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext.compare(0, kPluginExtension.size(), kPluginExtension) == 0;
}

// Asks one module for its description and reads it.
void ScanModule(const std::filesystem::path& file, std::uint16_t* nextId,
                std::vector<std::unique_ptr<PluginRecord>>& out)
{
    // Must stay loaded until the function returns: the resource table and the data pointers copied
    // from it lead into the module's memory. The records keep strings of their own.
    std::unique_ptr<SharedModule> module = SharedModule::Load(file);
    if (!module)
        return;
    const auto describe = reinterpret_cast<VistrlPluginResourcesProc>(module->Symbol("VistrlPluginResources"));
    if (!describe)
        return;
    std::uint32_t count = 0;
    const VistrlPluginResource* table = describe(VISTRL_PLUGIN_ABI_VERSION, &count);
    if (!table || count == 0 || count > kMaxResources)
        return;
    // A copy of the entries, not of their bytes, so that sizes can be changed without writing to
    // the module's constant table.
    std::vector<VistrlPluginResource> resources(table, table + count);
    for (VistrlPluginResource& r : resources)
        if (r.size > kMaxResourceBytes || !r.data)
            r.size = 0;
    PluginReadDescription(file.string(), resources, nextId, out);
}

}  // namespace

// Defined here because the header only declares SharedModule, and destroying the unique_ptr to it
// needs the complete type.
PluginRecord::PluginRecord() = default;
PluginRecord::~PluginRecord() = default;

void PluginReadDescription(const std::string& path, std::span<const VistrlPluginResource> resources,
                           std::uint16_t* nextId, std::vector<std::unique_ptr<PluginRecord>>& out)
{
    // Takes null for a refused entry, which uses up no id. The first two accepted get 28671 and
    // 28670; at 0 the ids are used up and further entries are dropped.
    auto accept = [&](std::unique_ptr<PluginRecord> record) {
        if (!record || *nextId == 0)
            return;
        record->commandId = (*nextId)--;
        out.push_back(std::move(record));
    };
    // A single "PiPL" switches the older form off, even if it proves unusable, so a module
    // carrying both forms is not listed twice.
    const bool hasPipl = std::any_of(resources.begin(), resources.end(),
                                     [](const VistrlPluginResource& r) { return TypeIs(r, "PiPL"); });
    if (hasPipl) {
        for (const VistrlPluginResource& r : resources)
            if (TypeIs(r, "PiPL"))
                accept(ReadPipl(path, Bytes(r)));
        return;
    }
    // The older entries get their ids kind by kind in this order, not in the order of the module's
    // table.
    static constexpr std::pair<std::string_view, std::int32_t> kOldTypes[] = {
        {"_8BAM", kPluginKindAcquire}, {"_8BFM", kPluginKindFilter}, {"_8BEM", kPluginKindExport}};
    for (const auto& [type, kind] : kOldTypes)
        for (const VistrlPluginResource& r : resources)
            if (TypeIs(r, type))
                accept(ReadOld(path, r, kind, resources));
}

void PluginScanFolder(const std::string& folder)
{
    PluginFreeAll();
    ProgressUpdate(kProgressBegin, 0);
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A folder that cannot be opened sets error at once and leaves the list empty; an error midway
    // keeps the files found so far. If the directory test itself fails, the file stays in and
    // loading decides.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (IsModuleName(it->path()) && !it->is_directory(typeError))
            files.push_back(it->path());
    }
    // The folder's order is the file system's: names give the same menu on
    // every start.
    std::sort(files.begin(), files.end());
    std::uint16_t nextId = kPluginFirstCommand;
    std::vector<std::unique_ptr<PluginRecord>> accepted;
    for (const std::filesystem::path& file : files)
        ScanModule(file, &nextId, accepted);
    ProgressUpdate(kProgressEnd, 0);
    PluginModule& m = M();
    // Reversed so that the last accepted comes first. With three entries the list runs 28669,
    // 28670, 28671 and lowest becomes 28668.
    m.list.assign(std::make_move_iterator(accepted.rbegin()), std::make_move_iterator(accepted.rend()));
    m.lowest = nextId;
}

void PluginScan() { PluginScanFolder(AppGetPluginFolder()); }

// Not to be called from within a plug-in's call: running would be left pointing at a destroyed
// record.
void PluginFreeAll()
{
    PluginModule& m = M();
    for (auto& record : m.list)
        PluginUnload(*record);
    m.list.clear();
    m.lowest = kPluginFirstCommand;
}

const std::vector<std::unique_ptr<PluginRecord>>& PluginList() { return M().list; }

std::uint16_t PluginLowestCommand() { return M().lowest; }

PluginRecord* PluginFind(std::uint32_t commandId)
{
    PluginModule& m = M();
    // Turns away ordinary menu commands without walking the list. lowest itself passes this test
    // but matches no record.
    if (m.list.empty() || commandId < m.lowest || commandId > kPluginFirstCommand)
        return nullptr;
    for (auto& record : m.list)
        if (record->commandId == commandId)
            return record.get();
    return nullptr;
}

// Several image types share one flag. Flags of 0x000A, bits 1 and 3, take both grey and both RGB
// types and refuse indexed; a type outside the switch is refused even with all flags set.
bool PluginSupportsMode(const PluginRecord& record, int imageType)
{
    int bit;
    switch (imageType) {
    case kImageTypeBitmap: bit = 0; break;
    case kImageTypeGrey:
    case kImageTypeGrey16: bit = 1; break;
    case kImageTypeIndexed: bit = 2; break;
    case kImageTypeRgb:
    case kImageTypeRgb32Level: bit = 3; break;
    case kImageTypeCmyk: bit = 4; break;
    default: return false;
    }
    return (record.modeFlags >> bit) & 1;
}

void PluginMenus(std::vector<MenuItem>& menu)
{
    for (std::size_t i = 0; i < menu.size(); ++i) {
        MenuItem& item = menu[i];
        if (item.kind == MenuItem::Kind::Popup) {
            PluginMenus(item.children);
            continue;
        }
        if (item.kind != MenuItem::Kind::Command)
            continue;
        std::int32_t kind;
        switch (item.id) {
        case kPluginAcquirePlaceholder: kind = kPluginKindAcquire; break;
        case kPluginExportPlaceholder: kind = kPluginKindExport; break;
        case kPluginFilterPlaceholder: kind = kPluginKindFilter; break;
        default: continue;
        }
        std::vector<MenuItem> entries;
        for (const auto& record : M().list)
            if (record->kind == kind)
                entries.push_back(MenuItem::Command(record->name, record->commandId));
        if (entries.empty())
            continue;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            // Counts from the top of this menu, including entries already put in for earlier
            // placeholders. With the placeholder at position 2 and 30 entries, the one with k = 22
            // lands on 24 and starts a column.
            const std::size_t position = i + k;
            entries[k].columnBreak = position > 0 && position % kPluginMenuColumn == 0;
        }
        // The erase invalidates item, so nothing may use that reference from here on.
        menu.erase(menu.begin() + static_cast<std::ptrdiff_t>(i));
        menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(i), entries.begin(), entries.end());
        // Moves to the last inserted entry, and the loop's own step then reaches the item that
        // followed the placeholder.
        i += entries.size() - 1;
    }
}

bool PluginCommandKind(std::uint32_t id, std::int32_t* kind)
{
    const PluginRecord* record = PluginFind(id);
    if (!record)
        return false;
    if (kind)
        *kind = record->kind;
    return true;
}

bool PluginUpdateCommand(std::uint32_t id, CmdUI* ui, const PluginCommandContext* state)
{
    const PluginRecord* record = PluginFind(id);
    if (!record || !ui)
        return false;
    // Decided before state is looked at, because acquiring needs no open image.
    if (record->kind == kPluginKindAcquire) {
        ui->Enable(true);
        return true;
    }
    if (!state)
        return false;
    // Without an image the modes are tested as if it were RGB.
    const int type = state->image ? int{state->image->imageType} : int{kImageTypeRgb};
    bool enabled = PluginSupportsMode(*record, type);
    // Exports depend on the mode alone. Filters also need flags of 0 and an image that is not
    // marked neverModified.
    if (record->kind != kPluginKindExport)
        enabled = enabled && state->flags == 0 && !(state->image && state->image->neverModified);
    ui->Enable(enabled);
    return true;
}

// The answer tells whether the plug-in was found and loaded, not whether it succeeded: a failed or
// cancelled run still gives true.
bool PluginRunCommand(std::uint32_t id, const PluginCommandContext* state)
{
    PluginRecord* record = PluginFind(id);
    if (!record || !PluginLoad(*record))
        return false;
    Status status = kStatusOk;
    switch (record->kind) {
    case kPluginKindAcquire: status = AcquirePlugInRun(*record); break;
    case kPluginKindFilter: status = PluginFilterCall(*record, state ? state->view : nullptr); break;
    default: break;  // export plug-ins are listed, never run
    }
    PluginUnload(*record);
    // The host's own failures are told here; a plug-in's results were its
    // to report.
    if (status == kStatusNoMemory || status == kPluginBadImage)
        (void)MessageShowStatus(status);
    return true;
}

bool PluginLoad(PluginRecord& record)
{
    // Drops whatever an earlier load left behind, so library and procedure always belong together.
    PluginUnload(record);
    record.library = SharedModule::Load(record.path);
    if (!record.library)
        return false;
    record.procedure = reinterpret_cast<VistrlPluginEntry>(record.library->Symbol(record.entry.c_str()));
    if (!record.procedure) {
        record.library.reset();
        return false;
    }
    // Each run starts with a zero private word; unloading leaves the old value in place.
    record.data = 0;
    return true;
}

void PluginUnload(PluginRecord& record)
{
    // Once this is null, PluginCall answers 1 instead of jumping into code that is no longer
    // loaded.
    record.procedure = nullptr;
    record.library.reset();
}

void PluginCall(PluginRecord& record, std::int16_t selector, void* block, std::int16_t* result)
{
    if (!record.procedure) {
        *result = 1;
        return;
    }
    // Saved and put back, so a call made inside another one returns the callbacks to the outer
    // record.
    PluginRecord* outer = M().running;
    M().running = &record;
    // *result is not preset here: if the plug-in does not write it, the caller's own value stands.
    record.procedure(selector, block, &record.data, result);
    M().running = outer;
}

std::int16_t PluginCallChecked(PluginRecord& record, std::int16_t selector, void* block)
{
    // Cleared for each call, so that a host procedure call under one selector does not fail the
    // next.
    record.hostProcCalled = false;
    std::int16_t result = 0;
    PluginCall(record, selector, block, &result);
    if (record.hostProcCalled) {
        // A plug-in that answered 0 or a negative value gets the message; one that answered 3 does
        // not. Either way the result becomes 1. Without a host procedure call the plug-in's own
        // answer is returned unchanged.
        if (result <= 0) {
            MessageRequest request;
            request.text = LoadResString(kStringHostProcCalled);
            (void)MessageShow(request);
        }
        result = 1;
    }
    return result;
}

void PluginHostProc(std::int16_t, std::intptr_t*)
{
    // The arguments do not say which plug-in is calling, so the record comes from running; outside
    // a PluginCall nothing is noted.
    if (PluginRecord* record = M().running)
        record->hostProcCalled = true;
}

PluginRecord* PluginRunning() { return M().running; }
