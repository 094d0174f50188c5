#include "shell/application.h"
#include "dialogs/drawing.h"
#include "formats/formats_startup.h"
#include "operations/operations_startup.h"
#include "tools/recorder_startup.h"
#include "view/display_hooks.h"

int main(int argc, char** argv)
{
    // The subsystems above the shell hand in their start-up and shut-down.
    DisplayRegisterSubsystem();
    InstallRecorder();
    InstallOperations();
    InstallFileFormats(&LoadBitmapResourcePixels);
    return RunVistrl(argc, argv);
}
