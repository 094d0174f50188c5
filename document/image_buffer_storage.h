#pragma once
// Image-buffer storage: the layer between the image buffers of the image
// records and the images of the tiled store. It starts and stops the store
// with the memory settings, creates a buffer's store image after checking that
// the memory and spill space it may come to need are there (growing the spill
// files, or asking the user, when they are not), and frees a buffer's image
// with all its versions.
//
// The check is an estimate kept in a table of reservations, one per live
// buffer: an image costs pages only as its tiles are written, so the table adds
// up what the live buffers could need at most.
//
// Single-threaded; module state is global to the run.

#include <cstdint>

#include "document/image_record.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/tile_store.h"

// Status codes of the reservation; each shows its message before it is returned.
constexpr Status kImgBufTableFull = -7017;    // no free entry, or the descriptor arena would overflow
constexpr Status kImgBufNoSpace = -7018;      // not enough memory and disk even with all free spill space
constexpr Status kImgBufCannotGrow = -7036;   // the spill files cannot be grown
constexpr Status kImgBufFailedKeyed = -7046;  // allocation failed for a buffer with a reservation
constexpr Status kImgBufFailed = -7047;       // allocation failed otherwise

constexpr int kImgBufReservations = 200;
// Bytes of attached area every buffer image is made with: the undo chain keeps
// the record's state there.
constexpr std::uint32_t kImgBufAttachedBytes = 16384;

// Buffer ids of a reservation.
constexpr std::uint16_t kImgBufIdImage = 1;
constexpr std::uint16_t kImgBufIdFloating = 2;
constexpr std::uint16_t kImgBufIdTemporary = 4;
constexpr std::uint16_t kImgBufIdKeyless = 8;

// Reservation flags.
constexpr std::uint16_t kImgBufReserveAlloc = 1;  // an allocation; the estimate is stored
constexpr std::uint16_t kImgBufReserveCheck = 2;  // a check only (undo)
constexpr std::uint16_t kImgBufReserveStore = 8;  // store the estimate

// One entry of the reservation table.
struct ImgBufReservation {
    std::uint16_t key;  // image id of the owning record, 0 = free
    std::uint16_t bufferId;
    std::uint16_t colourBits;
    std::uint16_t tilesAcross;
    std::uint16_t tileRowsDown;
    std::uint16_t extraBits;  // bit 7 set when the mask plane is counted
    std::uint16_t singleAcross;
    std::uint16_t singleDown;
    // Kept in 32 bits: a large image's estimate must not wrap into a small one.
    std::uint32_t arenaBytes;  // pages x 24 + 56
    std::uint32_t pages;
};

// Starts the store with the limits handed over by TmmSetMemoryLimits and
// TmmSetSpillDrives, then the region pool. The first failure, or 0
// (-7001 when the table cannot be had).
Status ImgBufStartup();
// Stops the store (deleting its spill files), the region pool and the table.
void ImgBufShutdown();

// Checks that an image of the rectangle with these channels fits. 0 fits, 1 it
// does not but the user chose to go on, or -7017 / -7018 / -7036.
Status ImgBufReserve(std::uint16_t key, const Rect16& rect, int bitsPerSample, std::uint8_t channelMask,
                     std::uint16_t bufferId, std::uint16_t flags, bool quiet);

// The store handle of the buffer's new image, or -1 after a message.
TmmHandle ImgBufAlloc(ImageBuffer* buffer, bool maskPlaneOnly, std::uint16_t key);
// The same without the reservation; the buffer keeps its own mode code.
TmmHandle ImgBufAllocNoReserve(ImageBuffer* buffer, bool reserved, std::uint16_t key);
// A temporary image (filled with 255, no attached area) whose reservation is
// tested and dropped; the handle, or <= 0 on failure.
TmmHandle ImgBufAllocTemp(std::uint16_t width, std::uint16_t height, int depth, bool withMask);
// Creates the store image the buffer describes and keeps its handle there;
// answers the handle or the creation status.
TmmHandle ImgBufCreateStoreImage(ImageBuffer* buffer);

// Frees the buffer's image with every version and ring partner; 1 (0 when the
// store is not started).
int ImgBufFree(ImageBuffer* buffer, bool maskPlaneOnly, std::uint16_t key);
// Target's storage becomes a copy of source's image that shares every page
// with it (no version chain), reserved under key; 0, or -1 when it cannot.
Status ImgBufShare(const ImageBuffer& source, ImageBuffer* target, std::uint16_t key);
// Delete every older (undo) or newer (redo) version with its ring partners; 1.
int ImgBufFreeOlderVersions(ImageBuffer* buffer);
int ImgBufFreeNewerVersions(ImageBuffer* buffer);

// Message -7046 when a reservation carries the key, else -7047, with the status.
void ImgBufReportFailure(Status status, std::uint16_t key);

// The plane slot of the lowest channel named (0x06 -> 1, 0x80 -> 7, 0x30 -> 4).
int ImgBufChannelIndex(std::uint8_t channelMask);
TmmHandle ImgBufPlaneHandle(const ImageBuffer& buffer, std::uint8_t channelMask);
TmmHandle ImgBufMaskHandle(const ImageBuffer& buffer);
constexpr int ImgBufMaskPlaneIndex() { return 7; }

// Fills the destination's channel with value, then copies the source's
// channel into it at the source's position. The copy's status.
Status ImgBufCopyChannel(ImageBuffer* destination, std::uint8_t destinationMask, const ImageBuffer& source,
                         std::uint8_t sourceMask, std::uint8_t value);

// Installs the store calls into the image records' storage seam; the image
// store's start-up calls it, and tests that use the real storage.
void ImgBufInstallStorageHooks();

// ---- inspection (tests and the memory dialog) ----
const ImgBufReservation* ImgBufFindReservation(std::uint16_t key, std::uint16_t bufferId);
std::uint64_t ImgBufSpillTotalKB();
// Needed and available KB of the last shortage.
std::uint64_t ImgBufShortNeededKB();
std::uint64_t ImgBufShortAvailableKB();
// Forget the module state (tests; the store is left alone).
void ImgBufResetForTests();
