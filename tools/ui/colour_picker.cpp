/*
 * Runs a modal colour dialog whose controls edit one shared model, M(), which holds a colour as
 * RGB bytes, ink bytes and hue, saturation and brightness. ColorPicker loads the caller's bytes
 * into the model, prepares the wheel images and runs the dialog; InitDialog places the controls
 * and ties them to their handlers. A settled edit changes one form of the colour, recomputes the
 * others from it and redraws from the model. OnOk copies the model to the caller's buffers,
 * OnCancel leaves them alone, and both close the dialog before they call back.
 */
#include "tools/ui/colour_picker.h"

#include <algorithm>
#include <vector>

#include "dialogs/dialog.h"
#include "document/image_record.h"
#include "paint/colour_convert.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "core/progress.h"
#include "tools/ui/colour_wheel.h"
#include "view/display_blit.h"

namespace {

// Equal to kRampDisplayMode: three colour channels behind a leading byte, the layout DrawSwatch
// builds.
constexpr std::uint16_t kPickerDisplayMode = 135;
constexpr int kBrightnessLineStep = 1;
constexpr int kBrightnessPageStep = 10;
constexpr int kByteTop = 255;

// State of the one picker. The handlers are given no pointer to it, so it sits at file level.
// colour and inks point to the caller's own buffers of three and four bytes, which must stay valid
// until OnOk has written them.
struct Picker {
    std::uint8_t* colour = nullptr;
    std::uint8_t* inks = nullptr;
    ColorPickerCallback callback = nullptr;
    std::uint32_t owner = 0;
    DialogHandle dialog = 0;
    bool open = false;
    ViewContext context{};
    // Kept from one opening to the next, so the images are not made again until
    // ColorPickerShutdown has freed them.
    WheelImages wheel;
    Rect16 wheelRect{};
    Rect16 swatch{};
    // Set by a press on the wheel and cleared by the release; OnWheelMove ignores movement without
    // it.
    bool buttonDown = false;
};
Picker g;

SharedColorModel& M() { return SharedColors(); }

void InksFromColour()
{
    std::uint8_t inks[4];
    ColorRgbToCmyk(M().red, M().green, M().blue, inks);
    M().cyan = inks[0];
    M().magenta = inks[1];
    M().yellow = inks[2];
    M().black = inks[3];
}

void HsbFromColour() { ColorRgbToHsbDisplay(M().red, M().green, M().blue, &M().hue, &M().saturation, &M().brightness); }

void ColourFromHsb()
{
    ColorHsbDisplayToRgb(M().hue, M().saturation, M().brightness, &M().red, &M().green, &M().blue);
}

// Converts straight from hue, saturation and brightness instead of going through the 8-bit RGB
// values.
void InksFromHsb()
{
    std::uint8_t inks[4];
    ColorHsbToCmyk(M().hue, M().saturation, M().brightness, inks);
    M().cyan = inks[0];
    M().magenta = inks[1];
    M().yellow = inks[2];
    M().black = inks[3];
}

// Brings the wheel's colour pixels to the model's brightness. After a brightness change it must
// run before DrawWheel, and also before the next pick, since OnWheelMove reads the picked colour
// from these same pixels.
void WheelToBrightness()
{
    WheelApplyBrightness(std::span<std::uint8_t, kWheelBytes>(g.wheel.shape, kWheelBytes),
                         std::span<std::uint8_t, kWheelBytes>(g.wheel.colour, kWheelBytes), M().brightness);
}

void DrawWheel() { WheelDrawImage(&g.context, g.wheel.colour, g.wheelRect.left, g.wheelRect.top); }

void DrawMarker() { WheelDrawMarker(&g.context, g.wheelRect.left, g.wheelRect.top, M().hue, M().saturation); }

// Paints the swatch one pixel inside its item on all sides, so the item's border is kept. An item
// of 40 x 20 gives 38 x 18 pixels, rows of 152 bytes and 2736 bytes in all. An empty item draws
// nothing.
void DrawSwatch()
{
    const int width = g.swatch.Width() - 2;
    const int height = g.swatch.Height() - 2;
    if (width <= 0 || height <= 0)
        return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 0;
        pixels[i + 1] = M().red;
        pixels[i + 2] = M().green;
        pixels[i + 3] = M().blue;
    }
    RowBlock block;
    block.width = static_cast<std::uint16_t>(width);
    block.rows = static_cast<std::uint16_t>(height);
    block.rowBytes = static_cast<std::uint16_t>(width * 4);
    block.depth = 32;
    block.data = pixels.data();
    // DisplayImageRowsEnd follows even when the start fails; only the drawing of the rows depends
    // on success.
    if (DisplayImageRows(&g.context, block, false) == kStatusOk)
        DisplayImageRowsNext(&g.context, block, g.swatch.left + 1, g.swatch.top + 1);
    DisplayImageRowsEnd(&g.context);
}

