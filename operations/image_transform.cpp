/*
 * Turns, scales, mirrors, crops and re-canvases a picture, its selected part or its floating
 * piece. The geometry builders describe a change; RotateImageRegion hands it to TransformImage,
 * which picks the floating, selection or whole-picture path, and then records it in the journal,
 * from which ReplayTransform rebuilds the geometry and calls TransformImage again. TransformPlanes
 * chooses between scaling, free rotation and a block flip. CropImage and RightAngleTransform go to
 * the flip engine on their own. Each path copies the old buffer descriptor, opens a new version
 * through the undo chain, reads from the old and writes to the new, and steps back on failure.
 */
#include "operations/image_transform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/progress.h"
#include "core/ui_state.h"
#include "document/clipboard.h"
#include "document/floating_piece.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "operations/ports.h"
#include "operations/tile_driver.h"
#include "store/flip_engine.h"
#include "store/plane_access.h"
#include "store/rotate_scale.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

namespace {

// The low four bits of a mode code name the colour channels; the mask plane has its own bit and
// its own store handle, which is why colours and mask are moved by separate calls.
constexpr std::uint8_t kColourBits = 0x0F;
constexpr std::uint8_t kMaskOnly = kTmmMaskBit;
constexpr std::uint8_t kMaskSelected = 255;
constexpr int kWholeBar = 256;
// The engine's own answer for a cancelled run; Reported turns it into kStatusCancelled before it
// reaches a caller.
constexpr Status kEngineCancelled = 27;
// The largest side a Rect16 can hold, so converting an accepted size to 16 bits loses nothing.
constexpr std::int32_t kMaxSide = 32767;
// Effect ids of the right-angle family.
constexpr std::int16_t kMirrorLeftRight = 23;
// The five ids must stay consecutive and in this order, because RightAngleTransformRegion indexes
// its table of flip codes with the id less 23.
constexpr std::int16_t kMirrorUpsideDown = 24;
constexpr std::int16_t kTurnClockwise = 25;
constexpr std::int16_t kTurnHalf = 26;
constexpr std::int16_t kTurnCounterClockwise = 27;

// Values beyond 16 bits stop at the end of the range instead of wrapping: 40000 becomes 32767, not
// a negative edge.
std::int16_t To16(std::int32_t v) { return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767)); }

bool HasMaskPlane(const ImageBuffer& b) { return (b.modeCode & kTmmMaskBit) != 0; }
std::uint8_t ColourMask(const ImageBuffer& b) { return static_cast<std::uint8_t>(b.modeCode & kColourBits); }

// Multiplies before dividing, to keep the fraction of an inch: 150 pixels at 100 to the inch are
// 2160 twips. An unknown resolution of 0 gives the size 0.
std::int16_t Twips(std::int32_t pixels, std::int32_t resolution)
{
    return resolution > 0 ? To16(pixels * kTwipsPerInch / resolution) : 0;
}

// The record follows its image buffer's size (and the physical size the
// resolutions give it).
void TakeSize(ImageRecord* image, ImageBuffer& buffer)
{
    // The bounds go back to the whole picture here. A caller that wants to keep a selection's
    // bounds has to set them after this call, as RightAngleTransform does.
    buffer.bounds = {0, 0, To16(buffer.width), To16(buffer.height)};
    buffer.x = buffer.y = 0;
    image->width = buffer.width;
    image->height = buffer.height;
    image->physicalWidth = Twips(buffer.width, buffer.resolutionX);
    image->physicalHeight = Twips(buffer.height, buffer.resolutionY);
}

// The right-angle flip code for a transform at scale 1, or -1 for the general path.
int BlockCode(std::int32_t scaleX, std::int32_t scaleY, std::int16_t angle)
{
    // Only an unscaled picture can be moved as blocks; any scale sends it to the general path,
    // even at a right angle.
    if (scaleX != kTransformScaleOne || scaleY != kTransformScaleOne)
        return -1;
    switch (angle) {
    case 0:
        return 0;
    // Angles are tenths of a degree, and a turn may be given from either side: 900 and -2700 end
    // in the same place. Values are not reduced first, so 3600 is not taken for 0 and goes the
    // general way.
    case 900:
    case -2700:
        return kTmmFlipColumns | kTmmFlipExchange;  // a quarter turn clockwise
    case 1800:
    case -1800:
        return kTmmFlipRows | kTmmFlipColumns;
    case 2700:
    case -900:
        return kTmmFlipRows | kTmmFlipExchange;
    default:
        return -1;
    }
}

// Where a resample samples within each destination pixel: its middle, as the
// transforms' centres (8 x centre - 4) always placed it.
constexpr int kResamplePhase = 4;

// One plane set of the source into the destination under the geometry.
Status TransformPlanes(TmmHandle source, std::uint8_t mask, TmmHandle target, std::uint8_t targetMask,
                       const TransformGeometry& g, const Rect16& clip)
{
    // Three ways, tried in this order: a pure resize that matches its destination goes to the
    // scaler, any other scale or odd angle to the free rotation, and an unscaled right angle to
    // the block flip, which moves pixels without blending them.
    const int code = BlockCode(g.scaleX, g.scaleY, g.angle);
    Rect16 out{};
    if (code < 0 && TransformFillsDestination(g)) {
        // The scaler is given the whole destination as its target. A scale rounded down would
        // otherwise let the result end just short of the last row or column.
        const Rect16 whole{0, 0, To16(g.destinationRect.right), To16(g.destinationRect.bottom)};
        return TmmScaleRegion(source, mask, target, targetMask, 0, g.sourceRect, whole, kResamplePhase, &out, clip, 0,
                              kWholeBar, true);
    }
    if (code < 0)
        return TmmRotateRegion(source, mask, target, targetMask, 0, g.sourceRect, &out, clip, g.centreX, g.centreY,
                               g.scaleX, g.scaleY, g.angle, false, 0, kWholeBar, true);
    // This call is wanted only for the rectangle the turned picture covers, as in TransformBounds;
    // the flip at the end moves the pixels.
    if (const Status s = TmmRotateRegion(source, mask, target, targetMask, 0, g.sourceRect, &out, clip, g.centreX,
                                         g.centreY, g.scaleX, g.scaleY, g.angle, true, 0, kWholeBar, false);
        s != kStatusOk)
        return s;
    // A turned picture as large as its canvas fills it: placed by the canvas,
    // not by a centre that a replay at another size may have moved by half a
    // pixel.
    Point16 at{out.left, out.top};
    if (out.right - out.left == clip.right - clip.left && out.bottom - out.top == clip.bottom - clip.top)
        at = Point16{clip.left, clip.top};
    return TmmFlipRegion(source, mask, target, targetMask, g.sourceRect, clip, at, static_cast<std::uint16_t>(code), 0,
                         kWholeBar);
}

