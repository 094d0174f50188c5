#include "shell/application.h"
#include "operations/operations_startup.h"
#include "operations/tone_preview.h"
#include "tools/recorder_startup.h"
#include "view/display_device.h"
#include "view/display_hooks.h"

namespace {

// The adjustment preview animates the display palette on palette screens.
void InstallTonePalettePreview()
{
    static_assert(kTonePaletteBytes == kDisplayPaletteBlockBytes);
    ToneViewHooks h = ToneGetViewHooks();
    h.paletteSave = [](std::span<std::uint8_t, kTonePaletteBytes> out) { DisplayPaletteSave(out); };
    h.paletteOn = &DisplayPaletteOn;
    h.paletteOff = &DisplayPaletteOff;
    h.paletteCopy = &DisplayPaletteCopy;
    ToneSetViewHooks(h);
}

}  // namespace

int main(int argc, char** argv)
{
    // The subsystems above the shell hand in their start-up and shut-down.
    DisplayRegisterSubsystem();
    InstallRecorder();
    InstallOperations();
    InstallTonePalettePreview();
    return RunVistrl(argc, argv);
}
