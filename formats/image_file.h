#pragma once
// CImageFileBase: an image file on disk as the rest of the program sees it.
// A path held by an embedded file stream, a small preview picture that can be
// drawn on screen, printed, or replaced by a placeholder when there is none, a
// cached thumbnail image in the store, and the virtual operations that the
// file kinds (catalog entries, project files, palette files, catalog files)
// override.
//
// Previews are scaled by whole-pixel skipping with an 8.8 accumulator, without
// filtering, so that the thumbnails of many files draw cheaply.

#include <cstdint>
#include <span>

#include "document/image_record.h"
#include "platform/font_table.h"
#include "platform/memory_block.h"
#include "platform/messages.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "store/file_spec.h"
#include "store/file_stream.h"
#include "platform/geometry.h"

class Dc;

// Kinds of image-file object.
constexpr std::int32_t kImageFileKindNone = 0;
constexpr std::int32_t kImageFileKindImage = 1;
constexpr std::int32_t kImageFileKindProject = 8;

constexpr std::size_t kImageFileExtraBlockBytes = 1024;
// The rectangle GetPreviewFitted scales into.
constexpr std::int16_t kPreviewFittedSide = 96;
// Bytes of the region buffer through which a thumbnail image is copied out.
constexpr std::uint32_t kThumbnailRegionBytes = 0x8000;
// The one-step unit of the preview scaler: 8.8 fixed point.
constexpr std::uint32_t kPreviewStepOne = 256;
// The load mode of a read made only to make a thumbnail: the picture is read
// reduced (ImgBufCreateReduced) to kThumbnailReadSide pixels or a little more
// on its longer side, twice the thumbnail's, whatever the picture's size.
constexpr std::int16_t kLoadModeThumbnail = 3;
constexpr int kThumbnailReadSide = 192;
// The view rectangle a preview is drawn under.
constexpr std::int16_t kPreviewViewExtent = 6000;

// The placeholder: a hatch in light grey and a line of text.
constexpr std::uint32_t kPlaceholderTextId = rid::str::kPlaceholderText;
constexpr int kPlaceholderPointSize = 8;
inline constexpr const char* kPlaceholderFontFace = "MS Sans Serif";
constexpr std::uint8_t kPlaceholderPitchAndFamily = 0x22;  // variable pitch, Swiss family

// A scaled preview, ready for the display converters or the printer.
struct PreviewDescription {
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int32_t bytesPerRow = 0;
    std::int16_t bitsPerPixel = 0;  // 24 or 8
    std::int16_t channels = 0;      // 3 or 1
    std::uint8_t* bits = nullptr;   // rows top first
};

class CImageFileBase {
public:
    CImageFileBase();
    virtual ~CImageFileBase();
    CImageFileBase(const CImageFileBase&) = delete;
    CImageFileBase& operator=(const CImageFileBase&) = delete;

    // ---- the virtual operations, in the order the file kinds know them ----
    virtual void SetName(const CFileSpec& name);
    virtual void SetNameFromInfo(const CFileSpec::InfoRecord& info);
    virtual void SetPathText(const char* text);
    // 1 when the file opens for reading (it is closed again), else 0.
    virtual int CanOpen();
    // Draws the preview centred in rect (changed to where it went); with
    // load, a file without a preview is read once to make one. 1 or 0.
    virtual int DrawPreview(ViewContext* context, Rect16& rect, bool load);
    virtual void PrintPreview(Rect16& rect);
    // A hatched rectangle with a line of text, centred in rect (changed to it).
    virtual void DrawPlaceholder(Hwnd window, Rect16& rect);
    // Shrinks rect to the image's proportions; the base knows none.
    virtual void FitRectToImage(Rect16& rect);
    // The file's stored preview as a block (rows top first), or 0.
    virtual BlockHandle LoadPreview(std::uint16_t* width, std::uint16_t* bytesPerRow, std::uint16_t* height,
                                    std::uint16_t* bitsPerPixel);
    virtual Status ReadImage(ImageRecord* record, std::int16_t replayMode, std::int16_t loadMode,
                             const void* loadParameters);
    virtual std::uint32_t Extension();
    virtual std::int64_t Size();
    virtual std::int64_t ModifiedTime();
    virtual std::int64_t CreatedTime();
    virtual std::int64_t AccessedTime();
    virtual std::int16_t PageCount();
    virtual void SelectPage(std::int16_t page);
    // Fills block and answers non-zero when the file has an extra block.
    virtual std::uint32_t GetExtraBlock(std::span<std::uint8_t, kImageFileExtraBlockBytes> block);
    // The last query: the object itself for the kinds that answer it, else null.
    virtual CImageFileBase* Self(std::uint32_t argument);