void ShowNumbers()
{
    DlgSetInt(g.dialog, kColorPickerRed, M().red);
    DlgSetInt(g.dialog, kColorPickerGreen, M().green);
    DlgSetInt(g.dialog, kColorPickerBlue, M().blue);
    DlgSetInt(g.dialog, kColorPickerHue, M().hue);
    DlgSetInt(g.dialog, kColorPickerSaturation, M().saturation);
    DlgSetInt(g.dialog, kColorPickerBrightness, M().brightness);
    // The bar runs opposite to brightness: value 0 stands for full brightness and kPercentFull for
    // black. OnBrightnessBar turns it back the same way.
    const auto position = static_cast<std::int16_t>(kPercentFull - M().brightness);
    DlgSetValue(g.dialog, kColorPickerBrightnessBar, &position);
}

// The wheel pixels must have the new brightness before they are drawn, and the marker comes last
// because drawing the wheel would cover it.
void FullRefresh()
{
    WheelToBrightness();
    DrawWheel();
    DrawSwatch();
    ShowNumbers();
    DrawMarker();
}

void Paint()
{
    DrawWheel();
    DrawSwatch();
    DrawMarker();
}

// Clears the drawing context, which names the closed window, and ends a drag still in progress so
// that the next opening doesn't start with the button held.
void CloseDialog()
{
    DlgClose(g.dialog);
    g.context = ViewContext{};
    g.buttonDown = false;
}

// CloseDialog touches only g, so the model still holds the chosen colour when it is copied out.
// The callback comes last and finds the buffers filled.
void OnOk()
{
    CloseDialog();
    if (g.colour) {
        g.colour[0] = M().red;
        g.colour[1] = M().green;
        g.colour[2] = M().blue;
    }
    if (g.inks) {
        g.inks[0] = M().cyan;
        g.inks[1] = M().magenta;
        g.inks[2] = M().yellow;
        g.inks[3] = M().black;
    }
    if (g.callback)
        g.callback(g.colour, g.inks, 1);
}

void OnCancel()
{
    CloseDialog();
    if (g.callback)
        g.callback(g.colour, g.inks, 0);
}

void OnWheelMove(std::uint16_t, Point16 point)
{
    if (!g.buttonDown)
        return;
    const int x = point.x - g.wheelRect.left;
    const int y = point.y - g.wheelRect.top;
    if (!WheelOnDisc(g.wheel.shape, x, y))
        return;
    // The colour is read from the wheel's own pixels, so it carries the current brightness. Byte 0
    // of the pixel is skipped; red, green and blue follow it.
    const std::uint8_t* p = g.wheel.colour + static_cast<std::size_t>(y) * kWheelRowBytes +
                            static_cast<std::size_t>(x) * kWheelPixelBytes;
    M().red = p[1];
    M().green = p[2];
    M().blue = p[3];
    // Has to come before HsbFromColour: the marker's place is taken from the model's hue and
    // saturation, so this call still draws at the old place and the later one at the new.
    DrawMarker();
    InksFromColour();
    HsbFromColour();
    ShowNumbers();
    DrawMarker();
    DrawSwatch();
}

