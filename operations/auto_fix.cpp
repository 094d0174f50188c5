/*
 * Repairs a picture by itself: it straightens, crops to the content, corrects levels and colour
 * and sharpens, each as a call of its own or together in one run. AutoFixPrepare sets up the
 * choices, AutoFixRunSteps carries them out in a fixed order, and AutoFixUndoApplied takes back
 * what a cancelled run did. One static sequence holds the choices, the results and the silent
 * switch, so runs must not overlap. The geometry steps work from content edges read out of the
 * mask plane; levels and colour first count the pixels, build a lookup table from the counts, then
 * map the pixels through it.
 */
#include "operations/auto_fix.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/progress.h"
#include "core/ui_state.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/edge_slope.h"
#include "operations/effect_layer.h"
#include "operations/histogram.h"
#include "operations/image_transform.h"
#include "operations/ports.h"
#include "operations/sharpen_soften.h"
#include "operations/tile_driver.h"
#include "paint/colour_convert.h"
#include "platform/strings.h"
#include "store/plane_access.h"

namespace {

constexpr int kColourDepth = 24;
constexpr int kInkDepth = 32;
// The tone to which centring moves the midpoint of the used range.
constexpr int kMiddle = 127;
// The hue circle is stretched one sector at a time, so no hue is carried into a neighbouring
// sector.
constexpr int kSector = 60;
constexpr int kSectors = 6;
constexpr int kFullCircle = 360;
constexpr int kPercent = 100;
// The undo version of a fix is taken quietly: a shortage shows its own message.
constexpr bool kUndoQuiet = true;
// The sharpen step's effect 28 block. The step is meant to sharpen: a
// strength below 0 would soften the picture instead.
constexpr std::int16_t kAutoSharpenStrength = 20;
// Rows of the mask plane read at a time by the content scan.
constexpr int kScanRows = 16;
// The progress text of each step.
constexpr std::array<std::uint32_t, kAutoStepCount> kStepText = {
    kTextStraighten, kTextAutoCrop, kTextAutoColour, kTextAutoColour, kTextAutoColour, kTextAutoSharpen,
    kTextAutoUnsharp};

// State shared by the steps and the run. It outlives a run, so the user's choices are still there
// for the next picture.
struct Sequence {
    std::array<bool, kAutoStepCount> enabled{};
    // What the last run left in the undo chain, by step. AutoFixUndoApplied relies on it to know
    // how many versions are the run's own.
    std::array<bool, kAutoStepCount> applied{};
    // Cleared by the first AutoFixPrepare, which switches the steps on; later calls keep the
    // choices.
    bool firstUse = true;
    // Set while AutoFixRunSteps is working. Steps then leave progress texts to the run and hold
    // back most messages, and AutoLevels obeys the separate brightness and contrast choices.
    bool silent = false;
};

Sequence sequence;

std::uint16_t PlaneCode(const ImageRecord* image)
{
    // Ink is tested first, because 32 bits would also pass the test for 24 or more and be taken
    // for RGB.
    if (image->bitsPerPixel == kInkDepth)
        return kChannelCodeInk;
    return image->bitsPerPixel >= kColourDepth ? kChannelCodeRgb : kChannelCodeOne;
}

void Message(std::uint32_t id)
{
    if (!sequence.silent)
        (void)UiMessageBox(LoadResString(id));
}

void Repaint(ImageRecord* image)
{
    // The port may be unfilled; the steps then work without any view.
    if (OperationsLayer().effect.repaintImage)
        OperationsLayer().effect.repaintImage(image);
}

// The views take the image's new size at once: the steps run under their
// dialog, and a view left laid out for the old size would show the new
// picture where the old one lay, beside what is left of it.
void FollowSize(ImageRecord* image)
{
    if (OperationsLayer().effect.followImageSize)
        OperationsLayer().effect.followImageSize(image);
}

// Steps the version just taken back and forgets it: the step changed nothing.
void DropVersion(ImageRecord* image)
{
    // The call wants a rectangle for the changed area, but nobody needs it here: the picture is
    // back to what the views already show.
    Rect16 changed{};
    (void)UndoStepVersion(image, &changed, kUndoCommandUndo);
    // After the step back the abandoned version is newer than the current one. Freeing it keeps
    // Redo from bringing back a half-done result.
    ImgBufFreeNewerVersions(&image->CurrentBuffer());
}

// The content of the picture marked in the mask plane, read back as the
// leftmost and rightmost content column of every row. The mask plane is
// made whole again afterwards, whatever happened.
Status ContentEdges(ImageRecord* image, std::vector<std::int16_t>* left, std::vector<std::int16_t>* right)
{
    // The edges are taken inside the callback, since the mask holds the marked content only until
    // the select-all below.
    const Status status = HistogramOfSelection(image, [&](const ImageBuffer& b, std::uint32_t) -> Status {
        std::vector<std::uint8_t> mask;
        try {
            mask.resize(static_cast<std::size_t>(b.width) * b.height);
        } catch (const std::bad_alloc&) {
            // The exception is turned into a status here, so it does not travel out through the
            // histogram code that runs the callback.
            return kStatusNoMemory;
        }
        if (TmmSelectPlane(ImgBufMaskHandle(b)) < 0)
            return kStatusNoMemory;
        // The last band may be shorter: 50 rows are read as 16, 16, 16 and 2.
        for (int y = 0; y < b.height; y += kScanRows) {
            const int rows = std::min<int>(kScanRows, b.height - y);
            if (TmmReadRect(mask.data() + static_cast<std::size_t>(y) * b.width, static_cast<std::uint16_t>(y), 0,
                            static_cast<std::uint16_t>(rows), b.width) < 0)
                return kStatusNoMemory;
        }
        AutoContentEdges(mask, b.width, b.height, left, right);
        return kStatusOk;
    });
    (void)SelectionCommand(image, kSelectAll);
    // Closes the progress on failure as well, so callers get a finished display whatever the
    // status.
    ProgressUpdate(kProgressEnd, 0);
    return status;
}

// The tile routines of the colour stretch: pixels are the mask byte, then
// three (RGB) or four (ink) channels.
struct ColourPass {
    // Must agree with the channel code given to RunRows, since the routines step through the tile
    // by this count plus the mask byte.
    int channels = 3;
    std::array<std::uint32_t, kAutoHueBins> hue{};
    std::array<std::uint32_t, kAutoPercentBins> saturation{};
    // Borrowed, and needed only by MapColours; it stays null while counting.
    const AutoColourMaps* maps = nullptr;
};

// A hue of 360 is the hue of 0: the circle has 360 sectors' worth of bins.
int Hue(int h) { return h >= kFullCircle ? 0 : std::max(h, 0); }

void ToHsb(const ColourPass& pass, const std::uint8_t* p, std::int16_t* h, std::int16_t* s, std::int16_t* v)
{
    if (pass.channels == 4)
        ColorCmykToHsb(p, h, s, v);
    else
        ColorRgbToHsbDisplay(p[0], p[1], p[2], h, s, v);
}

// Calls visit(pixel, hue bin, saturation bin, brightness) for every
// selected pixel of the tile (each pixel's mask byte comes first).
template <class Visit>
void ForEachSelectedHsb(const ColourPass& pass, std::uint8_t* pixels, const Rect16& tile, Visit visit)
{
    const int n = (tile.right - tile.left) * (tile.bottom - tile.top);
    // The stride is one byte more than the channels: 4 bytes for an RGB pixel, 5 for an ink pixel.
    for (int i = 0; i < n; ++i, pixels += pass.channels + 1) {
        if (pixels[0] == 0)
            continue;
        std::int16_t h = 0, s = 0, v = 0;
        ToHsb(pass, pixels + 1, &h, &s, &v);
        // Hue and saturation are forced into 0..359 and 0..100 before they serve as table indexes;
        // brightness is handed on as it came.
        visit(pixels + 1, static_cast<std::size_t>(Hue(h)), static_cast<std::size_t>(std::clamp<int>(s, 0, kPercent)),
              v);
    }
}

// Fills the two tables from which AutoColourMapsFrom finds the used ranges. Hue and saturation are
// counted independently, each selected pixel once in both.
Status CountColours(FilterContext*, std::uint8_t* pixels, const Rect16& tile, const std::uint8_t*, void* user)
{
    auto* pass = static_cast<ColourPass*>(user);
    ForEachSelectedHsb(*pass, pixels, tile, [pass](std::uint8_t*, std::size_t hue, std::size_t sat, std::int16_t) {
        ++pass->hue[hue];
        ++pass->saturation[sat];
    });
    return kStatusOk;
}

// Replaces hue and saturation through the maps and converts back in place with the pixel's own
// brightness. Pixels outside the selection keep their bytes.
Status MapColours(FilterContext*, std::uint8_t* pixels, const Rect16& tile, const std::uint8_t*, void* user)
{
    auto* pass = static_cast<ColourPass*>(user);
    ForEachSelectedHsb(*pass, pixels, tile, [pass](std::uint8_t* p, std::size_t hueBin, std::size_t satBin,
                                                   std::int16_t v) {
        const int hue = pass->maps->hue[hueBin];
        const int sat = pass->maps->saturation[satBin];
        if (pass->channels == 4)
            ColorHsbToCmyk(hue, sat, v, p);
        else
            ColorHsbDisplayToRgb(hue, sat, v, p, p + 1, p + 2);
    });
    return kStatusOk;
}

// Runs one tile routine over the whole picture. The counting and mapping passes share it and
// differ only in whether pixels are written back and whether tiles may run in parallel.
Status RunRows(ImageRecord* image, const ImageBuffer& source, std::uint16_t code, TileRoutine routine, void* pass,
               bool write)
{
    const ImageBuffer& target = image->CurrentBuffer();
    const Rect16 rect{0, 0, static_cast<std::int16_t>(target.width), static_cast<std::int16_t>(target.height)};
    RowCallbackParams params;
    params.allChannels = 1;
    // The routines depend on this byte: they test the first byte of each pixel and skip it in
    // their stride.
    params.maskByte = 1;
    params.routine = routine;
    params.sourceWanted = 0;
    // The routines work on the target's own pixels in place, so the source tile is not asked for.
    params.readTarget = 1;
    // A counting pass must leave the picture untouched, so its tiles are not written back.
    params.skipWrite = write ? 0 : 1;
    params.user = pass;
    // Mapping changes each pixel alone; counting adds into one table.
    params.parallel = write ? 1 : 0;
    return ApplyEffectById(target, rect, source, rect, code, false, false, false, kEffectRowCallback,
                           EffectBlockOf(params));
}

// The grey histogram of the levels: the grey of a colour pixel as the
// histograms weigh it, or the one channel's value.
struct GreyCount {
    // Three for RGB; any other picture is counted by its single channel value.
    int channels = 1;
    std::array<std::uint32_t, 256> counts{};
};

Status CountGrey(FilterContext*, std::uint8_t* pixels, const Rect16& tile, const std::uint8_t*, void* user)
{
    auto* grey = static_cast<GreyCount*>(user);
    const int n = (tile.right - tile.left) * (tile.bottom - tile.top);
    for (int i = 0; i < n; ++i, pixels += grey->channels + 1) {
        if (pixels[0] == 0)
            continue;
        // The weights add up to 256, so white stays 255 and the index cannot leave the table. Red
        // 200, green 100, blue 50 gives (15400 + 15000 + 1450) / 256 = 124.
        const int v = grey->channels == 3 ? (77 * pixels[1] + 150 * pixels[2] + 29 * pixels[3]) / 256 : pixels[1];
        ++grey->counts[static_cast<std::size_t>(v)];
    }
    return kStatusOk;
}

// Used by both AutoColorBalance and AutoColourReplay, so a replayed step maps pixels just as the
// first run did.
Status ApplyColourMaps(ImageRecord* image, std::uint16_t code, const AutoColourMaps& maps)
{
    ColourPass pass;
    pass.channels = code == kChannelCodeInk ? 4 : 3;
    pass.maps = &maps;
    return RunRows(image, image->CurrentBuffer(), code, &MapColours, &pass, true);
}

}  // namespace

