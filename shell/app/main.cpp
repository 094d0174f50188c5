#include "shell/application.h"
#include "formats/bmp_format.h"
#include "formats/pcx_format.h"
#include "formats/targa_format.h"
#include "operations/operations_startup.h"
#include "tools/recorder_startup.h"
#include "view/display_hooks.h"

int main(int argc, char** argv)
{
    // The subsystems above the shell hand in their start-up and shut-down.
    DisplayRegisterSubsystem();
    InstallRecorder();
    InstallOperations();
    BmpRegister();
    PcxRegister();
    TgaRegister();
    return RunVistrl(argc, argv);
}
