/*
 * Applies bucket and fountain fills to an image as one undo step, and turns their settings into
 * byte records and back. BlendFillApply decodes a record and passes it to the bucket or fountain
 * function, which refuses unusable input before it opens an undo step. The pixels are then written
 * by the fill engine or the current pattern, and Finish either marks the image modified or steps
 * the version back. A bucket fill at a point borrows the selection: the wand's region replaces the
 * mask during the fill, and the old mask is copied back from the previous version.
 */
#include "tools/bucket_fill.h"

#include <algorithm>
#include <vector>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/palette_record.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/selection_builder.h"
#include "paint/point_list.h"
#include "paint/selection_tool_settings.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "tools/fill_engine.h"
#include "tools/pattern_fill.h"
#include "tools/shape_apply.h"

namespace {

// BlendFillApply chooses the record's layout by these two numbers; other effects are refused.
constexpr std::int16_t kEffectBucket = 19;
constexpr std::int16_t kEffectFountain = 20;
// Added to a version's handle to reach its mask plane, in the current version and in the previous
// one alike.
constexpr int kMaskSlot = 7;
constexpr std::uint8_t kMaskPlaneBit = 0x80;
// The mask plane is copied back this many rows at a time.
constexpr int kMaskCopyRows = 8;
constexpr int kMidpointMax = 99;

std::uint8_t Byte(std::span<const std::byte> r, std::size_t i) { return std::to_integer<std::uint8_t>(r[i]); }

// The low byte comes first and the sign is kept: FE FF reads as -2. There is no bounds check, so
// callers test the record's size beforehand.
std::int16_t Get16(std::span<const std::byte> r, std::size_t i)
{
    return static_cast<std::int16_t>(Byte(r, i) | Byte(r, i + 1) << 8);
}

// Goes through the unsigned type so that a negative value splits into well-defined bytes: -2 is
// stored as FE FF, which Get16 reads back as -2.
void Put16(std::span<std::byte> r, std::size_t i, std::int16_t v)
{
    const auto u = static_cast<std::uint16_t>(v);
    r[i] = static_cast<std::byte>(u & 0xFF);
    r[i + 1] = static_cast<std::byte>(u >> 8);
}

// The selection the wand's region replaced is given back: the mask plane of
// the version taken before the fill is copied over the current one. The
// store addresses every plane in pixels, a 1-bit one too.
Status FillRestoreMaskPlane(const ImageBuffer& buffer)
{
    const TmmHandle current = buffer.storeHandle;
    const TmmHandle previous = TmmPrevVersion(current);
    // Without an earlier version there is no mask to copy back, and that counts as success.
    if (current <= 0 || previous <= 0)
        return kStatusOk;
    const int width = buffer.width;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * kMaskCopyRows);
    for (int top = 0; top < buffer.height; top += kMaskCopyRows) {
        // The last band may be shorter: a height of 20 is copied as 8, 8 and 4 rows.
        const auto n = static_cast<std::uint16_t>(std::min(kMaskCopyRows, buffer.height - top));
        // Reading and writing both work on the selected plane, so the plane is chosen again before
        // each of them in every band. Leaving out one of the two would read from or write to the
        // wrong version.
        if (TmmSelectPlane(previous + kMaskSlot) < 0)
            return kStatusNoMemory;
        if (Status s = TmmReadRect8(rows.data(), static_cast<std::uint16_t>(top), 0, n,
                                    static_cast<std::uint16_t>(width), 1);
            s < 0)
            return s;
        if (TmmSelectPlane(current + kMaskSlot) < 0)
            return kStatusNoMemory;
        if (Status s = TmmWriteRect8(rows.data(), static_cast<std::uint16_t>(top), 0, n,
                                     static_cast<std::uint16_t>(width), 1);
            s < 0)
            return s;
    }
    return kStatusOk;
}

