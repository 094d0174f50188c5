/*
 * Holds one image list for the whole program, cut from a library bitmap by ImageListLoadShared;
 * until that succeeds, SharedImageList answers null and the drawing functions answer false.
 */
#include "dialogs/shared_image_list.h"

#include <optional>

#include "dialogs/dialog_drawing.h"
#include "dialogs/masked_bitmap.h"
#include "platform/dc.h"
#include "platform/image_list.h"
#include "platform/system_metrics.h"

namespace {

constexpr ColorRef kImageListMask = Rgb(192, 192, 192);

std::optional<ImageList>& Images()
{
    static std::optional<ImageList> images;
    return images;
}

}  // namespace

Status ImageListLoadShared(const ResourceLibrary& library)
{
    // A later call keeps the list already loaded and does not look at its library.
    if (Images())
        return kStatusOk;
    CMaskedBitmap strip;
    Status status = strip.LoadBitmap(library, kSharedImageListBitmap);
    if (status != kStatusOk)
        return status;
    ImageList list;
    status = list.Create(strip.Picture(), kSharedImageWidth, kImageListMask);
    if (status != kStatusOk)
        return status;
    // Stored only when complete, so a failed load leaves nothing behind and can be tried again.
    Images() = std::move(list);
    return kStatusOk;
}

const ImageList* SharedImageList() { return Images() ? &*Images() : nullptr; }

bool ImageListDraw(Dc& dc, int index, int x, int y)
{
    return Images() && Images()->Draw(dc, index, x, y, GetSysColor(COLOR_BTNFACE));
}

bool ImageListDrawInDialog(DialogHandle h, int index, int x, int y)
{
    const DialogRecord* record = DlgGetRecord(h);
    // Drawing works only while the dialog's record holds a drawing context.
    if (!record || !record->drawingContext)
        return false;
    return ImageListDraw(*static_cast<Dc*>(record->drawingContext), index, x, y);
}

void ResetSharedImageListForTests() { Images().reset(); }
