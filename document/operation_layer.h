#pragma once
// The operation layer joins the journal to the operations that change images:
// recorders turn brush strokes and clean-ups into journal entries (positions
// in journal units), and ReplayOperation turns an entry back into the
// operation, with positions in the image's pixels.
//
// The operations themselves belong to the view, painting, effect, fill and
// selection modules; the program's wiring fills their ports (document/ports.h).
// An entry whose operation is not registered fails with kReplayStatusNoOperation.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/status.h"
#include "platform/geometry.h"

struct ImageRecord;

// Payload sizes.
constexpr std::size_t kBrushSettingsBytes = 30;
constexpr std::size_t kStrokeHeaderBytes = 32;
constexpr std::size_t kStrokePointBytes = 4;
// The painting engine's point list holds no more points than this.
constexpr int kStrokeMaxPoints = 8192;
constexpr std::size_t kRedEyePayloadBytes = 10;
constexpr std::size_t kDustPayloadBytes = 12;
constexpr std::size_t kMoirePayloadBytes = 10;
constexpr std::size_t kBucketPayloadBytes = 10;
constexpr std::size_t kBucketPayloadWithWandBytes = 18;
constexpr std::size_t kFountainPayloadBytes = 20;
// A crop may carry the rectangle it cropped to (left, top, right, bottom in
// journal units of the picture before the crop); without it the replay
// crops to the bounds it has reached.
constexpr std::size_t kCropRectPayloadBytes = 8;

// Effect ids the clean-up recorder knows.
constexpr int kEffectRedEye = 17;
constexpr int kEffectDust = 18;
constexpr int kEffectMoire = 21;

// Fill kinds handed to the fill operation.
constexpr std::int16_t kFillKindBucket = 19;
constexpr std::int16_t kFillKindFountain = 20;

// Replay failures of this layer.
constexpr Status kReplayStatusNotReplayable = -1;  // red eye and dust, as always
constexpr Status kReplayStatusNoOperation = -1;    // nothing registered for the entry
constexpr Status kReplayStatusDamaged = -2;        // payload shorter than its format

using PayloadSpan = std::span<const std::byte>;

// Runs one journal entry on the image; the operation's status.
Status ReplayOperation(ImageRecord* image, std::int16_t parameter, std::uint16_t category,
                       std::uint16_t subOperation, PayloadSpan payload);
Status ReplayBrushStroke(ImageRecord* image, std::int16_t parameter, std::uint16_t subOperation,
                         PayloadSpan payload);
Status ReplayFill(ImageRecord* image, std::int16_t parameter, std::uint16_t subOperation,
                  PayloadSpan payload);
Status ReplayCleanup(ImageRecord* image, std::int16_t parameter, std::uint16_t subOperation,
                     PayloadSpan payload);

// False for entries of a kind that can never replay (red-eye and dust clean-ups).
bool ReplayEntryCanReplay(std::uint16_t category, std::uint16_t subOperation);

// Tool kind <-> brush sub-operation (0: not recorded as a brush, replays nothing).
std::uint16_t BrushSubOperationForTool(std::int16_t toolKind);
std::int16_t ToolForBrushSubOperation(std::uint16_t subOperation);  // 0 when none

// The painting engine's stroke recorder: nothing while the image's journal
// does not record. brush: at least the first kBrushSettingsBytes settings bytes
// (fewer are padded with zeros); at most kStrokeMaxPoints points.
Status JournalRecordStroke(ImageRecord* image, std::int16_t parameter, std::int16_t toolKind,
                           PayloadSpan brush, std::span<const Point16> points);
// A stored size scaled to the image.
std::int32_t JournalScaleBrushFor(const ImageRecord* image, std::int32_t value, std::int32_t factor);

// What a clean-up hands to its recorder: its values and its rectangle in pixels.
struct CleanupData {
    std::int16_t values[2];
    Rect16 rect;
};
Status JournalRecordCleanup(ImageRecord* image, std::int16_t parameter, int effectId,
                            const CleanupData& data);

// Tests: no hooks.
void OperationResetForTests();
