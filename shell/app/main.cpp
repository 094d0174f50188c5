#include "shell/application.h"
#include "operations/operations_startup.h"
#include "tools/recorder_startup.h"
#include "view/display_hooks.h"

int main(int argc, char** argv)
{
    // The subsystems above the shell hand in their start-up and shut-down.
    DisplayRegisterSubsystem();
    InstallRecorder();
    InstallOperations();
    return RunVistrl(argc, argv);
}
