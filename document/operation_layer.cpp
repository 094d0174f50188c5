/*
 * Encodes strokes and clean-ups as journal payloads and decodes stored entries back into port
 * calls. The recorders return at once unless the image's journal is recording; otherwise they
 * write 16-bit little-endian fields and hand the bytes to the journal's Record. ReplayOperation
 * chooses by category: some entries go straight to a port, while strokes, fills and clean-ups
 * first pass through a decoder that checks the payload size and converts positions with the
 * image's current width and height. Recorder and decoder share byte offsets and conversions, so a
 * change to one side needs the same change on the other.
 */
#include "document/operation_layer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "document/image_record.h"
#include "document/journal.h"
#include "document/ports.h"

namespace {

// One table row, read both ways: recording searches by toolKind, replay by subOperation. Both
// searches start at the top, so row order decides if a value ever appears twice.
struct ToolMapping {
    std::int16_t toolKind;
    std::uint16_t subOperation;
};

// Recording direction; kinds 9 and 10 share sub-operation 3, which replays as 9.
// Smoothing (10) and contrast (35) strokes once shared sub-operation 3 with
// lightening, or were not recorded at all, so they replayed as something
// else: each now has its own number. Sub-operation 3 still replays as
// lightening, which is what stored journals that used it meant most often.
constexpr std::array<ToolMapping, 17> kToolToBrush = {{
    {7, 1}, {8, 2}, {9, 3}, {11, 4}, {12, 5}, {19, 6}, {20, 7}, {21, 8}, {22, 9},
    {23, 10}, {24, 11}, {25, 12}, {26, 13}, {52, 14}, {34, 15}, {10, 16}, {35, 17},
}};

// Filter sub-operations 1..13 and the effects that replay them.
constexpr std::array<std::int16_t, 13> kFilterEffects = {1, 2, 3, 5, 10, 7, 6, 8, 13, 14, 9, 44, 28};
// The adjustment that is no tone table: the automatic colour stretch.
constexpr std::uint16_t kAdjustAutoColour = 2;

// One effect id serves the adjustments other than the automatic colour stretch. The sub-operation
// is not passed to the port, so the effect gets only the parameter and payload.
constexpr std::int16_t kEffectAdjust = 4;
constexpr std::int16_t kEffectFlipHorizontal = 11;
constexpr std::int16_t kEffectFlipVertical = 12;
// Sub-operations 1 to 4 take the first four ids; the last id takes any other number.
constexpr std::array<std::int16_t, 5> kRightAngleEffects = {23, 24, 25, 26, 27};
// Mode and flags words every replayed effect runs with.
constexpr std::int16_t kReplayMode = 1;
constexpr std::int16_t kReplayFlags = 0;

constexpr std::uint16_t kTransformFlipH = 1;
constexpr std::uint16_t kTransformResize = 3;
constexpr std::uint16_t kTransformCrop = 4;
constexpr std::uint16_t kCleanupRedEye = 1;
constexpr std::uint16_t kCleanupDust = 2;
constexpr std::uint16_t kCleanupMoire = 3;
constexpr std::uint16_t kFillBucket = 1;

// Reads low byte first and restores the sign: bytes FE FF give -2. There is no bounds check, so
// callers compare the payload size with their format first.
std::int16_t Get16(PayloadSpan p, std::size_t offset)
{
    return static_cast<std::int16_t>(std::to_integer<std::uint8_t>(p[offset]) |
                                     (std::to_integer<std::uint8_t>(p[offset + 1]) << 8));
}

// Stores the low 16 bits, low byte first; higher bits are dropped. 300 becomes 2C 01.
void Put16(std::byte* p, std::size_t offset, std::int32_t v)
{
    p[offset] = static_cast<std::byte>(v & 0xFF);
    p[offset + 1] = static_cast<std::byte>((v >> 8) & 0xFF);
}

// size is the image's extent along the value's own axis: width for x, height for y. Swapping them
// would misplace points on any picture that is not square.
std::int16_t FromUnits(std::int16_t value, std::int32_t size)
{
    return static_cast<std::int16_t>(JournalFromUnits(value, size));
}

std::int16_t ToUnits(std::int16_t value, std::int32_t size)
{
    return static_cast<std::int16_t>(JournalToUnits(value, size));
}

// Takes eight bytes from offset, in the order PutRectInUnits writes them. The image must not be
// null, since its size scales the edges.
Rect16 RectFromPayload(PayloadSpan p, std::size_t offset, const ImageRecord* image)
{
    Rect16 r;
    r.left = FromUnits(Get16(p, offset), image->width);
    r.top = FromUnits(Get16(p, offset + 2), image->height);
    r.right = FromUnits(Get16(p, offset + 4), image->width);
    r.bottom = FromUnits(Get16(p, offset + 6), image->height);
    return r;
}

void PutRectInUnits(std::byte* p, std::size_t offset, const Rect16& r, const ImageRecord* image)
{
    Put16(p, offset, ToUnits(r.left, image->width));
    Put16(p, offset + 2, ToUnits(r.top, image->height));
    Put16(p, offset + 4, ToUnits(r.right, image->width));
    Put16(p, offset + 6, ToUnits(r.bottom, image->height));
}

// The recorders use image and its journal without further tests once this has answered true.
bool Recording(const ImageRecord* image)
{
    return image && image->journal && image->journal->IsRecording();
}

}  // namespace

