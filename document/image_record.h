#pragma once
// Image records and view contexts: the registry of every image in memory and
// of every image window, the current window, and the 16-bit image ids.
//
// Records and contexts are plain, trivially copyable records: an image record
// is copied byte for byte (CopyImageRecord, the undo chain, floating drags),
// so it holds handles and pointers, never owning members. Store handles are
// kept as plain 16-bit values.

#include <cstdint>
#include <functional>
#include <type_traits>

#include "platform/memory_block.h"
#include "platform/status.h"
#include "platform/geometry.h"

class CDocumentData;
class Journal;

constexpr int kMaxImageRecords = 1200;
constexpr int kMaxViewContexts = 120;
constexpr int kImagePathChars = 260;
constexpr int kPaletteEntries = 256;

// Image types of the record and its buffers.
enum ImageType : std::int16_t {
    kImageTypeBitmap = 0,
    kImageTypeGrey = 1,
    kImageTypeIndexed = 2,
    kImageTypeRgb = 3,
    kImageTypeCmyk = 4,
    kImageTypeGreyAlpha = 6,
    kImageTypeReaderTarget = 7,  // a file reader puts its pixels into buffer 2
    kImageTypeGrey16 = 8,
    kImageTypeRgb32Level = 9,
};

// Current-plane values: the buffer of plane p is buffers[p - 1].
constexpr std::int16_t kPlaneImage = 1;
constexpr std::int16_t kPlaneFloating = 2;

// One pixel buffer of an image record.
struct ImageBuffer {
    std::int16_t serial;
    std::uint16_t reserved0;
    std::int16_t imageType;
    std::int16_t depth;        // bits per pixel: 1, 8, 24 or 32
    std::int16_t storeHandle;  // the store's image handle, 0 none
    std::uint16_t reserved1[2];
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t reserved2[2];
    std::int16_t x;  // where the buffer lies in the image
    std::int16_t y;
    std::uint16_t resolutionX;  // dots per inch
    std::uint16_t resolutionY;
    std::uint32_t bytesPerRow;  // (width x depth + 7) / 8; 32-bit: a row of a wide image passes 65535 bytes
    std::uint8_t modeCode;      // channel mask of its storage
    Rect16 bounds;              // (0, 0, width, height) once storage exists
    std::int16_t resolutionX100;
    std::int16_t resolutionY100;

    void Assign(const ImageBuffer& other) { *this = other; }
};

// One image in memory.
struct ImageRecord {
    std::int16_t imageType;
    std::int16_t bitsPerPixel;
    std::uint16_t imageId;
    std::int16_t attachCount;
    std::int16_t documentNumber;
    std::int32_t modified;
    std::int16_t physicalWidth;  // twips
    std::int16_t physicalHeight;
    std::int16_t resolutionX;  // dots per inch
    std::int16_t resolutionY;
    std::uint16_t width;
    std::uint16_t height;
    std::int16_t paletteValue;
    std::int16_t colourCount;
    std::uint8_t palette[kPaletteEntries][3];
    std::int16_t formatCode;
    std::uint32_t formatFlags;
    char path[kImagePathChars];
    std::uint32_t formatDisplayWords[3];
    std::uintptr_t fileHandle;
    std::uintptr_t previewFileHandle;
    std::uint32_t formatWords[4];
    std::uint32_t reserved0[2];
    std::int16_t currentPlane;
    std::uint16_t reserved1;
    std::uint16_t floatingFlags;  // low byte channel code, high byte flags
    std::int32_t selectionActive;
    BlockHandle mask;  // the selection's MaskRecord, 0 none
    ImageBuffer buffers[3];
    BlockHandle sideBlock;  // text-object list, 0 none
    std::uint16_t sideBlockSize;
    std::uintptr_t textObjectWord;
    std::int32_t extraBufferPresent;
    std::int16_t extraBufferKey;
    ImageBuffer extraBuffer;
    CDocumentData* owner;
    Journal* journal;
    std::int32_t neverModified;
    std::uint32_t reserved2;
    // The floating piece's own paste-control options (a FloatingOptions,
    // document/floating_piece.h), kept with the piece so that the history
    // gives a piece back as it showed; all 0 while the piece follows the
    // program's options.
    std::uint8_t pieceOptions[44];

    // The buffer of the current plane (the image when the plane is out of range).
    ImageBuffer& CurrentBuffer()
    {
        return buffers[(currentPlane >= 1 && currentPlane <= 3) ? currentPlane - 1 : 0];
    }
};

// The record of one image window; the view fills it.
struct ViewContext {
    void* window;
    void* deviceContext;
    Rect16 frame;
    ImageRecord* image;
    std::int16_t zoomCode;
    std::uint16_t clientWidth;
    std::uint16_t clientHeight;
    Rect16 visible;
    std::int16_t zoomNumerator;
    std::int16_t zoomDenominator;
    std::uint16_t displayMode;
    std::uint8_t overlayColour[4];  // red, green, blue, spare
    std::uintptr_t viewWord;
    std::int16_t offsetFlag;
    std::int32_t repaintPending;
    Rect16 dirty;
    void* owner;  // the view's members object
};

