/*
 * Feeds the document tests images with computable pixels, by plugging a reader into the format
 * dispatcher. Register installs the five callbacks; Read then runs the create and finish steps on
 * a record, with Open turning the header into geometry and Rows copying bytes straight from the
 * file. Write stores what Pixels computes, so a test can predict the result. The cancel position
 * and call counter are globals, and Register clears the former, so CancelAtRowsCall has to follow
 * it.
 */
#include "tests/image_document/support/fake_format.h"

#include <cstdio>
#include <cstring>

#include "document/image_record.h"
#include "formats/reader_dispatch.h"
#include "store/file_spec.h"
#include "store/file_stream.h"

namespace fake_format {
namespace {

constexpr std::uint32_t kHeaderBytes = 8;
int g_cancelAt = -1;
int g_rowsCalls = 0;

Status Open(FormatContext* c)
{
    std::uint8_t h[kHeaderBytes] = {};
    if (c->file->Read(h, kHeaderBytes) != kHeaderBytes || std::memcmp(h, "FAKE", 4) != 0)
        return kFormatPartMissing;
    const auto width = static_cast<std::uint16_t>(h[4] | (h[5] << 8));
    const auto height = static_cast<std::uint16_t>(h[6] | (h[7] << 8));
    // The widest side stands for a form of the format that is not supported.
    if (width == 0xFFFF)
        return kStatusUnsupported;
    if (width == 0 || height == 0)
        return kFormatPartMissing;
    ImageBuffer g{};
    g.depth = 8;
    g.imageType = 1;
    g.width = width;
    g.height = height;
    g.resolutionX = kResolution;
    g.resolutionY = kResolution;
    g.bytesPerRow = width;
    c->geometry = g;
    c->componentCount = 1;
    c->components[0] = g;
    c->channelWords[0] = 1;
    c->conversionWords[0] = 0;
    // Counting restarts with each successfully opened file, so the cancel position is a zero-based
    // call number within one read.
    g_rowsCalls = 0;
    return kStatusOk;
}

Status Begin(FormatContext*) { return kStatusOk; }

Status Rows(FormatContext* c)
{
    if (g_rowsCalls++ == g_cancelAt)
        return kStatusCancelled;
    const std::uint32_t width = c->components[0].width;
    // Widened to 64 bits before multiplying, so a large picture cannot overflow. With width 10,
    // row 3 starts at 8 + 30 = 38.
    const std::int64_t offset = kHeaderBytes + std::int64_t{c->firstRow} * width;
    const std::uint32_t bytes = width * static_cast<std::uint32_t>(c->rowCount);
    if (c->file->Seek(offset) != offset || c->file->Read(c->rowPointer, bytes) != bytes)
        return kFormatDataEnds;
    return kStatusOk;
}

Status End(FormatContext*) { return kStatusOk; }
Status Close(FormatContext*) { return kStatusOk; }

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is evaluated first, so the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

void Register()
{
    FormatReaderResetForTests();
    FormatRegisterReader(kCode, FormatCallbacks{Open, Begin, Rows, End, Close});
    g_cancelAt = -1;
}

void Reset()
{
    FormatReaderResetForTests();
    g_cancelAt = -1;
}

void CancelAtRowsCall(int call) { g_cancelAt = call; }

// The cast wraps modulo 256. Seed 1 at (2, 3) gives 31 + 14 + 39 + 1 = 85.
std::uint8_t Pixel(int seed, int x, int y) { return static_cast<std::uint8_t>(seed * 31 + x * 7 + y * 13 + 1); }

std::vector<std::uint8_t> Pixels(int seed, int width, int height)
{
    std::vector<std::uint8_t> v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            v.push_back(Pixel(seed, x, y));
    return v;
}

bool Write(const std::string& path, int width, int height, int seed)
{
    std::vector<std::uint8_t> bytes = {'F', 'A', 'K', 'E', static_cast<std::uint8_t>(width),
                                       static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(height),
                                       static_cast<std::uint8_t>(height >> 8)};
    const std::vector<std::uint8_t> pixels = Pixels(seed, width, height);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return WriteBytes(path, bytes);
}

// Seven bytes are fewer than the header, so Open already fails on the length.
bool WriteGarbage(const std::string& path) { return WriteBytes(path, {'N', 'O', 'P', 'E', 1, 2, 3}); }

bool WriteUnsupported(const std::string& path) { return WriteBytes(path, {'F', 'A', 'K', 'E', 0xFF, 0xFF, 1, 0}); }

Status Read(ImageRecord* image, const std::string& path)
{
    CMfcFileStream file;
    file.SetPath(CFileSpec(path.c_str()));
    if (!file.Open(kFileModeRead))
        return kStatusFileError;
    image->formatCode = kCode;
    image->formatFlags = 0;
    RecordSetFile(image, &file);
    Status status = ImgBufCreateForImage(image);
    if (status == kStatusOk)
        status = ImgBufFinishImage(image);
    // The stream is a local object, so the record must drop its pointer on success and failure
    // alike before this function returns.
    RecordSetFile(image, nullptr);
    file.Close();
    return status;
}

}  // namespace fake_format
