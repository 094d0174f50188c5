#include "bench/peers_program.h"

#include "document/image_buffer_storage.h"
#include "formats/format_codes.h"
#include "formats/formats_startup.h"
#include "formats/reader_dispatch.h"
#include "formats/writer_dispatch.h"
#include "operations/effect_layer.h"
#include "operations/gaussian_blur.h"
#include "operations/operations_startup.h"
#include "store/file_spec.h"
#include "store/file_stream.h"
#include "store/memory_limits.h"
#include "store/plane_access.h"
#include "store/rotate_scale.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

bool StartProgramStore(const std::string& folder)
{
    FileFormatsStartup();
    std::array<std::uint64_t, kTmmMaxSpillFiles> minimum{}, reserve{};
    minimum[0] = 1024;
    TmmSetSpillDrives(std::vector<std::string>{folder});
    TmmSetMemoryLimits(4096, 6u << 20, minimum, reserve);
    if (ImgBufStartup() != kStatusOk)
        return false;
    // The image operations join as the program's engines start them.
    OperationsStartup();
    return true;
}

namespace {

// Writes the record's image in the format with the flags: 0, or 1 when the
// file does not open, 2 when the write fails.
int Write(ImageRecord* r, const std::string& out, std::int16_t format, std::uint32_t flags)
{
    CMfcFileStream output;
    output.SetPath(CFileSpec(out.c_str()));
    if (!output.Open(4098))
        return 1;
    r->formatCode = format;
    r->formatFlags = flags;
    RecordSetFile(r, &output);
    const Status s = ImageWriterDispatch(r, 0, nullptr);
    RecordSetFile(r, nullptr);
    output.Close();
    return s == kStatusOk ? 0 : 2;
}

// The file at in read into a new record of the store as the format: 0, 2
// when it does not open, 3 when it is not read.
int ReadFile(const std::string& in, std::int16_t format, ImageRecord** record)
{
    ImageRecord* r = CreateImageRecord();
    CMfcFileStream input;
    input.SetPath(CFileSpec(in.c_str()));
    if (!r || !input.Open(0))
        return 2;
    r->formatCode = format;
    RecordSetFile(r, &input);
    if (ImgBufCreateForImage(r) != kStatusOk || ImgBufFinishImage(r) != kStatusOk)
        return 3;
    input.Close();
    RecordSetFile(r, nullptr);
    *record = r;
    return 0;
}

}  // namespace

// Writes the record's image as an LZW TIFF to out: 0 or a failure.
int WriteLzw(ImageRecord* r, const std::string& out) { return Write(r, out, kFormatTiff, kTiffLzwFlags); }

// The TIFF at in read into a new record of the store: 0, 2 when it does not
// open, 3 when it is not read.
int ReadTiff(const std::string& in, ImageRecord** record) { return ReadFile(in, kFormatTiff, record); }

std::array<std::byte, 24> SharpenBlock()
{
    std::array<std::byte, 24> block{};
    auto put = [&block](int at, int v) {
        block[at] = static_cast<std::byte>(v & 0xFF);
        block[at + 1] = static_cast<std::byte>((v >> 8) & 0xFF);
    };
    put(0, 3);
    put(4, kSharpenDivisor);
    for (int i = 0; i < 9; ++i)
        put(6 + 2 * i, i == 4 ? kSharpenCentre : kSharpenRing);
    return block;
}

// Read a TIFF, write a BMP: the store started as the program starts it, the
// TIFF read through the reader dispatcher, the BMP written by the writer.
int ConvertProgram(const std::string& folder, const std::string& in, const std::string& out)
{
    if (!StartProgramStore(folder))
        return 1;
    ImageRecord* r = nullptr;
    if (const int failed = ReadTiff(in, &r))
        return failed;
    CMfcFileStream output;
    output.SetPath(CFileSpec(out.c_str()));
    if (!output.Open(4098))
        return 4;
    r->formatCode = kFormatBmp;
    r->formatFlags = 0;
    RecordSetFile(r, &output);
    if (ImageWriterDispatch(r, 0, nullptr) != kStatusOk)
        return 5;
    output.Close();
    ImgBufShutdown();
    return 0;
}

