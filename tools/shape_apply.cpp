#include "tools/shape_apply.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/palette_record.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/undo_chain.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "tools/pattern_fill.h"
#include "tools/ports.h"
#include "tools/shape_rasterizer.h"

namespace {

constexpr double kDefaultResolution = 72;
constexpr std::int32_t kLastNib = kNibRisingDiagonal;
// The display mode's plane byte: 128 is the selection mask, the others carry
// a flag in their top bit that the undo chain does not take.
constexpr std::uint8_t kMaskPlanes = 128;

}  // namespace

std::int16_t ShapePenUnits(const ImageRecord* image, int widthPixels)
{
    const double resolution = image && image->resolutionX > 0 ? image->resolutionX : kDefaultResolution;
    return static_cast<std::int16_t>(std::min(widthPixels * double{kShapePenUnitsPerInch} / resolution + 0.5, 32767.0));
}

std::int32_t ShapeNibOf(std::uint32_t nibSetting)
{
    const auto nib = static_cast<std::int32_t>(nibSetting);
    return nib >= 1 && nib <= kLastNib ? nib : kNibCircle;
}

void ShapeSetColours(const ImageRecord* image, ShapeDescription& d)
{
    if (image && image->imageType == kImageTypeRgb) {
        const std::uint8_t* fore = OptionsGetForeColor();
        const std::uint8_t* back = OptionsGetBackColor();
        std::copy(fore, fore + 3, d.colour1);
        std::copy(back, back + 3, d.colour2);
    } else {
        std::fill(std::begin(d.colour1), std::end(d.colour1), PalHeldGrey(image, OptionsGetForeGray()));
        std::fill(std::begin(d.colour2), std::end(d.colour2), PalHeldGrey(image, OptionsGetBackGray()));
    }
    std::copy(std::begin(d.colour1), std::end(d.colour1), d.gradientColour);
}

Rect16 ShapePointsExtent(const Point16* points, int count)
{
    if (!points || count <= 0)
        return Rect16{};
    Rect16 r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < count; ++i) {
        r.left = std::min(r.left, points[i].x);
        r.top = std::min(r.top, points[i].y);
        r.right = std::max(r.right, points[i].x);
        r.bottom = std::max(r.bottom, points[i].y);
    }
    return r;
}

void ShapeShowNoPattern()
{
    std::array<char, 256> text{};
    const int n = LoadResStringBuf(static_cast<std::uint32_t>(-kPatternMissingMessage), text);
    // Said with the command that chooses one, which the user may not know.
    std::string said(text.data(), static_cast<std::size_t>(std::max(n, 0)));
    if (const std::string where = LoadResString(rid::str::kWhereToChoosePattern); !where.empty())
        said += (said.empty() ? "" : " ") + where;
    (void)UiMessageBox(said);
}

Status ShapeBeginChange(ViewContext* view)
{
    ImageRecord* image = view ? view->image : nullptr;
    if (!image)
        return kStatusUnsupported;
    const auto planes = static_cast<std::uint8_t>(view->displayMode & 0xFF);
    const std::uint8_t mode = planes == kMaskPlanes ? planes : static_cast<std::uint8_t>(planes & 0x7F);
    if (!ImageHasFloating(image))
        return UndoBeginChange(image, 0, mode, false);
    // A shape lands on the picture as it is shown. Drawn under a floating
    // piece it would be hidden, and the piece would cover it again when put
    // down, so the piece goes down first, in the same step: one Undo gives
    // back the piece as it floated.
    const Status begun = UndoBeginChangeSingle(image, 0, static_cast<std::uint8_t>(mode | kMaskPlanes), false);
    if (begun < 0)
        return begun;
    if (const Status st = SelectionPutDownPiece(image, planes); st < 0) {
        Rect16 changed;
        if (begun == kStatusOk && UndoStepVersion(image, &changed, kUndoCommandUndo) == kStatusOk)
            ImgBufFreeNewerVersions(&image->buffers[0]);
        ShowStatusError(st);
        return st;
    }
    // The piece's marquee goes with it, wherever it ran.
    if (auto& repaint = ToolsLayer().shapes.repaintImage)
        repaint(image, nullptr);
    return begun;
}

void ShapeFinishChange(ViewContext* view, const Rect16* bounds, int widthPixels)
{
    ImageRecord* image = view ? view->image : nullptr;
    if (!image)
        return;
    image->modified = 1;
    auto& repaint = ToolsLayer().shapes.repaintImage;
    if (!repaint)
        return;
    if (!bounds) {
        repaint(image, nullptr);
        return;
    }
    Rect16 r = *bounds;
    r.Inflate(widthPixels, widthPixels);
    // The bounds name their last pixel; the repaint takes the one after it.
    r.right = static_cast<std::int16_t>(std::min(r.right + 1, 32767));
    r.bottom = static_cast<std::int16_t>(std::min(r.bottom + 1, 32767));
    repaint(image, &r);
}

Status ShapeApply(ViewContext* view, const ShapeDescription& description, int widthPixels)
{
    ImageRecord* image = view ? view->image : nullptr;
    if (!image)
        return kStatusUnsupported;
    const Status begun = ShapeBeginChange(view);
    if (begun < 0)
        return begun;
    const Status drawn = ShapeRasterize(image, description, 0);
    if (drawn != kStatusOk) {
        // Part of the shape may be drawn: the version just taken gives the
        // image back.
        if (begun == kStatusOk) {
            Rect16 changed;
            (void)UndoStepVersion(image, &changed, kUndoCommandUndo);
        }
        if (auto& repaint = ToolsLayer().shapes.repaintImage)
            repaint(image, nullptr);
        ShowStatusError(drawn);
        return drawn;
    }
    ShapeFinishChange(view, &description.bounds, widthPixels);
    return kStatusOk;
}
