/*
 * Loads a pack into memory, indexes its directory and decodes single records on demand. Both ways
 * of opening end in adopt, which checks the header and directory before bytes_ takes over the data
 * and open_ is set. Look-ups that return data go through find, which cuts the record out of bytes_
 * as a view; the structured kinds run a RecordReader over it and hand over a result only after the
 * last check. Bitmaps and cursor pictures stay views, so close or a new open invalidates them. A
 * shared slot, cleared by the destructor, links the library to the text source.
 */
#include "platform/resource_library.h"

#include "platform/system_info.h"

#include "platform/strings.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

namespace {

// Bounds-checked little-endian reading of one record: every read first checks
// what remains, and a failed read poisons the reader so the caller tests once.
class RecordReader {
public:
    explicit RecordReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    bool atEnd() const { return ok_ && pos_ == bytes_.size(); }

    std::uint32_t u8() { return take(1); }
    std::uint32_t u16() { return take(2); }
    std::uint32_t u32() { return take(4); }
    std::int16_t i16() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(take(2))); }

    std::string text()
    {
        const std::uint32_t length = u32();
        // The length is compared with what is left before the string is built, so a huge length
        // costs no allocation. With 6 bytes left after the length field, a length of 7 fails the
        // reader and gives an empty string.
        if (!ok_ || length > remaining()) {
            ok_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length;
        return s;
    }

    std::span<const std::byte> rest()
    {
        if (!ok_)
            return {};
        auto r = bytes_.subspan(pos_);
        pos_ = bytes_.size();
        return r;
    }

private:
    std::uint32_t take(std::size_t n)
    {
        // pos_ never exceeds the size, so this subtraction cannot wrap. A failed read consumes
        // nothing and answers 0.
        if (!ok_ || n > bytes_.size() - pos_) {
            ok_ = false;
            return 0;
        }
        std::uint32_t v = 0;
        // Builds the value from the lowest byte up, whatever the machine's byte order: bytes 34 12
        // give 0x34 | 0x12 << 8 = 0x1234.
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint32_t{std::to_integer<std::uint8_t>(bytes_[pos_ + i])} << (8 * i);
        pos_ += n;
        return v;
    }

    std::span<const std::byte> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Smallest encodings, used to refuse counts that the record cannot hold before
// anything is reserved for them.
constexpr std::size_t kMinControlBytes = 4 + 4 + 4 + 4 + 8 + 4;
constexpr std::size_t kMinMenuItemBytes = 2 + 4 + 4;
constexpr std::size_t kAcceleratorBytes = 8;

// Reads one item list and recurses into popups, whose list follows directly after the popup's own
// text. On false, items may hold part of the list, so the caller must discard it.
bool ReadMenuItems(RecordReader& r, std::vector<MenuResourceItem>& items, int depth)
{
    // The top list is depth 0, so lists at depths 0 to 7 are read and one at depth 8 is refused;
    // this bounds the recursion whatever the record says.
    if (depth >= kMenuMaxDepth)
        return false;
    const std::uint32_t count = r.u16();
    if (!r.ok() || count > r.remaining() / kMinMenuItemBytes)
        return false;
    items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        MenuResourceItem item;
        item.flags = static_cast<std::uint16_t>(r.u16());
        item.id = r.u32();
        item.text = r.text();
        if (!r.ok())
            return false;
        if ((item.flags & kMenuPopup) && !ReadMenuItems(r, item.items, depth + 1))
            return false;
        items.push_back(std::move(item));
    }
    return r.ok();
}

// The library that a string source installed by installAsStringSource reads
// from; cleared when that library goes away, so a source left installed
// answers "missing" instead of reading freed memory.
using LibrarySlot = std::shared_ptr<const ResourceLibrary*>;

struct State {
    // Slots of libraries that installed themselves, by library.
    std::map<const ResourceLibrary*, LibrarySlot> slots;
} state;

}  // namespace

