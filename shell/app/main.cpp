#include "shell/application.h"
#include "view/display_hooks.h"

int main(int argc, char** argv)
{
    // The subsystems above the shell hand in their start-up and shut-down.
    DisplayRegisterSubsystem();
    return RunVistrl(argc, argv);
}