Status FillWithCode(ImageRecord* image, const ImageBuffer& buffer, std::uint8_t planeMode, const BucketFill& fill,
                    bool masked)
{
    FillEngineParams p;
    p.masked = masked;
    // Modes other than colourise are filled solid here. A pattern is handled in FillRegion, so a
    // whole-area fill whose mode is pattern gets the plain colour.
    p.code = fill.mode == BucketMode::kColourise ? kFillColourise : kFillSolid;
    p.planeMode = planeMode;
    p.colour1 = fill.colour;
    p.colour2 = fill.colour;
    return FillEngine(image, buffer, p);
}

// The region at the point becomes, for the time of the fill, the selection
// (inside the one there was), and the fill goes through it.
Status FillRegion(ImageRecord* image, ImageBuffer& buffer, std::uint8_t planeMode, const BucketFill& fill)
{
    // Taken before the conversion below, which puts the wand's region in place of the selection;
    // both values are needed to put things back at the end.
    const Rect16 bounds = buffer.bounds;
    const bool wasActive = HasSelection(image);
    // The wand takes its start from the shared point list, so the list is emptied first and then
    // holds the clicked point alone.
    if (!PointListReset())
        return kStatusNoMemory;
    if (PointListAdd(fill.point) < 0)
        return kStatusNoMemory;
    if (Status s = ConvertImageModeCommand(image, static_cast<std::int16_t>(planeMode), kCombineIntersect,
                                           static_cast<std::int16_t>(kSelKindWand), 0);
        s < 0)
        return s;
    Status s = kStatusOk;
    if (fill.mode == BucketMode::kPattern) {
        CPatternFill* pattern = PatternFillCurrent();
        if (!pattern || !pattern->Loaded()) {
            // Said as the shape tools say it: a plain message, no error code.
            ShapeShowNoPattern();
            s = kPatternMissingMessage;
        } else if (!pattern->FillRect(image, buffer.bounds, false)) {
            // FillRect reports failure as a plain false. If the pattern has no negative status to
            // explain it, a memory error stands in, so the failure cannot pass for success.
            s = pattern->LastStatus() < 0 ? pattern->LastStatus() : kStatusNoMemory;
        }
        // Ends the fill whether it worked, failed or found nothing loaded, before the status is
        // looked at.
        if (pattern)
            pattern->EndFill();
    } else {
        s = FillWithCode(image, buffer, planeMode, fill, true);
    }
    // The mask is not restored on this path. The caller hands the status to Finish, which steps
    // the whole version back.
    if (s < 0)
        return s;
    if (Status r = FillRestoreMaskPlane(buffer); r < 0)
        return r;
    // The bounds still describe the wand's region, so they are put back with the mask. The
    // selection is then rebuilt if there was one before, or switched off if the region was the
    // only one.
    buffer.bounds = bounds;
    if (wasActive)
        SelectionReset(image);
    else
        SelectionDeactivate(image);
    return kStatusOk;
}

// After a failure the version taken is stepped back, so the image, its
// selection and its record are as they were.
Status Finish(ImageRecord* image, Status s)
{
    // The version is first stepped back and then the newer ones are freed. Both results are
    // dropped, so the caller sees the failure that started this and not one from the clean-up.
    if (s < 0) {
        (void)UndoStepVersion(image, nullptr, kUndoCommandUndo);
        (void)ImgBufFreeNewerVersions(&image->buffers[0]);
        return s;
    }
    image->modified = 1;
    return kStatusOk;
}

std::array<std::uint8_t, 4> ColourBytes(std::span<const std::byte> r, std::size_t at)
{
    return {Byte(r, at), Byte(r, at + 1), Byte(r, at + 2), Byte(r, at + 3)};
}

}  // namespace