// Paints the whole buffer, colours first and then the mask if there is one. The fill calls name no
// handle, so each must follow the selection of its own plane. The mask value decides what the
// untouched parts are: 0 leaves them unselected, as around a piece, and 255 selects them.
Status Fill(const ImageBuffer& b, std::uint32_t colour, std::uint8_t maskValue)
{
    if (const Status s = TmmSelectPlane(b.storeHandle); s < 0)
        return s;
    if (const Status s = TmmFillPixel(colour, 0, 0, b.height, b.width, ColourMask(b)); s != kStatusOk)
        return s;
    if (!HasMaskPlane(b))
        return kStatusOk;
    if (const Status s = TmmSelectPlane(ImgBufMaskHandle(b)); s < 0)
        return s;
    return TmmFillRect(maskValue, 0, 0, b.height, b.width);
}

// A failed change leaves the image as it was: the new version goes.
void StepBack(ImageRecord* image)
{
    // The step back has to come first: only then does the failed version count as newer than the
    // current one and go with the newer versions.
    Rect16 changed{};
    // Should stepping back fail, the caller's own failure is still the answer.
    (void)UndoStepVersion(image, &changed, kUndoCommandUndo);
    ImgBufFreeNewerVersions(&image->buffers[0]);
}

// The last stop for a failing transform. Errors are shown to the user; a cancelled run, in either
// of its two codes, stays silent and comes back as kStatusCancelled.
Status Reported(Status s)
{
    if (s != kStatusOk && s != kEngineCancelled && s != kStatusCancelled)
        ShowStatusError(kTransformFailedMessage, s);
    return s == kEngineCancelled ? kStatusCancelled : s;
}

// Writes the low byte first and keeps just the low 16 bits, whatever the machine's own byte order:
// 0x1234 is stored as 34 12. Read16 reverses it and restores the sign.
void Put16(std::byte* at, std::int32_t v)
{
    const auto u = static_cast<std::uint16_t>(v);
    at[0] = static_cast<std::byte>(u & 0xFF);
    at[1] = static_cast<std::byte>(u >> 8);
}

void Put32(std::byte* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

// Makes no check of the length: the caller must know that both bytes exist. ReplayTransform tests
// the size of the payload before its first read.
std::int16_t Read16(std::span<const std::byte> p, std::size_t at)
{
    return static_cast<std::int16_t>(std::to_integer<unsigned>(p[at]) | (std::to_integer<unsigned>(p[at + 1]) << 8));
}

std::uint32_t Read32(std::span<const std::byte> p, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::to_integer<std::uint32_t>(p[at + i]) << (8 * i);
    return v;
}

Rect16 WholeRect(const ImageBuffer& b) { return {0, 0, To16(b.width), To16(b.height)}; }

}  // namespace

// The middle of the pixels low to high - 1, in eighths of a pixel. For a width of 100 it is 396,
// which is 49.5 pixels, halfway between pixel 0 and pixel 99.
std::int32_t TransformCentreEighths(std::int32_t low, std::int32_t high) { return (low + high) * 4 - 4; }

Rect16 TransformPlaneRect(const ImageRecord& image, Point16* centre)
{
    // A floating piece goes before any selection and is always taken whole. Without one, the
    // selection's bounds are used, cut to the picture, and the whole buffer when there is no
    // selection or the cut leaves nothing.
    const ImageBuffer& b = ImageHasFloating(&image) ? image.buffers[1] : image.buffers[0];
    Rect16 r = WholeRect(b);
    if (!ImageHasFloating(&image) && HasSelection(&image) && !b.bounds.IsEmpty()) {
        r = b.bounds;
        r.left = std::max<std::int16_t>(r.left, 0);
        r.top = std::max<std::int16_t>(r.top, 0);
        r.right = std::min(r.right, To16(b.width));
        r.bottom = std::min(r.bottom, To16(b.height));
        if (r.IsEmpty())
            r = WholeRect(b);
    }
    // The rectangle is relative to its buffer, the centre to the picture, hence the buffer's own
    // position is added. A piece of 40 by 20 lying at 100, 50 has its centre at 120, 60.
    if (centre)
        *centre = {To16(b.x + (r.left + r.right) / 2), To16(b.y + (r.top + r.bottom) / 2)};
    return r;
}

TransformGeometry TransformWholeImage(const ImageRecord& image, std::int32_t width, std::int32_t height,
                                      std::int32_t scaleX, std::int32_t scaleY, std::int16_t angle)
{
    // The source is whatever TransformPlaneRect finds, so it may be a selection or a floating
    // piece. Its centre lands on the middle of a destination that starts at 0, 0.
    TransformGeometry g;
    g.sourceRect = TransformPlaneRect(image, &g.sourceCentre);
    g.destinationRect = {0, 0, width, height};
    g.centreX = TransformCentreEighths(0, width);
    g.centreY = TransformCentreEighths(0, height);
    g.scaleX = scaleX;
    g.scaleY = scaleY;
    g.angle = angle;
    return g;
}

