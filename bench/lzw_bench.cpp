// LZW at camera size, against the independent tools on the same pixels in
// the same run, one thread each:
// - reading a 6000 x 4000 RGB LZW TIFF (libtiff's strips, with and without
//   the predictor) through the strip reader, against `tiffcp -c none` of the
//   same file;
// - writing the same pixels as an 8-bit GIF's LZW stream, against ImageMagick
//   writing the GIF of an 8-bit picture (`convert-im6.q16 -limit thread 1`).
// Each benchmark reports both times and their ratio (ours / theirs). The
// files live in a folder of their own that is removed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_folder.h"
#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_strips.h"
#include "tests/support/memory_stream.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The folder of this run's files, removed when the program ends or is stopped.
struct Folder {
    const std::string& path = BenchFolder("lzw");
};

Folder& Work()
{
    static Folder folder;
    return folder;
}

// A photograph-like picture: smooth ramps with a little noise.
void WritePicture(const std::string& path, int channels)
{
    std::ofstream f(path, std::ios::binary);
    f << (channels == 3 ? "P6\n" : "P5\n") << kWidth << " " << kHeight << "\n255\n";
    Bytes row(std::size_t{kWidth} * channels);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < channels; ++k) {
                noise = noise * 1664525u + 1013904223u;
                const int v = (x * (k + 1) / 24 + y / 16) + static_cast<int>(noise >> 29);
                row[std::size_t(x) * channels + k] = static_cast<std::uint8_t>(v);
            }
        f.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
}

Bytes Load(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double RunTool(const std::string& command)
{
    const auto start = Clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        return -1;
    return Seconds(start);
}

// The TIFF for a compression option of tiffcp ("lzw" or "lzw:2").
const std::string& TiffFile(const std::string& option)
{
    static std::string plain;
    static std::string lzw;
    static std::string predictor;
    std::string& path = option == "lzw" ? lzw : predictor;
    if (path.empty()) {
        const std::string dir = Work().path;
        if (plain.empty()) {
            plain = dir + "/plain.tif";
            WritePicture(dir + "/in.ppm", 3);
            if (std::system(("convert-im6.q16 -limit thread 1 '" + dir + "/in.ppm' -compress none '" + plain + "'")
                                .c_str()) != 0)
                plain = "";
        }
        path = dir + "/" + (option == "lzw" ? "lzw.tif" : "predictor.tif");
        if (plain.empty() || std::system(("tiffcp -c " + option + " '" + plain + "' '" + path + "'").c_str()) != 0)
            path = "";
    }
    return path;
}

void TiffRead(benchmark::State& state, const std::string& option)
{
    const std::string& path = TiffFile(option);
    if (path.empty()) {
        state.SkipWithError("ImageMagick or tiffcp is missing");
        return;
    }
    const Bytes file = Load(path);
    Bytes rows(std::size_t{kWidth} * 3 * 64);
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        MemoryFileStream stream(file);
        TiffStrips* strips = TiffStripsNew();
        const auto start = Clock::now();
        for (std::uint32_t y = 0; y < kHeight; y += 64)
            if (TiffStripReader(*strips, &stream, kTiffKindMain, y, 64, rows.data(), rows.size(), 0) == 0) {
                state.SkipWithError("the strip reader failed");
                break;
            }
        ours += Seconds(start);
        TiffStripsDelete(strips);
        theirs += RunTool("tiffcp -c none '" + path + "' '" + Work().path + "/out.tif'");
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["tiffcp_s"] = theirs / static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_LzwTiffRead(benchmark::State& state) { TiffRead(state, "lzw"); }
void BM_LzwTiffReadPredictor(benchmark::State& state) { TiffRead(state, "lzw:2"); }

void BM_GifLzwWrite(benchmark::State& state)
{
    const std::string dir = Work().path;
    const std::string grey = dir + "/grey.pgm";
    WritePicture(grey, 1);
    Bytes pixels = Load(grey);
    const std::size_t header = pixels.size() - std::size_t{kWidth} * kHeight;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        MemoryFileStream out;
        BufIoState io;
        LzwEncoder encoder;
        if (BufIoBegin(io) != 0 || LzwEncoderInit(encoder, io, 8, true) != 1) {
            state.SkipWithError("no memory for the encoder");
            break;
        }
        BufIoStartWriting(io, &out);
        const auto start = Clock::now();
        for (int y = 0; y < kHeight; ++y)
            benchmark::DoNotOptimize(LzwEncodeRow(encoder, pixels.data() + header + std::size_t(y) * kWidth, kWidth));
        benchmark::DoNotOptimize(LzwEncoderFinish(encoder));
        ours += Seconds(start);
        BufIoEnd(io);
        theirs += RunTool("convert-im6.q16 -limit thread 1 '" + grey + "' '" + dir + "/out.gif'");
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["magick_s"] = theirs / static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(BM_LzwTiffRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LzwTiffReadPredictor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GifLzwWrite)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
