/*
 * Reads, writes and replays project files, which hold a fixed header, thumbnail pixels, journal
 * entries and an optional block, in that order. Opening a project loads only this description;
 * OpenAndReplay then finds the source image, reads its pixels and replays the journal over them.
 * ownsImage_ tells whether the pixels belong to the project, and Destroy releases them only then.
 * Destroy drops the journal, so Init must follow before the project is used again. Services of the
 * application come through the hooks in ProjectPorts, which are tested before use because they may
 * be empty.
 */
#include "document/image_project.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "document/image_record.h"
#include "document/ports.h"
#include "platform/file.h"
#include "platform/no_memory.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "store/file_spec.h"
#include "store/file_stream.h"

namespace {

// Header offsets of the current layout.
constexpr std::size_t kHdrSize = 0;
constexpr std::size_t kHdrSignature = 2;
constexpr std::size_t kHdrMajor = 34;
constexpr std::size_t kHdrMinor = 36;
constexpr std::size_t kHdrText1 = 38;
constexpr std::size_t kHdrText2 = 70;
constexpr std::size_t kHdrValue = 326;
constexpr std::size_t kHdrSource = 330;
// From here on the fields sit at odd offsets, so they are read and written byte by byte through
// the Get and Put helpers, never through a cast pointer.
constexpr std::size_t kHdrThumbWidth = 1647;
constexpr std::size_t kHdrThumbRow = 1649;
constexpr std::size_t kHdrThumbHeight = 1651;
constexpr std::size_t kHdrThumbBits = 1653;
constexpr std::size_t kHdrCount = 1655;
constexpr std::size_t kHdrBlockSize = 1657;
constexpr std::size_t kHdrResultWidth = 1659;
constexpr std::size_t kHdrResultHeight = 1663;

// Offsets of the fields that moved in the older 757-byte layout.
constexpr std::size_t kOldThumbWidth = 617;
constexpr std::size_t kOldCount = 625;
constexpr std::size_t kOldBlockSize = 627;
constexpr std::size_t kOldResultWidth = 629;
constexpr std::size_t kOldResultHeight = 633;
// Geometry (8 bytes), count, block size and result units (8 bytes).
constexpr std::size_t kOldTailBytes = 20;

using Header = std::array<std::uint8_t, kProjectHeaderBytes>;

// What a replay that stopped without a status of its own answers.
constexpr Status kReplayFailedStatus = -1;

// Low byte first, whatever the host's byte order or alignment: the bytes 0x34 0x12 give 0x1234.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Get32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more never
    // reaches the sign bit of an int.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies a text field up to its NUL, at most size - 1 characters, and ends it.
template <std::size_t N> void CopyText(std::array<char, N>& out, const std::uint8_t* field)
{
    out.fill('\0');
    for (std::size_t i = 0; i + 1 < N && field[i] != 0; ++i)
        out[i] = static_cast<char>(field[i]);
}

template <std::size_t N> void PutText(std::uint8_t* field, const std::array<char, N>& text)
{
    // Writes neither a NUL nor padding, so the field must already be zero, as it is in the cleared
    // header of WriteFileSteps.
    for (std::size_t i = 0; i + 1 < N && text[i] != '\0'; ++i)
        field[i] = static_cast<std::uint8_t>(text[i]);
}

template <std::size_t N> void SetSignatureText(std::array<char, N>& text)
{
    text.fill('\0');
    // The copy stops one short of the array, so the last character stays NUL even when the
    // signature is longer than the field.
    std::memcpy(text.data(), kProjectSignature, std::min(N - 1, sizeof kProjectSignature - 1));
}

// A stored thumbnail is either absent (no bytes at all) or one that this
// program can have written: at most 96 pixels a side, 8, 24 or 32 bits, rows
// of exactly the bytes the width needs.
bool ThumbnailGeometryIsSound(const ThumbnailGeometry& g)
{
    if (g.width == 0)
        return g.Bytes() == 0;
    // A height of 0 is sound: it is what an image more than 192 times wider
    // than tall gives, in files other writers made.
    if (g.width > kThumbnailLongSide || g.height > kThumbnailLongSide)
        return false;
    if (g.bits != 8 && g.bits != 24 && g.bits != 32)
        return false;
    // Rows are rounded up to whole bytes but not padded further: 5 pixels of 24 bits need exactly
    // 15 bytes. With the limits above, a row never exceeds 384 bytes.
    return g.bytesPerRow == (std::uint32_t{g.bits} * g.width + 7) / 8;
}

ProjectPorts& Hooks() { return DocumentEngine().project; }

bool ReadExactly(CFileStream& file, void* buffer, std::uint32_t count)
{
    // A count of 0 succeeds without touching the file, so an empty vector's null data pointer is
    // never passed on. A short read counts as failure.
    return count == 0 || file.Read(buffer, count) == count;
}

bool WriteExactly(CFileStream& file, const void* buffer, std::uint32_t count)
{
    return count == 0 || file.Write(buffer, count) == count;
}

std::uint16_t ScaleFromUnits(std::uint32_t units, std::uint16_t reference)
{
    // Inverse of ResultSizeInUnits: twice kJournalUnits with a reference of 500 gives 1000 pixels.
    // The product is formed in 64 bits, so it cannot overflow, but the result is cut to 16 bits.
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(units)) *
                                      reference / kJournalUnits);
}

}  // namespace

