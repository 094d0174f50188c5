/*
 * Supplies the dispatcher callbacks that turn the selected filter's file into 24-bit rows.
 * ImportOpen takes the filter from AppServices, gets metafile bytes straight from the file or from
 * a module, then measures them and plays them onto a canvas kept in the codec state. ImportRows
 * copies from that canvas and ImportClose frees the state, so rows are available only between open
 * and close. The filter's useMark chooses between measuring and a full read and is used up by an
 * open. The preference pointer is shared by all module runs and must stay valid while it is set.
 */
#include "formats/import_filter.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/ui_state.h"
#include "formats/import_filter_module.h"
#include "formats/ports.h"
#include "formats/wmf_player.h"
#include "platform/metafile_canvas.h"
#include "platform/shared_module.h"
#include "platform/strings.h"
#include "platform/system_info.h"
#include "services/app_services.h"
#include "store/file_stream.h"

namespace {

constexpr std::uint16_t kImportResolution = 72;
constexpr std::int16_t kChannelsRgb = 7;
// Bytes read from the file in one call.
constexpr std::uint32_t kReadChunk = 0x8000;

struct ImportModule {
    std::uint32_t* preferences = nullptr;
};

ImportModule& M()
{
    static ImportModule module;
    return module;
}

// What one read keeps between its callbacks: the played picture, or none for
// the stand-in of a filter that only measures.
struct ImportState : FormatCodecState {
    std::unique_ptr<MetafileCanvas> canvas;
};

// Describes a single RGB component with unpadded rows: a width of 100 gives 300 bytes per row. The
// component is a copy, so it is taken only once the geometry is complete.
void SetGeometry(FormatContext* c, std::uint16_t width, std::uint16_t height)
{
    ImageBuffer& g = c->geometry;
    g.width = width;
    g.height = height;
    g.depth = 24;
    g.imageType = kImageTypeRgb;
    g.bytesPerRow = std::uint32_t(width) * 3;
    g.resolutionX = kImportResolution;
    g.resolutionY = kImportResolution;
    c->componentCount = 1;
    c->components[0] = g;
    c->conversionWords[0] = 0;
    c->channelWords[0] = kChannelsRgb;
}

// The program's own filter reads the file itself: it is a metafile.
Status ReadWholeFile(CFileStream* file, std::vector<std::uint8_t>& bytes)
{
    if (!file)
        return kStatusUnsupported;
    // Checked before the resize, which bounds the allocation and keeps a negative length from
    // turning into a huge size.
    const std::int64_t length = file->Length();
    if (length < 0 || std::uint64_t(length) > kWmfMaxBytes)
        return kStatusUnsupported;
    file->SeekToStart();
    try {
        bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    std::size_t done = 0;
    // A file of 70000 bytes is read as 32768, 32768 and 4464; a short read fails the whole file.
    // An empty file skips the loop and succeeds with no bytes, leaving the verdict to WmfRead.
    while (done < bytes.size()) {
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::size_t>(kReadChunk, bytes.size() - done));
        if (file->Read(bytes.data() + done, want) != want) {
            (void)file->TakeError();
            return kStatusUnsupported;
        }
        done += want;
    }
    return kStatusOk;
}

template <class F>
F EntryPoint(const SharedModule& module, const char* name)
{
    return reinterpret_cast<F>(module.Symbol(name));
}

// Runs the filter's module on the file and copies the metafile it makes.
Status RunModule(const ImportFilterEntry& filter, const char* path, std::vector<std::uint8_t>& bytes)
{
    // The library name must not be null here, since it becomes a string_view; ImportOpen sends
    // null and empty names down the built-in path instead.
    const std::filesystem::path modulePath = ImportFilterModulePath(filter.library.Text());
    if (modulePath.empty() || !path)
        return kStatusUnsupported;
    std::unique_ptr<SharedModule> module = SharedModule::Load(modulePath);
    if (!module)
        return kStatusUnsupported;
    const auto importGr = EntryPoint<VistrlImportGr>(*module, "ImportGr");
    if (!importGr)
        return kStatusUnsupported;
    // Without a caller's word a local zero stands in, so the filter is asked afresh on each run.
    // The same happens with a shared word if the filter leaves it at 0.
    std::uint32_t unshared = 0;
    std::uint32_t* preferences = M().preferences ? M().preferences : &unshared;
    if (*preferences == 0) {
        if (const auto info = EntryPoint<VistrlGetFilterInfo>(*module, "GetFilterInfo"))
            (void)info(VISTRL_FILTER_INTERFACE_VERSION, nullptr, preferences, nullptr);
        if (const auto pref = EntryPoint<VistrlGetFilterPref>(*module, "GetFilterPref")) {
            UiModalBegin();
            (void)pref(nullptr, nullptr, *preferences, 1);
            UiModalEnd();
        }
    }
    const VistrlFilterFile file{0, 0, 0, path};
    VistrlFilterPicture picture{VISTRL_FILTER_ABI_VERSION, nullptr, 0, nullptr};
    Status status = kStatusOk;
    if (importGr(nullptr, &file, &picture, *preferences) != 0 || !picture.metafile ||
        picture.metafileSize > kWmfMaxBytes) {
        status = kStatusUnsupported;
    } else {
        try {
            bytes.assign(picture.metafile, picture.metafile + picture.metafileSize);
        } catch (const std::bad_alloc&) {
            status = kStatusNoMemory;
        }
    }
    // Also done when the import failed or the copy ran out of memory, as long as both pointers are
    // set. It has to come before the return, which destroys the module that the release function
    // belongs to.
    if (picture.release && picture.metafile)
        picture.release(picture.metafile);
    return status;
}

Status ImportOpen(FormatContext* c)
{
    if (!c)
        return kStatusUnsupported;
    HVAppServices* services = AppServices();
    ImportFilterEntry* filter = services ? services->GetSelectedImportFilter() : nullptr;
    if (!filter)
        return kStatusUnsupported;
    // Taken and cleared before the file is touched, so a mark serves one open even if that open
    // fails. A further open without a new mark finds kImportFilterUnused and does a full read.
    const std::int16_t mode = filter->useMark;
    filter->useMark = kImportFilterUnused;
    ImportState* s = FormatCodecNew<ImportState>(c);
    if (!s)
        return kStatusNoMemory;
    std::vector<std::uint8_t> bytes;
    const char* path = c->record ? c->record->path : nullptr;
    const char* library = filter->library.Text();
    const bool builtin = !library || std::string_view(library) == kBuiltinFilterLibrary;
    if (mode == kImportFilterQuick) {
        // Only measured (a sheet's or a search's entry): the built-in filter
        // reads the metafile's own size, without playing it, so the entry
        // tells the size the picture opens at; a filter module is not run
        // for that and gives the stand-in.
        if (!builtin) {
            // The canvas stays null, which makes ImportRows deliver white rows of this size.
            SetGeometry(c, kWmfQuickWidth, kWmfQuickHeight);
            return kStatusOk;
        }
        WmfMetafile metafile;
        WmfLayout layout;
        Status status = ReadWholeFile(c->file, bytes);
        if (status >= 0)
            status = WmfRead(bytes, &metafile);
        if (status >= 0)
            status = WmfMeasure(metafile, &layout);
        if (status < 0)
            return status;
        SetGeometry(c, static_cast<std::uint16_t>(layout.width), static_cast<std::uint16_t>(layout.height));
        return kStatusOk;
    }
    Status status = builtin ? ReadWholeFile(c->file, bytes) : RunModule(*filter, path, bytes);
    if (status < 0)
        return status;
    WmfMetafile metafile;
    if (status = WmfRead(bytes, &metafile); status < 0)
        return status;
    bytes = {};
    WmfLayout layout;
    if (status = WmfMeasure(metafile, &layout); status < 0)
        return status;
    s->canvas = Formats().makeMetafileCanvas(layout.width, layout.height);
    if (!s->canvas)
        return kStatusNoMemory;
    WmfPlay(metafile, layout, *s->canvas);
    SetGeometry(c, static_cast<std::uint16_t>(layout.width), static_cast<std::uint16_t>(layout.height));
    return kStatusOk;
}

Status ImportNothing(FormatContext*) { return kStatusOk; }

Status ImportRows(FormatContext* c)
{
    ImportState* s = FormatCodecOf<ImportState>(c);
    if (!s || !c->rowPointer)
        return kStatusUnsupported;
    const int width = c->geometry.width;
    const std::uint32_t stride = c->components[0].bytesPerRow;
    for (int r = 0; r < c->rowCount; ++r) {
        // With firstRow 10 and rowCount 4, r = 2 is picture row 12, written two strides into the
        // buffer. A row outside the picture ends the call with an error, after the earlier rows
        // have been written.
        const int y = c->firstRow + r;
        std::uint8_t* out = c->rowPointer + std::size_t(r) * stride;
        if (y < 0 || y >= c->geometry.height)
            return kStatusUnsupported;
        // The widths must match because ReadRow is given no buffer size; otherwise the row is
        // filled with 0xFF, white in RGB.
        if (s->canvas && s->canvas->Width() == width)
            s->canvas->ReadRow(y, out);
        else
            std::memset(out, 0xFF, std::size_t(width) * 3);
    }
    return kStatusOk;
}

Status ImportClose(FormatContext* c)
{
    FormatCodecFree(c);
    return kStatusOk;
}

}  // namespace

