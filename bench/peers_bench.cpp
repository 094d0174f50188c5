// The program's engines beside libvips and ImageMagick 6 on the same pixels
// in the same run, each on one thread: a 6000 x 4000 RGB image (24
// megapixels) blurred with radius 10, sharpened with a 3 x 3 matrix, flipped
// upside down and mirrored, and, as whole programs, a TIFF read and written
// as a BMP. Each benchmark times the program's engine and reports the peers'
// times and the ratios as counters: x_vips and x_im are the program's time
// over the peer's (below 1.0 the program is faster). Times are processor
// time (every thread of the process or child), the best of three, so that a
// machine busy with other work does not decide the ratios.
//
// libvips runs in this process (VIPS_CONCURRENCY=1, vips_concurrency_set(1))
// when libvips-dev was found at configure time. ImageMagick runs as
// `convert-im6.q16 -limit thread 1` on a PPM of the same pixels: its time for
// an operation is the run with the operation less a run that only reads the
// file. The whole-program case runs every program as a child process and also
// reports the peak resident memory of each (MiB).
//
// Two more whole-program cases: the pipeline a user runs every day (read a
// 5000 x 5000 RGB LZW TIFF, crop 100 pixels from each edge, scale to 90 %
// with weighted sampling, sharpen with the 3 x 3 matrix, write an LZW TIFF)
// through the program's engines, beside the vips command line
// (VIPS_CONCURRENCY=1) and ImageMagick; and the LZW TIFF write of the 24
// megapixel image beside `tiffcp -c lzw` of the same pixels.
//
// And the file formats' own paths: an LZW TIFF of a 24 megapixel picture read
// into the store as the program opens a file, beside `tiffcp -c none`, the
// vips command line and ImageMagick reading the same file (two pictures: one
// like a photograph, and the source, whose noise leaves LZW no strings to
// find); and the 24
// megapixel image in grey written as a GIF, beside ImageMagick's GIF write of
// the same grey pixels.
//
// A peer run as a whole program is timed at its best of three, as the
// program's own runs are.
//
// And the cases on every core (the end of this file): the blur, the resize
// and the LZW TIFF read and write at 24 and 96 megapixels as whole processes
// beside vips with its default threads and on one thread, and the JPEG
// decode and encode beside djpeg and cjpeg.
//
// Everything the run writes lives in one temporary folder, removed at exit.

#include "bench/bench_folder.h"
#include "bench/peers_program.h"
#include "document/image_record.h"
#include "formats/format_codes.h"
#include "formats/formats_startup.h"
#include "formats/reader_dispatch.h"
#include "formats/writer_dispatch.h"
#include "operations/effect_layer.h"
#include "operations/gaussian_blur.h"
#include "operations/operations_startup.h"
#include "store/file_spec.h"
#include "store/file_stream.h"
#include "store/flip_engine.h"
#include "store/memory_limits.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/rotate_scale.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "document/image_buffer_storage.h"
#include "platform/worker_pool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifdef VISTRL_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int kRows = 4000;
constexpr int kColumns = 6000;
constexpr int kRadius = 10;
constexpr std::size_t kImageBytes = std::size_t{kRows} * kColumns * kChannels;
constexpr int kPageLimit = 8000;  // every page of an image, its versions and its mask in memory

// Processor time of this process (every thread), so that a busy machine does
// not count against whichever program ran while it was busiest.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double RusageSeconds(const rusage& u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

const std::vector<std::uint8_t>& Source()
{
    static std::vector<std::uint8_t> source = [] {
        std::vector<std::uint8_t> b(kImageBytes);
        // Smooth fields under noise that takes every value (the 64-bit
        // product keeps its high bits).
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
                for (int k = 0; k < kChannels; ++k) {
                    const std::size_t i = (static_cast<std::size_t>(y) * kColumns + x) * kChannels + k;
                    b[i] = static_cast<std::uint8_t>((x * (k + 1) / 23 + y * (3 - k) / 17) +
                                                     ((i * 2654435761u) >> 28));
                }
        return b;
    }();
    return source;
}


const std::string& Folder() { return BenchFolder("peers"); }

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Pixels of the image size as an uncompressed TIFF of one strip per 64 rows.
bool WritePlainTiff(const std::string& tif, const std::vector<std::uint8_t>& pixels)
{
    constexpr int kStripRows = 64;
    const int strips = (kRows + kStripRows - 1) / kStripRows;
    constexpr int kEntries = 10;
    const std::uint32_t ifdBytes = 2 + kEntries * 12 + 4;
    const std::uint32_t bitsAt = 8 + ifdBytes, offsetsAt = bitsAt + 6, countsAt = offsetsAt + 4 * strips;
    const std::uint32_t dataAt = countsAt + 4 * strips;
    const std::uint32_t rowBytes = kColumns * kChannels;
    std::vector<std::uint8_t> head(dataAt, 0);
    head[0] = head[1] = 'I';
    Put16(head, 2, 42);
    Put32(head, 4, 8);
    Put16(head, 8, kEntries);
    std::size_t at = 10;
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        Put16(head, at, tag);
        Put16(head, at + 2, type);
        Put32(head, at + 4, count);
        Put32(head, at + 8, value);
        at += 12;
    };
    entry(256, 4, 1, kColumns);
    entry(257, 4, 1, kRows);
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, static_cast<std::uint32_t>(strips), offsetsAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, kStripRows);
    entry(279, 4, static_cast<std::uint32_t>(strips), countsAt);
    entry(284, 3, 1, 1);
    for (int k = 0; k < 3; ++k)
        Put16(head, bitsAt + 2 * k, 8);
    for (int s = 0; s < strips; ++s) {
        const int rows = std::min(kStripRows, kRows - s * kStripRows);
        Put32(head, offsetsAt + 4 * s, dataAt + static_cast<std::uint32_t>(s) * kStripRows * rowBytes);
        Put32(head, countsAt + 4 * s, static_cast<std::uint32_t>(rows) * rowBytes);
    }
    std::FILE* f = std::fopen(tif.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size() && ok;
    return std::fclose(f) == 0 && ok;
}

