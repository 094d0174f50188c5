/*
 * Keeps the current options of the selection tools and the feather and border widths in one
 * process-wide Settings object, and converts them for callers and for the journal. A call names a
 * tool kind, which RecordOf maps to a record, or to null for a kind without one; the setters then
 * change nothing. Box, outline and wand records place their edge and smoothing words differently,
 * so shared code finds them through EdgeIndex and SmoothIndex. Stored edge widths stay unscaled;
 * scaling to an image is done on the caller's copy.
 */
#include "paint/selection_tool_settings.h"

#include <algorithm>

#include "document/edit_commands.h"
#include "document/image_record.h"
#include "document/journal.h"

namespace {

constexpr int kScaleFactor = 64;
constexpr std::int16_t kInitialTolerance = 32;
constexpr std::int16_t kInitialRatio = 100;
constexpr std::int16_t kInitialFixedSize = 64;
constexpr int kInitialWidth = 50;

struct Settings {
    SelToolRecord rectangle{0, kInitialRatio, kInitialRatio, kInitialFixedSize, kInitialFixedSize, 0, 0, 0, 0};
    SelToolRecord ellipse{0, kInitialRatio, kInitialRatio, kInitialFixedSize, kInitialFixedSize, 0, 1, 0, 0};
    // The fourth word is the smoothing flag here, so both outline tools start smoothed; the five
    // words after it lie outside their record.
    SelToolRecord polygon{0, 0, 0, 1, 0, 0, 0, 0, 0};
    SelToolRecord lasso{0, 0, 0, 1, 0, 0, 0, 0, 0};
    SelToolRecord wand{kInitialTolerance, kInitialTolerance, kInitialTolerance, kInitialTolerance,
                       kInitialTolerance, kInitialTolerance, 0, 1, 0};
    int feather = kInitialWidth;
    int border = kInitialWidth;
    // While Shift holds a box tool at 1:1, the mode and ratio it replaced.
    struct Held {
        // Tells the first Shift report from its repeats, and a release that has something to give
        // back from one that has not.
        bool held = false;
        std::int16_t mode = 0, ratioWidth = 0, ratioHeight = 0;
    };
    Held rectangleHeld, ellipseHeld;
};

Settings& S()
{
    static Settings s;
    return s;
}

SelToolRecord* RecordOf(int kind)
{
    switch (kind) {
    case kSelKindRectangle: return &S().rectangle;
    case kSelKindEllipse: return &S().ellipse;
    case kSelKindPolygon: return &S().polygon;
    case kSelKindLasso: return &S().lasso;
    case kSelKindWandShared:
    case kSelKindWand: return &S().wand;
    default: return nullptr;
    }
}

bool IsBox(int kind) { return kind == kSelKindRectangle || kind == kSelKindEllipse; }
bool IsOutline(int kind) { return kind == kSelKindPolygon || kind == kSelKindLasso; }
bool IsWand(int kind) { return kind == kSelKindWandShared || kind == kSelKindWand; }

// A kind that is neither box nor outline falls through to the wand's index, so callers check
// RecordOf first.
int EdgeIndex(int kind) { return IsBox(kind) ? kSelBoxEdge : IsOutline(kind) ? kSelOutlineEdge : kSelWandEdge; }
int SmoothIndex(int kind)
{
    return IsBox(kind) ? kSelBoxSmooth : IsOutline(kind) ? kSelOutlineSmooth : kSelWandSmooth;
}

// Packs two tolerances into one journal word: 32 and 48 give 0x3020. A high byte above 127 makes
// the word negative, which is why Low and High go through unsigned before taking it apart.
std::int16_t Pair(std::int16_t low, std::int16_t high)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((low & 0xFF) | ((high & 0xFF) << 8)));
}
std::int16_t Low(std::int16_t word) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(word) & 0xFF); }
std::int16_t High(std::int16_t word)
{
    return static_cast<std::int16_t>((static_cast<std::uint16_t>(word) >> 8) & 0xFF);
}

// The wand's flags word: the edge width in the low byte, smoothing and
// similar as the next two bits.
constexpr int kWandSmoothBit = 0x100;
constexpr int kWandSimilarBit = 0x200;

}  // namespace

int SelToolWordCount(int kind)
{
    return IsBox(kind) ? 7 : IsOutline(kind) ? 4 : IsWand(kind) ? 9 : 0;
}

void SelToolGetSettings(SelToolRecord* out, int kind)
{
    const SelToolRecord* record = RecordOf(kind);
    if (!out || !record)
        return;
    std::copy_n(record->begin(), SelToolWordCount(kind), out->begin());
}

void SelToolGetScaledSettings(const ImageRecord* image, SelToolRecord* out, int kind)
{
    if (!out || !RecordOf(kind))
        return;
    SelToolGetSettings(out, kind);
    const int edge = EdgeIndex(kind);
    (*out)[edge] = static_cast<std::int16_t>(SelWidthScaled(image, (*out)[edge]));
}

// Ending the held state keeps the next Shift release from writing older words over the new record.
// If Shift is still down, the next constrain call holds the new mode and ratio in turn.
void SelToolSetSettings(const SelToolRecord& record, int kind)
{
    SelToolRecord* own = RecordOf(kind);
    if (!own)
        return;
    std::copy_n(record.begin(), SelToolWordCount(kind), own->begin());
    // A record stored whole is what the box tools go back to after Shift.
    if (kind == kSelKindRectangle)
        S().rectangleHeld.held = false;
    else if (kind == kSelKindEllipse)
        S().ellipseHeld.held = false;
}

void SelToolSetModeFlag(int kind, int value)
{
    if (SelToolRecord* own = RecordOf(kind))
        (*own)[SmoothIndex(kind)] = static_cast<std::int16_t>(value);
}