std::array<std::byte, kBucketRecordBytes> BucketRecordBytes(const BucketFill& fill)
{
    // Layout: area, mode, the point as two 16-bit values from byte 2, four colour bytes from byte
    // 6, then the four wand settings from kBucketFillBytes on. BucketFillFromRecord reads the same
    // offsets, so both must change together.
    std::array<std::byte, kBucketRecordBytes> r{};
    r[0] = static_cast<std::byte>(fill.area);
    r[1] = static_cast<std::byte>(fill.mode);
    Put16(r, 2, fill.point.x);
    Put16(r, 4, fill.point.y);
    for (std::size_t k = 0; k < 4; ++k) {
        r[6 + k] = static_cast<std::byte>(fill.colour[k]);
        Put16(r, kBucketFillBytes + 2 * k, fill.wand[k]);
    }
    return r;
}

bool BucketFillFromRecord(std::span<const std::byte> record, BucketFill* fill)
{
    if (!fill || record.size() < kBucketFillBytes)
        return false;
    // Checked before the casts, which would otherwise make enum values that do not exist. Nothing
    // has been written to the output yet, so a refused record leaves it as it was.
    if (Byte(record, 0) > 1 || Byte(record, 1) > 2)
        return false;
    fill->area = static_cast<BucketArea>(Byte(record, 0));
    fill->mode = static_cast<BucketMode>(Byte(record, 1));
    fill->point = Point16{Get16(record, 2), Get16(record, 4)};
    fill->colour = ColourBytes(record, 6);
    // A record may end after the colour. It is still accepted, but the wand settings stay zero and
    // BucketFillApply then uses the user's own.
    fill->hasWand = record.size() >= kBucketRecordBytes;
    fill->wand = {};
    if (fill->hasWand)
        for (std::size_t k = 0; k < 4; ++k)
            fill->wand[k] = Get16(record, kBucketFillBytes + 2 * k);
    return true;
}

std::array<std::byte, kFountainRecordBytes> FountainRecordBytes(const FountainFill& fill)
{
    // Zeroed first because byte 3 is not written: shape, model and midpoint take bytes 0 to 2 and
    // the points start at 4.
    std::array<std::byte, kFountainRecordBytes> r{};
    r[0] = static_cast<std::byte>(fill.shape);
    r[1] = static_cast<std::byte>(fill.model);
    r[2] = static_cast<std::byte>(fill.midpoint);
    Put16(r, 4, fill.start.x);
    Put16(r, 6, fill.start.y);
    Put16(r, 8, fill.end.x);
    Put16(r, 10, fill.end.y);
    for (std::size_t k = 0; k < 4; ++k) {
        r[12 + k] = static_cast<std::byte>(fill.colour1[k]);
        r[16 + k] = static_cast<std::byte>(fill.colour2[k]);
    }
    return r;
}

bool FountainFillFromRecord(std::span<const std::byte> record, FountainFill* fill)
{
    if (!fill || record.size() < kFountainRecordBytes)
        return false;
    // A record from a file is checked before anything divides by its midpoint
    // or its line's length.
    const std::uint8_t midpoint = Byte(record, 2);
    // A line whose two ends are equal still passes here; FountainFillApply refuses it.
    if (Byte(record, 0) > 1 || Byte(record, 1) > 2 || midpoint < 1 || midpoint > kMidpointMax)
        return false;
    fill->shape = Byte(record, 0);
    fill->model = Byte(record, 1);
    fill->midpoint = midpoint;
    fill->start = Point16{Get16(record, 4), Get16(record, 6)};
    fill->end = Point16{Get16(record, 8), Get16(record, 10)};
    fill->colour1 = ColourBytes(record, 12);
    fill->colour2 = ColourBytes(record, 16);
    return true;
}