// The everyday pipeline: read, crop and scale, sharpen, write as LZW.
int PipelineProgram(const std::string& folder, const std::string& in, const std::string& out)
{
    if (!StartProgramStore(folder))
        return 1;
    ImageRecord* r = nullptr;
    if (const int failed = ReadTiff(in, &r))
        return failed;

    // Crop and scale in one pass of the weighted resampler: the inner
    // rectangle of the source into an image of 90 % of its size.
    ImageBuffer& b = r->buffers[0];
    // With its mask plane all selected, as the program keeps a document.
    const TmmHandle scaled = TmmCreateImage(kPipelineScaled, kPipelineScaled, 0, 0, 8, kRgbAndMask);
    if (scaled <= 0 || TmmSelectPlane(static_cast<TmmHandle>(scaled + 7)) < 0 ||
        TmmFillRect(255, 0, 0, kPipelineScaled, kPipelineScaled) != kStatusOk)
        return 4;
    TmmSetInterpolation(kPixWeighted);
    const Rect16 crop{kPipelineCrop, kPipelineCrop, kPipelineCrop + kPipelineCropped, kPipelineCrop + kPipelineCropped};
    const Rect16 whole{0, 0, kPipelineScaled, kPipelineScaled};
    Rect16 done{};
    if (TmmRotateRegion(b.storeHandle, kRgb, scaled, kRgb, 0, crop, &done, whole, kPipelineScaled * 4,
                        kPipelineScaled * 4, kPipelineScale, kPipelineScale, 0, false, 0, 0, false) != kStatusOk)
        return 5;
    (void)TmmDeleteImage(b.storeHandle);  // the source is no longer needed
    b.storeHandle = scaled;
    b.width = kPipelineScaled;
    b.height = kPipelineScaled;
    b.modeCode = kRgbAndMask;
    b.imageType = kImageTypeRgb;
    b.depth = 24;
    b.bounds = whole;
    b.bytesPerRow = std::uint32_t{kPipelineScaled} * kChannels;
    r->width = kPipelineScaled;
    r->height = kPipelineScaled;

    // Sharpen into a new version, as the program's matrix effect does.
    const std::array<std::byte, 24> block = SharpenBlock();
    ImageBuffer sharpened = b;
    sharpened.storeHandle = TmmNewVersion(b.storeHandle);
    if (sharpened.storeHandle <= 0)
        return 6;
    if (ApplyEffectById(sharpened, whole, b, whole, 135, false, false, false, kEffectMatrix, block) != kStatusOk)
        return 7;
    b.storeHandle = sharpened.storeHandle;
    if (WriteLzw(r, out) != 0)
        return 8;
    ImgBufShutdown();
    return 0;
}

// The program opening a TIFF into the store.
int ReadProgram(const std::string& folder, const std::string& in)
{
    if (!StartProgramStore(folder))
        return 1;
    ImageRecord* r = nullptr;
    if (const int failed = ReadTiff(in, &r))
        return failed;
    ImgBufShutdown();
    return 0;
}


namespace {

// The uncompressed form of the TIFF writer's flags.
constexpr std::uint32_t kTiffPlainFlags = 0x04;

// With VISTRL_PHASES=1 in the environment a run prints how long each of its
// phases took to stderr, one line: where a whole run's time goes. Each phase
// shows its wall time, the processor time of all its threads (user + system)
// and the page faults it took (fresh memory is dear on a virtual machine).
class Phases {
public:
    Phases() : on_(Enabled()), last_(std::chrono::steady_clock::now()), start_(last_) { Usage(&cpu_, &faults_); }
    ~Phases()
    {
        if (on_ && !line_.empty())
            std::fprintf(stderr, "phases%s total %.1f ms\n", line_.c_str(), Ms(start_, std::chrono::steady_clock::now()));
    }
    Phases(const Phases&) = delete;
    Phases& operator=(const Phases&) = delete;

    // The time since the last mark goes to the phase named.
    void Mark(const char* name)
    {
        if (!on_)
            return;
        const auto now = std::chrono::steady_clock::now();
        double cpu = 0;
        long faults = 0;
        Usage(&cpu, &faults);
        char part[128];
        std::snprintf(part, sizeof part, " %s %.1f ms (cpu %.0f, faults %ld)", name, Ms(last_, now),
                      (cpu - cpu_) * 1e3, faults - faults_);
        line_ += part;
        last_ = now;
        cpu_ = cpu;
        faults_ = faults;
    }

private:
    static void Usage(double* cpu, long* faults)
    {
        rusage u{};
        if (getrusage(RUSAGE_SELF, &u) != 0)
            return;
        *cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
        *faults = u.ru_minflt + u.ru_majflt;
    }
    static bool Enabled()
    {
        const char* v = std::getenv("VISTRL_PHASES");
        return v && std::strcmp(v, "1") == 0;
    }
    static double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
    {
        return std::chrono::duration<double, std::milli>(b - a).count();
    }
    bool on_;
    std::chrono::steady_clock::time_point last_, start_;
    double cpu_ = 0;
    long faults_ = 0;
    std::string line_;
};

}  // namespace