// Fits the longer side to 96 pixels and scales the other, rounding down. An image of 4000 by 3000
// at 24 bits gives 96 by 72 with rows of 288 bytes. If either side is 0, the default geometry is
// returned.
ThumbnailGeometry ThumbnailGeometryFor(std::uint16_t width, std::uint16_t height, std::int16_t bits)
{
    ThumbnailGeometry g;
    if (width == 0 || height == 0)
        return g;
    if (width >= height) {
        g.width = kThumbnailLongSide;
        g.height = static_cast<std::uint16_t>(std::uint32_t{height} * kThumbnailLongSide / width);
    } else {
        g.height = kThumbnailLongSide;
        g.width = static_cast<std::uint16_t>(std::uint32_t{width} * kThumbnailLongSide / height);
    }
    // A very long, thin image still gets one row or column.
    g.width = std::max<std::uint16_t>(g.width, 1);
    g.height = std::max<std::uint16_t>(g.height, 1);
    // Any depth other than 24 or 32, 1 bit included, gets an 8-bit thumbnail.
    g.bits = bits == 32 ? 32 : bits == 24 ? 24 : 8;
    g.bytesPerRow = static_cast<std::uint16_t>((std::uint32_t{g.bits} * g.width + 7) / 8);
    return g;
}

ImageProject::ImageProject()
{
    Init();
    NewImage();
}

ImageProject::~ImageProject() { Destroy(); }

// Resets the fields and makes a fresh journal, but leaves image_ alone: an image still held must
// go through Destroy first. Of source_ only the page value is cleared.
void ImageProject::Init()
{
    status_ = kProjectStatusNotLoaded;
    SetSignatureText(headerText1);
    SetSignatureText(headerText2);
    headerValue = 0;
    thumbnail_ = {};
    optionalBlock.clear();
    majorVersion = kProjectMajorVersion;
    minorVersion = kProjectMinorVersion;
    referenceWidth = referenceHeight = kProjectReferenceSize;
    resultWidth = resultHeight = kProjectReferenceSize;
    journal_ = std::make_unique<Journal>();
    ownsImage_ = false;
    direct = 0;
    Put32(source_.data() + kSourcePageOffset, 0);
}

void ImageProject::NewImage()
{
    image_ = CreateImageRecord();
    // The journal works on the record it is given here, so Init must have made the journal before
    // this call.
    journal_->SetImage(image_);
}

void ImageProject::Destroy()
{
    journal_.reset();
    if (image_) {
        if (ownsImage_)
            ImageReleaseStorage(image_);
        // The journal is already gone, so the record's pointer to it is cleared before the record
        // is freed. The record itself is freed even when its pixels are not the project's.
        image_->journal = nullptr;
        FreeImageRecord(image_);
        image_ = nullptr;
    }
    optionalBlock.clear();
    ownsImage_ = false;
}

// Makes a project around pixels already in memory. Without clone the project takes over the record
// itself and Destroy will free it, so the caller must give it up. The record must not be the
// project's current image, because Destroy runs first. A null record is answered as out of memory.
Status ImageProject::FromImage(ImageRecord* record, bool clone)
{
    Destroy();
    Init();
    direct = 1;
    image_ = clone ? CloneImageRecord(record) : record;
    if (!image_) {
        status_ = kStatusNoMemory;
        return status_;
    }
    journal_->SetImage(image_);
    ownsImage_ = true;
    status_ = kStatusOk;
    return status_;
}

Status ImageProject::CopyFrom(const ImageProject& other)
{
    const Status s = CatchNoMemory([&] { return CopyFromSteps(other); });
    // An allocation that fails inside the steps skips their own assignments to status_, so it is
    // recorded here.
    if (s == kStatusNoMemory)
        status_ = s;
    return s;
}

