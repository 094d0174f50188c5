// The gallery's texture kinds: a texture picture laid over the picture with
// the texture effects, each cell with its own depth table (what every level
// of the texture adds to the picture). The file kind takes a picture the user
// chose, the paper kind the paint engine's paper grain embossed from eight
// lights, the mosaic kind the three mosaic texture files of the settings.
//
// A texture repeats from the picture's corner at the picture's own scale. A
// cell is therefore made on the picture itself, over the previewed rectangle,
// and then shrunk: made on the shrunk thumbnail, the texture would start at
// the cell's corner and at the thumbnail's scale, and the cell would show a
// texture Apply never lays there.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "document/image_buffer_storage.h"
#include "formats/format_codes.h"
#include "formats/read_image_file.h"
#include "formats/reader_dispatch.h"
#include "operations/gallery_effects.h"
#include "operations/gallery_textures.h"
#include "operations/row_effects.h"
#include "paint/paper_texture.h"
#include "platform/strings.h"
#include "services/preferences.h"
#include "store/file_spec.h"
#include "store/file_stream.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

namespace {

constexpr int kKindTextureFile = 27;
constexpr int kKindPaper = 33;
constexpr int kKindMosaic = 39;

constexpr std::uint32_t kTextTextureFile = rid::str::kProgressTextureFile;
constexpr std::uint32_t kTextPaper = rid::str::kProgressPaperTexture;
constexpr std::uint32_t kTextMosaic = rid::str::kProgressMosaicTexture;

// A texture level of 127 adds nothing: levels below darken, above lighten.
constexpr int kLevelMiddle = 127;
constexpr int kPercent = 100;
// The paper is grown by this margin on every side before it is embossed, so
// that the emboss sees the pattern go on across the edges.
constexpr int kPaperMargin = 10;
constexpr int kEmbossAngles[] = {135, 90, 45, 180, 0, -135, -90, -45};
constexpr int kPaperDepthLowest = 10;
constexpr int kPaperDepthHighest = 100;
constexpr int kPaperDepthStep = 10;
constexpr std::uint8_t kGreyChannel = 1;
constexpr std::uint16_t kTextureGreyCode = 129;
constexpr std::uint16_t kTextureRgbCode = 135;

struct TextureState {
    std::string file;
};
TextureState& State()
{
    static TextureState state;
    return state;
}

struct ExtensionCode {
    const char* extension;
    std::int16_t code;
};
constexpr ExtensionCode kExtensions[] = {
    {"IMG", kFormatImg}, {"PCX", kFormatPcx}, {"PCC", kFormatPcx}, {"BMP", kFormatBmp},   {"PCT", kFormatPict},
    {"PNT", kFormatPnt}, {"GIF", kFormatGif}, {"XWD", kFormatXwd}, {"TIF", kFormatTiff},  {"EPS", kFormatEps},
    {"DCS", kFormatDcs}, {"CT", kFormatCt},   {"JPG", kFormatJpeg}, {"PCD", kFormatPhotoCd},
};

// A grey image record of width x height holding the bytes; null when no
// store image could be had.
ImageRecord* MakeGreyImage(int width, int height, const std::uint8_t* bytes)
{
    ImageRecord* r = CreateImageRecord();
    if (!r)
        return nullptr;
    r->imageType = kImageTypeGrey;
    r->bitsPerPixel = 8;
    r->width = static_cast<std::uint16_t>(width);
    r->height = static_cast<std::uint16_t>(height);
    r->currentPlane = kPlaneImage;
    ImageBuffer& b = r->buffers[0];
    b.depth = 8;
    b.imageType = kImageTypeGrey;
    b.width = static_cast<std::uint16_t>(width);
    b.height = static_cast<std::uint16_t>(height);
    b.bytesPerRow = static_cast<std::uint32_t>(width);
    b.bounds = Rect16{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
    if (ImgBufAlloc(&b, false, r->imageId) <= 0 || TmmSelectPlane(b.storeHandle) < 0 ||
        TmmWriteMasked(bytes, 0, 0, static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width),
                       kGreyChannel) < 0) {
        FreeImage(r);
        return nullptr;
    }
    return r;
}

// The grey bytes of a rectangle of a grey buffer, or empty.
std::vector<std::uint8_t> GreyBytes(const ImageBuffer& b, const Rect16& rect)
{
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (TmmSelectPlane(b.storeHandle) < 0 ||
        TmmReadMasked(out.data(), static_cast<std::uint16_t>(rect.top), static_cast<std::uint16_t>(rect.left),
                      static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(w), kGreyChannel) < 0)
        return {};
    return out;
}

// An indexed texture's indices become the grey levels of their colours, so
// that a level means the same whatever order the file's palette has.
bool IndexedToGrey(ImageRecord* r)
{
    const ImageBuffer& b = r->buffers[0];
    std::vector<std::uint8_t> bytes = GreyBytes(b, Rect16{0, 0, static_cast<std::int16_t>(b.width),
                                                          static_cast<std::int16_t>(b.height)});
    if (bytes.empty())
        return false;
    std::array<std::uint8_t, 256> grey{};
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* c = r->palette[i];
        grey[i] = static_cast<std::uint8_t>((77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8);
    }
    for (std::uint8_t& v : bytes)
        v = grey[v];
    if (TmmWriteMasked(bytes.data(), 0, 0, b.height, b.width, kGreyChannel) < 0)
        return false;
    r->imageType = kImageTypeGrey;
    r->buffers[0].imageType = kImageTypeGrey;
    return true;
}

// The texture block's descriptor and parameters; the block points into them.
struct TextureBlock {
    TextureDescriptor descriptor;
    TextureParams params;
    std::array<std::byte, sizeof(TextureParams)> bytes{};

