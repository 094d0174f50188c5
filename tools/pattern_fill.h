#pragma once
// The fill pattern: an ordinary image file repeated over an area. The bucket
// tiles it over a rectangle and the line tool stamps it along a line. Each
// piece of the pattern is converted to the type of the image it lands on as
// it is copied; large patterns travel in chunks of at most 96 x 96 pixels so
// that one region buffer suffices, and a pattern that fits in one chunk is
// read and converted once per fill. Pixels are written through the target's
// selection mask.
//
// There is at most one current pattern; it stays loaded until another is
// chosen. Single-threaded.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/region_buffers.h"

constexpr int kPatternChunkSide = 96;
// Room for a full chunk at four bytes a pixel: a 32-bit pattern is read at
// four bytes, and every conversion into a four-channel target widens in place.
constexpr std::uint32_t kPatternChunkBytes = kPatternChunkSide * kPatternChunkSide * 4;
constexpr std::uint32_t kPatternProgressText = rid::str::kProgressPattern;
// Shown (as its text with the read's status) when a pattern file cannot be read.
constexpr Status kPatternReadMessage = -10002;
// Shown by the callers that need a pattern when there is none.
constexpr Status kPatternMissingMessage = -20107;
// The patterns' folder beside the program when the settings name none (the
// settings' own default, which the patterns that ship are installed in).
constexpr const char* kPatternFolderName = "TILES/";
constexpr std::size_t kPatternInverseMapCells = 32768;

class CPatternFill {
public:
    CPatternFill() = default;
    // Frees the pattern image (storage and record) and the chunk buffer.
    virtual ~CPatternFill();
    CPatternFill(const CPatternFill&) = delete;
    CPatternFill& operator=(const CPatternFill&) = delete;

    // Reads the file through the reader of formatCode into a new image record.
    // 1 on success; 0 after showing the read-failure message (none when the
    // read was cancelled). Status() tells why.
    int Load(const std::string& path, std::int16_t formatCode);

    // Tiles the pattern over the rectangle of the image's current plane. With
    // aligned the tiling starts at the rectangle's top-left; otherwise it is
    // anchored at the image origin. Only pixels inside the rectangle (and the
    // selection) change. 1 on success, 0 on failure.
    int FillRect(ImageRecord* image, Rect16 rect, bool aligned);
    // One copy with its top-left at (x, y), clipped to the image. Keeps the
    // chunk buffer for the next stamp: the caller ends with EndFill.
    int FillAt(ImageRecord* image, int x, int y);
    // Stamps the pattern at every n-th point of the line from start to end
    // (n below 1 stamps at every point).
    int TileAlongLine(ImageRecord* image, Point16 start, Point16 end, int every);
    // Frees the chunk buffer and the inverse map after a fill.
    void EndFill();

    bool Loaded() const { return loaded_; }
    const ImageRecord* PatternImage() const { return pattern_; }
    // Why the last Load or fill failed (0 after success).
    Status LastStatus() const { return status_; }
    // Tests: the chunk rectangles read since the last Load, in pattern pixels.
    const std::vector<Rect16>& ChunkReads() const { return chunkReads_; }

private:
    int ReadChunk(const ImageBuffer& target, const Rect16& chunk);
    int PutChunk(const ImageBuffer& target, int x, int y, const Rect16& clip);
    int PutTile(const ImageBuffer& target, int x, int y, const Rect16& clip, int* done, int steps, bool progress);
    bool ConvertChunk(const ImageBuffer& target);
    bool MapToPalette(int pixels);

    TmmRegionDesc* region_ = nullptr;
    ImageRecord* pattern_ = nullptr;
    ImageRecord* target_ = nullptr;  // the image of the current fill
    bool loaded_ = false;
    bool singleChunk_ = false;
    std::int16_t heldForType_ = -1;  // the target type the held chunk was converted for
    bool inverseBuilt_ = false;
    std::vector<std::uint8_t> inverseMap_;
    int chunkBytesPerPixel_ = 0;
    Status status_ = kStatusOk;
    std::vector<Rect16> chunkReads_;
};

// The current pattern, or null.
CPatternFill* PatternFillCurrent();

// Lets the user choose a pattern file and makes it the current pattern. 1
// when a new pattern was loaded; 0 when cancelled (the current one stays) or
// when it failed (there is then no current pattern).
int LoadPatternList();

// The folder of the last pattern chosen, with a trailing separator; empty
// until one was chosen.
const std::string& PatternFolderPath();

// Frees the current pattern (its image goes before the image store does).
void PatternFillRelease();

// Tests: the current pattern destroyed, folder and dialog forgotten.
void PatternFillResetForTests();
