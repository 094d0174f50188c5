/*
 * Runs the modal paper texture dialog and loads the chosen texture, keeping the settings, the
 * services and the open handle in one file-wide state. A change of texture, mode or option goes
 * through TextureRefresh, which reloads the texture at once and repaints the preview. A change of
 * strength only repaints, because the preview applies strength itself through a tone map. OK
 * stores the controls and loads with them, while Cancel loads again with the stored settings. Both
 * go through TextureSelect, which also hands the grain to the brushes.
 */
#include "tools/ui/texture_dialog.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dialogs/dialog_drawing.h"
#include "paint/brush_setup.h"
#include "paint/paper_texture.h"
#include "platform/messages.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "services/preferences.h"
#include "tools/ui/colour_ramp.h"

namespace {

constexpr int kPreviewFrameInset = 2;
constexpr int kPreviewAreaInset = 4;
constexpr int kStrengthMinimum = 0;
constexpr int kStrengthMaximum = 100;
constexpr int kStrengthFull = 100;

// The dialog's callbacks take no context argument that leads back here, so they share this one
// instance and only one dialog can be open at a time. A dialog value of 0 means none is open.
struct TextureState {
    TextureSettings settings;
    PaperTextureServices services = PaintEngineTextureServices();
    DialogHandle dialog = 0;
};
TextureState state;

// A strength equal to a preset selects that preset even if it was typed as a custom value: 25
// reopens on the 25 button with the edit and slider disabled, 30 on the custom one.
int StrengthRadioFor(int strength)
{
    switch (strength) {
    case 15: return kTextureStrength15;
    case 25: return kTextureStrength25;
    case 50: return kTextureStrength50;
    default: return kTextureStrengthCustom;
    }
}

bool DialogOpen() { return state.dialog != 0 && DlgGetRecord(state.dialog) != nullptr; }

int ReadStrength() { return std::clamp(static_cast<int>(DlgGetInt(state.dialog, kTextureStrength)), 0, 100); }

// When no pixels are loaded, or a size is not positive, nothing is passed on and the brushes keep
// the grain they had.
void HandGrainToBrushes()
{
    int width = 0, height = 0;
    const std::uint8_t* pixels = nullptr;
    if (state.services.get && state.services.get(width, height, pixels) && pixels && width > 0 && height > 0)
        BrushSetPaperTexture(pixels, width, height);
}

// Ignores the rectangle passed in and always draws the whole item. The early returns come before
// DlgBeginDraw, so each begin is matched by the DlgEndDraw at the bottom.
void PreviewPaint(const Rect16&)
{
    if (!DialogOpen())
        return;
    const DialogHandle h = state.dialog;
    const int strength = ReadStrength();
    Rect16 item{};
    if (DlgGetItemRect(h, kTexturePreview, item) != kStatusOk)
        return;
    DlgBeginDraw(h);
    Rect16 frame{static_cast<std::int16_t>(item.left + kPreviewFrameInset),
                 static_cast<std::int16_t>(item.top + kPreviewFrameInset),
                 static_cast<std::int16_t>(item.right - kPreviewFrameInset),
                 static_cast<std::int16_t>(item.bottom - kPreviewFrameInset)};
    DlgRectangle(h, frame.left, frame.top, frame.right, frame.bottom);
    DlgFillRect(h, frame, kTexturePreviewFace);
    // The two insets add up to 6 pixels a side, so an item 100 wide leaves 88 for the texture. A
    // tiny item can make the area empty or negative, hence the size test before the buffers are
    // allocated.
    const Rect16 area{static_cast<std::int16_t>(frame.left + kPreviewAreaInset),
                      static_cast<std::int16_t>(frame.top + kPreviewAreaInset),
                      static_cast<std::int16_t>(frame.right - kPreviewAreaInset),
                      static_cast<std::int16_t>(frame.bottom - kPreviewAreaInset)};
    const int w = area.right - area.left, h2 = area.bottom - area.top;
    int tw = 0, th = 0;
    const std::uint8_t* texture = nullptr;
    if (w > 0 && h2 > 0 && state.services.get && state.services.get(tw, th, texture) && texture && tw > 0 &&
        th > 0) {
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h2);
        TexturePreviewPixels(grey, w, h2, texture, tw, th, strength);
        // Shown through the display's row path as opaque RGB pixels.
        std::vector<std::uint8_t> rgb(grey.size() * kRampPixelBytes);
        for (std::size_t i = 0; i < grey.size(); ++i) {
            std::uint8_t* p = rgb.data() + i * kRampPixelBytes;
            p[0] = 255;
            p[1] = p[2] = p[3] = grey[i];
        }
        ColourRampBlit(DlgGetHwnd(h), area, rgb.data(), w, h2);
    }
    DlgEndDraw(h);
}