// Assigns a fresh set, which leaves each operation port empty; the other port groups keep what
// they hold.
void OperationResetForTests() { DocumentEngine().operation = {}; }

std::uint16_t BrushSubOperationForTool(std::int16_t toolKind)
{
    for (const ToolMapping& m : kToolToBrush)
        if (m.toolKind == toolKind)
            return m.subOperation;
    return 0;
}

std::int16_t ToolForBrushSubOperation(std::uint16_t subOperation)
{
    for (const ToolMapping& m : kToolToBrush)
        if (m.subOperation == subOperation)
            return m.toolKind;  // the first kind of a shared sub-operation
    return 0;
}

// Judges by the numbers alone, so true does not promise success: a short payload or an empty port
// can still fail the entry.
bool ReplayEntryCanReplay(std::uint16_t category, std::uint16_t subOperation)
{
    return !(category == kJournalCleanup && subOperation != kCleanupMoire);
}

Status ReplayOperation(ImageRecord* image, std::int16_t parameter, std::uint16_t category,
                       std::uint16_t subOperation, PayloadSpan payload)
{
    const OperationPorts& h = DocumentEngine().operation;
    // Runs before the category is examined, so an entry that turns out to do nothing clears it
    // too.
    if (h.clearPendingFilterCode)
        h.clearPendingFilterCode();
    // An empty port tests false, which is how an unregistered operation becomes a status instead
    // of a call.
    auto effect = [&](std::int16_t id) -> Status {
        if (!h.runEffect)
            return kReplayStatusNoOperation;
        return h.runEffect(image, parameter, kReplayMode, kReplayFlags, id, payload);
    };
    switch (category) {
    case kJournalAdjust:
        if (subOperation == kAdjustAutoColour)
            return h.replayAutoColour ? h.replayAutoColour(image, parameter, payload) : kReplayStatusNoOperation;
        return effect(kEffectAdjust);
    case kJournalFilter:
        // The check must precede the lookup, because sub-operation 0 would wrap to a huge index.
        // Sub-operation 4 reads element 3, effect 5; 0 and 14 succeed without changing the image.
        if (subOperation < 1 || subOperation > kFilterEffects.size())
            return kStatusOk;
        return effect(kFilterEffects[subOperation - 1]);
    case kJournalTransform:
        if (subOperation == kTransformFlipH)
            return effect(kEffectFlipHorizontal);
        if (subOperation == kTransformResize)
            return h.replayTransform ? h.replayTransform(image, parameter, payload)
                                     : kReplayStatusNoOperation;
        if (subOperation == kTransformCrop) {
            // Tested before the bounds are touched, so an entry without an operation leaves the
            // image as it was.
            if (!h.cropImage)
                return kReplayStatusNoOperation;
            // The crop port takes no rectangle, so it travels in the first buffer's bounds. It has
            // to be converted before the crop runs, while width and height are still those of the
            // picture it was recorded on.
            if (payload.size() >= kCropRectPayloadBytes)
                image->buffers[0].bounds = RectFromPayload(payload, 0, image);
            return h.cropImage(image, parameter);
        }
        // Reached by sub-operation 2 and by any other number not handled above.
        return effect(kEffectFlipVertical);
    case kJournalSelection:
        return h.replaySelectionOp ? h.replaySelectionOp(image, parameter, subOperation, payload)
                                   : kReplayStatusNoOperation;
    case kJournalFloatImage:
        return h.replayFloatOp ? h.replayFloatOp(image, parameter, subOperation, payload)
                               : kReplayStatusNoOperation;
    case kJournalBrush:
        return ReplayBrushStroke(image, parameter, subOperation, payload);
    case kJournalCleanup:
        return ReplayCleanup(image, parameter, subOperation, payload);
    case kJournalFill:
        return ReplayFill(image, parameter, subOperation, payload);
    case kJournalClipboard:
        return h.bandRunOperation ? h.bandRunOperation(image, parameter, subOperation, payload)
                                  : kReplayStatusNoOperation;
    case kJournalRightAngle: {
        // Sub-operation 3 gives index 2, effect 25; 0 or 5 gives index 4, effect 27.
        std::size_t index = (subOperation >= 1 && subOperation <= 4) ? subOperation - 1 : 4;
        if (!h.rightAngleTransform)
            return kReplayStatusNoOperation;
        return h.rightAngleTransform(image, parameter, kReplayMode, kReplayFlags,
                                     kRightAngleEffects[index], payload);
    }
    case kJournalModeConvert:
        return h.convertMode ? h.convertMode(image, parameter, subOperation, payload) : kReplayStatusNoOperation;
    default:
        // Undone entries land here too: their category carries bit 15.
        return kStatusOk;
    }
}