    // ---- the rest ----
    // The names the document and contact-sheet layers use for the setters.
    void SetPath(const CFileSpec& name) { SetName(name); }
    void SetPath(const char* text) { SetPathText(text); }
    const char* GetPathText() const { return stream_.GetPathText(); }
    int HasPreview() const;
    // Keeps a copy of the bits as the preview and hands them to the
    // thumbnail-file writer; the writer's result (0 without one, -7001 when
    // the copy cannot be made). For a preview made from the file itself.
    int SetPreview(std::span<const std::uint8_t> bits, std::uint16_t width, std::uint16_t bytesPerRow,
                   std::uint16_t height, std::uint16_t bitsPerPixel);
    // Keeps a copy of the bits as the preview and writes nothing: for a
    // preview that did not come from the file (a catalog's stored one, or
    // the thumbnail file beside it read back). 0, or -7001 when the copy
    // cannot be made.
    int KeepPreview(std::span<const std::uint8_t> bits, std::uint16_t width, std::uint16_t bytesPerRow,
                    std::uint16_t height, std::uint16_t bitsPerPixel);
    // Scales the preview into rect (centred there, rect changed); 1 with out
    // filled and the scaled block held until FreeScaledPreview, or 0.
    int MakeScaledPreview(Rect16& rect, PreviewDescription* out);
    void FreeScaledPreview();
    // The preview scaled into 96 x 96, the block handed to the caller; 0 when none.
    BlockHandle GetPreviewFitted(std::int16_t* width, std::int32_t* bytesPerRow, std::int16_t* height,
                                 std::int16_t* bitsPerPixel);
    // The thumbnail image's pixels in a new block, or 0.
    BlockHandle PreviewFromThumbnail();
    // Reads the file to make its thumbnail (kLoadModeThumbnail); 1 or 0.
    // readStatus, when given, receives why it failed (-6015 for a form of
    // the format that no reader here takes), or 0.
    int LoadImageForPreview(Status* readStatus = nullptr);
    // Draws the placeholder on a device context (what DrawPlaceholder does on a window's).
    void DrawPlaceholderOn(Dc& dc, Rect16& rect);

    // Hands a store image to the object as its thumbnail; the object frees it.
    void AdoptThumbnail(const ImageBuffer& thumbnail);
    bool HoldsThumbnail() const { return thumbnailHeld_ != 0; }
    std::uint16_t ImageId() const { return imageId_; }
    CMfcFileStream& Stream() { return stream_; }
    bool PreviewLoadTried() const { return preview_.loadTried != 0; }
    BlockHandle PreviewBits() const { return preview_.bits; }

    std::int32_t kind = kImageFileKindNone;
    std::int32_t clipboardMark = 0;
    std::uint32_t words[3] = {0, 0, 0};  // the file kinds' own
    std::int32_t valid = 1;               // 0 marks an object that could not be made whole

protected:
    // Drops the preview bits (and the load-tried mark).
    void DropPreview();

    CMfcFileStream stream_;

private:
    struct Preview {
        std::uint16_t width = 0;
        std::uint16_t bytesPerRow = 0;
        std::uint16_t height = 0;
        std::uint16_t bitsPerPixel = 0;
        BlockHandle bits = 0;
        std::int32_t loadTried = 0;
    };
    Preview preview_;
    std::int16_t thumbnailHeld_ = 0;
    std::uint16_t imageId_ = 0;
    ImageBuffer thumbnail_{};
    BlockHandle scaled_ = 0;
};

// The file-name part of an image record's path.
std::string ImageRecordFileName(const ImageRecord& record);