Status TransformBounds(const ImageRecord& image, const TransformGeometry& g, Rect16* bounds)
{
    const ImageBuffer& b = image.buffers[0];
    // The widest clip 16 bits allow, so that the bounds are not cut at the picture's edge; they
    // may start at negative coordinates.
    const Rect16 clip{-32768, -32768, 32767, 32767};
    return TmmRotateRegion(b.storeHandle, ColourMask(b), b.storeHandle, ColourMask(b), 0, g.sourceRect, bounds, clip,
                           g.centreX, g.centreY, g.scaleX, g.scaleY, g.angle, true, 0, kWholeBar, false);
}

// Works in 64 bits because the product can outgrow 32, and rounds down, though never below 1. A
// size of 0 or less gives 0, a scale TransformImage refuses.
std::int32_t TransformScale(std::int32_t newSize, std::int32_t oldSize)
{
    if (oldSize <= 0 || newSize <= 0)
        return 0;
    return static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{newSize} * kTransformScaleOne / oldSize, 1));
}

bool TransformFillsDestination(const TransformGeometry& g)
{
    // True only if both scales are exactly those that TransformScale derives from the two sizes.
    // Even a slightly different scale means the picture was not meant to fill its destination.
    // Scale one on both axes is left to the block path.
    return g.angle == 0 && (g.scaleX != kTransformScaleOne || g.scaleY != kTransformScaleOne) &&
           g.scaleX == TransformScale(g.destinationRect.right, g.sourceRect.Width()) &&
           g.scaleY == TransformScale(g.destinationRect.bottom, g.sourceRect.Height());
}

TransformGeometry TransformResampleGeometry(const ImageRecord& image, std::int32_t width, std::int32_t height)
{
    // The new size applies to the selection or piece if there is one, so the scales are measured
    // against that rectangle and not against the picture.
    const Rect16 r = TransformPlaneRect(image, nullptr);
    return TransformWholeImage(image, width, height, TransformScale(width, r.Width()),
                               TransformScale(height, r.Height()), 0);
}

TransformGeometry TransformCanvasGeometry(const ImageRecord& image, std::int32_t width, std::int32_t height,
                                          bool centred)
{
    TransformGeometry g;
    const ImageBuffer& b = image.buffers[0];
    g.sourceRect = WholeRect(b);
    g.sourceCentre = {To16(b.width / 2), To16(b.height / 2)};
    g.destinationRect = {0, 0, width, height};
    g.centreX = TransformCentreEighths(0, width);
    g.centreY = TransformCentreEighths(0, height);
    // The canvas is the picture's, never a selection's.
    g.wholePicture = true;
    // Keeping the old centre keeps the picture at the top left. Going from 100 to 140 wide, the
    // centred value is 556, which moves the picture 20 pixels to the right; the old value 396
    // leaves it at 0.
    if (!centred) {
        g.centreX = TransformCentreEighths(0, image.width);
        g.centreY = TransformCentreEighths(0, image.height);
    }
    return g;
}

Status TransformRotateGeometry(const ImageRecord& image, std::int16_t angle, RotateFit fit, TransformGeometry* out)
{
    const Rect16 plane = TransformPlaneRect(image, nullptr);
    const std::int32_t w = plane.Width(), h = plane.Height();
    // Starts as a turn at full size in a canvas of the source's own size. For kKeepCanvas this is
    // already the answer, and corners that turn outside are cut off.
    TransformGeometry g = TransformWholeImage(image, w, h, kTransformScaleOne, kTransformScaleOne, angle);
    if (fit != RotateFit::kKeepCanvas) {
        Rect16 bounds{};
        if (const Status s = TransformBounds(image, g, &bounds); s != kStatusOk)
            return s;
        // Measured as plain differences, since the turned rectangle may begin left of or above 0.
        const std::int32_t bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
        if (bw <= 0 || bh <= 0)
            return kTransformBadGeometry;
        if (fit == RotateFit::kEnlargeCanvas) {
            // Shifts the centre so that the turned picture starts at 0, 0; pixels become eighths
            // by the factor 8. With the bounds starting at -20 the centre moves right by 160.
            g.centreX -= std::int32_t{bounds.left} * 8;
            g.centreY -= std::int32_t{bounds.top} * 8;
            g.destinationRect = {0, 0, bw, bh};
        } else {
            // The tighter of the two ratios decides, so that both sides fit. A 100 by 50 picture
            // turned by a quarter covers 50 by 100: the ratios are 2 and one half, and the result
            // is half size.
            const std::int32_t scale = std::min(w * kTransformScaleOne / bw, h * kTransformScaleOne / bh);
            g.scaleX = g.scaleY = std::max<std::int32_t>(scale, 1);
        }
    }
    *out = g;
    return kStatusOk;
}

bool TransformTurnsWholePicture(const ImageRecord& image, const TransformGeometry& g)
{
    if (ImageHasFloating(&image))
        return false;
    // A canvas change counts as the whole picture even while something is selected.
    return g.wholePicture || !HasSelection(&image);
}

bool TransformIsIdentity(const ImageRecord& image, const TransformGeometry& g)
{
    // The centre is compared as well as the size: a geometry can keep size, scale and angle and
    // still move the picture.
    return g.angle == 0 && g.scaleX == kTransformScaleOne && g.scaleY == kTransformScaleOne &&
           g.destinationRect.right == image.width && g.destinationRect.bottom == image.height &&
           g.destinationRect.left == 0 && g.destinationRect.top == 0 &&
           g.centreX == TransformCentreEighths(0, image.width) && g.centreY == TransformCentreEighths(0, image.height);
}

