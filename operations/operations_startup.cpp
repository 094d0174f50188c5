#include "operations/operations_startup.h"

#include <utility>

#include "operations/blur_dialogs.h"
#include "operations/effect_layer.h"
#include "operations/flip_image.h"
#include "operations/gaussian_blur.h"
#include "operations/mode_convert.h"
#include "operations/neighbourhood.h"
#include "operations/tone_preview.h"
#include "view/band_draw.h"
#include "view/display_device.h"
#include "view/display_rows.h"

namespace {

// An adjustment previews through the display: by animating the palette on
// palette screens, otherwise by running its tables over the rows as the view
// repaints them.
void InstallTonePreview()
{
    static_assert(kTonePaletteBytes == kDisplayPaletteBlockBytes);
    ToneViewHooks tone = ToneGetViewHooks();
    tone.paletteSave = [](std::span<std::uint8_t, kTonePaletteBytes> out) { DisplayPaletteSave(out); };
    tone.paletteOn = &DisplayPaletteOn;
    tone.paletteOff = &DisplayPaletteOff;
    tone.paletteCopy = &DisplayPaletteCopy;
    tone.bandDraw = [](ViewContext* view, const Rect16& windowRect) {
        Rect16 rect = windowRect;
        // An interrupted preview paint leaves the rest to the view's idle turn.
        BandDraw(view, &rect);
    };
    tone.bandModeSwap = [](int mode) { return static_cast<int>(BandModeSwap(mode)); };
    ToneSetViewHooks(tone);
}

}  // namespace

void OperationsStartup()
{
    InstallTonePreview();
    NeighbourRegister();
}