    TextureBlock(const ImageRecord* texture, std::uint32_t text)
    {
        descriptor.texture = texture;
        params.texture = &descriptor;
        params.textId = static_cast<std::int16_t>(text);
    }
    EffectBlock Block()
    {
        std::memcpy(bytes.data(), &params, sizeof params);
        return bytes;
    }
};

// Entry v of a table of depth percent: the level, or its mirror when inverted,
// measured from the middle.
void FillDepthTable(TextureDescriptor& d, int depth, bool invert)
{
    for (int v = 0; v < 256; ++v) {
        const int w = invert ? 255 - v : v;
        d.offsets[v] = static_cast<std::int16_t>(depth * (w - kLevelMiddle) / kPercent);
    }
}

// Kind 27: a file's picture at nine depths around a middle one.
class CEffectTextureFile : public CEffectPreview {
public:
    CEffectTextureFile(EffectPreviewHost* host, ImageRecord* image, const Rect16& area, const Rect16& rect)
        : CEffectPreview(host, image, area, rect)
    {
        SetCellCount(9);
        SetAppliesToThumbnail(false);
        RebuildLevels();
    }
    ~CEffectTextureFile() override { Release(); }
    CEffectTextureFile(const CEffectTextureFile&) = delete;
    CEffectTextureFile& operator=(const CEffectTextureFile&) = delete;

    Status ApplyToRect(const ImageBuffer& target, const Rect16& targetRect, const ImageBuffer& source,
                       const Rect16& sourceRect, int index) override
    {
        if (!texture_)
            return kStatusOk;
        TextureBlock b(texture_, kTextTextureFile);
        FillDepthTable(b.descriptor, levels_.StrengthOf(index), invert_);
        return ApplyEffect(target, targetRect, source, sourceRect, kEffectTexture, b.Block());
    }
    // The texture effect is never journaled.
    Status RecordCell(int) override { return RecordEffect(kEffectTexture, {}); }
    void Refresh() override
    {
        LoadTexture();
        CEffectPreview::Refresh();
    }
    bool CanIncrease() const override { return levels_.CanGrow(); }
    bool CanDecrease() const override { return levels_.CanShrink(); }
    void Increase() override { Recentre(true); }
    void Decrease() override { Recentre(false); }
    void SetLevel(int n) override
    {
        levels_.step = std::clamp(n, GalleryCentredSteps::kSteps.front(), GalleryCentredSteps::kSteps.back());
        RebuildLevels();
    }
    void ToggleOption() override { invert_ = !invert_; }

private:
    void Release()
    {
        if (texture_)
            FreeImage(texture_);
        texture_ = nullptr;
    }
    // A file that does not read leaves the texture held before.
    void LoadTexture()
    {
        if (ImageRecord* read = ReadTextureFile(GalleryTextureFile())) {
            Release();
            texture_ = read;
        }
    }
    void RebuildLevels()
    {
        if (levels_.level - GalleryCentredSteps::kMiddleCell * levels_.step < GalleryCentredSteps::kLowest ||
            levels_.level + GalleryCentredSteps::kMiddleCell * levels_.step > GalleryCentredSteps::kHighest)
            levels_.level = GalleryCentredSteps::kMiddleCell * levels_.step;
        LoadTexture();
    }
    void Recentre(bool up)
    {
        levels_.Move(Selected(), up);
        SetSelected(GalleryCentredSteps::kMiddleCell);
        RebuildLevels();
    }