FormatCallbacks ImportFilterCallbacks()
{
    return FormatCallbacks{ImportOpen, ImportNothing, ImportRows, ImportNothing, ImportClose};
}

void ImportRegister() { (void)FormatRegisterReader(kFormatImport, ImportFilterCallbacks()); }

void ImportFilterSetOutput(std::uint32_t* preferences) { M().preferences = preferences; }

int ImportFilterProbe(CFileStream* file, ImageBuffer* out)
{
    HVAppServices* services = AppServices();
    const ImportFilterEntry* filter = services ? services->GetSelectedImportFilter() : nullptr;
    // Leaves a mark meant for reading untouched, so the later ImportOpen still finds it; running
    // ImportOpen for the probe would clear it.
    if (!filter || filter->useMark != kImportFilterQuick)
        return 0;
    return FormatProbeHeader(ImportOpen, ImportClose, file, out);
}

std::filesystem::path ImportFilterFolder() { return ProgramFolder() / LoadResString(kStringFilterFolder); }

std::filesystem::path ImportFilterModulePath(std::string_view library)
{
    // Keeps the result directly inside the filter folder: "shapes.so" is appended, while
    // "../shapes.so" gives an empty path, which RunModule answers with kStatusUnsupported. A NUL
    // is refused too because C path calls would stop reading there.
    if (library.empty() || library == "." || library == ".." || library.find('/') != std::string_view::npos ||
        library.find('\\') != std::string_view::npos || library.find('\0') != std::string_view::npos)
        return {};
    return ImportFilterFolder() / std::string(library);
}