void RepaintPreview()
{
    if (!DialogOpen())
        return;
    Rect16 item{};
    if (DlgGetItemRect(state.dialog, kTexturePreview, item) == kStatusOk)
        PreviewPaint(item);
}

void TextureRefresh()
{
    if (!DialogOpen())
        return;
    const DialogHandle h = state.dialog;
    const int n = DlgGetInt(h, kTextureList);
    const int mode = DlgGetInt(h, kTextureModeFirst) == kTextureModeSecond ? 1 : 0;
    const int flag = DlgGetInt(h, kTextureFlag) ? 1 : 0;
    // Loaded at strength 100 whatever the edit box holds, since PreviewPaint tones the pixels by
    // the current strength. The chosen strength reaches the read only when OK is pressed.
    TextureSelect(n, kStrengthFull, flag, mode);
    RepaintPreview();
}

// The group is read through its first button's id and gives the id of the chosen one. A preset
// writes its number to the edit and slider and locks them; custom unlocks them with the last
// number still in place.
void StrengthRadio()
{
    const DialogHandle h = state.dialog;
    const int chosen = DlgGetInt(h, kTextureStrength15);
    const bool custom = chosen == kTextureStrengthCustom;
    // Items of the open dialog: the calls fail only for an id it lacks.
    if (!custom) {
        const int value = chosen == kTextureStrength15 ? 15 : chosen == kTextureStrength25 ? 25 : 50;
        DlgSetInt(h, kTextureStrength, value);
        (void)DlgSetSliderPos(h, kTextureStrengthSlider, 0, value);
    }
    (void)DlgEnableItem(h, kTextureStrength, custom);
    (void)DlgEnableItem(h, kTextureStrengthSlider, custom);
    RepaintPreview();
}

void StrengthEdited(int code)
{
    if (code != kDlgEditChanged)
        return;
    (void)DlgSetSliderPos(state.dialog, kTextureStrengthSlider, 0, ReadStrength());  // the open dialog's own item
    RepaintPreview();
}

void StrengthSlid()
{
    DlgSetInt(state.dialog, kTextureStrength, DlgGetSliderPos(state.dialog, kTextureStrengthSlider, 0));
    RepaintPreview();
}

void Close()
{
    // Clearing the handle makes DialogOpen false, so a TextureSelect that follows leaves the list
    // alone and TextureDialog does not close the dialog a second time.
    DlgClose(state.dialog);
    state.dialog = 0;
}

void Ok()
{
    const DialogHandle h = state.dialog;
    TextureSettings& s = state.settings;
    // The controls must be read before Close, which clears the handle ReadStrength depends on.
    s.texture = DlgGetInt(h, kTextureList);
    s.strength = ReadStrength();
    s.mode = DlgGetInt(h, kTextureModeFirst) == kTextureModeSecond ? 1 : 0;
    s.flag = DlgGetInt(h, kTextureFlag) ? 1 : 0;
    Close();
    TextureSelect(s.texture, s.strength, s.flag, s.mode);
}

void Cancel()
{
    const TextureSettings& s = state.settings;
    Close();
    // Previewing has replaced the texture in the buffer, read at full strength. Only Ok changes
    // these four settings, so loading them again brings back the last accepted choice.
    TextureSelect(s.texture, s.strength, s.flag, s.mode);
}

void Init()
{
    const DialogHandle h = state.dialog;
    const TextureSettings& s = state.settings;
    DlgAddPushButton(h, static_cast<int>(IDOK), &Ok);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), &Cancel);
    DlgAddUserItem(h, kTexturePreview, nullptr, &PreviewPaint, nullptr, nullptr, nullptr, nullptr);
    // The last string id is inclusive, hence the minus one; list positions count from 0 and serve
    // directly as texture numbers.
    DlgAddComboStringRange(h, kTextureList, 0, static_cast<int>(kTextureNameFirst),
                           static_cast<int>(kTextureNameFirst) + kTextureCount - 1, s.texture, &TextureRefresh);
    const int radio = StrengthRadioFor(s.strength);
    DlgAddRadioGroup(h, -1, kTextureStrength15, kTextureStrengthCustom, radio, &StrengthRadio);
    DlgAddRadioGroup(h, -1, kTextureModeFirst, kTextureModeSecond, s.mode ? kTextureModeSecond : kTextureModeFirst,
                     &TextureRefresh);
    DlgAddCheckBox(h, kTextureFlag, s.flag, &TextureRefresh);
    DlgAddEditInteger(h, kTextureStrength, kStrengthMinimum, kStrengthMaximum, s.strength, 1, 0, kUnitNone,
                      kUnitNone, &StrengthEdited, 0);
    DlgAddSlider(h, kTextureStrengthSlider, kStrengthMinimum, kStrengthMaximum, s.strength, 0, 0, &StrengthSlid,
                 &StrengthSlid);
    const bool custom = radio == kTextureStrengthCustom;
    // Items just added: the calls fail only for an id the dialog lacks.
    (void)DlgEnableItem(h, kTextureStrength, custom);
    (void)DlgEnableItem(h, kTextureStrengthSlider, custom);
    // Loads the texture for the initial controls, so that the first preview shows pixels read at
    // full strength.
    TextureRefresh();
}

}  // namespace