// ---- the pure parts ------------------------------------------------------------

bool AutoLevelsTable(std::span<const std::uint32_t, 256> histogram, bool centre, bool stretch, std::array<std::uint8_t, 256>* table)
{
    // The table starts as the identity, so a caller that ignores a false answer still holds one
    // that changes nothing.
    for (int k = 0; k < 256; ++k)
        (*table)[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
    int low = 0;
    while (low < 256 && histogram[static_cast<std::size_t>(low)] == 0)
        ++low;
    // No pixel was counted, as happens when nothing is selected.
    if (low == 256)
        return false;
    // Bounded by low, which is known to be filled; a picture of one tone ends with high equal to
    // low.
    int high = 255;
    while (high > low && histogram[static_cast<std::size_t>(high)] == 0)
        --high;
    // With tones 20 to 100 the midpoint is 60 and the shift 67, so centring alone gives 87 to 167.
    // When the range is stretched as well, the shift drops out, since t and lo move together.
    const int shift = centre ? kMiddle - (low + high) / 2 : 0;
    const int lo = low + shift, hi = high + shift;
    // Worked example for stretching: tones 50 to 200 make 50 become 0, 200 become 255 and 125
    // become 75 * 255 / 150 = 127. Without stretching, shifted values beyond either end are
    // clamped.
    for (int k = 0; k < 256; ++k) {
        int t = k + shift;
        // A picture of one tone has no range to stretch: it is only centred.
        if (stretch && hi > lo)
            t = t < lo ? 0 : t < hi ? (t - lo) * 255 / (hi - lo) : 255;
        (*table)[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::clamp(t, 0, 255));
    }
    return true;
}

AutoColourMaps AutoColourMapsFrom(std::span<const std::uint32_t, kAutoHueBins> hue,
                                  std::span<const std::uint32_t, kAutoPercentBins> saturation)
{
    AutoColourMaps m;
    // Each sector is stretched so that its first and last used hues reach the sector's ends. This
    // spreads the hues within a sector while reds stay among the reds and greens among the greens.
    for (int s = 0; s < kSectors; ++s) {
        const int base = s * kSector;
        int l = 0, h = kSector - 1;
        while (l < kSector && hue[static_cast<std::size_t>(base + l)] == 0)
            ++l;
        while (h >= 0 && hue[static_cast<std::size_t>(base + h)] == 0)
            --h;
        for (int x = base; x < base + kSector; ++x) {
            int to = x;
            // An empty sector ends with l = 60 and h = -1, and one with a single used hue with l
            // equal to h. Both keep their hues, which also avoids a division by zero.
            if (l < h) {
                const int r = x - base;
                // With hues 70 to 100 used, base is 60, l is 10 and h is 40. Hue 70 goes to 60,
                // hue 100 to 119, and hue 85 to 60 + 15 * 59 / 30 = 89.
                to = r < l ? base : r >= h ? base + kSector - 1 : base + (r - l) * (kSector - 1) / (h - l);
            }
            m.hue[static_cast<std::size_t>(x)] = static_cast<std::int16_t>(to);
        }
    }
    // The loop above stops at 359; the entry for 360 points to the same hue as 0.
    m.hue[kFullCircle] = 0;
    int l = 0, h = kPercent;
    while (l <= kPercent && saturation[static_cast<std::size_t>(l)] == 0)
        ++l;
    while (h >= 0 && saturation[static_cast<std::size_t>(h)] == 0)
        --h;
    for (int x = 0; x <= kPercent; ++x) {
        int to = x;
        // With saturations 20 to 70 used, 20 becomes 0, 70 becomes 100 and 45 becomes 25 * 100 /
        // 50 = 50. An empty count or a single used value keeps the identity.
        if (l < h)
            to = x < l ? 0 : x > h ? kPercent : (x - l) * kPercent / (h - l);
        m.saturation[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(to);
    }
    return m;
}

// Lays the maps out byte by byte, so the record does not depend on the machine's byte order: first
// the hue entries as 16-bit words, low byte first, then one byte for each saturation entry. Hue
// 300 is stored as 0x2C, 0x01.
std::vector<std::byte> AutoColourPayload(const AutoColourMaps& maps)
{
    std::vector<std::byte> out(kAutoColourPayloadBytes);
    for (int i = 0; i < kAutoHueBins; ++i) {
        const auto v = static_cast<std::uint16_t>(maps.hue[static_cast<std::size_t>(i)]);
        out[static_cast<std::size_t>(2 * i)] = static_cast<std::byte>(v & 0xFF);
        out[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::byte>(v >> 8);
    }
    for (int i = 0; i < kAutoPercentBins; ++i)
        out[static_cast<std::size_t>(2 * kAutoHueBins + i)] =
            static_cast<std::byte>(maps.saturation[static_cast<std::size_t>(i)]);
    return out;
}

// The reverse of AutoColourPayload, with every entry checked, because the values go on to the
// colour conversions. On false the maps may be partly filled and must not be used. Bytes beyond
// the expected size are ignored.
bool AutoColourMapsFromPayload(std::span<const std::byte> payload, AutoColourMaps* maps)
{
    if (payload.size() < kAutoColourPayloadBytes)
        return false;
    for (int i = 0; i < kAutoHueBins; ++i) {
        const int v = std::to_integer<int>(payload[static_cast<std::size_t>(2 * i)]) |
                      std::to_integer<int>(payload[static_cast<std::size_t>(2 * i + 1)]) << 8;
        // A map entry off the hue circle is a damaged record.
        if (v > kFullCircle)
            return false;
        maps->hue[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v);
    }
    for (int i = 0; i < kAutoPercentBins; ++i) {
        const int v = std::to_integer<int>(payload[static_cast<std::size_t>(2 * kAutoHueBins + i)]);
        // Saturation is a percentage, so anything above 100 marks the record as damaged.
        if (v > kPercent)
            return false;
        maps->saturation[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return true;
}

void AutoContentEdges(std::span<const std::uint8_t> mask, int width, int height, std::vector<std::int16_t>* left,
                      std::vector<std::int16_t>* right)
{
    // Both lists get one entry for each row, and a row without content keeps kEdgeNoContent in
    // both. A height of zero or less gives empty lists.
    left->assign(static_cast<std::size_t>(std::max(height, 0)), kEdgeNoContent);
    right->assign(left->size(), kEdgeNoContent);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = mask.data() + static_cast<std::size_t>(y) * width;
        // Both edges are inclusive: a row of 0, 0, 5, 0, 7, 0 gives 2 and 4, and the gap between
        // them does not matter.
        int first = 0, last = width - 1;
        while (first < width && row[first] == 0)
            ++first;
        if (first == width)
            continue;
        // Needs no test against zero, since the scan stops at first at the latest, which is known
        // to hold content.
        while (last > first && row[last] == 0)
            --last;
        (*left)[static_cast<std::size_t>(y)] = static_cast<std::int16_t>(first);
        (*right)[static_cast<std::size_t>(y)] = static_cast<std::int16_t>(last);
    }
}

// ---- the steps -----------------------------------------------------------------

bool AutoStraighten(ImageRecord* image, std::uint16_t code)
{
    // The content scan uses the mask plane and ends with select-all, so a user's selection would
    // be lost; the step refuses to run instead.
    if (!image || HasSelection(image))
        return false;
    std::vector<std::int16_t> left, right;
    bool rotated = false;
    if (ContentEdges(image, &left, &right) == kStatusOk) {
        // The edges of all rows give one slope, and the slope an angle in tenths of a degree. An
        // angle of 0 means there is nothing to turn.
        const double slope = EdgeSlopeCheck(left, right, image->width);
        const int angle = StraightenAngleTenths(slope);
        TransformGeometry g;
        if (angle != 0 &&
            TransformRotateGeometry(*image, static_cast<std::int16_t>(angle), RotateFit::kEnlargeCanvas, &g) ==
                kStatusOk) {
            if (!sequence.silent)
                ProgressSetText(kTextStraighten);
            bool sized = false;
            rotated = RotateImageRegion(image, code, g, &sized) == kStatusOk;
            if (rotated)
                image->modified = 1;
        }
    }
    // The same message covers a level picture, a failed scan and a failed rotation; during a run
    // it is held back and only the false answer tells.
    if (!rotated)
        Message(rid::str::kAutoNoTilt);
    (void)SelectionCommand(image, kSelectAll);
    ProgressUpdate(kProgressEnd, 0);
    if (rotated) {
        // The size must be followed before the repaint, so that the new picture is drawn into the
        // new layout.
        FollowSize(image);
        Repaint(image);
    }
    return rotated;
}

bool AutoCropBounds(ImageRecord* image, std::uint16_t code)
{
    if (!image || HasSelection(image))
        return false;
    std::vector<std::int16_t> left, right;
    bool cropped = false;
    if (ContentEdges(image, &left, &right) == kStatusOk) {
        // The minimums start at the marker for no content, so minX still equals it if no row had
        // any.
        int minX = kEdgeNoContent, minY = kEdgeNoContent, maxX = 0, maxY = 0;
        for (int y = 0; y < static_cast<int>(left.size()); ++y) {
            if (left[static_cast<std::size_t>(y)] == kEdgeNoContent)
                continue;
            minX = std::min<int>(minX, left[static_cast<std::size_t>(y)]);
            maxX = std::max<int>(maxX, right[static_cast<std::size_t>(y)]);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        // The edges are inclusive, hence the 1: columns 10 to 109 make a width of 100. Without
        // content these numbers mean nothing, which is why minX is tested before they are used.
        const int w = maxX + 1 - minX, h = maxY + 1 - minY;
        // Nothing found, or the whole picture: there is nothing to cut away.
        if (minX != kEdgeNoContent && (w < image->width || h < image->height)) {
            // The picture stays where it lies: the crop is a new canvas whose
            // top-left corner is the content's.
            TransformGeometry g = TransformCanvasGeometry(*image, w, h, false);
            // The rectangle's right and bottom are exclusive, so they lie one beyond the last
            // content column and row.
            g.sourceRect = {static_cast<std::int16_t>(minX), static_cast<std::int16_t>(minY),
                            static_cast<std::int16_t>(maxX + 1), static_cast<std::int16_t>(maxY + 1)};
            // The centre moves by the same offset as the rectangle's corner; otherwise the cut
            // would be taken around the wrong point.
            g.sourceCentre.x = static_cast<std::int16_t>(g.sourceCentre.x + minX);
            g.sourceCentre.y = static_cast<std::int16_t>(g.sourceCentre.y + minY);
            if (!sequence.silent)
                ProgressSetText(kTextAutoCrop);
            bool sized = false;
            cropped = RotateImageRegion(image, code, g, &sized) == kStatusOk;
            if (cropped)
                image->modified = 1;
        }
    }
    (void)SelectionCommand(image, kSelectAll);
    ProgressUpdate(kProgressEnd, 0);
    if (cropped) {
        FollowSize(image);
        Repaint(image);
    }
    return cropped;
}

bool AutoLevels(ImageRecord* image, std::uint16_t code)
{
    if (!image)
        return false;
    // Called by itself, the step always does both corrections. Within a run each follows its own
    // choice, and one call serves the two.
    const bool centre = !sequence.silent || sequence.enabled[kAutoBrightness];
    const bool stretch = !sequence.silent || sequence.enabled[kAutoContrast];
    // Copied before UndoBeginChange, because CurrentBuffer is asked again afterwards for the
    // target; the tables then read from this buffer and write to that one.
    const ImageBuffer before = image->CurrentBuffer();
    if (UndoBeginChange(image, 0, static_cast<std::uint8_t>(code), kUndoQuiet) != kStatusOk)
        return false;
    // Ink pictures go through the one-channel code, so only one channel is counted and corrected.
    const std::uint16_t plane = PlaneCode(image) == kChannelCodeInk ? kChannelCodeOne : PlaneCode(image);
    GreyCount grey;
    grey.channels = plane == kChannelCodeRgb ? 3 : 1;
    std::array<std::uint8_t, 256> table{};
    if (!KernelDone(RunRows(image, image->CurrentBuffer(), plane, &CountGrey, &grey, false))) {
        DropVersion(image);
        return false;
    }
    (void)AutoLevelsTable(grey.counts, centre, stretch, &table);
    // The payload is the tone type as a 16-bit word, low byte first, followed by the 256 table
    // bytes. The same bytes drive the effect and go into the journal, so a replay needs no new
    // count.
    std::vector<std::byte> payload(TonePayloadBytes(kToneTypeOne));
    payload[0] = static_cast<std::byte>(kToneTypeOne & 0xFF);
    payload[1] = static_cast<std::byte>(kToneTypeOne >> 8);
    std::memcpy(payload.data() + 2, table.data(), table.size());
    const ImageBuffer& target = image->CurrentBuffer();
    const Rect16 rect{0, 0, static_cast<std::int16_t>(target.width), static_cast<std::int16_t>(target.height)};
    const Status s = ApplyEffectById(target, rect, before, rect, plane, !sequence.silent, false, false, kEffectTables,
                                     payload);
    // The version was taken before the work began, so a failed or cancelled effect must drop it,
    // or Undo would gain a step that did nothing.
    if (!KernelDone(s)) {
        DropVersion(image);
        return false;
    }
    image->modified = 1;
    (void)JournalRecordEffect(image, plane, kEffectTables, payload);
    Repaint(image);
    return true;
}

// The caller's channel code is ignored: the pass needs all colour channels at once, so the code
// comes from the picture's depth. Pictures below 24 bits have no hue and are refused.
bool AutoColorBalance(ImageRecord* image, std::uint16_t)
{
    if (!image || image->bitsPerPixel < kColourDepth)
        return false;
    const std::uint16_t code = PlaneCode(image);
    if (UndoBeginChange(image, 0, static_cast<std::uint8_t>(code), kUndoQuiet) != kStatusOk)
        return false;
    ProgressSetText(kTextAutoColour);
    ColourPass pass;
    pass.channels = code == kChannelCodeInk ? 4 : 3;
    // Counting must be complete before the maps are built, since one late pixel could widen a
    // range and change the whole mapping.
    Status s = RunRows(image, image->CurrentBuffer(), code, &CountColours, &pass, false);
    AutoColourMaps maps;
    if (KernelDone(s)) {
        maps = AutoColourMapsFrom(pass.hue, pass.saturation);
        s = ApplyColourMaps(image, code, maps);
    }
    ProgressUpdate(kProgressEnd, 0);
    if (!KernelDone(s)) {
        DropVersion(image);
        return false;
    }
    image->modified = 1;
    // The maps themselves are recorded, not just the fact of the step, so AutoColourReplay can
    // apply them without counting again.
    if (image->journal && image->journal->IsRecording())
        (void)image->journal->Record(static_cast<std::int16_t>(code), kJournalAdjust, kAutoColourSubOperation,
                                     AutoColourPayload(maps));
    Repaint(image);
    return true;
}

// Applies recorded maps to a picture. It writes no journal entry of its own and does not repaint.
Status AutoColourReplay(ImageRecord* image, std::int16_t, std::span<const std::byte> payload)
{
    if (!image)
        return kKernelRefused;
    AutoColourMaps maps;
    // The payload is checked before the depth, so a damaged record is reported even for a picture
    // the step would pass over.
    if (!AutoColourMapsFromPayload(payload, &maps))
        return kReplayStatusDamaged;
    // Matches AutoColorBalance, which does nothing at this depth; the replay counts as done and
    // takes no version.
    if (image->bitsPerPixel < kColourDepth)
        return kStatusOk;
    const std::uint16_t code = PlaneCode(image);
    if (const Status s = UndoBeginChange(image, 0, static_cast<std::uint8_t>(code), kUndoQuiet); s != kStatusOk)
        return s;
    const Status s = ApplyColourMaps(image, code, maps);
    if (!KernelDone(s)) {
        DropVersion(image);
        return s;
    }
    image->modified = 1;
    return kStatusOk;
}

bool AutoSharpen(ImageRecord* image, std::uint16_t)
{
    if (!image)
        return false;
    const ImageBuffer& b = image->CurrentBuffer();
    // Both sides must be greater than the minimum; a side exactly equal to it is refused.
    if (b.width <= kAutoSharpenMinSide || b.height <= kAutoSharpenMinSide) {
        // Shown inside the sequence too: the user asked for this step.
        (void)UiMessageBox(LoadResString(rid::str::kAutoTooSmall));
        return false;
    }
    // As with the levels, ink is handled through the one-channel code.
    const std::uint16_t code = PlaneCode(image) == kChannelCodeInk ? kChannelCodeOne : PlaneCode(image);
    if (!sequence.silent)
        ProgressSetText(kTextAutoSharpen);
    const auto block = SharpenSoftenBlock(kAutoSharpenStrength);
    const Status s = RunEffect(image, code, !sequence.silent, false, kEffectSharpenSoften, block);
    if (!KernelDone(s))
        return false;
    image->modified = 1;
    (void)JournalRecordEffect(image, code, kEffectSharpenSoften, block);
    Repaint(image);
    return true;
}

bool AutoUnsharp(ImageRecord* image, std::uint16_t code)
{
    if (!image)
        return false;
    std::array<std::byte, 6> block{};
    // The effect's block is three 16-bit words in this order, each stored low byte first; the same
    // block is recorded in the journal.
    const std::int16_t words[3] = {kAutoUnsharpAmount, kAutoUnsharpRadius, kAutoUnsharpThreshold};
    for (int i = 0; i < 3; ++i) {
        block[static_cast<std::size_t>(2 * i)] = static_cast<std::byte>(words[i] & 0xFF);
        block[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::byte>(words[i] >> 8);
    }
    if (!sequence.silent)
        ProgressSetText(kTextAutoUnsharp);
    const Status s = RunEffect(image, code, !sequence.silent, false, kEffectUnsharpMask, block);
    if (!KernelDone(s))
        return false;
    image->modified = 1;
    (void)JournalRecordEffect(image, code, kEffectUnsharpMask, block);
    Repaint(image);
    return true;
}

// ---- the sequence --------------------------------------------------------------

void AutoFixPrepare(const ImageRecord* image)
{
    // No picture counts as not coloured.
    const bool colour = image && image->bitsPerPixel >= kColourDepth;
    if (sequence.firstUse) {
        sequence.enabled.fill(true);
        sequence.firstUse = false;
    }
    // The colour step can only be switched off here. Once a grey picture has done so, it stays off
    // for later colour pictures until AutoFixSetEnabled turns it on.
    sequence.enabled[kAutoColour] = sequence.enabled[kAutoColour] && colour;
}

// An index out of range answers false rather than reading beyond the array.
bool AutoFixEnabled(int step) { return step >= 0 && step < kAutoStepCount && sequence.enabled[static_cast<std::size_t>(step)]; }
void AutoFixSetEnabled(int step, bool enabled)
{
    if (step >= 0 && step < kAutoStepCount)
        sequence.enabled[static_cast<std::size_t>(step)] = enabled;
}
bool AutoFixApplied(int step) { return step >= 0 && step < kAutoStepCount && sequence.applied[static_cast<std::size_t>(step)]; }
void AutoFixSetSilent(bool silent) { sequence.silent = silent; }
bool AutoFixSilent() { return sequence.silent; }

// Counts the calls a run will make, not the choices: brightness and contrast together are one.
// With brightness, contrast and sharpen chosen the answer is 2.
int AutoFixPartCount()
{
    int n = 0;
    for (int k = 0; k < kAutoStepCount; ++k)
        if (sequence.enabled[static_cast<std::size_t>(k)] &&
            !(k == kAutoContrast && sequence.enabled[kAutoBrightness]))
            ++n;
    return n;
}

Status AutoFixRunSteps(ImageRecord* image, std::uint16_t code)
{
    // Cleared before the early return, so a later AutoFixUndoApplied cannot take back steps of a
    // former run.
    sequence.applied.fill(false);
    const int parts = AutoFixPartCount();
    if (parts == 0 || !image)
        return kStatusOk;
    // The depth is noted before the stage is pushed and restored at the end, so the run leaves the
    // progress stack as it found it.
    const int depth = ProgressDepth();
    const int stage = ProgressPushStage(parts);
    ProgressUpdate(kProgressBegin, 0);
    sequence.silent = true;
    int done = 0;
    Status status = kStatusOk;
    for (int k = 0; k < kAutoStepCount; ++k) {
        if (!sequence.enabled[static_cast<std::size_t>(k)])
            continue;
        // One call serves the levels pair.
        if (k == kAutoContrast && sequence.enabled[kAutoBrightness])
            continue;
        ProgressSetText(kStepText[static_cast<std::size_t>(k)]);
        ProgressSetStagePart(stage, done);
        bool left = false;
        switch (k) {
        case kAutoStraighten: left = AutoStraighten(image, code); break;
        case kAutoCrop: left = AutoCropBounds(image, code); break;
        case kAutoBrightness:
        case kAutoContrast: left = AutoLevels(image, code); break;
        case kAutoColour: left = AutoColorBalance(image, code); break;
        case kAutoSharpen: left = AutoSharpen(image, code); break;
        default: left = AutoUnsharp(image, code); break;
        }
        // Recorded before the cancel test below, so a step that finished just as the user
        // cancelled is taken back too. For the levels pair only the brightness entry is set.
        sequence.applied[static_cast<std::size_t>(k)] = left;
        ++done;
        // Progress is counted in finished calls: 2 of 6 gives 33. A step that changed nothing
        // counts as well.
        if (ProgressUpdate(kProgressStepTest, done * 100 / parts) == kProgressCancelled) {
            status = kProgressCancelled;
            break;
        }
    }
    ProgressSetDepth(depth);
    ProgressUpdate(kProgressEnd, 0);
    // Must be reset on every way out of the loop, or single steps called later would stay without
    // messages.
    sequence.silent = false;
    if (status == kProgressCancelled)
        AutoFixUndoApplied(image);
    return status;
}

// Takes back the steps marked as applied, newest first, in the undo chain and the journal alike.
// It must run before any other change to the picture, since each step back simply undoes the
// latest version.
void AutoFixUndoApplied(ImageRecord* image)
{
    if (!image)
        return;
    constexpr std::array<int, kAutoStepCount> kNewestFirst = {kAutoUnsharp,  kAutoSharpen, kAutoColour,    kAutoContrast,
                                                              kAutoBrightness, kAutoStraighten, kAutoCrop};
    // The sequence runs straighten before crop, so the crop's version is the
    // newer one; it goes first.
    constexpr std::array<int, 2> kGeometry = {kAutoCrop, kAutoStraighten};
    bool tookBack = false;
    auto back = [&](int step) {
        if (!sequence.applied[static_cast<std::size_t>(step)])
            return;
        // Cleared first, so a second call cannot undo the same step twice and reach versions older
        // than the run.
        sequence.applied[static_cast<std::size_t>(step)] = false;
        Rect16 changed{};
        // If the picture could not step back, the journal is left alone too, so the two stay in
        // line.
        if (UndoStepVersion(image, &changed, kUndoCommandUndo) != kStatusOk)
            return;
        tookBack = true;
        if (image->journal)
            image->journal->Undo();
    };
    // Handles the steps that keep the picture's size and stops at the first geometry step; those
    // follow below in their own order.
    for (int step : kNewestFirst) {
        if (step == kAutoStraighten || step == kAutoCrop)
            break;
        // The levels pair left one version between them.
        if (step == kAutoBrightness && !sequence.applied[kAutoBrightness])
            continue;
        if (step == kAutoContrast && sequence.applied[kAutoBrightness]) {
            sequence.applied[kAutoContrast] = false;
            continue;
        }
        back(step);
    }
    // The size is noted before the geometry steps go back, so the views are laid out again only if
    // it really changed.
    const std::uint16_t width = image->width, height = image->height;
    for (int step : kGeometry)
        back(step);
    // Cancelled fixes are gone, not undone: Redo must not bring them back.
    // (The dialog keeps the steps undone before it out of the chain while it
    // runs, so only the run's own versions are newer here.)
    if (tookBack)
        ImgBufFreeNewerVersions(&image->buffers[0]);
    if (image->width != width || image->height != height)
        FollowSize(image);
    Repaint(image);
}

// A fresh Sequence also sets firstUse again, so the next AutoFixPrepare switches the steps on
// anew.
void AutoFixResetForTests() { sequence = Sequence{}; }