    GalleryCentredSteps levels_{51, 10};
    bool invert_ = false;
    ImageRecord* texture_ = nullptr;
};

// Kind 33: the paper grain embossed by a light from each of the eight places
// around the empty middle.
class CEffectTexture : public CEffectPreview {
public:
    CEffectTexture(EffectPreviewHost* host, ImageRecord* image, const Rect16& area, const Rect16& rect)
        : CEffectPreview(host, image, area, rect)
    {
        SetCellCount(static_cast<int>(std::size(kEmbossAngles)), true);
        SetAppliesToThumbnail(false);
        LoadTexture();
    }
    ~CEffectTexture() override { Release(); }
    CEffectTexture(const CEffectTexture&) = delete;
    CEffectTexture& operator=(const CEffectTexture&) = delete;

    Status ApplyToRect(const ImageBuffer& target, const Rect16& targetRect, const ImageBuffer& source,
                       const Rect16& sourceRect, int index) override
    {
        if (!grown_)
            return kStatusOk;
        ImageRecord* embossed = Embossed(kEmbossAngles[index]);
        if (!embossed)
            return kStatusNoMemory;
        TextureBlock b(embossed, kTextPaper);
        FillDepthTable(b.descriptor, depth_, invert_);
        const Status s = ApplyEffect(target, targetRect, source, sourceRect, kEffectTextureSecond, b.Block());
        FreeImage(embossed);
        return s;
    }
    Status RecordCell(int) override { return RecordEffect(kEffectTextureSecond, {}); }
    bool CanIncrease() const override { return depth_ < kPaperDepthHighest; }
    bool CanDecrease() const override { return depth_ > kPaperDepthLowest; }
    void Increase() override { depth_ = std::min(kPaperDepthHighest, depth_ + kPaperDepthStep); }
    void Decrease() override { depth_ = std::max(kPaperDepthLowest, depth_ - kPaperDepthStep); }
    void SetLevel(int n) override { depth_ = std::clamp(n, kPaperDepthLowest, kPaperDepthHighest); }
    void ToggleOption() override { invert_ = !invert_; }
    // The paper again, after the paper texture dialog may have changed it.
    void ReloadTexture() override { LoadTexture(); }

private:
    void Release()
    {
        if (grown_)
            FreeImage(grown_);
        grown_ = nullptr;
    }

    // The paper grain grown by the margin on every side, the pattern wrapping
    // round into the margins.
    void LoadTexture()
    {
        int w = 0, h = 0;
        const std::uint8_t* grain = nullptr;
        if (!PaperTextureGet(&w, &h, &grain)) {
            (void)LoadPaperTexture();
            if (!PaperTextureGet(&w, &h, &grain))
                return;
        }
        if (w <= 0 || h <= 0 || !grain)
            return;
        const int gw = w + 2 * kPaperMargin, gh = h + 2 * kPaperMargin;
        std::vector<std::uint8_t> grown(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh));
        for (int y = 0; y < gh; ++y) {
            const int sy = ((y - kPaperMargin) % h + h) % h;
            for (int x = 0; x < gw; ++x) {
                const int sx = ((x - kPaperMargin) % w + w) % w;
                grown[static_cast<std::size_t>(y) * gw + x] = grain[static_cast<std::size_t>(sy) * w + sx];
            }
        }
        ImageRecord* made = MakeGreyImage(gw, gh, grown.data());
        if (!made)
            return;
        Release();
        grown_ = made;
    }

    // The grown paper embossed by a light from the angle, cut back to the
    // paper's own size; null when memory is short.
    ImageRecord* Embossed(int angle) const
    {
        const ImageBuffer& g = grown_->buffers[0];
        // The light falls on a new version of the paper, which shares its
        // tiles until the emboss writes them.
        ImageBuffer lit = g;
        lit.storeHandle = TmmNewVersion(g.storeHandle);
        if (lit.storeHandle <= 0)
            return nullptr;
        const Rect16 area{0, 0, static_cast<std::int16_t>(g.width - 1), static_cast<std::int16_t>(g.height - 1)};
        const std::uint16_t code = g.depth == 24 ? kTextureRgbCode : kTextureGreyCode;
        const std::vector<std::byte> block = GalleryEmbossBlock(angle);
        const Status s = ApplyEffectById(lit, area, g, area, code, false, false, false, kEffectEmboss, block);
        ImageRecord* cut = nullptr;
        if (s == kStatusOk) {
            const Rect16 inner{kPaperMargin, kPaperMargin, static_cast<std::int16_t>(g.width - kPaperMargin),
                               static_cast<std::int16_t>(g.height - kPaperMargin)};
            const std::vector<std::uint8_t> bytes = GreyBytes(lit, inner);
            if (!bytes.empty())
                cut = MakeGreyImage(inner.right - inner.left, inner.bottom - inner.top, bytes.data());
        }
        (void)TmmDeleteImage(lit.storeHandle);
        return cut;
    }