int BlurProgram(const std::string& folder, const std::string& in, const std::string& out, int radius)
{
    Phases phases;
    if (!StartProgramStore(folder))
        return 1;
    phases.Mark("start");
    ImageRecord* r = nullptr;
    if (const int failed = ReadTiff(in, &r))
        return failed;
    phases.Mark("read");
    // As the effect runs: into a new version, the image as it was kept for undo.
    ImageBuffer& b = r->buffers[0];
    ImageBuffer blurred = b;
    blurred.storeHandle = TmmNewVersion(b.storeHandle);
    if (blurred.storeHandle <= 0)
        return 4;
    phases.Mark("version");
    const Rect16 all{0, 0, static_cast<std::int16_t>(b.width), static_cast<std::int16_t>(b.height)};
    if (BlurRegion(blurred, 135, all, radius) != kStatusOk)
        return 5;
    phases.Mark("blur");
    b.storeHandle = blurred.storeHandle;
    if (Write(r, out, kFormatTiff, kTiffPlainFlags) != 0)
        return 6;
    phases.Mark("write");
    ImgBufShutdown();
    phases.Mark("shutdown");
    return 0;
}

int ResizeProgram(const std::string& folder, const std::string& in, const std::string& out, int scale)
{
    if (!StartProgramStore(folder))
        return 1;
    ImageRecord* r = nullptr;
    if (const int failed = ReadTiff(in, &r))
        return failed;
    ImageBuffer& b = r->buffers[0];
    const int width = b.width * scale / kPixScaleOne, height = b.height * scale / kPixScaleOne;
    const TmmHandle scaled = TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), 0,
                                            0, 8, kRgbAndMask);
    if (scaled <= 0 || TmmSelectPlane(static_cast<TmmHandle>(scaled + 7)) < 0 ||
        TmmFillRect(255, 0, 0, static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width)) != kStatusOk)
        return 4;
    TmmSetInterpolation(kPixWeighted);
    const Rect16 source{0, 0, static_cast<std::int16_t>(b.width), static_cast<std::int16_t>(b.height)};
    const Rect16 whole{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
    Rect16 done{};
    if (TmmRotateRegion(b.storeHandle, kRgb, scaled, kRgb, 0, source, &done, whole, width * 4, height * 4, scale, scale,
                        0, false, 0, 0, false) != kStatusOk)
        return 5;
    (void)TmmDeleteImage(b.storeHandle);  // the source is no longer needed
    b.storeHandle = scaled;
    b.width = static_cast<std::int16_t>(width);
    b.height = static_cast<std::int16_t>(height);
    b.bounds = whole;
    b.bytesPerRow = static_cast<std::uint32_t>(width) * kChannels;
    r->width = b.width;
    r->height = b.height;
    if (Write(r, out, kFormatTiff, kTiffPlainFlags) != 0)
        return 6;
    ImgBufShutdown();
    return 0;
}

int LzwProgram(const std::string& folder, const std::string& in, const std::string& out)
{
    if (!StartProgramStore(folder))
        return 1;
    ImageRecord* r = nullptr;
    if (const int failed = ReadTiff(in, &r))
        return failed;
    if (WriteLzw(r, out) != 0)
        return 4;
    ImgBufShutdown();
    return 0;
}

int JpegReadProgram(const std::string& folder, const std::string& in)
{
    if (!StartProgramStore(folder))
        return 1;
    ImageRecord* r = nullptr;
    if (const int failed = ReadFile(in, kFormatJpeg, &r))
        return failed;
    ImgBufShutdown();
    return 0;
}

int JpegWriteProgram(const std::string& folder, const std::string& in, const std::string& out)
{
    if (!StartProgramStore(folder))
        return 1;
    ImageRecord* r = nullptr;
    if (const int failed = ReadTiff(in, &r))
        return failed;
    if (Write(r, out, kFormatJpeg, static_cast<std::uint32_t>(kJpegQuality) << 16) != 0)
        return 4;
    ImgBufShutdown();
    return 0;
}
