/*
 * Picks one whole run by its name and exact argument count, and passes that run's answer on as the
 * exit code.
 */
#include "bench/peers_program.h"

#include <cstdlib>
#include <string>

#include "platform/worker_pool.h"

int main(int argc, char** argv)
{
    // 100 stays apart from the runs' own failure steps, which go no higher than 8.
    if (argc < 4)
        return 100;
    const std::string folder = argv[1];
    const std::string run = argv[2];
    // The one-thread comparisons run the program on one worker.
    WorkersSetCount(1);
    if (run == "convert" && argc == 5)
        return ConvertProgram(folder, argv[3], argv[4]);
    if (run == "pipeline" && argc == 5)
        return PipelineProgram(folder, argv[3], argv[4]);
    if (run == "read" && argc == 4)
        return ReadProgram(folder, argv[3]);
    // The multi-core runs name the number of workers last.
    const auto workers = [&] { WorkersSetCount(std::atoi(argv[argc - 1])); };
    // Seven counts the program name, folder, run, two paths, radius and workers. The comma
    // operator sets the worker count before the run starts; a last argument that is not a number
    // becomes 0 through atoi.
    if (run == "blur" && argc == 7)
        return workers(), BlurProgram(folder, argv[3], argv[4], std::atoi(argv[5]));
    if (run == "resize" && argc == 7)
        return workers(), ResizeProgram(folder, argv[3], argv[4], std::atoi(argv[5]));
    if (run == "lzw" && argc == 6)
        return workers(), LzwProgram(folder, argv[3], argv[4]);
    if (run == "jpegread" && argc == 5)
        return workers(), JpegReadProgram(folder, argv[3]);
    if (run == "jpegwrite" && argc == 6)
        return workers(), JpegWriteProgram(folder, argv[3], argv[4]);
    // A known run with the wrong argument count also ends here: blur without its worker count has
    // argc 6.
    return 100;
}