Status ImageProject::CopyFromSteps(const ImageProject& other)
{
    // The old contents go before anything is copied, so other must be a different project.
    Destroy();
    Init();
    source_ = other.source_;
    referenceWidth = other.referenceWidth;
    referenceHeight = other.referenceHeight;
    resultWidth = other.resultWidth;
    resultHeight = other.resultHeight;
    majorVersion = other.majorVersion;
    minorVersion = other.minorVersion;
    if (Status s = journal_->CopyFrom(*other.journal_); s != kStatusOk) {
        status_ = s;
        return s;
    }
    // Pixels are cloned only if the other project owns them; otherwise an empty record is enough,
    // to be filled when this project is replayed.
    image_ = other.ownsImage_ ? CloneImageRecord(other.image_) : CreateImageRecord();
    if (!image_) {
        status_ = kStatusNoMemory;
        return status_;
    }
    journal_->SetImage(image_);
    // Set before the text objects are saved, so that if saving fails, Destroy still releases the
    // cloned pixels.
    ownsImage_ = other.ownsImage_;
    // The other's text objects as they are now, else the block it was read with.
    const ImageRecord* from = other.image_;
    if (from && from->sideBlockSize != 0 && Hooks().textObjectsSave) {
        // The hook writes into a span, so the block must have its full size beforehand.
        optionalBlock.assign(from->sideBlockSize, 0);
        if (Hooks().textObjectsSave(other.image_, optionalBlock) != kStatusOk) {
            status_ = kStatusNoMemory;
            return status_;
        }
    } else {
        optionalBlock = other.optionalBlock;
    }
    status_ = kStatusOk;
    return status_;
}

std::string ImageProject::SourcePath() const
{
    const auto* begin = reinterpret_cast<const char*>(source_.data() + kSourcePathOffset);
    // The search is bounded by the field, so a stored path without a NUL yields the whole field
    // and reads no further.
    const char* end = std::find(begin, begin + kSourcePathBytes, '\0');
    return std::string(begin, end);
}

void ImageProject::SetSourcePath(std::string_view path)
{
    // Clearing the whole field first removes the tail of a longer old path and supplies the NUL. A
    // path that does not fit is cut to one byte less than the field.
    std::fill_n(source_.data() + kSourcePathOffset, kSourcePathBytes, 0);
    std::size_t n = std::min(path.size(), kSourcePathBytes - 1);
    std::memcpy(source_.data() + kSourcePathOffset, path.data(), n);
}

std::int16_t ImageProject::SourceFormat() const
{
    return static_cast<std::int16_t>(Get16(source_.data() + kSourceFormatOffset));
}

// Expresses the result relative to the reference size, which counts as kJournalUnits: 1000 pixels
// against a reference of 2000 give half of it. An owned image's current size goes before the
// stored one. A reference of 0 gives 0 instead of a division by zero.
void ImageProject::ResultSizeInUnits(std::int32_t* width, std::int32_t* height, std::int32_t* unit) const
{
    std::int64_t w = resultWidth, h = resultHeight;
    if (ownsImage_ && image_) {
        w = image_->width;
        h = image_->height;
    }
    *width = referenceWidth ? static_cast<std::int32_t>(w * kJournalUnits / referenceWidth) : 0;
    *height = referenceHeight ? static_cast<std::int32_t>(h * kJournalUnits / referenceHeight) : 0;
    *unit = kJournalUnits;
}

Status ImageProject::ReadFile(CFileStream& file)
{
    return CatchNoMemory([&] { return ReadFileSteps(file); });
}

