/*
 * Turns a path into a file object with a known format, reads such objects into image records, and
 * presents them as project sources. Opening takes a guess from the extension, lets the format
 * probes confirm or replace it, and stores the code that CanOpen and ReadImage later use to look
 * for a reader. The project source is a thin adapter that forwards to a file object it either
 * borrows or owns. The last path is shared static state, set before any probing so that code run
 * during opening can already see it.
 */
#include "formats/open_image.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>

#include "formats/format_codes.h"
#include "formats/format_probe.h"
#include "formats/import_filter.h"
#include "formats/photo_cd_format.h"
#include "formats/read_image_file.h"
#include "formats/reader_dispatch.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "store/file_spec.h"

namespace {

// Each type lists every extension other programs commonly give its files;
// names match whatever their case.
constexpr std::array<OpenFileType, 9> kTypes{{
    {kFormatBmp, "BMP", "*.bmp;*.dib", 1583, 0x2},
    {kFormatEps, "EPS", "*.eps", 1605, 0x4},
    {kFormatGif, "GIF", "*.gif", 1587, 0x10},
    {kFormatJpeg, "JPG", "*.jpg;*.jpeg;*.jpe;*.jfif", 1591, 0x20},
    {kFormatPhotoCd, "PCD", "*.pcd", 1593, 0x200},
    {kFormatPict, "PCT", "*.pct;*.pict", 1585, 0x80},
    // DCX files hold PCX pages and are read by the PCX reader.
    {kFormatPcx, "PCX", "*.pcx;*.pcc;*.dcx", 1582, 0x100},
    {kFormatTarga, "TGA", "*.tga", 1604, 0x4000},
    {kFormatTiff, "TIF", "*.tif;*.tiff", 1580, 0x1},
}};

struct OpenState {
    // Starts as zeros, so OpenLastPath gives an empty string until a path is set.
    std::array<char, kOpenLastPathChars> lastPath{};
};

OpenState& S()
{
    static OpenState state;
    return state;
}

// The lengths are compared first because std::equal reads as many characters from b as a has. Only
// a to z are folded, whatever the locale.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
               return up(x) == up(y);
           });
}

// Whether a pattern list such as "*.PCX;*.PCC" names the extension.
bool PatternsName(std::string_view patterns, std::string_view extension)
{
    while (!patterns.empty()) {
        // Without a further ';' find gives npos, which the minimum turns into the rest of the
        // list.
        const std::size_t end = std::min(patterns.find(';'), patterns.size());
        std::string_view one = patterns.substr(0, end);
        if (one.starts_with("*.") && SameIgnoringCase(one.substr(2), extension))
            return true;
        // Steps over the ';' too, but not past the end: "*.pcx;*.pcc" first loses 6 characters,
        // then the remaining 5, and the loop ends.
        patterns.remove_prefix(std::min(end + 1, patterns.size()));
    }
    return false;
}

// Adapts a file object to the project's source interface. The calls go through file_, whether or
// not the adapter owns the object.
class FormatFileSource final : public ProjectSourceFile {
public:
    FormatFileSource(CImageFormatFile* file, std::unique_ptr<CImageFormatFile> owned)
        : file_(file), owned_(std::move(owned))
    {
    }
    std::string Path() const override { return file_->GetPathText(); }
    void SetPath(const std::string& path) override { file_->SetPath(path.c_str()); }
    std::int16_t FormatCode() const override { return file_->formatCode; }
    std::uint32_t FormatOptions() const override { return file_->formatOptions; }
    void SetFormat(std::int16_t code, std::uint32_t options) override
    {
        file_->formatCode = code;
        file_->formatOptions = options;
    }
    std::uint32_t PageValue() const override { return file_->pageValue; }
    void SetPageValue(std::uint32_t value) override { file_->pageValue = value; }
    // A Photo CD image is described by the size it is read at, so that every
    // later read of the source (the document's own, a project's replay) takes
    // that size.
    bool FillInfoBlock(std::span<std::uint8_t, kSourceInfoBytes> block) override
    {
        if (file_->formatCode != kFormatPhotoCd)
            return false;
        // An object without its own choice records the current preference, so changing the
        // preference later does not alter the size noted in the block.
        const std::int16_t choice = file_->pcdSizeChoice ? file_->pcdSizeChoice : AppPrefs().pcdResolution;
        // Low byte first, as MakePhotoCdSource reads it back: 5196 is 0x144C and is stored as
        // 0x4C, 0x14. The rest of the block is left as it was.
        block[0] = static_cast<std::uint8_t>(choice & 0xFF);
        block[1] = static_cast<std::uint8_t>((choice >> 8) & 0xFF);
        return true;
    }
    Status Read(ImageRecord* image, int replayMode, int loadMode, const void* loadParameters) override
    {
        return file_->ReadImage(image, static_cast<std::int16_t>(replayMode), static_cast<std::int16_t>(loadMode),
                                loadParameters);
    }

private:
    // Not owning: it points either to the object in owned_ or to one the caller must keep alive.
    CImageFormatFile* file_;
    // Null when the file object is borrowed; otherwise it frees the object together with this
    // source.
    std::unique_ptr<CImageFormatFile> owned_;
};

}  // namespace