Status ReplayBrushStroke(ImageRecord* image, std::int16_t parameter, std::uint16_t subOperation,
                         PayloadSpan payload)
{
    // An unknown sub-operation counts as done before its payload is looked at, so it never reports
    // damage.
    std::int16_t tool = ToolForBrushSubOperation(subOperation);
    if (tool == 0)
        return kStatusOk;
    // The point count comes from a file: it must fit the payload and the point list.
    if (payload.size() < kStrokeHeaderBytes)
        return kReplayStatusDamaged;
    std::int16_t n = Get16(payload, kBrushSettingsBytes);
    // The sign is tested first, since a negative count would turn huge in the unsigned sum. Two
    // points need 32 + 2 * 4 = 40 bytes; zero points pass and replay with an empty list.
    if (n < 0 || n > kStrokeMaxPoints ||
        kStrokeHeaderBytes + kStrokePointBytes * static_cast<std::size_t>(n) > payload.size())
        return kReplayStatusDamaged;
    const OperationPorts& h = DocumentEngine().operation;
    if (!h.brushStrokeReplay)
        return kReplayStatusNoOperation;
    // The port receives a view of this local list, valid only until the call returns.
    std::vector<Point16> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::size_t at = kStrokeHeaderBytes + kStrokePointBytes * static_cast<std::size_t>(i);
        points.push_back({FromUnits(Get16(payload, at), image->width),
                          FromUnits(Get16(payload, at + 2), image->height)});
    }
    return h.brushStrokeReplay(image, parameter, tool, payload.first(kBrushSettingsBytes), points);
}

Status ReplayFill(ImageRecord* image, std::int16_t parameter, std::uint16_t subOperation,
                  PayloadSpan payload)
{
    // Any sub-operation other than the bucket's is decoded as a fountain fill.
    const bool bucket = subOperation == kFillBucket;
    const std::size_t least = bucket ? kBucketPayloadBytes : kFountainPayloadBytes;
    if (payload.size() < least)
        return kReplayStatusDamaged;
    // A bucket record may carry the wand's settings after its fill.
    const std::size_t size = bucket ? std::min(payload.size(), kBucketPayloadWithWandBytes) : least;
    // The payload is read-only, so its points are converted in a copy. The buffer has the
    // fountain's 20 bytes, which also holds a bucket record with wand settings (18). A 14-byte
    // bucket record passes on 14 bytes, a 25-byte one is cut to 18.
    std::array<std::byte, kFountainPayloadBytes> copy{};
    std::memcpy(copy.data(), payload.data(), size);
    PayloadSpan c(copy.data(), size);
    if (bucket) {
        // A bucket has one point, at bytes 2 and 4. c views the same buffer, so the port sees the
        // converted values; the remaining bytes go through as recorded.
        Put16(copy.data(), 2, FromUnits(Get16(c, 2), image->width));
        Put16(copy.data(), 4, FromUnits(Get16(c, 4), image->height));
    } else {
        // A fountain has two points, at bytes 4 and 6 and at bytes 8 and 10.
        Put16(copy.data(), 4, FromUnits(Get16(c, 4), image->width));
        Put16(copy.data(), 6, FromUnits(Get16(c, 6), image->height));
        Put16(copy.data(), 8, FromUnits(Get16(c, 8), image->width));
        Put16(copy.data(), 10, FromUnits(Get16(c, 10), image->height));
    }
    const OperationPorts& h = DocumentEngine().operation;
    if (!h.blendFillApply)
        return kReplayStatusNoOperation;
    return h.blendFillApply(image, parameter, bucket ? kFillKindBucket : kFillKindFountain, c);
}

