/*
 * Asks for confirmation in a modal dialog, then reloads the image's document and fits the view to
 * the result. The button callbacks take no arguments, so they share the dialog handle and the
 * accepted flag with ColorRestoreDialog through file-level variables, which hold one dialog at a
 * time.
 */
#include "shell/revert_dialog.h"

#include <algorithm>

#include "dialogs/dialog.h"
#include "document/image_record.h"
#include "image_document/image_document_data.h"
#include "paint/paint_tool_mouse.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "shell/view_members.h"

namespace {

DialogHandle g_dialog = 0;
bool g_accepted = false;

void OnOk()
{
    g_accepted = true;
    DlgClose(g_dialog);
}

void OnCancel() { DlgClose(g_dialog); }

void Init()
{
    DlgAddPushButton(g_dialog, static_cast<int>(IDOK), OnOk);
    DlgAddPushButton(g_dialog, static_cast<int>(IDCANCEL), OnCancel);
}

void Revert(ViewContext* view)
{
    CImageDocumentData* document = ImageDocumentOf(view->image);
    if (!document)
        return;
    (void)PaintToolMouse(view, kPaintViewClosing, 0, 0, 0);
    // The old pointer is kept for comparison only and is not read through after the reload.
    const ImageRecord* before = view->image;
    document->ReloadSession();
    ImageRecord* image = view->image;
    if (!image || image == before)
        return;  // the reload failed and said so; the image stays
    // Zoom terms below 1 count as 1, which avoids a division by zero. An 800-pixel width at 1:2
    // gives 400; the clamp keeps the result within 16 bits.
    const int num = std::max<int>(view->zoomNumerator, 1), den = std::max<int>(view->zoomDenominator, 1);
    view->clientWidth = static_cast<std::uint16_t>(std::clamp(image->width * num / den, 0, 65535));
    view->clientHeight = static_cast<std::uint16_t>(std::clamp(image->height * num / den, 0, 65535));
    ViewImageChanged(view, 0);
}

}  // namespace

bool ColorRestoreCanRun(const ViewContext* view)
{
    const ImageRecord* image = view ? view->image : nullptr;
    return image && image->modified != 0 && image->documentNumber == 0;
}

int ColorRestoreDialog(ViewContext* view)
{
    if (!ColorRestoreCanRun(view))
        return 0;
    // OnOk only ever sets the flag, so an earlier OK must be cleared here.
    g_accepted = false;
    g_dialog = DlgCreate(0, kRevertTemplate, Init);
    // The handle's upper half tells its kind. Any other kind means there is no dialog to run: a
    // negative handle answers -1, the rest 0.
    if ((g_dialog >> 16) != kDlgKindRecorded)
        return static_cast<std::int32_t>(g_dialog) < 0 ? -1 : 0;
    const std::int16_t result =
        DlgRunModal(g_dialog, kRevertTemplate, static_cast<std::uint32_t>(GetMainWindow()), 0);
    g_dialog = 0;
    if (result < 0)
        return result;
    if (!g_accepted)
        return IDCANCEL;
    Revert(view);
    return IDOK;
}