std::span<const OpenFileType> OpenFileTypes() { return kTypes; }

std::int16_t FormatCodeForPath(std::string_view path)
{
    // The folder part is removed first so that a dot in it is not taken for an extension:
    // "a.b/pic" has none. A name ending in a dot has none either.
    const std::size_t slash = path.find_last_of("/\\:");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return -1;
    const std::string_view extension = name.substr(dot + 1);
    if (extension.empty())
        return -1;
    for (const OpenFileType& type : kTypes)
        if (PatternsName(type.pattern, extension))
            return type.code;
    // Then the extensions the graphics import filters read.
    std::string upper(extension);
    // Only the path's extension is raised to upper case, so a filter matches only if its own
    // extension is held in upper case. The built-in types were tried first and win over a filter
    // for the same extension.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (HVAppServices* services = AppServices())
        for (const ImportFilterEntry* f = services->GetImportFilters(); f; f = f->next)
            if (upper == f->extension.Text())
                return kFormatImport;
    return -1;
}

CImageFormatFile::CImageFormatFile() { kind = kImageFileKindImage; }

// The format is checked first, so a code without a reader is refused before the base class is
// asked about the file.
int CImageFormatFile::CanOpen()
{
    if (!FormatHasReader(formatCode))
        return 0;
    return CImageFileBase::CanOpen();
}

// The replay mode and load parameters are not used. After the stream has opened, success and
// failure leave by the same path, which detaches and closes it.
Status CImageFormatFile::ReadImage(ImageRecord* record, std::int16_t, std::int16_t loadMode, const void*)
{
    if (!record)
        return kStatusFileError;
    if (!FormatHasReader(formatCode))
        return kStatusUnsupported;
    if (!stream_.Open(kFileModeRead))
        return kStatusFileError;
    const char* path = GetPathText();
    // Clearing the field and copying at most one byte less than its size keeps the path
    // zero-terminated even when it is cut.
    std::memset(record->path, 0, sizeof record->path);
    std::strncpy(record->path, path, sizeof record->path - 1);
    record->formatCode = formatCode;
    record->formatFlags = 0;
    // Set for each Photo CD read, so that a size chosen for another file does not carry over to
    // this one.
    if (formatCode == kFormatPhotoCd)
        PcdSetSizeChoice(pcdSizeChoice ? pcdSizeChoice : AppPrefs().pcdResolution);
    // A filter asks for its preferences once for this file object.
    if (formatCode == kFormatImport)
        ImportFilterSetOutput(&filterPreferences);
    // The record only borrows the stream, so it is detached again below before the stream closes,
    // also after a failed read.
    RecordSetFile(record, &stream_);
    Status status = loadMode == kLoadModeThumbnail ? ImgBufCreateReduced(record, kThumbnailReadSide)
                                                   : ImgBufCreateForImage(record);
    if (status == kStatusOk)
        status = ImgBufFinishImage(record);
    RecordSetFile(record, nullptr);
    // The output points into this object, which may be gone by the next import, so the pointer is
    // withdrawn here.
    if (formatCode == kFormatImport)
        ImportFilterSetOutput(nullptr);
    stream_.Close();
    return status;
}

// Reads with the code the caller gives, without probing the contents or changing the last path.
// The record returned is the caller's to free; null means that nothing is left held.
ImageRecord* ReadImageFileAs(const std::string& path, std::int16_t code)
{
    CMfcFileStream file;
    file.SetPath(CFileSpec(path.c_str()));
    if (!file.Open(kFileModeRead))
        return nullptr;
    ImageRecord* record = CreateImageRecord();
    if (!record) {
        file.Close();
        return nullptr;
    }
    record->formatCode = code;
    record->formatFlags = 0;
    RecordSetFile(record, &file);
    Status s = ImgBufCreateForImage(record);
    // The reader runs to its end once it has begun: it holds the dispatcher until then.
    if (s == kStatusOk)
        s = ImgBufFinishImage(record);
    RecordSetFile(record, nullptr);
    file.Close();
    // A read that reports success but leaves no positive store handle in the first buffer counts
    // as failed, and the record is freed.
    if (s != kStatusOk || record->buffers[0].storeHandle <= 0) {
        FreeImage(record);
        return nullptr;
    }
    return record;
}