// The source as a binary PPM and as an uncompressed TIFF.
bool WriteInputs()
{
    static const bool written = [] {
        const std::string ppm = Folder() + "/in.ppm";
        std::FILE* f = std::fopen(ppm.c_str(), "wb");
        if (!f)
            return false;
        std::fprintf(f, "P6\n%d %d\n255\n", kColumns, kRows);
        bool ok = std::fwrite(Source().data(), 1, kImageBytes, f) == kImageBytes;
        ok = std::fclose(f) == 0 && ok;
        return WritePlainTiff(Folder() + "/in.tif", Source()) && ok;
    }();
    return written;
}

struct Run {
    double seconds = -1;
    double peakMiB = 0;
};

// Runs a shell command as a child: its processor time and peak resident memory.
// The peak comes from /usr/bin/time when it is there: a child forked from
// this process keeps this process's high-water mark through exec, while the
// shell `time` starts is its child and has its own.
Run Command(const std::string& command)
{
    static const bool haveTime = access("/usr/bin/time", X_OK) == 0;
    const std::string peakFile = Folder() + "/peak.txt";
    std::remove(peakFile.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        if (haveTime)
            execl("/usr/bin/time", "time", "-f", "%M", "-o", peakFile.c_str(), "/bin/sh", "-c", command.c_str(),
                  static_cast<char*>(nullptr));
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Run r;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        r.seconds = RusageSeconds(usage);
        r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        if (std::FILE* f = haveTime ? std::fopen(peakFile.c_str(), "r") : nullptr) {
            long kb = 0;
            if (std::fscanf(f, "%ld", &kb) == 1 && kb > 0)
                r.peakMiB = static_cast<double>(kb) / 1024.0;
            std::fclose(f);
        }
    }
    std::remove(peakFile.c_str());
    return r;
}

// One of the program's whole runs (bench/peers_program.h), measured through
// the shell and /usr/bin/time as the peers are. It is a process of its own
// rather than a child forked from the bench, which would carry the bench's
// memory and spend its time tearing it down, and without the bench's
// libraries, whose loading is no part of the program's work.
Run Program(const std::string& arguments)
{
    static const std::string program = [] {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        std::string self = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
        const std::size_t slash = self.rfind('/');
        return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + "peers_program";
    }();
    if (program.empty())
        return Run{};
    return Command(program + " " + Folder() + " " + arguments);
}

// The best of three runs of a whole program: the least time, and the peak
// memory of that run.
Run BestRun(const std::string& command)
{
    Run best;
    for (int i = 0; i < 3; ++i) {
        const Run r = Command(command);
        if (r.seconds >= 0 && (best.seconds < 0 || r.seconds < best.seconds))
            best = r;
    }
    return best;
}

// Best of three: the peers' times are taken once per benchmark.
double BestOf(const std::string& command)
{
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const Run r = Command(command);
        if (r.seconds >= 0 && (best < 0 || r.seconds < best))
            best = r.seconds;
    }
    return best;
}

const std::string& Magick()
{
    static const std::string m = "convert-im6.q16 -limit thread 1 ";
    return m;
}

// ImageMagick's time for an operation on the PPM, less its time to read it.
double MagickOperation(const std::string& operation)
{
    if (!WriteInputs())
        return -1;
    const std::string in = Folder() + "/in.ppm";
    const double load = BestOf(Magick() + in + " null:");
    const double with = BestOf(Magick() + in + " " + operation + " null:");
    return load < 0 || with < 0 ? -1 : std::max(with - load, 1e-6);
}

void Report(benchmark::State& state, double ours, double vips, double im)
{
    if (vips > 0) {
        state.counters["vips_ms"] = vips * 1e3;
        state.counters["x_vips"] = ours / vips;
    }
    if (im > 0) {
        state.counters["im_ms"] = im * 1e3;
        state.counters["x_im"] = ours / im;
    }
}

#ifdef VISTRL_HAVE_VIPS
bool StartVips()
{
    static const bool started = [] {
        setenv("VIPS_CONCURRENCY", "1", 1);
        if (VIPS_INIT("peers_bench") != 0)
            return false;
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        return true;
    }();
    return started;
}

// Best of three runs of a vips operation on the source, written to memory.
template <class Op>
double VipsTime(Op&& op, int runs = 3)
{
    if (!StartVips())
        return -1;
    VipsImage* in =
        vips_image_new_from_memory(Source().data(), kImageBytes, kColumns, kRows, kChannels, VIPS_FORMAT_UCHAR);
    if (!in)
        return -1;
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const double start = CpuSeconds();
        VipsImage* out = nullptr;
        std::size_t size = 0;
        void* bytes = op(in, &out) == 0 ? vips_image_write_to_memory(out, &size) : nullptr;
        const double t = CpuSeconds() - start;
        if (out)
            g_object_unref(out);
        if (bytes && (best < 0 || t < best))
            best = t;
        g_free(bytes);
    }
    g_object_unref(in);
    return best;
}
#else
template <class Op>
double VipsTime(Op&&, int = 3)
{
    return -1;
}
#endif