    int depth_ = 50;
    bool invert_ = false;
    ImageRecord* grown_ = nullptr;
};

// Kind 39: the three mosaic texture files, one a cell, at one depth table.
class CEffectTextureBuiltin : public CEffectPreview {
public:
    CEffectTextureBuiltin(EffectPreviewHost* host, ImageRecord* image, const Rect16& area, const Rect16& rect)
        : CEffectPreview(host, image, area, rect)
    {
        SetCellCount(static_cast<int>(kStringMosaicFiles.size()));
        SetAppliesToThumbnail(false);
        // A setting that names no file that opens falls back on the shipped
        // file of the same number in the textures folder.
        for (std::size_t k = 0; k < paths_.size(); ++k) {
            paths_[k] = AppPaths().mosaicFiles[k];
            if (!Opens(paths_[k]))
                paths_[k] = AppPaths().textureFolder + LoadResString(kStringMosaicFiles[k]);
        }
    }

    Status ApplyToRect(const ImageBuffer& target, const Rect16& targetRect, const ImageBuffer& source,
                       const Rect16& sourceRect, int index) override
    {
        ImageRecord* texture = ReadTextureFile(paths_[static_cast<std::size_t>(index)]);
        if (!texture)
            return kStatusOk;
        TextureBlock b(texture, kTextMosaic);
        for (int v = 0; v < 256; ++v)
            b.descriptor.offsets[v] = static_cast<std::int16_t>((45 * v - 5715) / kPercent);
        const Status s = ApplyEffect(target, targetRect, source, sourceRect, kEffectTexture, b.Block());
        FreeImage(texture);
        return s;
    }
    Status RecordCell(int) override { return RecordEffect(kEffectTexture, {}); }
    const std::string& Path(int index) const { return paths_[static_cast<std::size_t>(index)]; }

private:
    static bool Opens(const std::string& path)
    {
        if (path.empty())
            return false;
        CMfcFileStream file;
        file.SetPath(CFileSpec(path.c_str()));
        if (!file.Open(kFileModeRead))
            return false;
        file.Close();
        return true;
    }
    std::array<std::string, 3> paths_;
};

}  // namespace

std::int16_t TextureFormatCode(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return kTextureNoFormat;
    std::string extension(path.substr(dot + 1, 3));
    if (extension.empty() || extension.find('/') != std::string::npos)
        return kTextureNoFormat;
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const ExtensionCode& e : kExtensions)
        if (extension == e.extension)
            return e.code;
    return kTextureNoFormat;
}

ImageRecord* ReadTextureFile(const std::string& path)
{
    const std::int16_t code = TextureFormatCode(path);
    if (path.empty() || code == kTextureNoFormat || !FormatHasReader(code))
        return nullptr;
    ImageRecord* record = ReadImageFileAs(path, code);
    if (!record)
        return nullptr;
    const ImageBuffer& b = record->buffers[0];
    bool usable = b.width > 0 && b.height > 0 &&
                  std::int64_t{b.width} * b.height <= kTextureMaxPixels &&
                  (b.depth == 8 || b.depth == 24 || b.depth == 32);
    if (usable && b.depth == 8 && record->imageType == kImageTypeIndexed)
        usable = IndexedToGrey(record);
    if (!usable) {
        FreeImage(record);
        return nullptr;
    }
    return record;
}

const std::string& GalleryTextureFile() { return State().file; }
void GallerySetTextureFile(std::string path) { State().file = std::move(path); }
void GalleryTextureResetForTests() { State() = TextureState{}; }

std::unique_ptr<CEffectPreview> MakeGalleryTextureEffect(int kind, EffectPreviewHost* host, ImageRecord* image,
                                                         const Rect16& area, const Rect16& rect)
{
    const bool engine = EffectRegisteredKernel(kEffectTexture) && EffectRegisteredKernel(kEffectTextureSecond);
    if (!engine)
        return nullptr;
    switch (kind) {
    case kKindTextureFile:
        return std::make_unique<CEffectTextureFile>(host, image, area, rect);
    case kKindPaper:
        return EffectRegisteredKernel(kEffectEmboss) ? std::make_unique<CEffectTexture>(host, image, area, rect)
                                                     : nullptr;
    case kKindMosaic:
        return std::make_unique<CEffectTextureBuiltin>(host, image, area, rect);
    default:
        return nullptr;
    }
}