Status ImageProject::ReadFileSteps(CFileStream& file)
{
    Header header{};
    // The probe bytes hold the signature and the version, which decides how long the rest of the
    // header is. No member changes until the header has been read and checked in full.
    if (!ReadExactly(file, header.data(), kProjectProbeBytes) ||
        std::memcmp(header.data() + kHdrSignature, kProjectSignature, kProjectSignatureField) != 0)
        return kProjectStatusReadFailed;
    // Only version 1.1 uses the short header; every other version is read with the current layout.
    const bool old = Get16(header.data() + kHdrMajor) == 1 && Get16(header.data() + kHdrMinor) == 1;
    const std::uint32_t headerBytes = old ? kProjectOldHeaderBytes : kProjectHeaderBytes;
    // The probe bytes are the header's first bytes: read on instead of seeking back.
    if (!ReadExactly(file, header.data() + kProjectProbeBytes,
                     static_cast<std::uint32_t>(headerBytes - kProjectProbeBytes)))
        return kProjectStatusReadFailed;
    if (old) {
        std::array<std::uint8_t, kOldTailBytes> tail{};
        // The tail is taken out before the fill below, which clears everything from the end of the
        // old source description to the end of the header.
        std::memcpy(tail.data(), header.data() + kOldThumbWidth, kOldTailBytes);
        std::fill(header.begin() + kHdrSource + kOldSourceDescriptionBytes, header.end(), 0);
        Put16(header.data() + kHdrSize, kProjectHeaderBytes);
        std::memcpy(header.data() + kHdrThumbWidth, tail.data(), 8);
        // Positions in the tail are relative to byte 617: the count lies at 625 - 617 = 8, the
        // block size at 10, and the result width and height at 12 and 16.
        std::memcpy(header.data() + kHdrCount, tail.data() + (kOldCount - kOldThumbWidth), 2);
        std::memcpy(header.data() + kHdrBlockSize, tail.data() + (kOldBlockSize - kOldThumbWidth), 2);
        std::memcpy(header.data() + kHdrResultWidth, tail.data() + (kOldResultWidth - kOldThumbWidth), 4);
        std::memcpy(header.data() + kHdrResultHeight, tail.data() + (kOldResultHeight - kOldThumbWidth), 4);
    }
    const std::uint8_t* h = header.data();
    ThumbnailGeometry thumb{Get16(h + kHdrThumbWidth), Get16(h + kHdrThumbRow),
                            Get16(h + kHdrThumbHeight), Get16(h + kHdrThumbBits)};
    // Read as signed, so a stored count of 32768 or more turns negative and is refused below.
    auto count = static_cast<std::int16_t>(Get16(h + kHdrCount));
    std::uint16_t blockSize = Get16(h + kHdrBlockSize);
    if (!ThumbnailGeometryIsSound(thumb) || count < 0)
        return kProjectStatusReadFailed;

    std::memcpy(source_.data(), h + kHdrSource, kSourceDescriptionBytes);
    headerValue = Get32(h + kHdrValue);
    CopyText(headerText1, h + kHdrText1);
    CopyText(headerText2, h + kHdrText2);
    majorVersion = Get16(h + kHdrMajor);
    minorVersion = Get16(h + kHdrMinor);
    if (majorVersion == 1 && minorVersion >= 1) {
        // The reference is still the Init default in a project just opened, since the source's
        // real size is known only after OpenAndReplay has read it. Versions outside this test keep
        // the default result size.
        resultWidth = ScaleFromUnits(Get32(h + kHdrResultWidth), referenceWidth);
        resultHeight = ScaleFromUnits(Get32(h + kHdrResultHeight), referenceHeight);
    }

    // Skip the thumbnail, which must be there in full.
    std::int64_t length = file.Length();
    // The entries begin here: at byte 757 for a version 1.1 file without a thumbnail.
    std::int64_t afterThumbnail = std::int64_t{headerBytes} + thumb.Bytes();
    if (length < afterThumbnail || file.Seek(afterThumbnail) != afterThumbnail)
        return kProjectStatusReadFailed;
    // Kept only once the file is known to hold the pixels; ReadThumbnail takes its byte count from
    // here.
    thumbnail_ = thumb;

    if (Status s = journal_->ReadEntries(file, count); s != kStatusOk)
        return s;
    journal_->SetImage(image_);

    optionalBlock.clear();
    // The block is read from where ReadEntries left the file, with no seek of its own. A short
    // block is dropped whole, so that part of one is never restored or saved.
    if (blockSize != 0) {
        optionalBlock.resize(blockSize);
        if (!ReadExactly(file, optionalBlock.data(), blockSize)) {
            optionalBlock.clear();
            return kProjectStatusReadFailed;
        }
    }
    // Until the source is read, the image buffer describes the source file.
    ProjectPorts& hooks = Hooks();
    // A depth of 0 marks a buffer not yet described. Without a hook or an object the description
    // is skipped and the read still succeeds.
    if (image_ && image_->buffers[0].depth == 0 && hooks.makeSource) {
        if (std::unique_ptr<ProjectSourceFile> object = hooks.makeSource()) {
            object->SetPath(SourcePath());
            object->SetFormat(SourceFormat(), Get32(source_.data() + kSourceOptionsOffset));
            object->Describe(&image_->buffers[0]);
        }
    }
    return kStatusOk;
}

// Needs an earlier successful ReadFile of the same file, because the byte count and the header
// length come from members set there. It seeks on its own, so the file may stand anywhere. The
// buffer may be larger than needed.
Status ImageProject::ReadThumbnail(std::span<std::uint8_t> buffer, CFileStream& file) const
{
    std::uint32_t bytes = thumbnail_.Bytes();
    if (buffer.size() < bytes)
        return kProjectStatusReadFailed;
    std::int64_t offset = (majorVersion == 1 && minorVersion == 1) ? kProjectOldHeaderBytes
                                                                   : kProjectHeaderBytes;
    if (file.Seek(offset) != offset || !ReadExactly(file, buffer.data(), bytes))
        return kProjectStatusReadFailed;
    return kStatusOk;
}

Status ImageProject::WriteFile(CFileStream& file, bool withThumbnail)
{
    return CatchNoMemory([&] { return WriteFileSteps(file, withThumbnail); });
}