void TextureSetServices(PaperTextureServices services) { state.services = std::move(services); }

PaperTextureServices PaintEngineTextureServices()
{
    return {&LoadPaperTexture,
            [](const std::string& path, int strength, int flag, int mode) {
                return PaperTextureRead(path, strength, flag, mode);
            },
            [](int& width, int& height, const std::uint8_t*& pixels) {
                return PaperTextureGet(&width, &height, &pixels);
            }};
}

const TextureSettings& TextureCurrentSettings() { return state.settings; }

// Does not check n; TextureSelect builds the path before its range test so that the failure
// message can name it.
std::string TextureFilePath(int n)
{
    std::string name = LoadResString(kTextureFileFirst + static_cast<std::uint32_t>(n));
    if (name.size() > kTextureFileNameChars)
        name.resize(kTextureFileNameChars);
    return AppPaths().paperFolder + name + ".pcx";
}

std::uint8_t TextureToneOf(int value, int strength)
{
    // A third of the missing strength is added back, in whole numbers. Strength 25 gives k = 25 +
    // 75 / 3 = 50, so grey 200 becomes 100; strength 0 gives k = 33 and turns 255 into 84. With
    // value in 0..255 and strength in 0..100 the result fits a byte.
    const int k = strength + (100 - strength) / 3;
    return static_cast<std::uint8_t>(value * k / 100);
}

// Expects texture rows of textureWidth bytes with no padding. Bad sizes or a short output leave
// out untouched.
void TexturePreviewPixels(std::span<std::uint8_t> out, int width, int height, const std::uint8_t* texture,
                          int textureWidth, int textureHeight, int strength)
{
    if (!texture || textureWidth <= 0 || textureHeight <= 0 || width <= 0 || height <= 0 ||
        out.size() < static_cast<std::size_t>(width) * height)
        return;
    // The tone is worked out once per grey level, so each pixel costs only a lookup. The
    // remainders repeat the texture: with a width of 64, column 70 shows texture column 6.
    std::uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = TextureToneOf(i, strength);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = texture + static_cast<std::size_t>(y % textureHeight) * textureWidth;
        std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x)
            o[x] = map[row[x % textureWidth]];
    }
}

int TextureSelect(int n, int strength, int flag, int mode)
{
    const std::string path = TextureFilePath(n);
    const bool inRange = n >= 0 && n < kTextureCount;
    if (inRange && state.services.read && state.services.read(path, strength, flag, mode)) {
        // Set even while the dialog is only previewing, so that a later failed read puts the list
        // back on the last texture that did load.
        state.settings.loaded = n;
        HandGrainToBrushes();
        return 1;
    }
    // The path goes where the text has "%s"; the text is never used as a
    // format, so no other directive in it can reach the arguments.
    std::string text = LoadResString(kTextureReadFailed);
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, path);
    MessageShowText("", text);
    if (DialogOpen())
        DlgSetInt(state.dialog, kTextureList, state.settings.loaded);
    return 0;
}

void TextureDialog()
{
    if (!state.services.loadDefault || !state.services.loadDefault())
        return;
    state.dialog = DlgCreate(0, kTextureTemplate, &Init);
    // A negative handle means creation failed; it is reset to 0 because DialogOpen tests for a
    // non-zero handle first.
    if (static_cast<std::int32_t>(state.dialog) < 0) {
        state.dialog = 0;
        return;
    }
    DlgRunModal(state.dialog, kTextureTemplate, 0, 1);
    // Ok and Cancel have already cleared the handle; this closes a dialog whose modal run ended
    // some other way.
    if (state.dialog && DlgGetRecord(state.dialog))
        DlgClose(state.dialog);
    state.dialog = 0;
}

DialogHandle TextureDialogHandle() { return DialogOpen() ? state.dialog : 0; }

// A fresh TextureState takes the painting engine's services again through its member initialiser.
// An open dialog is forgotten here, not closed.
void TextureDialogResetForTests() { state = TextureState{}; }