static_assert(std::is_trivially_copyable_v<ImageRecord>);
static_assert(std::is_trivially_copyable_v<ViewContext>);

// ---- registry ---------------------------------------------------------------

// Clears every table; the registry also initialises itself on first use.
void ImageRegistryInit();
// Frees every record and context still held and forgets them.
void ImageRegistryShutdown();

// A zero-filled record with an empty path and a new id; null at 1200 records,
// while 120 view contexts are open, or when memory is short.
ImageRecord* CreateImageRecord();
// Frees the side block, then the record; null or unknown records are ignored.
void FreeImageRecord(ImageRecord* record);
// Whether the record is one the registry holds now (not freed).
bool ImageRecordIsLive(const ImageRecord* record);
// Releases the image's storage (through the storage seam), then FreeImageRecord.
void FreeImage(ImageRecord* record);
int ImageRecordCount();
// Calls visit with every record the registry holds.
void ImageRecordsForEach(const std::function<void(ImageRecord&)>& visit);

// A new view context (uncleared: the view fills it), with the overlay colour
// from the option record's view bytes; null when 120 are open or memory is short.
ViewContext* CreateViewContext(void* owner);
void FreeViewContext(ViewContext* context);
int ViewContextCount();
ViewContext* GetCurrentViewContext();
void SetCurrentViewContext(ViewContext* context);
ImageRecord* GetCurrentImage();
// The n-th open context from 0, skipping empty slots; null past the end.
ViewContext* GetViewContextAt(int n);
ViewContext* FindViewContextByImage(const ImageRecord* record);
// The context for work without a window.
ViewContext* GetStaticViewContext();
// What an image window asks to tell the static context from its own:
// kContextKindStatic for the static context, else kContextKindWindow.
constexpr int kContextKindWindow = 3;
constexpr int kContextKindStatic = 5;
int ContextKindOf(const ViewContext* context);

// 2 first, never 0, 1 after 65535. Shared with the image-file objects.
std::uint16_t NextImageId();
// Tests: the counter's value (the last id issued).
void ImageIdCounterSet(std::uint16_t value);

// The depth and type the tool manager paints for.
void CurrentDisplayFormat(std::int16_t* bits, std::int16_t* type);

// Copies every field; handles and pointers are shared, not duplicated.
void CopyImageRecord(ImageRecord* target, const ImageRecord* source);

// ---- storage seam -------------------------------------------------------------
// The image-buffer storage: the image store's start-up (StartImageStore)
// installs the image buffers' own (ImgBufInstallStorageHooks). A test seam
// beyond that: tests put fake storage in, or none, around records whose
// handles are not the store's. Missing entries make the operations that need
// them fail.
struct ImageStorageHooks {
    // Releases the buffer's storage with all its versions, keyed by image id.
    void (*releaseBuffer)(ImageBuffer* buffer, std::uint16_t key) = nullptr;
    // Makes target's storage a tile-sharing copy of source's, detached from
    // its version chain, reserved under key (with the mask plane when asked).
    Status (*shareBuffer)(const ImageBuffer& source, ImageBuffer* target, std::uint16_t key,
                          bool withMask) = nullptr;
    // Merges the copy's floating piece (buffer 2) into its image and drops it.
    Status (*mergeFloating)(ImageRecord* copy) = nullptr;
    // Reserves target's storage under key (its size and depth are set) and
    // resamples the source's image into it, scale factors in 1/256.
    Status (*scaleInto)(const ImageRecord& source, ImageBuffer* target, std::uint16_t key,
                        std::int32_t scaleX256, std::int32_t scaleY256) = nullptr;
    // The same for a 1-bit target, converted band by band with the channel code.
    Status (*convertToBitmap)(const ImageRecord& source, ImageBuffer* target, std::uint16_t key,
                              std::int16_t channelCode) = nullptr;
};
void ImageStorageSetHooks(const ImageStorageHooks& hooks);

// Releases the extra buffer's storage, the image buffer's storage and the
// selection mask; the record itself stays.
void ImageReleaseStorage(ImageRecord* record);

// A new record with its own pixels, sharing tiles with the source; null on
// any failure (nothing of the copy is left behind).
ImageRecord* CloneImageRecord(const ImageRecord* record);
inline ImageRecord* DuplicateImage(const ImageRecord* record) { return CloneImageRecord(record); }

// What a scaled copy is made for: a width and a resolution in dots per inch.
struct ScaledCopyTarget {
    std::uint16_t width;
    std::int16_t resolution;
};
// A copy resampled to the target's width (height in proportion); with oneBit 1
// and a deeper record, a 1-bit copy (a target is then needed). No target, or
// the record's own width, gives a clone. Null while the record has a floating
// piece and on any failure.
ImageRecord* CopyImageScaled(const ImageRecord* record, const ScaledCopyTarget* target, int oneBit);

// Tests: forget everything without freeing through the seam.
void ImageRegistryResetForTests();
