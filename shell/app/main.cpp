#include "platform/process_exit.h"
#include "shell/app/wiring.h"
#include "shell/application.h"

// Read by the leak check of a sanitizer build: fontconfig's state is given
// back only when the application object is destroyed, which an end by a
// broken display connection never does. It is the system library's, not the
// program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv)
{
    WireProgram();
    // Not a plain return: a library's exit handler must not keep the process
    // alive once the program has shut down.
    ExitProcess(RunVistrl(argc, argv, &CheckPortsAfterStartup));
}