std::array<std::uint8_t, 4> BucketColour(const ImageRecord* image, std::uint8_t planeMode)
{
    std::array<std::uint8_t, 4> c{};
    const std::uint8_t* fore = OptionsGetForeColor();
    // The test for 15 must come before the one for 7, since a mode with four low bits set passes
    // both. Three bits give three colour bytes and a zero fourth; fewer give one value repeated.
    if ((planeMode & 15) == 15) {
        std::copy_n(OptionsGetForeHsb(), 4, c.begin());
    } else if ((planeMode & 7) == 7) {
        std::copy_n(fore, 3, c.begin());
    } else {
        // An indexed image needs a palette index, so the nearest entry to the foreground colour is
        // looked up. Otherwise, and also without an image, the grey is used.
        const std::uint8_t v = image && image->imageType == kImageTypeIndexed
                                   ? static_cast<std::uint8_t>(PalNearestIndex(image, fore[0], fore[1], fore[2]))
                                   : PalHeldGrey(image, OptionsGetForeGray());
        c = {v, v, v, 0};
    }
    return c;
}

std::array<std::uint8_t, 4> FountainColour(const ImageRecord* image, std::uint8_t planeMode, bool background)
{
    std::array<std::uint8_t, 4> c{};
    if ((planeMode & 15) == 15) {
        std::copy_n(background ? OptionsGetBackHsb() : OptionsGetForeHsb(), 4, c.begin());
    } else if ((planeMode & 7) == 7) {
        std::copy_n(background ? OptionsGetBackColor() : OptionsGetForeColor(), 3, c.begin());
    } else {
        // Unlike BucketColour this takes the grey for an indexed image too, with no search for a
        // palette entry.
        const std::uint8_t v = PalHeldGrey(image, background ? OptionsGetBackGray() : OptionsGetForeGray());
        c = {v, v, v, 0};
    }
    return c;
}

BucketFill BucketFromOptions(const ImageRecord* image)
{
    const std::uint32_t word = OptionsGet()->fillOptions;
    const auto type = static_cast<int>(word & kFillTypeBits);
    // Colourising needs at least 24 bits per pixel. On a shallower image, or with no image, the
    // option is ignored and the fill is solid.
    const bool deep = image && image->buffers[0].depth >= 24;
    BucketFill fill;
    fill.area = type == kFillTypeWhole ? BucketArea::kWholeArea : BucketArea::kRegionAtPoint;
    // A pattern wins over the colourise bit. The point, the colour and the wand settings are not
    // set here and are left to the caller.
    fill.mode = type == kFillTypePattern          ? BucketMode::kPattern
                : (word & kFillColouriseBit) && deep ? BucketMode::kColourise
                                                     : BucketMode::kSolid;
    return fill;
}

FountainFill FountainFromOptions()
{
    const OptionRecord* o = OptionsGet();
    FountainFill fill;
    fill.shape = static_cast<std::uint8_t>((o->fillOptions >> kFountainShapeShift) & 1);
    const auto model = static_cast<std::uint8_t>((o->fillOptions >> kFountainModelShift) & kFountainFieldBits);
    // FountainFillApply refuses a model above 2 and a midpoint outside 1 to 99, so stored options
    // are brought into range: a blend of 0 becomes 1 and 120 becomes 99.
    fill.model = std::min<std::uint8_t>(model, 2);
    fill.midpoint = static_cast<std::uint8_t>(std::clamp<int>(o->fillBlend, 1, kMidpointMax));
    return fill;
}

