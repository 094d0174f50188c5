// rescomp: compiles the resource library from its rc-lite script into the pack
// that the program loads at start-up.
//
//   rescomp -o <pack> [--require <manifest>] [--werror] <script.rc>
//
// With --werror a warning fails the run as an error does: the build keeps the
// library free of them (a menu command without its status-bar prompt, which
// the user would hover over and read nothing).

#include "devtools/rescomp/rc_compiler.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int Usage()
{
    std::cerr << "usage: rescomp -o <pack> [--require <manifest>] [--werror] <script.rc>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string output, manifest, script;
    bool warningsAreErrors = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--werror")
            warningsAreErrors = true;
        else if (arg == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--require" && i + 1 < argc)
            manifest = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && script.empty())
            script = arg;
        else
            return Usage();
    }
    if (output.empty() || script.empty())
        return Usage();

    try {
        const rescomp::CompileResult result = rescomp::CompileScript(script);
        if (!manifest.empty())
            rescomp::CheckManifest(manifest, result);
        for (const std::string& warning : result.warnings)
            std::cerr << warning << '\n';
        if (warningsAreErrors && !result.warnings.empty()) {
            std::cerr << result.warnings.size() << " warning(s) treated as errors (--werror)\n";
            std::remove(output.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> pack = rescomp::BuildPack(result);
        // Written beside the target and renamed, so a failed run never leaves a
        // half-written library that the build would take for finished.
        const std::string temporary = output + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
            if (!out.flush()) {
                std::cerr << output << ": cannot write the resource library\n";
                std::remove(temporary.c_str());
                return 1;
            }
        }
        if (std::rename(temporary.c_str(), output.c_str()) != 0) {
            std::cerr << output << ": cannot write the resource library\n";
            std::remove(temporary.c_str());
            return 1;
        }
    } catch (const rescomp::CompileError& e) {
        std::cerr << e.what() << '\n';
        // No library from an earlier run may stand in for the failed one.
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
