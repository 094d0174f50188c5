#include "bench/peers_program.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 100;
    const std::string folder = argv[1];
    const std::string run = argv[2];
    if (run == "convert" && argc == 5)
        return ConvertProgram(folder, argv[3], argv[4]);
    if (run == "pipeline" && argc == 5)
        return PipelineProgram(folder, argv[3], argv[4]);
    if (run == "read" && argc == 4)
        return ReadProgram(folder, argv[3]);
    return 100;
}