namespace {

bool WholeCode(std::uint16_t code)
{
    // Looks at the low byte alone, so flags in the upper byte of a code do not matter.
    const std::uint8_t c = static_cast<std::uint8_t>(code);
    return c == kFloatCodeSingle || c == kFloatCodeRgb || c == kFloatCodeCmyk;
}

// The piece a transform makes: the destination's size, placed about the
// source centre, of the plane's depth (one 8-bit channel when only one
// channel of a colour picture is shown). Its storage is allocated and
// cleared to the fill colour with nothing selected.
Status NewPiece(ImageRecord* image, std::uint16_t code, const TransformGeometry& g, std::uint32_t fillColour,
                ImageBuffer* piece)
{
    const std::int32_t width = g.destinationRect.right, height = g.destinationRect.bottom;
    ImageBuffer p = image->buffers[0];
    // The descriptor starts as a copy of the base, for its depth and resolutions. The handle is
    // cleared so that the new piece does not refer to the base's storage.
    p.storeHandle = 0;
    p.width = static_cast<std::uint16_t>(width);
    p.height = static_cast<std::uint16_t>(height);
    // The piece is placed so that its middle falls on the source's: a centre at 120 and a width of
    // 50 give a left edge of 95.
    p.x = To16(g.sourceCentre.x - width / 2);
    p.y = To16(g.sourceCentre.y - height / 2);
    // One byte for the mask and one for each channel; the mask lies in its own plane and is taken
    // off again for the length of a row.
    int bytes = p.depth == 32 ? 5 : p.depth == 24 ? 4 : 2;
    if (!WholeCode(code) && p.depth >= 24) {
        p.depth = 8;
        p.imageType = kImageTypeGrey;
        bytes = 2;
    }
    p.bytesPerRow = static_cast<std::uint32_t>((bytes - 1) * width);
    if (ImgBufAlloc(&p, true, image->imageId) <= 0)
        return kStatusNoMemory;
    ImgBufFullRect(&p.bounds, &p);
    // The caller's piece is written only on success, so storage that could not be filled has to be
    // freed here.
    if (const Status s = Fill(p, fillColour, 0); s != kStatusOk) {
        ImgBufFree(&p, true, image->imageId);
        return s;
    }
    *piece = p;
    return kStatusOk;
}

// The source (a plane of the picture as it was) turned and scaled into the
// piece: its mask with the colours, or for one channel of a colour picture
// first the mask and then that channel into the piece's only one.
Status TransformIntoPiece(const ImageBuffer& source, const ImageBuffer& piece, std::uint16_t code,
                          const TransformGeometry& g)
{
    const Rect16 clip = WholeRect(piece);
    // The mask is turned by the same geometry and clip as the colours, which keeps the piece's
    // outline on its pixels.
    if (HasMaskPlane(source) && HasMaskPlane(piece)) {
        if (const Status s =
                TransformPlanes(ImgBufMaskHandle(source), kMaskOnly, ImgBufMaskHandle(piece), kMaskOnly, g, clip);
            s != kStatusOk)
            return s;
    }
    if (WholeCode(code) || ColourMask(source) == ColourMask(piece))
        return TransformPlanes(source.storeHandle, ColourMask(source), piece.storeHandle, ColourMask(source), g, clip);
    // Exactly one channel must remain. Low bits that leave 2 name a single channel and pass; bits
    // that leave 3 name two, which would not fit the piece's one channel, and are refused.
    const std::uint8_t channel = static_cast<std::uint8_t>(code & kColourBits & ColourMask(source));
    if (!std::has_single_bit(static_cast<unsigned>(channel)))
        return kTransformBadGeometry;
    return TransformPlanes(source.storeHandle, channel, piece.storeHandle, ColourMask(piece), g, clip);
}

// The piece becomes the image's floating piece, in the ring of the base;
// look is kFloatFlagPlain when it covers what it lies on whatever the paste
// controls say.
Status TakePiece(ImageRecord* image, ImageBuffer& piece, std::uint16_t code, std::uint16_t look)
{
    // Attaching comes before any change to the image. If it fails the image does not know the
    // piece, and the caller still owns it and must free it; after success the image owns it.
    if (const Status s = TmmAttachLayer(image->buffers[0].storeHandle, piece.storeHandle); s < 0)
        return s;
    image->buffers[1] = piece;
    image->currentPlane = kPlaneFloating;
    // The piece's own mask is its outline.
    image->floatingFlags = static_cast<std::uint16_t>(kFloatFlag0 | look | (code & 0xFF) | 0x80);
    return kStatusOk;
}

// The selected part lifts (the fill colour behind it) and comes back turned
// and scaled as a floating piece about the source centre.
Status TransformSelection(ImageRecord* image, std::uint16_t code, const TransformGeometry& g,
                          std::uint32_t fillColour)
{
    // Copied before the change is opened and the lift cuts its hole, because the piece is later
    // made from this buffer.
    const ImageBuffer before = image->buffers[0];
    if (const Status s = UndoBeginChange(image, kTransformUndoLabel, static_cast<std::uint8_t>(code), true);
        s != kStatusOk)
        return s < 0 ? s : kStatusNoMemory;
    image->modified = 1;
    Status s = ImageMakeFloating(image, static_cast<std::int16_t>(code), kFloatLiftCut, fillColour);
    if (s == kStatusOk) {
        // Only the hole the lift leaves is wanted: the piece comes from the
        // picture as it was, turned.
        ImgBufFree(&image->buffers[1], true, image->imageId);
        // The lifted piece was just freed; clearing its slot keeps the image from holding on to a
        // dead handle while the turned one is made.
        image->buffers[1] = ImageBuffer{};
        image->currentPlane = kPlaneImage;
        // The old outline has served its purpose in the lift. Selecting everything keeps it from
        // lingering on the base once the turned piece lies above.
        s = SelectionCommand(image, kSelectAll);
        ProgressUpdate(kProgressEnd, 0);
    }
    ImageBuffer piece{};
    if (s == kStatusOk)
        s = NewPiece(image, code, g, fillColour, &piece);
    if (s == kStatusOk) {
        s = TransformIntoPiece(before, piece, code, g);
        if (s == kStatusOk)
            s = TakePiece(image, piece, code, kFloatFlagPlain);
        // Covers a failed transform as well as a failed attach. NewPiece cleans up after itself,
        // so a piece that was never made does not come here.
        if (s != kStatusOk)
            ImgBufFree(&piece, true, image->imageId);
    }
    if (s != kStatusOk) {
        StepBack(image);
        // Negative statuses and the engine's cancel go on as they are; other positive answers mean
        // the step could not be done and become kStatusNoMemory.
        return Reported(s < 0 || s == kEngineCancelled ? s : kStatusNoMemory);
    }
    SelectionReset(image);
    return kStatusOk;
}

// The floating piece is turned and scaled into a new piece of the
// destination's size about the source centre.
Status TransformFloating(ImageRecord* image, std::uint16_t code, const TransformGeometry& g,
                         std::uint32_t fillColour)
{
    const ImageBuffer before = image->buffers[1];
    // A turned paste stays a paste; a turned flip stays the picture.
    const auto look = static_cast<std::uint16_t>(image->floatingFlags & kFloatFlagPlain);
    // The caller's code is dropped for the one kept in the low byte of the flags, where TakePiece
    // put it. A piece lifted from one channel thus stays a piece of that channel, whichever the
    // view shows now.
    code = static_cast<std::uint16_t>(image->floatingFlags & 0xFF);
    if (const Status s = UndoBeginChange(image, kTransformUndoLabel, static_cast<std::uint8_t>(code), true);
        s != kStatusOk)
        return s < 0 ? s : kStatusNoMemory;
    image->modified = 1;
    ImageBuffer piece{};
    Status s = NewPiece(image, code, g, fillColour, &piece);
    if (s == kStatusOk) {
        // The piece keeps its own depth (one channel stays one channel).
        s = TransformIntoPiece(before, piece, static_cast<std::uint16_t>(ColourMask(before) | kTmmMaskBit), g);
        if (s == kStatusOk) {
            // The version of the old piece this change made goes; the old
            // piece itself stays with the version undo returns to.
            (void)TmmUnlinkNewer(before.storeHandle);
            // The old piece must go before TakePiece writes the new one into the same slot, or its
            // handle would be lost.
            ImgBufFree(&image->buffers[1], true, image->imageId);
            s = TakePiece(image, piece, code, look);
        }
        if (s != kStatusOk)
            ImgBufFree(&piece, true, image->imageId);
    }
    if (s != kStatusOk) {
        StepBack(image);
        return Reported(s < 0 || s == kEngineCancelled ? s : kStatusNoMemory);
    }
    SelectionReset(image);
    return kStatusOk;
}

}  // namespace

