/*
 * Runs the about box as a plain modal dialog with its own message procedure, without a dialog
 * record. OnAppAbout picks the template and brackets the run with UiModalBegin and UiModalEnd,
 * while Procedure centres the window, paints the picture and ends the box on OK or Cancel.
 */
#include "dialogs/about_box.h"

#include <algorithm>

#include "dialogs/dialog.h"
#include "dialogs/dialog_drawing.h"
#include "platform/dc.h"
#include "platform/dialog_box.h"
#include "platform/dib.h"
#include "core/ui_state.h"

namespace {

// Draws the picture centred in the picture area, cut to it.
void PaintPicture(Hwnd dialog, Dc& dc)
{
    DibView dib;
    if (ResourceFindBitmap(kAboutBitmap, dib) != kStatusOk)
        return;
    const Rect16 area = GetDlgItemRect(dialog, kAboutPicture);
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    if (areaWidth <= 0 || areaHeight <= 0)
        return;
    // The smaller of picture and area is drawn and the difference halved: a picture 300 wide in an
    // area 200 wide skips 50 source columns, and one 100 wide starts 50 pixels into the area.
    const int width = std::min(dib.width, areaWidth);
    const int height = std::min(dib.height, areaHeight);
    DrawBitmapResource(dc, dib, area.left + (areaWidth - width) / 2, area.top + (areaHeight - height) / 2, width,
                       height, (dib.width - width) / 2, (dib.height - height) / 2);
}

std::intptr_t Procedure(const Msg& m)
{
    switch (m.kind) {
    case MsgKind::InitDialog: DlgCenterOnMain(m.hwnd); return 1;
    case MsgKind::Paint:
        if (m.dc)
            PaintPicture(m.hwnd, *m.dc);
        return 0;
    case MsgKind::Command:
        if (m.id == IDOK || m.id == IDCANCEL) {
            EndDialog(m.hwnd, static_cast<int>(m.id));
            return 1;
        }
        return 0;
    default: return 0;
    }
}

}  // namespace

int OnAppAbout(bool product)
{
    const ResourceLibrary* library = DlgGetLibrary();
    if (!library)
        return 0;
    const auto id = static_cast<std::uint32_t>(product ? kAboutTemplateProduct : kAboutTemplateBase);
    UiModalBegin();
    const int result = DialogBoxFromLibrary(*library, id, static_cast<Hwnd>(UiGetMainWindow()), Procedure);
    UiModalEnd();
    if (result < 0) {
        ShowStatusError(kStatusDlgCannotCreate, kStatusDlgCannotCreate);
        return 0;
    }
    return result;
}