Status ImageProject::WriteFileSteps(CFileStream& file, bool withThumbnail)
{
    ProjectPorts& hooks = Hooks();
    // The optional block is made before anything is written, so the header
    // never announces a block that does not follow it.
    std::vector<std::uint8_t> block;
    if (image_ && image_->sideBlockSize != 0) {
        block.resize(image_->sideBlockSize);
        // Text objects that cannot be saved stop the write, rather than giving a file that
        // silently lacks them.
        if (!hooks.textObjectsSave || hooks.textObjectsSave(image_, block) != kStatusOk)
            return kProjectStatusWriteFailed;
    } else {
        block = optionalBlock;
    }

    std::vector<std::uint8_t> thumbnail;
    ThumbnailGeometry geometry{};
    // Whenever no thumbnail is made the geometry stays zero, which the reader accepts as absent.
    if (withThumbnail && ownsImage_ && image_ && hooks.renderThumbnail) {
        ThumbnailGeometry g = ThumbnailGeometryFor(image_->width, image_->height, image_->bitsPerPixel);
        thumbnail.resize(g.Bytes());
        // Text is drawn into the image for the rendering and taken out again by an undo step. The
        // undo hook is tested before flattening, because without it the change to the user's image
        // could not be reversed.
        const bool flattened = hooks.textObjectsExist && hooks.textObjectsExist(image_) &&
                               hooks.textObjectsFlatten && hooks.undoStepBackAndDrop &&
                               hooks.textObjectsFlatten(image_) == kStatusOk;
        // A failed rendering does not fail the save; the project is written without a thumbnail.
        if (g.width != 0 && hooks.renderThumbnail(image_, g, thumbnail) == kStatusOk)
            geometry = g;
        else
            thumbnail.clear();
        // Runs whether or not the rendering worked, so the image keeps its separate text objects.
        if (flattened)
            hooks.undoStepBackAndDrop(image_);
    }

    // Counted by walking the list, because the header with the count goes out before the entries.
    std::int16_t entries = 0;
    for (const JournalEntry* e = journal_->First(); e; e = e->next)
        ++entries;

    Header header{};
    std::uint8_t* h = header.data();
    Put16(h + kHdrSize, kProjectHeaderBytes);
    std::memcpy(h + kHdrSignature, kProjectSignature, sizeof kProjectSignature);
    // The current layout and version are written whatever version the project was read from, so
    // saving converts a 1.1 file.
    Put16(h + kHdrMajor, kProjectMajorVersion);
    Put16(h + kHdrMinor, kProjectMinorVersion);
    PutText(h + kHdrText1, headerText1);
    PutText(h + kHdrText2, headerText2);
    Put32(h + kHdrValue, headerValue);
    std::memcpy(h + kHdrSource, source_.data(), kSourceDescriptionBytes);
    Put16(h + kHdrThumbWidth, geometry.width);
    Put16(h + kHdrThumbRow, geometry.bytesPerRow);
    Put16(h + kHdrThumbHeight, geometry.height);
    Put16(h + kHdrThumbBits, geometry.bits);
    Put16(h + kHdrCount, static_cast<std::uint16_t>(entries));
    Put16(h + kHdrBlockSize, static_cast<std::uint16_t>(block.size()));
    std::int32_t unitsWidth = 0, unitsHeight = 0, unit = 0;
    ResultSizeInUnits(&unitsWidth, &unitsHeight, &unit);
    Put32(h + kHdrResultWidth, static_cast<std::uint32_t>(unitsWidth));
    Put32(h + kHdrResultHeight, static_cast<std::uint32_t>(unitsHeight));

    if (!WriteExactly(file, header.data(), kProjectHeaderBytes) ||
        !WriteExactly(file, thumbnail.data(), geometry.Bytes()))
        return kProjectStatusWriteFailed;
    // Updated only after the pixels are written, so it describes a thumbnail that is in the file.
    thumbnail_ = geometry;
    if (journal_->WriteEntries(file) != kStatusOk)
        return kProjectStatusWriteFailed;
    if (!WriteExactly(file, block.data(), static_cast<std::uint32_t>(block.size())))
        return kProjectStatusWriteFailed;
    return kStatusOk;
}

// Tests only the signature and accepts every version. The file must stand at its start and is left
// after the probe bytes.
bool ProjectFileBegins(CFileStream& file)
{
    std::array<std::uint8_t, kProjectProbeBytes> probe{};
    return ReadExactly(file, probe.data(), kProjectProbeBytes) &&
           std::memcmp(probe.data() + kHdrSignature, kProjectSignature, kProjectSignatureField) == 0;
}

Status ProjectReadPath(ImageProject& project, const std::string& path)
{
    return project.OpenJournalFile(path);
}

