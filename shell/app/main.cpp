#include "shell/app/wiring.h"
#include "shell/application.h"

int main(int argc, char** argv)
{
    WireProgram();
    return RunVistrl(argc, argv, &CheckPortsAfterStartup);
}