Status TransformImage(ImageRecord* image, std::uint16_t code, const TransformGeometry& g, std::uint32_t fillColour)
{
    if (!image || image->buffers[0].storeHandle <= 0)
        return kTransformBadGeometry;
    const std::int32_t width = g.destinationRect.right, height = g.destinationRect.bottom;
    // Checked before anything changes. The size limits make the later casts to 16 bits exact, and
    // a scale of 0, which TransformScale gives for a bad size, is refused here.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || g.scaleX < 1 || g.scaleY < 1 ||
        g.scaleX > kTransformScaleMax || g.scaleY > kTransformScaleMax || g.sourceRect.IsEmpty())
        return kTransformBadGeometry;
    // A floating piece is asked for first and wins over a selection. A canvas change looks past
    // the selection but does nothing while a piece floats.
    if (!g.wholePicture) {
        if (ImageHasFloating(image))
            return TransformFloating(image, code, g, fillColour);
        if (HasSelection(image))
            return TransformSelection(image, code, g, fillColour);
    } else if (ImageHasFloating(image)) {
        return kStatusOk;
    }

    // The source of the passes below. The image's slot is given the new buffer only once that
    // exists, so a failed creation leaves the picture untouched.
    const ImageBuffer before = image->buffers[0];
    ImageBuffer target = before;
    target.width = static_cast<std::uint16_t>(width);
    target.height = static_cast<std::uint16_t>(height);
    target.bounds = {0, 0, To16(width), To16(height)};
    target.x = target.y = 0;
    if (const Status s = UndoCreateImageByDepth(image, &target); s != kStatusOk)
        return s < 0 ? s : kStatusNoMemory;
    image->buffers[0] = target;
    image->modified = 1;
    // The whole picture turns: a selection's outline would no longer match it.
    if (HasSelection(image))
        SelectionDeactivate(image);

    // Indexed pictures keep their palette entries: their samples are not blended.
    TmmSetInterpolation(image->imageType == kImageTypeIndexed ? kPixNearest : kPixWeighted);
    const Rect16 clip = WholeRect(target);
    // Painted before the transform, because the turned picture need not cover the canvas: what it
    // leaves free shows the fill colour and counts as selected.
    Status s = Fill(target, fillColour, kMaskSelected);
    if (s == kStatusOk)
        s = TransformPlanes(before.storeHandle, ColourMask(before), target.storeHandle, ColourMask(before), g, clip);
    if (s == kStatusOk && HasMaskPlane(before) && HasMaskPlane(target))
        s = TransformPlanes(ImgBufMaskHandle(before), kMaskOnly, ImgBufMaskHandle(target), kMaskOnly, g, clip);
    if (s != kStatusOk) {
        StepBack(image);
        return Reported(s);
    }
    // The record's size changes last, after colours and mask have both succeeded.
    TakeSize(image, image->buffers[0]);
    return kStatusOk;
}