void OnWheelDown(std::uint16_t flags, Point16 point)
{
    g.buttonDown = true;
    OnWheelMove(flags, point);
}

void OnWheelUp(std::uint16_t, Point16) { g.buttonDown = false; }

// While the bar is being dragged only the model's brightness follows; the wheel, swatch and
// numbers wait for the final call.
void OnBrightnessBar(int, int final)
{
    const DialogItem* bar = DlgFindItem(static_cast<int>(g.dialog & 0xFFFF), kColorPickerBrightnessBar);
    if (!bar)
        return;
    M().brightness = static_cast<std::int16_t>(kPercentFull - bar->value16);
    if (!final)
        return;
    WheelToBrightness();
    DrawWheel();
    DrawSwatch();
    // Hue and saturation are kept as they are and RGB is derived from them, so darkening a colour
    // and brightening it again doesn't lose its hue.
    ColourFromHsb();
    InksFromHsb();
    ShowNumbers();
    DrawMarker();
    DrawSwatch();
}

// A field's value was left; the framework hands over only values in range.
template <int Id> void OnField(int code)
{
    if (code != kDlgEditFocusLost)
        return;
    const std::int32_t value = DlgGetInt(g.dialog, Id);
    // A field left as it was changes nothing: the colour recomputed from
    // hue, saturation and brightness would lose a step of what was typed.
    const std::int32_t shown = Id == kColorPickerRed     ? M().red
                               : Id == kColorPickerGreen ? M().green
                               : Id == kColorPickerBlue  ? M().blue
                               : Id == kColorPickerHue   ? M().hue
                               : Id == kColorPickerSaturation ? M().saturation
                                                              : M().brightness;
    if (value == shown)
        return;
    // Drawn while the model still holds the old hue and saturation; the switch below may change
    // them.
    DrawMarker();
    switch (Id) {
    case kColorPickerRed: M().red = static_cast<std::uint8_t>(value); break;
    case kColorPickerGreen: M().green = static_cast<std::uint8_t>(value); break;
    case kColorPickerBlue: M().blue = static_cast<std::uint8_t>(value); break;
    case kColorPickerHue: M().hue = static_cast<std::int16_t>(value); break;
    case kColorPickerSaturation: M().saturation = static_cast<std::int16_t>(value); break;
    default: M().brightness = static_cast<std::int16_t>(value); break;
    }
    // Relies on the order of the control ids: 502 to 504 are red, green and blue, 505 to 507 hue,
    // saturation and brightness. A new field id must respect that split.
    if (Id <= kColorPickerBlue) {
        HsbFromColour();
        InksFromColour();
    } else {
        ColourFromHsb();
        InksFromHsb();
    }
    FullRefresh();
}

void AddField(int id, int maximum, int value, DlgCodeCallback callback)
{
    DlgAddEditInteger(g.dialog, id, 0, maximum, value, 1, 0, 0, 0, callback, 0);
}