// The installed source holds its own reference to the slot, so nulling the pointer reaches it even
// after the map entry is gone. close() leaves the slot alone: a closed library that is still
// installed answers missing, and serves texts again once reopened.
ResourceLibrary::~ResourceLibrary()
{
    if (auto it = state.slots.find(this); it != state.slots.end()) {
        *it->second = nullptr;
        state.slots.erase(it);
    }
}

Status ResourceLibrary::open(const std::filesystem::path& file)
{
    close();
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) {
        status_ = kStatusFileError;
        return status_;
    }
    if (size > kResourceLibraryMaxBytes || size < kPackHeaderBytes) {
        status_ = kStatusResourceDamaged;
        return status_;
    }
    std::vector<std::byte> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        status_ = kStatusNoMemory;
        return status_;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        status_ = kStatusFileError;
        return status_;
    }
    // The file may have changed between the size query and the read: anything
    // beyond what was read is ignored, and a short file fails the read above.
    return adopt(std::move(bytes));
}

Status ResourceLibrary::openBytes(std::span<const std::byte> bytes)
{
    close();
    if (bytes.size() > kResourceLibraryMaxBytes) {
        status_ = kStatusResourceDamaged;
        return status_;
    }
    std::vector<std::byte> copy;
    try {
        copy.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        status_ = kStatusNoMemory;
        return status_;
    }
    return adopt(std::move(copy));
}

Status ResourceLibrary::adopt(std::vector<std::byte>&& bytes)
{
    close();
    // directory_ fills while the entries are still being checked, so a failure must close again to
    // drop those already added. The status is set after close(), which would overwrite it.
    auto fail = [this](Status s) {
        close();
        status_ = s;
        return s;
    };
    if (bytes.size() > kResourceLibraryMaxBytes)
        return fail(kStatusResourceDamaged);
    RecordReader r(bytes);
    char magic[4];
    for (char& c : magic)
        c = static_cast<char>(r.u8());
    const std::uint32_t version = r.u32();
    const std::uint32_t count = r.u32();
    if (!r.ok() || std::memcmp(magic, kPackMagic, 4) != 0 || version != kPackVersion)
        return fail(kStatusResourceDamaged);
    if (count > kResourceLibraryMaxEntries || count > r.remaining() / kPackEntryBytes)
        return fail(kStatusResourceDamaged);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t type = static_cast<std::uint16_t>(r.u16());
        const std::uint32_t id = r.u32();
        const std::uint32_t offset = r.u32();
        const std::uint32_t size = r.u32();
        // Added in 64 bits, as a 32-bit sum could wrap: offset 0xFFFFFFFF with size 1 would give 0
        // and pass. find relies on this check when it cuts records out.
        if (!r.ok() || std::uint64_t{offset} + size > bytes.size())
            return fail(kStatusResourceDamaged);
        // Records may not overlap the header or the directory.
        if (offset < kPackHeaderBytes + std::uint64_t{count} * kPackEntryBytes)
            return fail(kStatusResourceDamaged);
        // emplace does not replace, so a second entry with the same type and id makes the whole
        // pack damaged instead of hiding one of the two.
        if (!directory_.emplace(std::make_pair(type, id), std::make_pair(offset, size)).second)
            return fail(kStatusResourceDamaged);
    }
    bytes_ = std::move(bytes);
    open_ = true;
    status_ = kStatusOk;
    return status_;
}

void ResourceLibrary::close()
{
    open_ = false;
    status_ = kStatusResourceMissing;
    bytes_.clear();
    bytes_.shrink_to_fit();
    directory_.clear();
}

bool ResourceLibrary::contains(ResourceType type, std::uint32_t id) const
{
    return directory_.count({static_cast<std::uint16_t>(type), id}) != 0;
}

