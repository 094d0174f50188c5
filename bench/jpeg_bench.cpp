// JPEG decoding and encoding of a 24-megapixel RGB photo (6000 x 4000,
// quality 90, 4:2:0) through the program's reader and writer into and out of
// the image store, beside the codec's own tools on the same file and
// settings in the same run: `djpeg` decoding it to /dev/null, `cjpeg`
// encoding the same pixels from a PPM, and the codec's library decoding into
// one buffer that holds the whole image, as any program that keeps the image
// must (djpeg streams its rows away and never holds more than a few). Our cost
// beyond the codec is the row transfer into and out of the store. After the
// runs the ratios are printed.
//
//   build/release/bench/jpeg_bench [--benchmark_repetitions=N]

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_folder.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "formats/jpeg_format.h"
#include "formats/reader_dispatch.h"
#include "formats/writer_dispatch.h"
#include "store/file_stream.h"
#include "store/memory_limits.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kQuality = 90;
// Room for the whole image in memory, so that no spill file takes part.
constexpr std::uint64_t kMemoryKB = 1024 * 1024;

struct Scene {
    std::string folder;
    std::string ppm;
    std::string jpeg;
    std::string written;
    bool ready = false;
    // Seconds per iteration of each side, for the ratios.
    double ours[2] = {0, 0};
    double theirs[2] = {0, 0};
    double libraryIntoMemory = 0;

    Scene()
    {
        folder = BenchFolder("jpeg");
        if (folder.empty())
            return;
        ppm = folder + "/photo.ppm";
        jpeg = folder + "/photo.jpg";
        written = folder + "/written.jpg";
        {
            std::ofstream f(ppm, std::ios::binary);
            f << "P6\n" << kWidth << " " << kHeight << "\n255\n";
            std::vector<char> row(std::size_t(kWidth) * 3);
            std::uint32_t noise = 1;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    const int n = static_cast<int>(noise >> 28);
                    row[std::size_t(x) * 3] = static_cast<char>((x * 255 / kWidth + n) & 0xFF);
                    row[std::size_t(x) * 3 + 1] = static_cast<char>((y * 255 / kHeight + n) & 0xFF);
                    row[std::size_t(x) * 3 + 2] = static_cast<char>(((x / 40 + y / 30) % 2 ? 200 : 40) + n);
                }
                f.write(row.data(), static_cast<std::streamsize>(row.size()));
            }
        }
        if (Run("cjpeg -quality " + std::to_string(kQuality) + " -outfile '" + jpeg + "' '" + ppm + "'") != 0)
            return;

        std::vector<std::string> spill{folder};
        TmmSetSpillDrives(spill);
        std::array<std::uint64_t, kTmmMaxSpillFiles> minimum{}, reserve{};
        TmmSetMemoryLimits(kMemoryKB, kMemoryKB, minimum, reserve);
        if (ImgBufStartup() != kStatusOk)
            return;
        JpegRegister();
        ready = true;
    }

    ~Scene()
    {
        ImgBufShutdown();  // the folder goes at exit
    }

    static int Run(const std::string& command) { return std::system(command.c_str()); }
};

Scene& S()
{
    static Scene scene;
    return scene;
}

// Reads the photo through the reader dispatcher's front door into a new
// store image; the record, or null.
ImageRecord* Decode()
{
    CMfcFileStream file;
    file.SetPath(CFileSpec(S().jpeg.c_str()));
    if (!file.Open(kFileModeRead))
        return nullptr;
    ImageRecord* r = CreateImageRecord();
    if (!r)
        return nullptr;
    r->formatCode = kFormatJpeg;
    RecordSetFile(r, &file);
    Status status = ImgBufCreateForImage(r);
    if (status == kStatusOk)
        status = ImgBufFinishImage(r);
    RecordSetFile(r, nullptr);
    file.Close();
    if (status != kStatusOk) {
        ImgBufFree(&r->buffers[0], false, r->imageId);
        FreeImageRecord(r);
        return nullptr;
    }
    return r;
}

void Release(ImageRecord* r)
{
    ImgBufFree(&r->buffers[0], false, r->imageId);
    FreeImageRecord(r);
}

template <class Body>
void Timed(benchmark::State& state, double* perIteration, Body body)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!body()) {
            state.SkipWithError("the run failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    *perIteration = total / static_cast<double>(state.iterations());
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_DecodeIntoStore(benchmark::State& state)
{
    if (!S().ready) {
        state.SkipWithError("no scene (cjpeg missing?)");
        return;
    }
    Timed(state, &S().ours[0], [] {
        ImageRecord* r = Decode();
        if (!r)
            return false;
        Release(r);
        return true;
    });
}

void BM_Djpeg(benchmark::State& state)
{
    if (!S().ready) {
        state.SkipWithError("no scene");
        return;
    }
    Timed(state, &S().theirs[0], [] { return Scene::Run("djpeg -outfile /dev/null '" + S().jpeg + "'") == 0; });
}

// The library alone, decoding into a fresh buffer of the whole image each time.
bool DecodeWithLibrary()
{
    std::FILE* f = std::fopen(S().jpeg.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t{info.output_width} * info.output_components;
    std::vector<unsigned char> image(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    const bool whole = info.output_height > 0;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    benchmark::DoNotOptimize(image.data());
    return whole;
}

void BM_LibraryIntoMemory(benchmark::State& state)
{
    if (!S().ready) {
        state.SkipWithError("no scene");
        return;
    }
    Timed(state, &S().libraryIntoMemory, DecodeWithLibrary);
}

void BM_EncodeFromStore(benchmark::State& state)
{
    if (!S().ready) {
        state.SkipWithError("no scene");
        return;
    }
    ImageRecord* r = Decode();
    if (!r) {
        state.SkipWithError("decoding failed");
        return;
    }
    Timed(state, &S().ours[1], [r] {
        CMfcFileStream file;
        file.SetPath(CFileSpec(S().written.c_str()));
        if (!file.Open(kFileModeWrite | kFileModeCreate))
            return false;
        r->formatCode = kFormatJpeg;
        r->formatFlags = std::uint32_t{kQuality} << 16;
        RecordSetFile(r, &file);
        const Status status = ImageWriterDispatch(r, 0, nullptr);
        RecordSetFile(r, nullptr);
        file.Close();
        return status == kStatusOk;
    });
    Release(r);
}

void BM_Cjpeg(benchmark::State& state)
{
    if (!S().ready) {
        state.SkipWithError("no scene");
        return;
    }
    Timed(state, &S().theirs[1], [] {
        return Scene::Run("cjpeg -quality " + std::to_string(kQuality) + " -outfile '" + S().written + "' '" +
                          S().ppm + "'") == 0;
    });
}

BENCHMARK(BM_DecodeIntoStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFromStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Scene& s = S();
    const char* names[2] = {"decode (ours / djpeg)", "encode (ours / cjpeg)"};
    for (int i = 0; i < 2; ++i)
        if (s.ours[i] > 0 && s.theirs[i] > 0)
            std::printf("%s: %.3f s / %.3f s = %.2fx\n", names[i], s.ours[i], s.theirs[i], s.ours[i] / s.theirs[i]);
    if (s.ours[0] > 0 && s.libraryIntoMemory > 0)
        std::printf("decode (ours / library into memory): %.3f s / %.3f s = %.2fx\n", s.ours[0], s.libraryIntoMemory,
                    s.ours[0] / s.libraryIntoMemory);
    return 0;
}