// The store started with every page in memory, an RGB image of the source
// with its mask plane all selected (as the program keeps a document).
struct StoreImage {
    ImageBuffer buffer{};
    bool ok = false;
    StoreImage()
    {
        // The in-process cases compare one thread with one thread.
        WorkersSetCount(1);
        TmmStartup s;
        s.spillCount = 1;
        s.spill[0].folder = Folder();
        if (TmmInit(s) != kStatusOk)
            return;
        TmmGetInfo()[kTmmInfoPageLimit] = kPageLimit;
        TmmResetPageLimit();
        TmmRegionReset();
        if (TmmRegionPoolInit() != kStatusOk)
            return;
        const TmmHandle image = TmmCreateImage(kRows, kColumns, 0, 0, 8, kRgbAndMask);
        if (image <= 0 || TmmSelectPlane(image) < 0 ||
            TmmWriteMasked(Source().data(), 0, 0, kRows, kColumns, kRgb) != kStatusOk)
            return;
        if (TmmSelectPlane(static_cast<TmmHandle>(image + 7)) < 0 ||
            TmmFillRect(255, 0, 0, kRows, kColumns) != kStatusOk)
            return;
        buffer.imageType = kImageTypeRgb;
        buffer.depth = 24;
        buffer.storeHandle = image;
        buffer.width = kColumns;
        buffer.height = kRows;
        buffer.modeCode = kRgbAndMask;
        buffer.bounds = Rect16{0, 0, kColumns, kRows};
        ok = true;
    }
    ~StoreImage()
    {
        TmmRegionPoolFree();
        // Ending the run: the store goes whatever it answers.
        (void)TmmShutdown();
    }
};

void BM_GaussianBlurR10(benchmark::State& state)
{
    StoreImage image;
    if (!image.ok) {
        state.SkipWithError("store or image not made");
        return;
    }
    // The sigma and reach of the program's kernel (weights below 2/64 left out).
    const double sigma = std::sqrt(BlurSpread(kRadius) / (2.0 * std::log(2.0)));
    // A generic lambda: without libvips it is never called.
    [[maybe_unused]] const auto vipsBlur = [sigma](auto* in, auto** out) {
#ifdef VISTRL_HAVE_VIPS
        return vips_gaussblur(in, out, sigma, "min_ampl", 2.0 / 64.0, "precision", VIPS_PRECISION_INTEGER, nullptr);
#else
        (void)in;
        (void)out;
        return -1;
#endif
    };
    // Each iteration runs ours and then vips once, and each keeps its best,
    // so that a load or a costly phase of the machine's memory falls on both
    // alike.
    double ours = -1, vips = -1;
    for (auto _ : state) {
        const double start = CpuSeconds();
        if (BlurRegion(image.buffer, 135, image.buffer.bounds, kRadius) != kStatusOk) {
            state.SkipWithError("blur failed");
            break;
        }
        const double t = CpuSeconds() - start;
        ours = ours < 0 ? t : std::min(ours, t);
        const double v = VipsTime(vipsBlur, 1);
        vips = vips < 0 || (v >= 0 && v < vips) ? v : vips;
    }
    // -blur is ImageMagick's separable Gaussian, as ours is.
    const double im = MagickOperation("-blur " + std::to_string(kRadius) + "x" + std::to_string(sigma));
    Report(state, ours, vips, im);
}
BENCHMARK(BM_GaussianBlurR10)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Convolution3x3(benchmark::State& state)
{
    // The matrix effect's kernel joins the effect layer with the operations.
    OperationsStartup();
    StoreImage image;
    if (!image.ok) {
        state.SkipWithError("store or image not made");
        return;
    }
    const std::array<std::byte, 24> block = SharpenBlock();
    const auto vipsSharpen = [](auto* in, auto** out) {
#ifdef VISTRL_HAVE_VIPS
        VipsImage* m = vips_image_new_matrixv(3, 3, -1.0, -1.0, -1.0, -1.0, 24.0, -1.0, -1.0, -1.0, -1.0);
        vips_image_set_double(m, "scale", kSharpenDivisor);
        const int r = vips_conv(in, out, m, "precision", VIPS_PRECISION_INTEGER, nullptr);
        g_object_unref(m);
        return r;
#else
        (void)in;
        (void)out;
        return -1;
#endif
    };
    // Ours and vips in turn in each iteration, as the blur.
    double ours = -1, vips = -1;
    const ImageBuffer& b = image.buffer;
    for (auto _ : state) {
        // As the program does it: into a new version that shares every tile.
        const TmmHandle version = TmmNewVersion(b.storeHandle);
        ImageBuffer target = b;
        target.storeHandle = version;
        const double start = CpuSeconds();
        const Status s = ApplyEffectById(target, b.bounds, b, b.bounds, 135, false, false, false, kEffectMatrix, block);
        const double t = CpuSeconds() - start;
        TmmDeleteImage(version);
        if (version <= 0 || s != kStatusOk) {
            state.SkipWithError("matrix effect failed");
            break;
        }
        ours = ours < 0 ? t : std::min(ours, t);
        const double v = VipsTime(vipsSharpen, 1);
        vips = vips < 0 || (v >= 0 && v < vips) ? v : vips;
    }
    const double im = MagickOperation(
        "-define convolve:scale=0.0625 -morphology Convolve '3x3: -1,-1,-1,-1,24,-1,-1,-1,-1'");
    Report(state, ours, vips, im);
}
BENCHMARK(BM_Convolution3x3)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 1: upside down, 2: mirror (left to right).
void BM_Flip(benchmark::State& state)
{
    const auto flags = static_cast<std::uint16_t>(state.range(0));
    StoreImage image;
    if (!image.ok) {
        state.SkipWithError("store or image not made");
        return;
    }
    const TmmHandle destination = TmmCreateImage(kRows, kColumns, 0, 0, 8, kRgb);
    double ours = -1;
    const Rect16 rect{0, 0, kColumns, kRows};
    const Rect16 clip{0, 0, 32767, 32767};
    for (auto _ : state) {
        const double start = CpuSeconds();
        if (destination <= 0 || TmmFlipRegion(image.buffer.storeHandle, kRgb, destination, kRgb, rect, clip, {0, 0},
                                              flags, 0, 256) != kStatusOk) {
            state.SkipWithError("flip failed");
            break;
        }
        const double t = CpuSeconds() - start;
        ours = ours < 0 ? t : std::min(ours, t);
    }
    const bool vertical = flags == 1;
#ifdef VISTRL_HAVE_VIPS
    const double vips = VipsTime([vertical](VipsImage* in, VipsImage** out) {
        return vips_flip(in, out, vertical ? VIPS_DIRECTION_VERTICAL : VIPS_DIRECTION_HORIZONTAL, nullptr);
    });
#else
    const double vips = -1;
#endif
    const double im = MagickOperation(vertical ? "-flip" : "-flop");
    Report(state, ours, vips, im);
}
BENCHMARK(BM_Flip)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();