Status ReplayCleanup(ImageRecord* image, std::int16_t /*parameter*/, std::uint16_t subOperation,
                     PayloadSpan payload)
{
    if (subOperation == kCleanupMoire) {
        if (payload.size() < kMoirePayloadBytes)
            return kReplayStatusDamaged;
        // The value fills bytes 0 and 1, so the rectangle starts at 2 and ends the ten-byte
        // record.
        Rect16 rect = RectFromPayload(payload, 2, image);
        const OperationPorts& h = DocumentEngine().operation;
        if (!h.removeMoire)
            return kReplayStatusNoOperation;
        return h.removeMoire(image, Get16(payload, 0), rect);
    }
    // The size is still checked so that a truncated entry answers damaged rather than not
    // replayable.
    std::size_t size = subOperation == kCleanupRedEye ? kRedEyePayloadBytes : kDustPayloadBytes;
    if (payload.size() < size)
        return kReplayStatusDamaged;
    // Red-eye and dust corrections have never had a replay: the entry stops the journal.
    return kReplayStatusNotReplayable;
}

Status JournalRecordStroke(ImageRecord* image, std::int16_t parameter, std::int16_t toolKind,
                           PayloadSpan brush, std::span<const Point16> points)
{
    if (!Recording(image))
        return kStatusOk;
    // Replay refuses longer strokes, and the limit also keeps the count within its signed 16-bit
    // field.
    if (points.size() > static_cast<std::size_t>(kStrokeMaxPoints))
        return kJournalStatusNoMemory;
    std::vector<std::byte> payload;
    payload.resize(kStrokeHeaderBytes + kStrokePointBytes * points.size());
    std::memcpy(payload.data(), brush.data(), std::min(brush.size(), kBrushSettingsBytes));
    Put16(payload.data(), kBrushSettingsBytes, static_cast<std::int32_t>(points.size()));
    // Three points make 32 + 12 = 44 bytes, the last one starting at byte 40.
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::size_t at = kStrokeHeaderBytes + kStrokePointBytes * i;
        Put16(payload.data(), at, ToUnits(points[i].x, image->width));
        Put16(payload.data(), at + 2, ToUnits(points[i].y, image->height));
    }
    // A tool kind outside the table gets sub-operation 0, which replay accepts without drawing.
    return image->journal->Record(parameter, kJournalBrush, BrushSubOperationForTool(toolKind),
                                  payload);
}

std::int32_t JournalScaleBrushFor(const ImageRecord* image, std::int32_t value, std::int32_t factor)
{
    // Without an image the scaling is asked for a size of 0 by 0.
    if (!image)
        return JournalScaleBrushForSize(0, 0, value, factor);
    return JournalScaleBrushForSize(image->width, image->height, value, factor);
}

Status JournalRecordCleanup(ImageRecord* image, std::int16_t parameter, int effectId,
                            const CleanupData& data)
{
    if (!Recording(image))
        return kStatusOk;
    // Sized for dust, the longest record; size tells Record how much of it is used.
    std::array<std::byte, kDustPayloadBytes> payload{};
    std::size_t size = 0;
    std::uint16_t sub = 0;
    switch (effectId) {
    // Red eye and moire share one layout, a value and a rectangle. The red-eye size serves both
    // because the two constants are equal; if either changes, these cases must be split.
    case kEffectRedEye:
    case kEffectMoire:
        Put16(payload.data(), 0, data.values[0]);
        PutRectInUnits(payload.data(), 2, data.rect, image);
        size = kRedEyePayloadBytes;
        sub = effectId == kEffectRedEye ? kCleanupRedEye : kCleanupMoire;
        break;
    // Dust has a second value, which moves its rectangle to byte 4.
    case kEffectDust:
        Put16(payload.data(), 0, data.values[0]);
        Put16(payload.data(), 2, data.values[1]);
        PutRectInUnits(payload.data(), 4, data.rect, image);
        size = kDustPayloadBytes;
        sub = kCleanupDust;
        break;
    // Other effects are not clean-ups to this recorder: nothing is written and the caller sees
    // success.
    default:
        return kStatusOk;
    }
    return image->journal->Record(parameter, kJournalCleanup, sub, {payload.data(), size});
}