void TransformPayloadWrite(const TransformGeometry& g, std::uint32_t fillColour, std::int32_t width,
                           std::int32_t height, std::span<std::byte, kTransformPayloadBytes> out)
{
    // Positions are stored relative to the picture's size, x values by its width and y values by
    // its height, so a replay can run on a picture of another size. The layout is six 16-bit
    // values from 0, six 32-bit ones from 12, three 16-bit ones from 36 and the colour at 42.
    // ReplayTransform reads the same offsets, so both must change together.
    std::byte* p = out.data();
    Put16(p + 0, JournalToUnits(g.sourceRect.left, width));
    Put16(p + 2, JournalToUnits(g.sourceRect.top, height));
    Put16(p + 4, JournalToUnits(g.sourceRect.right, width));
    Put16(p + 6, JournalToUnits(g.sourceRect.bottom, height));
    Put16(p + 8, JournalToUnits(g.sourceCentre.x, width));
    Put16(p + 10, JournalToUnits(g.sourceCentre.y, height));
    Put32(p + 12, static_cast<std::uint32_t>(JournalToUnits(g.destinationRect.left, width)));
    Put32(p + 16, static_cast<std::uint32_t>(JournalToUnits(g.destinationRect.top, height)));
    Put32(p + 20, static_cast<std::uint32_t>(JournalToUnits(g.destinationRect.right, width)));
    Put32(p + 24, static_cast<std::uint32_t>(JournalToUnits(g.destinationRect.bottom, height)));
    // The centre goes in quarters of its eighths (half pixels).
    Put32(p + 28, static_cast<std::uint32_t>(JournalToUnits(g.centreX / 4, width)));
    // The division loses nothing for centres built here: they are multiples of 4, and shifts for a
    // larger canvas are multiples of 8. The centre 396 is stored from 99, and the replay
    // multiplies by 4 again.
    Put32(p + 32, static_cast<std::uint32_t>(JournalToUnits(g.centreY / 4, height)));
    // Scales and angle do not depend on the picture's size and go in unconverted.
    Put16(p + 36, g.scaleX);
    Put16(p + 38, g.scaleY);
    Put16(p + 40, g.angle);
    Put32(p + 42, fillColour);
}

Status RotateImageRegion(ImageRecord* image, std::uint16_t code, const TransformGeometry& g, bool* sizeChanged)
{
    if (sizeChanged)
        *sizeChanged = false;
    if (!image)
        return kTransformBadGeometry;
    // Size and fill colour are taken before the transform. The journal entry must be relative to
    // the old size, because a replay converts it with the size the picture has before the change.
    const std::int32_t width = image->width, height = image->height;
    const std::uint32_t fill = SelectionPlaneColor(image, code, kPlaneColorBackground);
    std::array<std::byte, kTransformWholePayloadBytes> payload{};
    TransformPayloadWrite(g, fill, width, height, std::span(payload).first<kTransformPayloadBytes>());
    // The canvas flag follows the common fields as two extra bytes. Other transforms keep the
    // shorter form, and the replay reads a missing flag as false.
    if (g.wholePicture)
        Put16(payload.data() + kTransformPayloadBytes, 1);
    const std::size_t length = g.wholePicture ? kTransformWholePayloadBytes : kTransformPayloadBytes;
    // A new canvas with a piece floating changes nothing, and records nothing.
    if (g.wholePicture && ImageHasFloating(image))
        return kStatusOk;
    if (const Status s = TransformImage(image, code, g, fill); s != kStatusOk)
        return s;
    if (sizeChanged)
        *sizeChanged = image->width != width || image->height != height;
    // Recorded only after the change has succeeded, so a failed or cancelled transform leaves no
    // entry. If recording fails, the picture stays changed and the journal's status is the answer.
    if (image->journal && image->journal->IsRecording())
        return image->journal->Record(static_cast<std::int16_t>(code), kJournalTransform,
                                      kTransformJournalSubOperation, std::span(payload).first(length));
    return kStatusOk;
}

Status ReplayTransform(ImageRecord* image, std::int16_t code, std::span<const std::byte> p)
{
    if (!image)
        return kTransformBadGeometry;
    // Must come first, since the readers below do not check their offsets.
    if (p.size() < kTransformPayloadBytes)
        return kReplayStatusDamaged;
    // The size of the picture at this point of the replay, not the one it was recorded at: an edge
    // stored at half the width lands on half of this width.
    const std::int32_t w = image->width, h = image->height;
    TransformGeometry g;
    g.sourceRect = {To16(JournalFromUnits(Read16(p, 0), w)), To16(JournalFromUnits(Read16(p, 2), h)),
                    To16(JournalFromUnits(Read16(p, 4), w)), To16(JournalFromUnits(Read16(p, 6), h))};
    g.sourceCentre = {To16(JournalFromUnits(Read16(p, 8), w)), To16(JournalFromUnits(Read16(p, 10), h))};
    const auto i32 = [&](std::size_t at) { return static_cast<std::int32_t>(Read32(p, at)); };
    g.destinationRect = {JournalFromUnits(i32(12), w), JournalFromUnits(i32(16), h), JournalFromUnits(i32(20), w), JournalFromUnits(i32(24), h)};
    g.centreX = JournalFromUnits(i32(28), w) * 4;
    g.centreY = JournalFromUnits(i32(32), h) * 4;
    g.scaleX = Read16(p, 36);
    g.scaleY = Read16(p, 38);
    g.angle = Read16(p, 40);
    g.wholePicture = p.size() >= kTransformWholePayloadBytes && Read16(p, kTransformPayloadBytes) != 0;
    // A damaged record must not ask for a picture the store cannot hold.
    if (g.destinationRect.right < 1 || g.destinationRect.bottom < 1 || g.destinationRect.right > kMaxSide ||
        g.destinationRect.bottom > kMaxSide || g.scaleX < 1 || g.scaleY < 1)
        return kReplayStatusDamaged;
    // Calls TransformImage and not RotateImageRegion, so that replaying does not record the step
    // again. The fill colour comes from the payload, which makes the result independent of the
    // colour chosen now.
    return TransformImage(image, static_cast<std::uint16_t>(code), g, Read32(p, 42));
}