void BM_TiffToBmpWholeProgram(benchmark::State& state)
{
    if (!WriteInputs()) {
        state.SkipWithError("inputs not written");
        return;
    }
    const std::string in = Folder() + "/in.tif";
    const std::string out = Folder() + "/out.bmp";
    double ours = -1, oursPeak = 0;
    for (auto _ : state) {
        const Run r = Program("convert " + in + " " + out);
        if (r.seconds < 0) {
            state.SkipWithError("the program's conversion failed");
            break;
        }
        ours = ours < 0 ? r.seconds : std::min(ours, r.seconds);
        oursPeak = r.peakMiB;
    }
    std::remove(out.c_str());
    const Run vips = BestRun("VIPS_CONCURRENCY=1 vips copy " + in + " " + Folder() + "/vips.bmp");
    const Run im = BestRun(Magick() + in + " " + Folder() + "/im.bmp");
    std::remove((Folder() + "/vips.bmp").c_str());
    std::remove((Folder() + "/im.bmp").c_str());
    Report(state, ours, vips.seconds, im.seconds);
    state.counters["peak_MiB"] = oursPeak;
    if (vips.seconds > 0)
        state.counters["vips_peak_MiB"] = vips.peakMiB;
    if (im.seconds > 0)
        state.counters["im_peak_MiB"] = im.peakMiB;
}
BENCHMARK(BM_TiffToBmpWholeProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- the everyday pipeline and the LZW write ----


// The 5000 x 5000 source as an LZW TIFF made by libtiff (tiffcp), from an
// uncompressed TIFF of the same stand-in photograph.
bool WritePipelineInput()
{
    static const bool written = [] {
        const std::string plain = Folder() + "/square.ppm";
        std::FILE* f = std::fopen(plain.c_str(), "wb");
        if (!f)
            return false;
        std::fprintf(f, "P6\n%d %d\n255\n", kPipelineSide, kPipelineSide);
        std::vector<std::uint8_t> row(std::size_t{kPipelineSide} * kChannels);
        bool ok = true;
        for (int y = 0; y < kPipelineSide && ok; ++y) {
            for (int x = 0; x < kPipelineSide; ++x)
                for (int k = 0; k < kChannels; ++k) {
                    const std::size_t i = (static_cast<std::size_t>(y) * kPipelineSide + x) * kChannels + k;
                    row[std::size_t(x) * kChannels + k] = static_cast<std::uint8_t>(
                        (x * (k + 1) / 23 + y * (3 - k) / 17) + ((i * 2654435761u) >> 28));
                }
            ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
        ok = std::fclose(f) == 0 && ok;
        // ImageMagick turns the PPM into a plain TIFF, libtiff compresses it.
        const std::string tif = Folder() + "/square.tif";
        ok = ok && Command("convert-im6.q16 " + plain + " -compress none " + tif).seconds >= 0 &&
             Command("tiffcp -c lzw " + tif + " " + Folder() + "/square-lzw.tif").seconds >= 0;
        std::remove(plain.c_str());
        std::remove(tif.c_str());
        return ok;
    }();
    return written;
}

// The store started as the program starts it, in this (child) process.




void BM_EverydayPipelineWholeProgram(benchmark::State& state)
{
    if (!WritePipelineInput()) {
        state.SkipWithError("input not written (needs ImageMagick and libtiff-tools)");
        return;
    }
    const std::string in = Folder() + "/square-lzw.tif";
    const std::string out = Folder() + "/pipeline.tif";
    double ours = -1, oursPeak = 0;
    for (auto _ : state) {
        const Run r = Program("pipeline " + in + " " + out);
        if (r.seconds < 0) {
            state.SkipWithError("the program's pipeline failed");
            break;
        }
        ours = ours < 0 ? r.seconds : std::min(ours, r.seconds);
        oursPeak = r.peakMiB;
    }
    std::remove(out.c_str());

    const std::string f = Folder();
    const std::string crop = std::to_string(kPipelineCrop), side = std::to_string(kPipelineCropped);
    // The vips command line: each step through its own native-format file.
    const Run vips = BestRun("export VIPS_CONCURRENCY=1 && vips crop " + in + " " + f + "/v1.v " + crop + " " + crop +
                             " " + side + " " + side + " && vips resize " + f + "/v1.v " + f +
                             "/v2.v 0.9 && echo '3 3 16 0\n-1 -1 -1\n-1 24 -1\n-1 -1 -1' > " + f +
                             "/sharpen.mat && vips conv " + f + "/v2.v " + f + "/v3.v " + f +
                             "/sharpen.mat --precision integer && vips tiffsave " + f + "/v3.v " + f +
                             "/vips.tif --compression lzw");
    for (const char* name : {"/v1.v", "/v2.v", "/v3.v", "/sharpen.mat", "/vips.tif"})
        std::remove((f + name).c_str());
    const Run im = BestRun(Magick() + in + " -crop " + side + "x" + side + "+" + crop + "+" + crop +
                           " +repage -resize 90% -define convolve:scale=0.0625 -morphology Convolve "
                           "'3x3: -1,-1,-1,-1,24,-1,-1,-1,-1' -compress lzw " +
                           f + "/im.tif");
    std::remove((f + "/im.tif").c_str());
    Report(state, ours, vips.seconds, im.seconds);
    state.counters["peak_MiB"] = oursPeak;
    // One uncompressed copy of the source image.
    state.counters["image_MiB"] = double(kPipelineSide) * kPipelineSide * kChannels / (1024.0 * 1024.0);
    if (vips.seconds > 0)
        state.counters["vips_peak_MiB"] = vips.peakMiB;
    if (im.seconds > 0)
        state.counters["im_peak_MiB"] = im.peakMiB;
}
BENCHMARK(BM_EverydayPipelineWholeProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The LZW TIFF write of the 24 megapixel image from the store, beside
// tiffcp compressing the uncompressed TIFF of the same pixels.
void BM_LzwTiffWrite(benchmark::State& state)
{
    if (!WriteInputs()) {
        state.SkipWithError("inputs not written");
        return;
    }
    FileFormatsStartup();
    StoreImage image;
    if (!image.ok) {
        state.SkipWithError("store or image not made");
        return;
    }
    ImageRecord* r = CreateImageRecord();
    if (!r) {
        state.SkipWithError("no record");
        return;
    }
    r->buffers[0] = image.buffer;
    r->buffers[0].bytesPerRow = std::uint32_t{kColumns} * kChannels;
    r->buffers[0].resolutionX = 72;
    r->buffers[0].resolutionY = 72;
    r->bitsPerPixel = 24;
    r->imageType = kImageTypeRgb;
    r->width = kColumns;
    r->height = kRows;
    const std::string out = Folder() + "/ours-lzw.tif";
    double ours = -1;
    for (auto _ : state) {
        const double start = CpuSeconds();
        if (WriteLzw(r, out) != 0) {
            state.SkipWithError("the LZW write failed");
            break;
        }
        const double t = CpuSeconds() - start;
        ours = ours < 0 ? t : std::min(ours, t);
    }
    r->buffers[0] = ImageBuffer{};
    FreeImageRecord(r);
    std::remove(out.c_str());
    const std::string theirs = Folder() + "/tiffcp-lzw.tif";
    const double tiffcp = BestOf("tiffcp -c lzw " + Folder() + "/in.tif " + theirs);
    std::remove(theirs.c_str());
    if (tiffcp > 0) {
        state.counters["tiffcp_ms"] = tiffcp * 1e3;
        state.counters["x_tiffcp"] = ours / tiffcp;
    }
}
BENCHMARK(BM_LzwTiffWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- the file formats' own paths ----

// The LZW read has two pictures. The source's noise takes every value, so
// that nearly every code of its LZW stream is a single character: no camera
// makes such a picture, and the decoder's work per byte is at its most. A
// photograph has smooth fields with a little noise in the low bits, as this
// one (the same fields, noise of 0 to 15): LZW finds strings in it.
enum class LzwPicture { Noise, Photo };

std::vector<std::uint8_t> PhotoPixels()
{
    std::vector<std::uint8_t> b(kImageBytes);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x)
            for (int k = 0; k < kChannels; ++k) {
                const std::size_t i = (static_cast<std::size_t>(y) * kColumns + x) * kChannels + k;
                const std::uint32_t noise = static_cast<std::uint32_t>(i * 2654435761u) >> 28;
                b[i] = static_cast<std::uint8_t>((x * (k + 1) / 23 + y * (3 - k) / 17) + noise);
            }
    return b;
}

// The picture as an LZW TIFF made by libtiff (tiffcp), an empty path when it
// could not be made.
const std::string& LzwInput(LzwPicture picture)
{
    static const std::string noise = [] {
        const std::string out = Folder() + "/in-lzw.tif";
        return WriteInputs() && Command("tiffcp -c lzw " + Folder() + "/in.tif " + out).seconds >= 0 ? out
                                                                                                    : std::string();
    }();
    static const std::string photo = [] {
        const std::string plain = Folder() + "/photo.tif";
        const std::string out = Folder() + "/photo-lzw.tif";
        const bool ok =
            WritePlainTiff(plain, PhotoPixels()) && Command("tiffcp -c lzw " + plain + " " + out).seconds >= 0;
        std::remove(plain.c_str());
        return ok ? out : std::string();
    }();
    return picture == LzwPicture::Photo ? photo : noise;
}


void LzwTiffReadWholeProgram(benchmark::State& state, LzwPicture picture)
{
    const std::string& in = LzwInput(picture);
    if (in.empty()) {
        state.SkipWithError("input not written (needs libtiff-tools)");
        return;
    }
    // Each iteration runs the program and then each peer, twice each in a
    // row, and each keeps its best: a load that comes and goes on a shared
    // machine then falls on all of them alike, as it would not on runs taken
    // in turn; and each has a run on memory that the run before it has just
    // given back (on a virtual machine, memory given back a while ago can
    // cost the next program to take it more than all its own work).
    // libtiff decodes into an uncompressed TIFF, vips into its own format,
    // ImageMagick into nothing.
    const std::string f = Folder();
    const auto best = [](Run& kept, const Run& r) {
        if (r.seconds >= 0 && (kept.seconds < 0 || r.seconds < kept.seconds))
            kept = r;
    };
    Run ours, tiffcp, vips, im;
    bool failed = false;
    for (auto _ : state) {
        for (int twice = 0; twice < 2 && !failed; ++twice) {
            const Run r = Program("read " + in);
            failed = r.seconds < 0;
            best(ours, r);
        }
        if (failed) {
            state.SkipWithError("the program's read failed");
            break;
        }
        for (int twice = 0; twice < 2; ++twice)
            best(tiffcp, Command("tiffcp -c none " + in + " " + f + "/tiffcp-none.tif"));
        for (int twice = 0; twice < 2; ++twice)
            best(vips, Command("VIPS_CONCURRENCY=1 vips copy " + in + " " + f + "/vips-read.v"));
        for (int twice = 0; twice < 2; ++twice)
            best(im, Command(Magick() + in + " null:"));
    }
    std::remove((f + "/tiffcp-none.tif").c_str());
    std::remove((f + "/vips-read.v").c_str());
    if (ours.seconds < 0)
        return;
    state.counters["ours_ms"] = ours.seconds * 1e3;
    Report(state, ours.seconds, vips.seconds, im.seconds);
    if (tiffcp.seconds > 0) {
        state.counters["tiffcp_ms"] = tiffcp.seconds * 1e3;
        state.counters["x_tiffcp"] = ours.seconds / tiffcp.seconds;
    }
    state.counters["peak_MiB"] = ours.peakMiB;
}
void BM_LzwTiffReadWholeProgram(benchmark::State& state) { LzwTiffReadWholeProgram(state, LzwPicture::Photo); }
BENCHMARK(BM_LzwTiffReadWholeProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_LzwTiffReadNoiseWholeProgram(benchmark::State& state) { LzwTiffReadWholeProgram(state, LzwPicture::Noise); }
BENCHMARK(BM_LzwTiffReadNoiseWholeProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The grey of the source: its first channel.
const std::vector<std::uint8_t>& GreySource()
{
    static const std::vector<std::uint8_t> grey = [] {
        std::vector<std::uint8_t> g(std::size_t{kRows} * kColumns);
        for (std::size_t i = 0; i < g.size(); ++i)
            g[i] = Source()[i * kChannels];
        return g;
    }();
    return grey;
}

void BM_GifWrite(benchmark::State& state)
{
    FileFormatsStartup();
    StoreImage store;  // the store started, its RGB image unused
    if (!store.ok) {
        state.SkipWithError("store not started");
        return;
    }
    constexpr std::uint8_t kGrey = 0x01, kGreyAndMask = 0x81;
    const TmmHandle grey = TmmCreateImage(kRows, kColumns, 0, 0, 8, kGreyAndMask);
    if (grey <= 0 || TmmSelectPlane(grey) < 0 ||
        TmmWriteMasked(GreySource().data(), 0, 0, kRows, kColumns, kGrey) != kStatusOk ||
        TmmSelectPlane(static_cast<TmmHandle>(grey + 7)) < 0 || TmmFillRect(255, 0, 0, kRows, kColumns) != kStatusOk) {
        state.SkipWithError("grey image not made");
        return;
    }
    ImageRecord* r = CreateImageRecord();
    if (!r) {
        state.SkipWithError("no record");
        return;
    }
    ImageBuffer& b = r->buffers[0];
    b.imageType = kImageTypeGrey;
    b.depth = 8;
    b.storeHandle = grey;
    b.width = kColumns;
    b.height = kRows;
    b.modeCode = kGreyAndMask;
    b.bounds = Rect16{0, 0, kColumns, kRows};
    b.bytesPerRow = kColumns;
    b.resolutionX = 72;
    b.resolutionY = 72;
    r->bitsPerPixel = 8;
    r->imageType = kImageTypeGrey;
    r->width = kColumns;
    r->height = kRows;
    const std::string out = Folder() + "/ours.gif";
    double ours = -1;
    for (auto _ : state) {
        CMfcFileStream output;
        output.SetPath(CFileSpec(out.c_str()));
        const double start = CpuSeconds();
        bool ok = output.Open(4098);
        if (ok) {
            r->formatCode = kFormatGif;
            r->formatFlags = 0;
            RecordSetFile(r, &output);
            ok = ImageWriterDispatch(r, 0, nullptr) == kStatusOk;
            RecordSetFile(r, nullptr);
            output.Close();
        }
        const double t = CpuSeconds() - start;
        if (!ok) {
            state.SkipWithError("the GIF write failed");
            break;
        }
        ours = ours < 0 ? t : std::min(ours, t);
    }
    r->buffers[0] = ImageBuffer{};
    FreeImageRecord(r);
    (void)TmmDeleteImage(grey);
    std::remove(out.c_str());
    // ImageMagick's GIF write of the same grey pixels, less its read of them.
    const std::string pgm = Folder() + "/grey.pgm";
    double im = -1;
    if (std::FILE* f = std::fopen(pgm.c_str(), "wb")) {
        std::fprintf(f, "P5\n%d %d\n255\n", kColumns, kRows);
        const bool ok = std::fwrite(GreySource().data(), 1, GreySource().size(), f) == GreySource().size();
        if (std::fclose(f) == 0 && ok) {
            const double load = BestOf(Magick() + pgm + " null:");
            const double with = BestOf(Magick() + pgm + " " + Folder() + "/im.gif");
            im = load < 0 || with < 0 ? -1 : std::max(with - load, 1e-6);
        }
    }
    std::remove(pgm.c_str());
    std::remove((Folder() + "/im.gif").c_str());
    Report(state, ours, -1, im);
}
BENCHMARK(BM_GifWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace


// ---- every core ----
//
// Whole processes at 24 and 96 megapixels (6000 x 4000 and 12000 x 8000, a
// photograph-like picture): the program with one worker per core beside vips
// with its default threads, and both on one thread (the program with one
// worker, vips with VIPS_CONCURRENCY=1), each iteration running them all in
// turn, five iterations, the medians of their wall times. The blur (radius
// 10, into a new version as the effect runs, the old kept for undo) and the
// resize to 89.8 % read an uncompressed TIFF and write one; the LZW case
// reads an LZW TIFF and writes one. x_vips is the program on every core
// over vips with its default threads, x_vips_1 the same on one thread, and
// x_best_vips the program on every core over the faster of vips' two; the
// blur also on 2, 4 and 8 workers beside vips on as many threads (x_vips_2,
// x_vips_4, x_vips_8). With VISTRL_PHASES=1 in the environment each run of
// the program prints where its time went (see peers_program.cpp). The
// JPEG case decodes (and encodes, from an uncompressed TIFF beside cjpeg's
// PPM) a 24 megapixel photo at quality 90 beside djpeg and cjpeg, wall and
// processor time (x_djpeg_cpu).

namespace {

// Wall and processor seconds of a whole process.
struct Timed {
    double wall = -1;
    double cpu = -1;
    double peakMiB = 0;
};

Timed TimedCommand(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    const Run r = Command(command);
    Timed t;
    if (r.seconds < 0)
        return t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = r.seconds;
    t.peakMiB = r.peakMiB;
    return t;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The program's run for peers_program with the workers last.
std::string ProgramCommand(const std::string& arguments, int workers)
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string self = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
    const std::size_t slash = self.rfind('/');
    const std::string program = slash == std::string::npos ? "" : self.substr(0, slash + 1) + "peers_program";
    return program + " " + Folder() + " " + arguments + " " + std::to_string(workers);
}

// The photograph-like picture of the size as a PPM, an uncompressed TIFF and
// an LZW TIFF (libtiff's, by tiffcp): the paths, empty when not made.
struct Inputs {
    std::string ppm, plain, lzw;
};

const Inputs& InputsOf(int width, int height)
{
    static std::map<int, Inputs> made;
    auto it = made.find(width);
    if (it != made.end())
        return it->second;
    Inputs in;
    const std::string base = Folder() + "/photo" + std::to_string(width);
    const std::string ppm = base + ".ppm";
    bool ok = false;
    if (std::FILE* f = std::fopen(ppm.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * kChannels);
        ok = true;
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < kChannels; ++k) {
                    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * kChannels + k;
                    const std::uint32_t noise = static_cast<std::uint32_t>(i * 2654435761u) >> 28;
                    row[static_cast<std::size_t>(x) * kChannels + k] =
                        static_cast<std::uint8_t>((x * (k + 1) / 23 + y * (3 - k) / 17) + noise);
                }
            ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
        ok = std::fclose(f) == 0 && ok;
    }
    if (ok && Command("convert-im6.q16 " + ppm + " -compress none " + base + ".tif").seconds >= 0 &&
        Command("tiffcp -c lzw " + base + ".tif " + base + "-lzw.tif").seconds >= 0) {
        in.ppm = ppm;
        in.plain = base + ".tif";
        in.lzw = base + "-lzw.tif";
    }
    return made.emplace(width, in).first->second;
}

struct CoreCase {
    std::string ours;       // peers_program arguments before the workers
    std::string vips;       // the vips command line after "vips"
};

// Runs the case five times (ours on every core, vips with its threads, ours
// on one worker, vips on one thread, in turn) and reports the medians. Each
// of counts adds ours on that many workers beside vips on as many threads
// to every iteration: x_vips_<n>, the ratio of their medians.
void EveryCore(benchmark::State& state, const CoreCase& c, const std::string& output,
               const std::vector<int>& counts = {})
{
    std::vector<double> ours, theirs, ours1, theirs1, peak;
    std::vector<std::vector<double>> oursAt(counts.size()), theirsAt(counts.size());
    for (auto _ : state) {
        const Timed a = TimedCommand(ProgramCommand(c.ours, 0));
        const Timed b = TimedCommand("vips " + c.vips);
        const Timed a1 = TimedCommand(ProgramCommand(c.ours, 1));
        const Timed b1 = TimedCommand("VIPS_CONCURRENCY=1 vips " + c.vips);
        for (std::size_t k = 0; k < counts.size(); ++k) {
            const Timed an = TimedCommand(ProgramCommand(c.ours, counts[k]));
            const Timed bn = TimedCommand("VIPS_CONCURRENCY=" + std::to_string(counts[k]) + " vips " + c.vips);
            if (an.wall >= 0)
                oursAt[k].push_back(an.wall);
            if (bn.wall >= 0)
                theirsAt[k].push_back(bn.wall);
        }
        std::remove(output.c_str());
        if (a.wall < 0 || a1.wall < 0) {
            state.SkipWithError("the program's run failed");
            return;
        }
        ours.push_back(a.wall);
        ours1.push_back(a1.wall);
        peak.push_back(a.peakMiB);
        if (b.wall >= 0)
            theirs.push_back(b.wall);
        if (b1.wall >= 0)
            theirs1.push_back(b1.wall);
    }
    const double o = Median(ours), t = Median(theirs), o1 = Median(ours1), t1 = Median(theirs1);
    state.counters["ours_ms"] = o * 1e3;
    state.counters["ours_1_ms"] = o1 * 1e3;
    state.counters["peak_MiB"] = Median(peak);
    if (t > 0) {
        state.counters["vips_ms"] = t * 1e3;
        state.counters["x_vips"] = o / t;
    }
    if (t1 > 0) {
        state.counters["vips_1_ms"] = t1 * 1e3;
        state.counters["x_vips_1"] = o1 / t1;
    }
    if (t > 0 || t1 > 0)
        state.counters["x_best_vips"] = o / (t > 0 && t1 > 0 ? std::min(t, t1) : std::max(t, t1));
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const double on = Median(oursAt[k]), tn = Median(theirsAt[k]);
        const std::string n = std::to_string(counts[k]);
        if (on > 0)
            state.counters["ours_" + n + "_ms"] = on * 1e3;
        if (on > 0 && tn > 0)
            state.counters["x_vips_" + n] = on / tn;
    }
}

int SideOf(const benchmark::State& state) { return state.range(0) == 96 ? 12000 : 6000; }

void BM_BlurEveryCore(benchmark::State& state)
{
    const int width = SideOf(state), height = width * 2 / 3;
    const Inputs& in = InputsOf(width, height);
    if (in.plain.empty()) {
        state.SkipWithError("inputs not made (needs ImageMagick and libtiff-tools)");
        return;
    }
    const std::string out = Folder() + "/blurred.tif";
    const double sigma = std::sqrt(BlurSpread(kRadius) / (2.0 * std::log(2.0)));
    EveryCore(state,
              {"blur " + in.plain + " " + out + " " + std::to_string(kRadius),
               "gaussblur " + in.plain + " " + out + " " + std::to_string(sigma) +
                   " --precision integer --min-ampl 0.03125"},
              out, {2, 4, 8});
    state.counters["image_MiB"] = double(width) * height * kChannels / (1024.0 * 1024.0);
}
BENCHMARK(BM_BlurEveryCore)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ResizeEveryCore(benchmark::State& state)
{
    const int width = SideOf(state), height = width * 2 / 3;
    const Inputs& in = InputsOf(width, height);
    if (in.plain.empty()) {
        state.SkipWithError("inputs not made (needs ImageMagick and libtiff-tools)");
        return;
    }
    const std::string out = Folder() + "/resized.tif";
    // 230 / 256 = 89.8 %, the program's scale in 1/256.
    EveryCore(state, {"resize " + in.plain + " " + out + " 230", "resize " + in.plain + " " + out + " 0.8984375"},
              out);
}
BENCHMARK(BM_ResizeEveryCore)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LzwReadWriteEveryCore(benchmark::State& state)
{
    const int width = SideOf(state), height = width * 2 / 3;
    const Inputs& in = InputsOf(width, height);
    if (in.lzw.empty()) {
        state.SkipWithError("inputs not made (needs ImageMagick and libtiff-tools)");
        return;
    }
    const std::string out = Folder() + "/rewritten.tif";
    EveryCore(state, {"lzw " + in.lzw + " " + out, "copy " + in.lzw + " " + out + "[compression=lzw]"}, out);
}
BENCHMARK(BM_LzwReadWriteEveryCore)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// JPEG decoding and encoding beside the codec's own tools, wall and
// processor time, medians of five.
void BM_JpegEveryCore(benchmark::State& state)
{
    const Inputs& in = InputsOf(6000, 4000);
    const std::string jpeg = Folder() + "/photo.jpg";
    if (in.plain.empty() ||
        Command("cjpeg -quality " + std::to_string(kJpegQuality) + " -outfile " + jpeg + " " + in.ppm).seconds < 0) {
        state.SkipWithError("inputs not made (needs ImageMagick, libtiff-tools and libjpeg-turbo-progs)");
        return;
    }
    const std::string ours = Folder() + "/ours.jpg", theirs = Folder() + "/cjpeg.jpg";
    std::vector<double> decodeWall, decodeCpu, djpegWall, djpegCpu, encodeWall, encodeCpu, cjpegWall, cjpegCpu;
    for (auto _ : state) {
        const Timed d = TimedCommand(ProgramCommand("jpegread " + jpeg, 0));
        const Timed dj = TimedCommand("djpeg -outfile /dev/null " + jpeg);
        const Timed e = TimedCommand(ProgramCommand("jpegwrite " + in.plain + " " + ours, 0));
        const Timed cj =
            TimedCommand("cjpeg -quality " + std::to_string(kJpegQuality) + " -outfile " + theirs + " " + in.ppm);
        if (d.wall < 0 || e.wall < 0 || dj.wall < 0 || cj.wall < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        decodeWall.push_back(d.wall);
        decodeCpu.push_back(d.cpu);
        djpegWall.push_back(dj.wall);
        djpegCpu.push_back(dj.cpu);
        encodeWall.push_back(e.wall);
        encodeCpu.push_back(e.cpu);
        cjpegWall.push_back(cj.wall);
        cjpegCpu.push_back(cj.cpu);
    }
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    state.counters["decode_ms"] = Median(decodeWall) * 1e3;
    state.counters["djpeg_ms"] = Median(djpegWall) * 1e3;
    state.counters["x_djpeg"] = Median(decodeWall) / Median(djpegWall);
    state.counters["x_djpeg_cpu"] = Median(decodeCpu) / Median(djpegCpu);
    state.counters["encode_ms"] = Median(encodeWall) * 1e3;
    state.counters["cjpeg_ms"] = Median(cjpegWall) * 1e3;
    state.counters["x_cjpeg"] = Median(encodeWall) / Median(cjpegWall);
    state.counters["x_cjpeg_cpu"] = Median(encodeCpu) / Median(cjpegCpu);
}
BENCHMARK(BM_JpegEveryCore)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
