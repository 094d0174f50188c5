/*
 * Fills and paints a combo box whose entries carry no text, so the list position alone decides
 * which picture an entry shows. Filling adds one item per data value; the draw handler turns an
 * item's position into a bitmap, paints it and puts the frame over it. A picture is loaded anew
 * for each drawing, and only the measured height is kept between calls.
 */
#include "shell/mode_combo.h"

#include <optional>

#include "platform/dc.h"
#include "platform/dialog_box.h"
#include "platform/system_metrics.h"
#include "dialogs/masked_bitmap.h"

namespace {

constexpr int kClosedFaceMinimumX = 2;

struct SharedPictures {
    int itemHeight = 0;
};
SharedPictures g;

}  // namespace

bool ComboFillFixed(ComboBoxControl& combo)
{
    if (!combo.Exists())
        return false;
    combo.ResetContent();
    for (std::intptr_t data : kModeComboItemData)
        if (combo.AddString("", data) < 0)
            return false;
    return true;
}

void ModeComboMeasureItem(const ResourceLibrary& library, MeasureItemInfo& info)
{
    // Zero means not measured yet, so after a failed load the next call tries again.
    if (g.itemHeight == 0) {
        CMaskedBitmap first;
        if (first.LoadBitmap(library, kModeComboBitmaps[0]) == kStatusOk)
            g.itemHeight = first.GetHeight();
    }
    info.itemHeight = g.itemHeight;
}

void ModeComboDrawBitmap(const ResourceLibrary& library, Dc& dc, const DrawItemInfo& item, std::uint32_t bitmapId)
{
    CMaskedBitmap picture;
    if (picture.LoadBitmap(library, bitmapId) != kStatusOk)
        return;
    // Each half is truncated by itself: a closed face 20 wide and a picture 18 wide give 10 - 9 =
    // 1, which is raised to 2.
    int x = (item.rect.right - item.rect.left) / 2 - picture.GetWidth() / 2;
    if ((item.state & ODS_COMBOBOXEDIT) && x < kClosedFaceMinimumX)
        x = kClosedFaceMinimumX;
    picture.Draw(dc, x, item.rect.top, SRCCOPY);
}

void ModeComboDrawItem(const ResourceLibrary& library, Dc& dc, const DrawItemInfo& item, unsigned action)
{
    if ((action & ODA_DRAWENTIRE) && item.itemId >= 0 && item.itemId < static_cast<int>(kModeComboBitmaps.size()))
        ModeComboDrawBitmap(library, dc, item, kModeComboBitmaps[static_cast<std::size_t>(item.itemId)]);
    if ((item.state & ODS_SELECTED) && (action & (ODA_SELECT | ODA_DRAWENTIRE)))
        dc.FrameRect(item.rect, SolidBrush(Rgb(0, 0, 0)));
    else if (!(item.state & ODS_SELECTED) && (action & ODA_SELECT))
        dc.FrameRect(item.rect, SolidBrush(Rgb(255, 255, 255)));
}

void ResetSharedPicturesForTests()
{
    g = SharedPictures{};
}