TransformGeometry TransformRightAngleGeometry(const ImageRecord& image, std::int16_t angle)
{
    const Rect16 plane = TransformPlaneRect(image, nullptr);
    // A half turn keeps the sides and the other angles exchange them: 100 by 60 becomes 60 by 100.
    // The angle is expected to be a right angle; nothing here checks it.
    const bool half = angle == 1800 || angle == -1800;
    const std::int32_t w = half ? plane.Width() : plane.Height();
    const std::int32_t h = half ? plane.Height() : plane.Width();
    return TransformWholeImage(image, w, h, kTransformScaleOne, kTransformScaleOne, angle);
}

Status RotateImageRightAngle(ImageRecord* image, std::uint16_t code, std::int16_t angle, bool* sizeChanged)
{
    if (sizeChanged)
        *sizeChanged = false;
    if (!image)
        return kTransformBadGeometry;
    return RotateImageRegion(image, code, TransformRightAngleGeometry(*image, angle), sizeChanged);
}

Status CropImage(ImageRecord* image, std::uint16_t)
{
    if (!image || image->buffers[0].storeHandle <= 0)
        return kTransformBadGeometry;
    const ImageBuffer before = image->buffers[0];
    // Taken from the copy, because the image's selection is dropped before the pixels are moved.
    // The edges are cut to the picture, and an area with nothing left is refused before a version
    // is made.
    Rect16 area = before.bounds;
    area.left = std::max<std::int16_t>(area.left, 0);
    area.top = std::max<std::int16_t>(area.top, 0);
    area.right = std::min<std::int16_t>(area.right, To16(before.width));
    area.bottom = std::min<std::int16_t>(area.bottom, To16(before.height));
    if (area.IsEmpty())
        return kTransformBadGeometry;
    ImageBuffer target = before;
    target.width = static_cast<std::uint16_t>(area.right - area.left);
    target.height = static_cast<std::uint16_t>(area.bottom - area.top);
    target.bounds = {0, 0, To16(target.width), To16(target.height)};
    target.x = target.y = 0;
    if (const Status s = UndoCreateImageByDepth(image, &target); s != kStatusOk)
        return s < 0 ? s : kStatusNoMemory;
    SelectionDeactivate(image);
    image->buffers[0] = target;
    const Rect16 clip = WholeRect(target);
    // The old mask is not carried over: after a crop the whole remaining picture is selected.
    Status s = Fill(target, 0, kMaskSelected);
    // Flip code 0 is a plain copy, here from the cropped area to the top left corner.
    if (s == kStatusOk)
        s = TmmFlipRegion(before.storeHandle, ColourMask(before), target.storeHandle, ColourMask(target), area, clip,
                          Point16{0, 0}, 0, 0, kWholeBar);
    // A piece still floating (the document's commands put it down before a
    // crop; a replay or a tool may not) goes into the cropped picture where
    // it lies: dropped, it would leave the hole it was lifted from.
    if (s == kStatusOk && ImageHasFloating(image)) {
        ImageBuffer& piece = image->buffers[1];
        // The piece keeps its place over the picture: with the area starting at 30, a piece at 50
        // moves to 20. It is dropped only after the merge has worked.
        piece.x = To16(piece.x - area.left);
        piece.y = To16(piece.y - area.top);
        s = ImageMergeFloating(image);
        if (s == kStatusOk)
            (void)ImageDropFloating(image);
    }
    if (s != kStatusOk) {
        StepBack(image);
        return Reported(s);
    }
    TakeSize(image, image->buffers[0]);
    image->modified = 1;
    return kStatusOk;
}

// W and H are the picture's size after the transform, which matters for the quarter turns. A 100
// by 60 picture turned clockwise has W 60 and H 100, and the rectangle 10, 5, 30, 25 becomes 35,
// 10, 55, 30. An unknown id returns the rectangle unchanged.
Rect16 RightAngleMapRect(const Rect16& o, std::int32_t W, std::int32_t H, std::int16_t id)
{
    const std::int32_t L = o.left, T = o.top, R = o.right, B = o.bottom;
    switch (id) {
    case kMirrorLeftRight:
        return {To16(W - R), To16(T), To16(W - L), To16(B)};
    case kMirrorUpsideDown:
        return {To16(L), To16(H - B), To16(R), To16(H - T)};
    case kTurnClockwise:
        return {To16(W - B), To16(L), To16(W - T), To16(R)};
    case kTurnHalf:
        return {To16(W - R), To16(H - B), To16(W - L), To16(H - T)};
    case kTurnCounterClockwise:
        return {To16(T), To16(H - R), To16(B), To16(H - L)};
    default:
        return o;
    }
}