Status BucketFillApply(ImageRecord* image, std::uint8_t planeMode, const BucketFill& fill)
{
    if (!image)
        return kStatusCancelled;
    const bool region = fill.area == BucketArea::kRegionAtPoint;
    // The region of like colour is one of the picture as it is shown: a
    // floating piece goes down into the picture first, in the fill's own
    // step, and the point is the picture's.
    const bool putDown = region && ImageHasFloating(image);
    // With a floating piece the point belongs to the picture below, so it is checked against that
    // buffer and not against the current one.
    const ImageBuffer& buffer = putDown ? image->buffers[0] : image->CurrentBuffer();
    if (region &&
        (fill.point.x < 0 || fill.point.y < 0 || fill.point.x >= buffer.width || fill.point.y >= buffer.height))
        return kStatusCancelled;
    // A click outside the selection fills nothing and leaves no undo step.
    if (region && !putDown && HasSelection(image) && !SelectionHitTest(image, fill.point))
        return kStatusCancelled;
    // Putting a piece down is recorded with the mask plane added to the planes of the fill.
    const auto withMask = static_cast<std::uint8_t>(planeMode | kMaskPlaneBit);
    if (Status s = putDown ? UndoBeginChangeSingle(image, 0, withMask, true) : UndoBeginChange(image, 0, planeMode, true);
        s < 0)
        return s;
    // From here on an undo step is open, so failures leave through Finish. A failure to open it
    // returned directly above, as there was nothing to step back.
    if (const Status s = putDown ? SelectionPutDownPiece(image, planeMode) : kStatusOk; s < 0)
        return Finish(image, s);
    // Asked for again, because putting the piece down can change which buffer is current; the
    // reference above was chosen before that.
    ImageBuffer& current = image->CurrentBuffer();
    // The recorded wand settings find the region; the user's come back after.
    SelToolRecord kept{};
    // Saved even when the record brings no wand settings, so that the restore below needs no
    // condition.
    SelToolGetSettings(&kept, kSelKindWand);
    if (fill.hasWand) {
        SelToolSettings recorded{};
        std::copy(fill.wand.begin(), fill.wand.end(), recorded.values);
        SelToolSetJournalSettings(recorded, kSelKindWand);
    }
    // A region fill goes through the mask the wand has just made. A whole-area fill is masked if
    // there is a selection and otherwise covers the buffer.
    const Status s = fill.area == BucketArea::kRegionAtPoint ? FillRegion(image, current, planeMode, fill)
                                                             : FillWithCode(image, current, planeMode, fill, HasSelection(image));
    // Comes before Finish, so the user's settings return after a failed fill as well.
    SelToolSetSettings(kept, kSelKindWand);
    return Finish(image, s);
}

Status FountainFillApply(ImageRecord* image, std::uint8_t planeMode, const FountainFill& fill)
{
    if (!image)
        return kStatusCancelled;
    // With both ends on one point the gradient has no length. It is refused before the undo step
    // opens, so such a click leaves no trace.
    if (fill.start.x == fill.end.x && fill.start.y == fill.end.y)
        return kStatusCancelled;
    // Repeated from the record check because a fill can also be built by a caller without passing
    // through a record.
    if (fill.midpoint < 1 || fill.midpoint > kMidpointMax || fill.shape > 1 || fill.model > 2)
        return kStatusCancelled;
    if (image->CurrentBuffer().depth < 8)
        return kStatusCancelled;
    if (Status s = UndoBeginChange(image, 0, planeMode, true); s < 0)
        return s;
    FillEngineParams p;
    p.code = fill.shape == 0 ? kFillRadial : kFillLinear;
    p.start = fill.start;
    p.end = fill.end;
    // The three models follow one another in the engine's numbering, so 0 to 2 is added to the
    // first of them.
    p.model = kFillModelRgb + fill.model;
    p.planeMode = planeMode;
    p.colour1 = fill.colour1;
    p.colour2 = fill.colour2;
    p.midpoint = fill.midpoint;
    p.masked = HasSelection(image);
    return Finish(image, FillEngine(image, image->CurrentBuffer(), p));
}

Status BlendFillApply(ImageRecord* image, std::uint8_t planeMode, std::int16_t effect,
                      std::span<const std::byte> record)
{
    if (effect == kEffectBucket) {
        BucketFill fill;
        // A record that cannot be decoded ends here, before the image is touched.
        if (!BucketFillFromRecord(record, &fill))
            return kStatusCancelled;
        return BucketFillApply(image, planeMode, fill);
    }
    if (effect == kEffectFountain) {
        FountainFill fill;
        if (!FountainFillFromRecord(record, &fill))
            return kStatusCancelled;
        return FountainFillApply(image, planeMode, fill);
    }
    return kStatusCancelled;
}