void SelWandSetTolerance(int kind, int value)
{
    // Kind 4 is not accepted here, although it shares the wand's record.
    if (kind != kSelKindWand)
        return;
    // Within 0..255 a tolerance fits the byte the journal gives it: 300 is stored as 255.
    const auto v = static_cast<std::int16_t>(std::clamp(value, 0, kSelToleranceMax));
    std::fill_n(S().wand.begin(), 6, v);
}

void SelToolSetConstrain(int kind, int flag)
{
    const std::int16_t f = flag != 0 ? 1 : 0;
    SelToolRecord* own = RecordOf(kind);
    if (IsBox(kind)) {
        // Shift holds the box at 1:1 only while it is down; letting it go
        // gives back the mode and ratio the options dialog set, which would
        // otherwise be lost at the first mouse move without Shift.
        Settings::Held& held = kind == kSelKindRectangle ? S().rectangleHeld : S().ellipseHeld;
        SelToolRecord& r = *own;
        // Only the change from up to down saves anything; a repeated Shift report would otherwise
        // save the forced 1:1 as the user's choice. Starting from mode 2 with ratio 100:100, the
        // first press gives mode 1 with 1:1, repeats do nothing, and the release gives back 2 and
        // 100:100.
        if (f && !held.held) {
            held = {true, r[kSelBoxMode], r[kSelBoxRatioWidth], r[kSelBoxRatioHeight]};
            r[kSelBoxMode] = kSelBoxModeRatio;
            r[kSelBoxRatioWidth] = 1;
            r[kSelBoxRatioHeight] = 1;
        } else if (!f && held.held) {
            r[kSelBoxMode] = held.mode;
            r[kSelBoxRatioWidth] = held.ratioWidth;
            r[kSelBoxRatioHeight] = held.ratioHeight;
            held.held = false;
        }
    } else if (IsOutline(kind)) {
        (*own)[kSelOutlineConstrain] = f;
    }
}

void SelToolSetAuxValue(int kind, int value)
{
    if (IsOutline(kind))
        (*RecordOf(kind))[kSelOutlineAlternate] = static_cast<std::int16_t>(value);
}

int SelToolGetAuxValue(int kind) { return IsOutline(kind) ? (*RecordOf(kind))[kSelOutlineAlternate] : 0; }

void SelToolGetJournalSettings(SelToolSettings* out, int kind)
{
    const SelToolRecord* record = RecordOf(kind);
    if (!out || !record)
        return;
    const SelToolRecord& r = *record;
    if (IsWand(kind)) {
        // Edge width 5 with smoothing on and similar off becomes 0x105. The mask keeps the width
        // out of the flag bits.
        const int flags = (r[kSelWandEdge] & 0xFF) | (r[kSelWandSmooth] ? kWandSmoothBit : 0) |
                          (r[kSelWandSimilar] ? kWandSimilarBit : 0);
        out->values[0] = static_cast<std::int16_t>(flags);
        // Channel c has its pair at words 2c and 2c + 1, so c = 1 packs words 2 and 3 into the
        // third journal word.
        for (int c = 0; c < 3; ++c)
            out->values[1 + c] = Pair(r[2 * c], r[2 * c + 1]);
        return;
    }
    // The journal keeps two words of these kinds (the second and fourth are
    // written as 0).
    *out = SelToolSettings{};
    // The box mode, ratio and fixed size and the outline constrain and alternate words are not
    // journaled, so setting a step's words back leaves those as they are.
    out->values[0] = r[EdgeIndex(kind)];
    out->values[2] = r[SmoothIndex(kind)];
}

void SelToolSetJournalSettings(const SelToolSettings& settings, int kind)
{
    SelToolRecord* own = RecordOf(kind);
    if (!own)
        return;
    SelToolRecord& r = *own;
    if (IsWand(kind)) {
        const int flags = static_cast<std::uint16_t>(settings.values[0]);
        // The low byte can hold up to 255, so 200 comes back as 100; it cannot be negative, and
        // the upper limit is enough.
        r[kSelWandEdge] = static_cast<std::int16_t>(std::min(flags & 0xFF, kSelEdgeWidthMax));
        r[kSelWandSmooth] = (flags & kWandSmoothBit) ? 1 : 0;
        r[kSelWandSimilar] = (flags & kWandSimilarBit) ? 1 : 0;
        // Each tolerance comes out of one byte and is therefore already within 0..255.
        for (int c = 0; c < 3; ++c) {
            r[2 * c] = Low(settings.values[1 + c]);
            r[2 * c + 1] = High(settings.values[1 + c]);
        }
        return;
    }
    // Here the whole signed word is the width, so both ends are clamped: -3 becomes 0.
    r[EdgeIndex(kind)] = static_cast<std::int16_t>(std::clamp<int>(settings.values[0], 0, kSelEdgeWidthMax));
    r[SmoothIndex(kind)] = settings.values[2] != 0 ? 1 : 0;
}

int SelFeatherGet() { return S().feather; }
void SelFeatherSet(int width) { S().feather = std::clamp(width, kSelWidthMin, kSelWidthMax); }
int SelBorderGet() { return S().border; }
void SelBorderSet(int width) { S().border = std::clamp(width, kSelWidthMin, kSelWidthMax); }

int SelWidthScaled(const ImageRecord* image, int width)
{
    if (image && image->journal)
        return JournalScaleBrush(*image->journal, width, kScaleFactor);
    // Without a journal the scale follows the image's own size, and a null image counts as 0 by 0.
    return JournalScaleBrushForSize(image ? image->width : 0, image ? image->height : 0, width, kScaleFactor);
}

// Assigning a fresh object also drops what Shift held and puts both widths back to 50.
void SelToolResetSettings() { S() = Settings{}; }