Status ResourceLibrary::find(ResourceType type, std::uint32_t id, std::span<const std::byte>& record) const
{
    const auto it = directory_.find({static_cast<std::uint16_t>(type), id});
    if (!open_ || it == directory_.end())
        return kStatusResourceMissing;
    // adopt has checked that offset and size lie within bytes_, so subspan stays in range. When
    // nothing is found, record is left as it was.
    record = std::span<const std::byte>(bytes_).subspan(it->second.first, it->second.second);
    return kStatusOk;
}

Status ResourceLibrary::text(ResourceType type, std::uint32_t id, std::string& text) const
{
    text.clear();
    std::span<const std::byte> record;
    if (Status s = find(type, id, record); s != kStatusOk)
        return s;
    text.assign(reinterpret_cast<const char*>(record.data()), record.size());
    return kStatusOk;
}

Status ResourceLibrary::string(std::uint32_t id, std::string& text) const
{
    return this->text(ResourceType::String, id, text);
}

Status ResourceLibrary::docStrings(std::uint32_t id, std::string& text) const
{
    return this->text(ResourceType::DocStrings, id, text);
}

Status ResourceLibrary::bitmapDib(std::uint32_t id, std::span<const std::byte>& dib) const
{
    dib = {};
    std::span<const std::byte> record;
    if (Status s = find(ResourceType::Bitmap, id, record); s != kStatusOk)
        return s;
    RecordReader r(record);
    const std::uint32_t headerSize = r.u32();
    const auto width = static_cast<std::int32_t>(r.u32());
    const auto height = static_cast<std::int32_t>(r.u32());
    const std::uint32_t planes = r.u16();
    const std::uint32_t bits = r.u16();
    const std::uint32_t compression = r.u32();
    r.u32();  // image size: may be 0 for uncompressed bitmaps
    r.u32();  // pixels per metre, horizontally
    r.u32();  // and vertically
    const std::uint32_t colorsUsed = r.u32();
    if (!r.ok() || headerSize != kDibInfoHeaderBytes || width <= 0 || height <= 0 || planes != 1 ||
        (bits != 8 && bits != 24) || compression != 0 || (bits == 8 && colorsUsed > 256))
        return kStatusResourceDamaged;
    // 8-bit bitmaps carry the full table of 256 entries, as readers of these
    // bitmaps expect the rows right after it.
    const std::uint64_t table = bits == 8 ? 256 * 4 : 0;
    // Rows are padded to 4 bytes: width 5 at 24 bits is 120 bits, (120 + 31) / 32 = 4 words, so 16
    // bytes. In 64 bits even the largest width and height multiply below without wrapping.
    const std::uint64_t rowBytes = ((std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32) * 4;
    if (kDibInfoHeaderBytes + table + rowBytes * static_cast<std::uint32_t>(height) > record.size())
        return kStatusResourceDamaged;
    dib = record;
    return kStatusOk;
}

Status ResourceLibrary::cursor(std::uint32_t id, CursorResource& cursor) const
{
    cursor = {};
    std::span<const std::byte> record;
    if (Status s = find(ResourceType::Cursor, id, record); s != kStatusOk)
        return s;
    RecordReader r(record);
    CursorResource c;
    c.hotX = static_cast<std::uint16_t>(r.u16());
    c.hotY = static_cast<std::uint16_t>(r.u16());
    c.width = r.u32();
    c.height = r.u32();
    c.png = r.rest();
    static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The hot spot must lie inside the picture, which also rules out a zero width or height. Of
    // the PNG data only the signature is checked here.
    if (!r.ok() || c.png.size() < 8 || std::memcmp(c.png.data(), kPngSignature, 8) != 0 || c.hotX >= c.width ||
        c.hotY >= c.height)
        return kStatusResourceDamaged;
    cursor = c;
    return kStatusOk;
}

Status ResourceLibrary::menu(std::uint32_t id, std::vector<MenuResourceItem>& items) const
{
    items.clear();
    std::span<const std::byte> record;
    if (Status s = find(ResourceType::Menu, id, record); s != kStatusOk)
        return s;
    RecordReader r(record);
    std::vector<MenuResourceItem> read;
    // Decoded into a local list, so a record that breaks off half way leaves the caller with an
    // empty one. Bytes left over after the list are refused too.
    if (!ReadMenuItems(r, read, 0) || !r.atEnd())
        return kStatusResourceDamaged;
    items = std::move(read);
    return kStatusOk;
}

Status ResourceLibrary::accelerators(std::uint32_t id, std::vector<Accelerator>& table) const
{
    table.clear();
    std::span<const std::byte> record;
    if (Status s = find(ResourceType::Accelerators, id, record); s != kStatusOk)
        return s;
    RecordReader r(record);
    const std::uint32_t count = r.u16();
    // Demands an exact fit: 3 entries need 24 bytes left, no more and no fewer. The loop below
    // therefore cannot run out of data and tests nothing.
    if (!r.ok() || std::uint64_t{count} * kAcceleratorBytes != r.remaining())
        return kStatusResourceDamaged;
    std::vector<Accelerator> read(count);
    for (Accelerator& a : read) {
        a.flags = static_cast<std::uint16_t>(r.u16());
        a.key = static_cast<std::uint16_t>(r.u16());
        a.command = r.u32();
    }
    table = std::move(read);
    return kStatusOk;
}

Status ResourceLibrary::dialogTemplate(std::uint32_t id, DialogTemplate& dialog) const
{
    dialog = {};
    std::span<const std::byte> record;
    if (Status s = find(ResourceType::Dialog, id, record); s != kStatusOk)
        return s;
    RecordReader r(record);
    DialogTemplate d;
    d.style = r.u32();
    d.exStyle = r.u32();
    // Braces fix the order of evaluation from left to right, so the four reads fill x, y, width
    // and height in turn; plain function arguments would give no such order.
    d.rect = {r.i16(), r.i16(), r.i16(), r.i16()};
    d.caption = r.text();
    // The font fields are in the record even when the flag is 0, so they are read regardless to
    // reach the control count.
    d.font.present = r.u16() != 0;
    d.font.pointSize = r.i16();
    d.font.weight = static_cast<std::uint16_t>(r.u16());
    d.font.italic = r.u8() != 0;
    d.font.charset = static_cast<std::uint8_t>(r.u8());
    d.font.face = r.text();
    const std::uint32_t count = r.u16();
    // The first test of the reader since the style: a failure in any field above ends here. A
    // control takes at least 28 bytes, which bounds count before the reserve.
    if (!r.ok() || count > r.remaining() / kMinControlBytes)
        return kStatusResourceDamaged;
    d.controls.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        DialogControl c;
        c.className = r.text();
        c.id = static_cast<std::int32_t>(r.u32());
        c.style = r.u32();
        c.exStyle = r.u32();
        c.rect = {r.i16(), r.i16(), r.i16(), r.i16()};
        c.text = r.text();
        if (!r.ok())
            return kStatusResourceDamaged;
        d.controls.push_back(std::move(c));
    }
    if (!r.atEnd())
        return kStatusResourceDamaged;
    dialog = std::move(d);
    return kStatusOk;
}

void ResourceLibrary::installAsStringSource()
{
    // One slot per library: installing again reuses it, so the single reset in the destructor cuts
    // off each source made from this library.
    LibrarySlot& slot = state.slots[this];
    if (!slot)
        slot = std::make_shared<const ResourceLibrary*>(this);
    // Captures the shared slot by value and not this, since the function may outlive the library.
    SetStringSource([slot](std::uint32_t id) -> std::optional<std::string> {
        const ResourceLibrary* library = *slot;
        std::string text;
        if (!library || library->string(id, text) != kStatusOk)
            return std::nullopt;
        return text;
    });
}

std::filesystem::path DefaultResourceLibraryPath() { return ProgramFolder() / kResourceLibraryName; }
