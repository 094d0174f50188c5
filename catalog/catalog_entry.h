#pragma once
// A contact sheet's entries. CCatalogFileEntry is one image file on disk: it
// finds the file's format (by its extension, then by probing the formats in a
// fixed order), keeps the image's size and depth read without decoding the
// pixels, and supplies a small thumbnail: the format's stored preview, else
// the thumbnail kept beside the file (photo.tif's is photo.!tf). It reads the
// whole image through the file formats like any other image file.
//
// CCatalogPcdEntry is one image of a Photo CD disc; its thumbnail comes
// from the disc's overview pack (the image pack's own when the overview
// lacks it).
//
// A sibling thumbnail counts only when it is not older than the image and
// ends in one of the two trailers a thumbnail file carries; its length and
// size are checked against the file before anything is read or allocated.

#include <cstdint>
#include <memory>
#include <string>

#include "formats/open_image.h"
#include "platform/memory_block.h"

// The format code of a file no probe recognised.
constexpr std::int16_t kEntryFormatUnknown = -32768;
// The sibling thumbnail's trailers: "ZORV" and the version, or a length
// counted back from the end to the older marker.
constexpr std::uint16_t kSiblingVersion = 1024;
constexpr std::size_t kSiblingOldMarkerBytes = 17;
// The largest sibling thumbnail read: its 24-bit pixels in one region buffer.
constexpr std::uint32_t kSiblingLargestPixelBytes = kThumbnailRegionBytes;

// The file's format code by its extension: the characters after the last
// dot when there are fewer than four, without regard to case; unknown
// otherwise (also for a four-character extension such as "tiff").
std::int16_t EntryFormatOfExtension(std::string_view path);

// Whether the sibling file's last bytes carry a thumbnail trailer: the tag
// and version, or else an older-form length within the file that leads to
// the older marker.
bool SiblingTrailerValid(const std::uint8_t* tail, std::size_t tailBytes, std::uint64_t fileLength,
                         const std::uint8_t* marker);

// The Photo CD size choice (5194..5198) a read of loadMode takes: the
// thumbnail read (0) the second smallest, the whole read (1) the user's
// preference, a read at a size class (2) the choice for that size: below 51
// the smallest, below 97, 193 and 385 the next ones, else the largest.
// sizeClass < 0: none given (the preference).
std::int16_t EntryPcdChoiceForRead(int loadMode, int sizeClass, std::int16_t preference);

class CCatalogFileEntry : public CImageFormatFile {
public:
    CCatalogFileEntry();

    // Finds the format and reads the image's description: 1 when a probe
    // recognised the file, whatever the image's size (its thumbnail is read
    // reduced), 0 when the file does not open or no probe knows it.
    virtual int Open();

    // Keeps rect's left and top and brings it to the image's proportions;
    // an image of unknown size leaves it as it is.
    void FitRectToImage(Rect16& rect) override;
    // The stored preview, else the sibling thumbnail: rows top first, 8 or
    // 24 bits; 0 when there is none.
    BlockHandle LoadPreview(std::uint16_t* width, std::uint16_t* bytesPerRow, std::uint16_t* height,
                            std::uint16_t* bitsPerPixel) override;
    // Reads the image into the record. A Photo CD image is read at the size
    // the Open path chose for it, else at the one its load mode asks for
    // (EntryPcdChoiceForRead; loadParameters, when given for mode 2, is the
    // image documents' LoadParams). The thumbnail read (mode 0) brings the
    // image to 24 bits.
    Status ReadImage(ImageRecord* record, std::int16_t replayMode, std::int16_t loadMode,
                     const void* loadParameters) override;
    // TIFF files their page count (1 when it cannot be read), others 1.
    std::int16_t PageCount() override;
    // The page (from 1) the next read of a TIFF file takes; 0 none (its
    // first image).
    void SelectPage(std::int16_t page) override;

    // The thumbnail kept beside the file, as LoadPreview gives it.
    BlockHandle SiblingThumbnail(std::uint16_t* width, std::uint16_t* bytesPerRow, std::uint16_t* height,
                                 std::uint16_t* bitsPerPixel);
    // The picture's width and height as it opens now: a Photo CD image at
    // the size its read takes (the Photo CD Resolution option unless the
    // entry names one), read from the pack; any other the probe's. False
    // when not known.
    bool SizeAsOpened(int* width, int* height);

    // Whether the last LoadPreview answered with the thumbnail kept beside
    // the file: that picture is the thumbnail file's already, and is not
    // written back to it.
    bool PreviewFromSibling() const { return previewFromSibling_; }

    // The format whose probe recognised the file; unknown when none did
    // (formatCode then names the format the file's name claims, if any).
    std::int16_t probedFormat = kEntryFormatUnknown;
    // The probe of the format the file's name claims found that format in a
    // form no reader here takes (16 bits a sample, say): a sound file, not
    // a damaged one.
    bool formNotSupported = false;
    std::int16_t depth = 0;
    std::int16_t imageType = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t resolutionX = 0;
    std::int16_t resolutionY = 0;

protected:
    bool previewFromSibling_ = false;

private:
    bool Probe(std::int16_t code);
    // The Photo CD size the entry's read takes now.
    std::int16_t PcdChoiceNow() const;
};

// The file object an entry's file opens as a document with: opened, in its
// probed format; a Photo CD image is read at the size the read asks for (the
// Photo CD Resolution option for a whole image). Null when the file does not
// open.
std::unique_ptr<CCatalogFileEntry> CatalogEntryForDocument(const std::string& path);

class CCatalogPcdEntry : public CCatalogFileEntry {
public:
    CCatalogPcdEntry();
    // Reads the largest picture the image pack holds into the entry's
    // description (the probed format, depth, type, size, resolution), as a
    // file entry's Open does: true when the pack opens.
    bool DescribePack();
    // The image's thumbnail in the disc's overview (96 x 64, upright as the
    // overview says), 24 bits; without a disc or number, or when the
    // overview lacks it, the file entry's (the image pack's thumbnail).
    BlockHandle LoadPreview(std::uint16_t* width, std::uint16_t* bytesPerRow, std::uint16_t* height,
                            std::uint16_t* bitsPerPixel) override;

    bool discOpen = false;
    std::int16_t imageNumber = 0;  // 1-based
    std::string overviewPath;      // the disc's overview pack
};