std::unique_ptr<CImageFileBase> OpenImagePath(const std::string& path)
{
    // The length must stay below 260 to leave room for the closing zero in the last-path buffer,
    // so 259 characters is the longest path accepted.
    if (path.empty() || path.size() >= kOpenLastPathChars)
        return nullptr;
    if (CFileSpec(path.c_str()).IsBangName())
        return nullptr;
    std::unique_ptr<CImageFormatFile> file(new (std::nothrow) CImageFormatFile);
    if (!file)
        return nullptr;
    // Set before the contents are probed, and it stays set when the file turns out not to be
    // readable.
    OpenSetLastPath(path);
    file->SetPathText(path.c_str());
    // The extension is the first guess; the contents decide. A graphics
    // import filter has no probe of its own contents: a file of its
    // extension is its file.
    const std::int16_t guess = FormatCodeForPath(path);
    std::int16_t code = guess == kFormatImport ? kFormatImport : kFormatNotFound;
    if (code == kFormatNotFound) {
        CMfcFileStream& stream = file->Stream();
        if (!stream.Open(kFileModeRead))
            return nullptr;
        ImageBuffer found{};
        // A negative guess means that the extension told nothing, and is passed on as
        // kFormatNotFound. Only the returned code is used; the buffer details in found are
        // dropped.
        code = FormatDetect(&stream, path, guess < 0 ? kFormatNotFound : guess, &found);
        // A file its extension names, that no probe takes but that begins
        // as a file of that format, is one its reader refuses: cut short,
        // damaged or of a form not read. Its reader says which.
        if (code == kFormatNotFound && guess >= 0 && FormatHasReader(guess) && FormatLooksLike(guess, &stream))
            code = guess;
        (void)stream.Close();
    }
    if (code == kFormatNotFound || !FormatHasReader(code))
        return nullptr;
    // CanOpen looks up the reader by this code, so it must be stored before the call; a new object
    // holds -1.
    file->formatCode = code;
    if (!file->CanOpen())
        return nullptr;
    return file;
}

// The cast gives null for a null pointer as well as for another kind of object, so both end in a
// null answer.
std::unique_ptr<ProjectSourceFile> ImageFileSourceOf(CImageFileBase* file)
{
    auto* format = dynamic_cast<CImageFormatFile*>(file);
    if (!format)
        return nullptr;
    return std::unique_ptr<ProjectSourceFile>(new (std::nothrow) FormatFileSource(format, nullptr));
}

std::unique_ptr<ProjectSourceFile> MakeImageFileSource()
{
    std::unique_ptr<CImageFormatFile> file(new (std::nothrow) CImageFormatFile);
    if (!file)
        return nullptr;
    // Fetched before the move: within one argument list the order is not fixed, and get() could
    // run after file had been emptied.
    CImageFormatFile* raw = file.get();
    return std::unique_ptr<ProjectSourceFile>(new (std::nothrow) FormatFileSource(raw, std::move(file)));
}

std::unique_ptr<ProjectSourceFile> MakePhotoCdSource(std::span<const std::uint8_t> info)
{
    std::unique_ptr<CImageFormatFile> file(new (std::nothrow) CImageFormatFile);
    if (!file)
        return nullptr;
    file->formatCode = kFormatPhotoCd;
    // A block too short to hold a choice leaves pcdSizeChoice at 0, which also reads at the
    // preference.
    if (info.size() >= 2) {
        const auto choice = static_cast<std::int16_t>(info[0] | info[1] << 8);
        // Only a size the reader knows: an older or damaged block reads at
        // the preference.
        if (choice >= kPcdChoice32 && choice <= kPcdChoice512)
            file->pcdSizeChoice = choice;
    }
    CImageFormatFile* raw = file.get();
    return std::unique_ptr<ProjectSourceFile>(new (std::nothrow) FormatFileSource(raw, std::move(file)));
}

// Points into the static buffer, so the text changes with the next OpenSetLastPath; copy it to
// keep it.
const char* OpenLastPath() { return S().lastPath.data(); }

// Clearing the whole buffer and copying at most 259 characters keeps a closing zero; a longer path
// is cut. The path must not be a view of this same buffer, which is cleared before the copy.
void OpenSetLastPath(std::string_view path)
{
    std::array<char, kOpenLastPathChars>& buffer = S().lastPath;
    buffer.fill('\0');
    std::copy_n(path.begin(), std::min(path.size(), buffer.size() - 1), buffer.begin());
}

void OpenImageResetForTests() { S() = OpenState{}; }
