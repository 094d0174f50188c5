#pragma once
// The program's real resource library, compiled once per test process from
// resources/ by the build's resource compiler. Tests that use it define
// RESCOMP_PATH and VISTRL_SOURCE_DIR (see CMakeLists.txt).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/resource_library.h"

inline ResourceLibrary& ProgramLibrary()
{
    namespace fs = std::filesystem;
    static ResourceLibrary library;
    static bool built = false;
    if (!built) {
        built = true;
        const fs::path dir = fs::temp_directory_path() / ("program_library_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string rc = (fs::path(VISTRL_SOURCE_DIR) / "resources" / "rovavid.rc").string();
        const std::string command =
            std::string("\"") + RESCOMP_PATH + "\" -o \"" + (dir / "pack").string() + "\" \"" + rc + "\"";
        // A failed open leaves the library closed, and the tests that ask it
        // for a text fail on their own checks.
        if (std::system(command.c_str()) == 0)
            (void)library.open(dir / "pack");
        fs::remove_all(dir);
    }
    return library;
}