// Reads g.dialog and the model, so both must be set before it runs. The wheel and swatch
// rectangles found here are in client coordinates, as the drawing and the mouse handlers expect.
void InitDialog()
{
    const DialogHandle h = g.dialog;
    const Hwnd window = DlgGetHwnd(h);
    const Rect16 client = GetClientRect(window);
    g.context = ViewContext{};
    g.context.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    g.context.frame = client;
    g.context.visible = client;
    g.context.clientWidth = static_cast<std::uint16_t>(client.Width());
    g.context.clientHeight = static_cast<std::uint16_t>(client.Height());
    g.context.displayMode = kPickerDisplayMode;
    if (DialogRecord* record = DlgGetRecord(h))
        record->paint = Paint;

    DlgAddPushButton(h, static_cast<int>(IDOK), OnOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), OnCancel);
    // Items of the dialog being built: the calls fail only for an id its
    // template lacks, which leaves the item empty and the picker usable.
    (void)DlgAddUserItem(h, kColorPickerWheel, nullptr, nullptr, OnWheelUp, OnWheelDown, nullptr, OnWheelMove);
    Rect16 item{};
    (void)DlgGetItemRect(h, kColorPickerWheel, item);
    // One margin, taken from the width, serves for left and top. An item 20 pixels wider than the
    // wheel gives 10; one no wider gives the minimum of 1.
    const int d = std::max(1, (item.Width() - kWheelSize) / 2);
    g.wheelRect = Rect16{static_cast<std::int16_t>(item.left + d), static_cast<std::int16_t>(item.top + d),
                         static_cast<std::int16_t>(item.left + d + kWheelSize),
                         static_cast<std::int16_t>(item.top + d + kWheelSize)};
    (void)DlgAddUserItem(h, kColorPickerSwatch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    (void)DlgGetItemRect(h, kColorPickerSwatch, g.swatch);
    DlgAddScrollBar(h, kColorPickerBrightnessBar, 0, kPercentFull, kPercentFull - M().brightness, kBrightnessLineStep,
                    kBrightnessPageStep, OnBrightnessBar);
    AddField(kColorPickerRed, kByteTop, M().red, OnField<kColorPickerRed>);
    AddField(kColorPickerGreen, kByteTop, M().green, OnField<kColorPickerGreen>);
    AddField(kColorPickerBlue, kByteTop, M().blue, OnField<kColorPickerBlue>);
    AddField(kColorPickerHue, kHueDegrees, M().hue, OnField<kColorPickerHue>);
    AddField(kColorPickerSaturation, kPercentFull, M().saturation, OnField<kColorPickerSaturation>);
    AddField(kColorPickerBrightness, kPercentFull, M().brightness, OnField<kColorPickerBrightness>);
}

}  // namespace

int ColorPicker(std::uint8_t* colour, std::uint8_t* inks, int inksFirst, ColorPickerCallback callback,
                std::uint32_t owner)
{
    if (!colour || !inks)
        return 0;
    if (g.open)
        return 1;  // the one picker is already up; it keeps its caller
    ProgressUpdate(kProgressBegin, 0);
    g.owner = owner;
    g.colour = colour;
    g.inks = inks;
    g.callback = callback;
    M().red = colour[0];
    M().green = colour[1];
    M().blue = colour[2];
    M().cyan = inks[0];
    M().magenta = inks[1];
    M().yellow = inks[2];
    M().black = inks[3];
    // With inksFirst the given inks stay in the model untouched instead of being converted back
    // from RGB, so OK without an edit returns them exactly.
    if (inksFirst) {
        ColorCmykToRgb(inks, &M().red, &M().green, &M().blue);
    } else {
        InksFromColour();
    }
    HsbFromColour();
    // Once progress has begun, a return from here on must end it first.
    if (!g.wheel.shape && WheelImagesMake(g.wheel) != kStatusOk) {
        ProgressUpdate(kProgressEnd, 0);
        return 0;
    }
    WheelToBrightness();
    g.dialog = DlgCreate(0, kColorPickerTemplate, InitDialog);
    ProgressUpdate(kProgressEnd, 0);
    // Without a dialog record nothing opens and no answer will come.
    if ((g.dialog >> 16) != kDlgKindRecorded)
        return 0;
    // Covers just the modal run, so a failed creation above leaves the picker free to be opened
    // again.
    g.open = true;
    DlgRunModal(g.dialog, kColorPickerTemplate, owner, 0);
    g.open = false;
    g.context = ViewContext{};
    return 1;
}

Rect16 ColorPickerWheelRect() { return g.wheelRect; }

// The images are freed before g is reset, since the reset drops the pointers to them.
void ColorPickerShutdown()
{
    WheelImagesFree(g.wheel);
    g = Picker{};
}