Status RightAngleTransformRegion(const ImageBuffer& target, const Rect16& targetRect, const ImageBuffer& source,
                                 const Rect16& sourceRect, std::uint16_t code, std::int16_t id)
{
    static constexpr std::uint16_t kCodes[] = {kTmmFlipColumns, kTmmFlipRows, kTmmFlipColumns | kTmmFlipExchange,
                                               kTmmFlipRows | kTmmFlipColumns, kTmmFlipRows | kTmmFlipExchange};
    // Guards the table access below; an id outside the family would index past the table.
    if (id < kMirrorLeftRight || id > kTurnCounterClockwise)
        return kKernelRefused;
    const std::uint16_t flip = kCodes[id - kMirrorLeftRight];
    // Only channels the two buffers both hold move.
    const std::uint8_t channels =
        static_cast<std::uint8_t>(code & kColourBits & ColourMask(source) & ColourMask(target));
    const bool masks = HasMaskPlane(source) && HasMaskPlane(target);
    // Moves one rectangle, colours first and then the mask, with the same flip for both. With no
    // common colour channel the mask alone moves, and without a mask on both sides just the
    // colours do.
    const auto move = [&](const Rect16& from, const Rect16& to) -> Status {
        if (channels) {
            if (const Status s = TmmFlipRegion(source.storeHandle, ColourMask(source), target.storeHandle,
                                               ColourMask(target), from, to, Point16{to.left, to.top}, flip, 0,
                                               kWholeBar);
                s != kStatusOk)
                return s;
        }
        if (!masks)
            return kStatusOk;
        return TmmFlipRegion(ImgBufMaskHandle(source), kMaskOnly, ImgBufMaskHandle(target), kMaskOnly, from, to,
                             Point16{to.left, to.top}, flip, 0, kWholeBar);
    };
    const bool turn = (flip & kTmmFlipExchange) != 0;
    const std::int32_t sw = sourceRect.right - sourceRect.left, sh = sourceRect.bottom - sourceRect.top;
    const std::int32_t tw = targetRect.right - targetRect.left, th = targetRect.bottom - targetRect.top;
    // Mirrors and half turns keep the shape, and a quarter turn fits when the target's sides are
    // the source's exchanged. These need neither fill nor square.
    if (!turn || (tw == sh && th == sw))
        return move(sourceRect, targetRect);

    // A turn into a rectangle of the source's own shape: the largest centred
    // square turns, the rest becomes white.
    if (const Status s = TmmSelectPlane(target.storeHandle); s < 0)
        return s;
    const std::uint32_t white = ColourMask(target) == 0x0F ? 0x00FFFFFFu : 0xFFFFFFFFu;
    // The fill covers the whole target rectangle and has to precede the move, which then writes
    // the square over it.
    if (const Status s = TmmFillPixel(white, static_cast<std::uint16_t>(targetRect.top),
                                      static_cast<std::uint16_t>(targetRect.left), static_cast<std::uint16_t>(th),
                                      static_cast<std::uint16_t>(tw), ColourMask(target));
        s != kStatusOk)
        return s;
    if (HasMaskPlane(target)) {
        if (const Status s = TmmSelectPlane(ImgBufMaskHandle(target)); s < 0)
            return s;
        if (const Status s = TmmFillRect(kMaskSelected, static_cast<std::uint16_t>(targetRect.top),
                                         static_cast<std::uint16_t>(targetRect.left), static_cast<std::uint16_t>(th),
                                         static_cast<std::uint16_t>(tw));
            s != kStatusOk)
            return s;
    }
    // Rounded down to an even number: a shorter side of 75 gives 74. If less than two pixels
    // remain, the target stays filled and nothing moves.
    const std::int32_t side = std::min(sw, sh) & ~1;
    if (side <= 0)
        return kStatusOk;
    // Both squares are centred in their rectangles. In a source of 100 by 60 the side is 60, so it
    // starts 20 pixels in from the left and at the top edge.
    const std::int32_t sx = sourceRect.left + (sw - side) / 2, sy = sourceRect.top + (sh - side) / 2;
    const std::int32_t tx = targetRect.left + (tw - side) / 2, ty = targetRect.top + (th - side) / 2;
    return move({To16(sx), To16(sy), To16(sx + side), To16(sy + side)},
                {To16(tx), To16(ty), To16(tx + side), To16(ty + side)});
}

Status RightAngleTransform(ImageRecord* image, std::uint16_t code, bool redraw, std::int16_t id)
{
    if (!image || image->buffers[0].storeHandle <= 0)
        return kTransformBadGeometry;
    if (id < kMirrorLeftRight || id > kTurnCounterClockwise)
        return kKernelRefused;
    // With a piece floating the call succeeds without changing anything.
    if (ImageHasFloating(image))
        return kStatusOk;
    code = SelectionPlaneMode(image, code);
    // Describes the picture before the change, and is both the source of the pixels and the keeper
    // of the old bounds.
    const ImageBuffer before = image->buffers[0];
    const bool exchange = id == kTurnClockwise || id == kTurnCounterClockwise;
    if (exchange) {
        ImageBuffer target = before;
        // A quarter turn needs a buffer of the new shape. Resolutions are exchanged along with the
        // sides: 300 by 200 pixels at 100 and 50 to the inch measure 3 by 4 inches, and after the
        // turn 4 by 3. The other three transforms keep the size and only open a new version.
        std::swap(target.width, target.height);
        // The picture's physical width and height trade places with its pixels'.
        std::swap(target.resolutionX, target.resolutionY);
        std::swap(target.resolutionX100, target.resolutionY100);
        target.bounds = WholeRect(target);
        if (const Status s = UndoCreateImageByDepth(image, &target); s != kStatusOk)
            return s < 0 ? s : kStatusNoMemory;
        image->buffers[0] = target;
        image->resolutionX = static_cast<std::int16_t>(target.resolutionX);
        image->resolutionY = static_cast<std::int16_t>(target.resolutionY);
    } else if (const Status s = UndoBeginChange(image, 0, static_cast<std::uint8_t>(code), true); s != kStatusOk) {
        return s < 0 ? s : kStatusNoMemory;
    }
    ImageBuffer& now = image->buffers[0];
    // A turn moves every channel, whichever one the view shows: the others
    // would otherwise be left in the old orientation at the new size. A
    // mirror, like the other effects, works on the channels shown.
    const std::uint16_t channels =
        exchange ? static_cast<std::uint16_t>(ColourMask(before) | kTmmMaskBit) : code;
    const Status s = RightAngleTransformRegion(now, WholeRect(now), before, WholeRect(before), channels, id);
    if (s != kStatusOk) {
        StepBack(image);
        return Reported(s);
    }
    const Rect16 selected = before.bounds;
    TakeSize(image, now);
    // Must follow TakeSize, which has just set the bounds to the whole picture. The old
    // selection's bounds are mapped with the new size, and the reset below then works from them.
    now.bounds = RightAngleMapRect(selected, now.width, now.height, id);
    image->modified = 1;
    if (HasSelection(image))
        SelectionReset(image);
    // The repaint is optional twice over: the caller has to ask for it, and the layer has to have
    // the hook set.
    if (redraw && OperationsLayer().effect.repaintImage)
        OperationsLayer().effect.repaintImage(image);
    return kStatusOk;
}