namespace {

// The message text with its one "%s" replaced by the argument. The argument
// may come from a project file, so it is never used as a format.
std::string FormatMessage(std::uint32_t id, const std::string& argument)
{
    std::string text = LoadResString(id);
    // Only the first mark in the resource text is replaced, so a "%s" inside the argument stays as
    // it is. A text without the mark is returned unchanged.
    std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

MessageAnswer Ask(std::uint32_t id, const std::string& argument, MessageButtons buttons)
{
    MessageRequest request;
    request.text = FormatMessage(id, argument);
    request.buttons = buttons;
    request.icon = MessageIcon::kQuestion;
    return MessageShow(request);
}

bool OpenForQuery(CMfcFileStream& file, const std::string& path)
{
    file.SetPath(CFileSpec(path.c_str()));
    // Writers are shut out while the file is open, so the size and time taken by the callers
    // belong together.
    return file.Open(kFileModeRead | kFileShareDenyWrite);
}

}  // namespace

// Loads the description and the journal but no source pixels; those wait for OpenAndReplay. If the
// file cannot be opened, the project is left empty and usable, with the failure in status_.
Status ImageProject::OpenJournalFile(const std::string& path)
{
    Destroy();
    Init();
    NewImage();
    CMfcFileStream file;
    if (!OpenForQuery(file, path)) {
        status_ = kProjectStatusReadFailed;
        return status_;
    }
    status_ = ReadFile(file);
    file.Close();
    return status_;
}

Status ImageProject::OpenSource(ProjectSourceFile& source)
{
    Destroy();
    Init();
    NewImage();
    // On failure status_ still holds the not-loaded value from Init, and that is what the caller
    // gets.
    if (!RecordSource(source))
        return status_;
    journal_->DeleteAll();
    status_ = kStatusOk;
    return status_;
}

bool ImageProject::RecordSource(ProjectSourceFile& source)
{
    CMfcFileStream file;
    // Opening comes first, so a source that cannot be opened leaves the recorded description
    // untouched.
    if (!OpenForQuery(file, source.Path()))
        return false;
    std::uint8_t* d = source_.data();
    Put32(d + kSourcePageOffset, source.PageValue());
    SetSourcePath(source.Path());
    // Only the low 32 bits of size and time are kept, and SourceUnchanged cuts its values the same
    // way. A file of 5 GiB is stored as 1 GiB and still matches itself.
    Put32(d + kSourceSizeOffset, static_cast<std::uint32_t>(file.SeekToEnd()));
    Put32(d + kSourceTimeOffset, static_cast<std::uint32_t>(file.GetModifiedTime()));
    Put16(d + kSourceFormatOffset, static_cast<std::uint16_t>(source.FormatCode()));
    Put32(d + kSourceOptionsOffset, source.FormatOptions());
    file.Close();
    // An id of all zeros means that no disc is recorded, which is also what other formats store.
    DiscId id{};
    if (source.FormatCode() == kSourceFormatPhotoCd && Hooks().readDiscId)
        Hooks().readDiscId(source.Path(), &id);
    std::memcpy(d + kSourceDiscIdOffset, id.data(), id.size());
    d[kSourceDiscIdOffset + kSourceDiscIdBytes] = 0;
    std::span<std::uint8_t, kSourceInfoBytes> info(d + kSourceInfoOffset, kSourceInfoBytes);
    std::fill(info.begin(), info.end(), 0);
    // OpenAndReplay reads this flag to choose between rebuilding the reader from the info block
    // and making an ordinary source object.
    Put16(d + kSourcePhotoCdOffset, source.FillInfoBlock(info) ? 1 : 0);
    return true;
}

// Gives two answers: opened false means that the file or its disc is not there, while opened true
// with a false result means that the file is there but differs. LocateSource asks a different
// question for each.
bool ImageProject::SourceUnchanged(ProjectSourceFile& source, bool* opened)
{
    CMfcFileStream file;
    *opened = OpenForQuery(file, source.Path());
    if (!*opened)
        return false;
    auto size = static_cast<std::uint32_t>(file.SeekToEnd());
    auto time = static_cast<std::uint32_t>(file.GetModifiedTime());
    file.Close();
    // A Photo CD image taken from a disc must be on that disc still; one
    // copied off any disc (no disc recorded) is a file like any other.
    DiscId stored{};
    std::memcpy(stored.data(), source_.data() + kSourceDiscIdOffset, stored.size());
    if (SourceFormat() == kSourceFormatPhotoCd && stored != DiscId{} && Hooks().readDiscId) {
        DiscId found{};
        if (!Hooks().readDiscId(source.Path(), &found) || found != stored) {
            *opened = false;
            return false;
        }
    }
    return size == Get32(source_.data() + kSourceSizeOffset) &&
           time == Get32(source_.data() + kSourceTimeOffset);
}

// Returns true when source names a file to read, after asking the user where needed. On the way it
// may change the path in source and, through RecordSource, the stored description. False means
// that the user declined or no replacement could be chosen or recorded.
bool ImageProject::LocateSource(ProjectSourceFile& source)
{
    ProjectPorts& hooks = Hooks();
    std::string mapped = source.Path();
    if (hooks.mapSource && hooks.mapSource(&mapped))
        source.SetPath(mapped);

    DiscId stored{};
    std::memcpy(stored.data(), source_.data() + kSourceDiscIdOffset, stored.size());
    const bool photoCd = SourceFormat() == kSourceFormatPhotoCd && stored != DiscId{};
    bool missing = false;
    if (photoCd) {
        // The disc id is shown as text: it ends at the byte after its twelve.
        std::string idText(reinterpret_cast<const char*>(stored.data()),
                           std::find(stored.begin(), stored.end(), 0) - stored.begin());
        // Each OK makes the disc be read again, so the loop ends with a matching disc, a path from
        // the chooser, or any answer other than OK.
        for (;;) {
            DiscId found{};
            if (hooks.readDiscId && hooks.readDiscId(source.Path(), &found) && found == stored)
                return true;
            std::string path = source.Path();
            if (hooks.discChooser && hooks.discChooser(&path, stored)) {
                source.SetPath(path);
                return true;
            }
            if (Ask(kMsgInsertDisc, idText, MessageButtons::kOkCancel) != kAnswerOk)
                break;
        }
        // The disc is known to be absent, so the comparison is skipped and the user is asked for
        // another file.
        missing = true;
    }
    if (!missing) {
        bool opened = false;
        if (SourceUnchanged(source, &opened))
            return true;
        if (opened) {
            if (Ask(kMsgSourceChanged, source.Path(), MessageButtons::kYesNo) != kAnswerYes)
                return false;
            // Accepting a changed file makes its present size and time the recorded ones, so the
            // same question does not return for it.
            return RecordSource(source);
        }
    }
    if (Ask(kMsgSourceMissing, source.Path(), MessageButtons::kYesNo) != kAnswerYes)
        return false;
    std::string picked = source.Path();
    if (!hooks.openDialog || !hooks.openDialog(&picked))
        return false;
    source.SetPath(picked);
    // The chosen file replaces the old one in the description too, so a later save stores its
    // path, size and time.
    return RecordSource(source);
}

// Rebuilds the project's image: finds the source, reads it, replays the journal, places a floating
// piece and restores the text objects, in that order. kStatusCancelled means that the user gave up
// or has already been told; other negative values are for the caller to report. A project made by
// FromImage has its pixels already and only gets its mask.
Status ImageProject::OpenAndReplay(int replayMode, int loadMode, const void* loadParameters)
{
    ProjectPorts& hooks = Hooks();
    if (direct)
        return ownsImage_ && image_ && hooks.ensureMask && hooks.ensureMask(image_) ? kStatusOk : Status(-1);
    if (!image_)
        return -1;

    std::unique_ptr<ProjectSourceFile> source;
    if (Get16(source_.data() + kSourcePhotoCdOffset) != 0) {
        if (hooks.makeFormatObject)
            source = hooks.makeFormatObject({source_.data() + kSourceInfoOffset, kSourceInfoBytes});
    } else if (hooks.makeSource) {
        source = hooks.makeSource();
    }
    if (!source)
        return -1;
    source->SetPath(SourcePath());
    source->SetFormat(SourceFormat(), Get32(source_.data() + kSourceOptionsOffset));
    source->SetPageValue(Get32(source_.data() + kSourcePageOffset));
    if (!LocateSource(*source))
        return kStatusCancelled;

    // The reader must not replay on its own what the journal is about to.
    const int mode = journal_->Count() > 0 ? 0 : replayMode;
    // Pixels of an earlier run are released before the record is filled again. Clearing the flag
    // at once keeps Destroy from releasing them twice if the read fails.
    if (ownsImage_) {
        ImageReleaseStorage(image_);
        ownsImage_ = false;
    }
    // Recording stops before the read and the replay, which both work on the image the journal is
    // attached to.
    journal_->StopRecording();
    Status status = source->Read(image_, mode, loadMode, loadParameters);
    // Handed over even when the read failed, and taken from the source again because reading may
    // have changed it.
    if (hooks.handOverPageValue)
        hooks.handOverPageValue(image_, source->PageValue());
    if (status < 0) {
        ImageReleaseStorage(image_);
        return status;
    }
    // From here the image holds the source's pixels: a failure gives them
    // back, since a project that does not own its image never frees them.
    if (!hooks.ensureMask || !hooks.ensureMask(image_)) {
        ImageReleaseStorage(image_);
        // The message is shown here, so the answer is a cancel and the caller need not report it
        // again.
        MessageShowStatus(kStatusNoMemory);
        return kStatusCancelled;
    }

    // The reference is the size before the replay and the result size is taken after it. A source
    // 2000 pixels wide that ends up 1000 wide is saved as half of kJournalUnits.
    referenceWidth = image_->width;
    referenceHeight = image_->height;
    journal_->Rewind();
    const int replayed = journal_->Replay();
    // The mask serves only the replay, so it is freed on success and failure alike, and the handle
    // is zeroed so that it is not freed again.
    if (image_->mask) {
        BlockFree(image_->mask);
        image_->mask = 0;
    }
    if (replayed != kJournalReplayOk) {
        // A cancel stays quiet; a failed entry is a failure the caller reports.
        ImageReleaseStorage(image_);
        const JournalReplayFailure& f = journal_->LastReplayFailure();
        if (f.status == kStatusCancelled)
            return kStatusCancelled;
        // A replay can stop without a negative status of its own; the fallback keeps that from
        // looking like success.
        return f.status < 0 ? f.status : kReplayFailedStatus;
    }
    if (hooks.hasFloating && hooks.hasFloating(image_) && hooks.floatApply) {
        const std::int16_t code = image_->bitsPerPixel == 32 ? 143 : image_->bitsPerPixel == 24 ? 135 : 129;
        const Rect16& bounds = image_->CurrentBuffer().bounds;
        // A piece left floating, or text objects left out, is not the image
        // the project describes.
        if (const Status s = hooks.floatApply(image_, code, kFloatCommandPlace, Point16{bounds.left, bounds.top});
            s < 0)
            return s;
    }
    if (!optionalBlock.empty() && hooks.textObjectsRestore) {
        if (const Status s = hooks.textObjectsRestore(image_, optionalBlock); s < 0)
            return s;
    }
    resultWidth = image_->width;
    resultHeight = image_->height;
    // Set last, so the project owns the pixels only after every step has succeeded.
    ownsImage_ = true;
    return kStatusOk;
}

// Writes to a temporary file and renames it over the path, so a failed write leaves the existing
// project as it was. The temporary lies in the same folder, which keeps the rename within one file
// system.
Status ProjectWritePath(ImageProject& project, const std::string& path, bool withThumbnail)
{
    // A bare file name has no folder part, so the current directory is used.
    std::string folder = CFileSpec(path.c_str()).GetFolder(false);
    if (folder.empty() || folder == path)
        folder = ".";
    std::string temporary;
    if (FileMakeTemp(folder, ".jnl", &temporary) != 0)
        return kProjectStatusWriteFailed;
    // Starts as a failure, so a temporary that cannot be opened skips the rename and is deleted
    // below.
    Status status = kProjectStatusWriteFailed;
    {
        CMfcFileStream file;
        file.SetPath(CFileSpec(temporary.c_str()));
        if (file.Open(kFileModeWrite | kFileModeCreate)) {
            status = project.WriteFile(file, withThumbnail);
            // On the disk before the rename: a power cut must not leave an
            // empty file where the project was.
            if (status == kStatusOk && (!file.GetHandle() || file.GetHandle()->Sync() != 0))
                status = kProjectStatusWriteFailed;
            // A write error may surface only on closing. An earlier failure keeps its own status.
            if (file.Close() != 0 && status == kStatusOk)
                status = kProjectStatusWriteFailed;
        }
    }
    if (status == kStatusOk) {
        // The temporary file is private to its owner; the project takes the
        // permissions of the file it replaces, or the usual ones of a new file.
        std::error_code error;
        auto permissions = std::filesystem::status(path, error).permissions();
        if (error || permissions == std::filesystem::perms::unknown) {
            // The mask can be read only by setting it, so it is put back at once. A mask of 022
            // turns 0666 into 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            permissions = static_cast<std::filesystem::perms>(0666 & ~mask);
        }
        // A failure here is ignored: the project is still saved, with the temporary file's
        // permissions.
        std::filesystem::permissions(temporary, permissions, error);
        // The folder is synced after the rename so that the new name survives a power cut too. If
        // only that sync fails, the new project is already in place although a failure is
        // returned.
        if (FileRename(temporary, path, true) != 0)
            status = kProjectStatusWriteFailed;
        else if (FileSyncFolder(folder) != 0)
            return kProjectStatusWriteFailed;  // renamed: the temporary is gone
    }
    if (status != kStatusOk)
        FileDelete(temporary);
    return status;
}

// Reads the whole project, journal included, into a local object and then only the thumbnail's
// pixels. A project without a thumbnail succeeds with no pixels.
Status ProjectLoadPreview(const std::string& path, ThumbnailGeometry* geometry,
                          std::vector<std::uint8_t>* pixels)
{
    ImageProject project;
    CMfcFileStream file;
    file.SetPath(CFileSpec(path.c_str()));
    if (!file.Open(kFileModeRead))
        return kProjectStatusReadFailed;
    Status status = project.ReadFile(file);
    if (status == kStatusOk) {
        *geometry = project.GetThumbnailGeometry();
        // The vector is sized from the checked geometry first, because ReadThumbnail refuses a
        // buffer that is too small. If either step fails the pixels are cleared, but geometry
        // keeps the values just set.
        status = TryAssign(*pixels, geometry->Bytes()) ? project.ReadThumbnail(*pixels, file) : kStatusNoMemory;
        if (status != kStatusOk)
            pixels->clear();
    }
    file.Close();
    return status;
}
