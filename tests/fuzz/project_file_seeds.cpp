// Writes the seed corpus of the project file fuzzer: project files made by
// our own writer (every journal category with payloads of the shapes their
// replays read, thumbnails of both depths, a text-object block, no entries),
// and one file in the old, shorter header layout derived from a written one.
// Seeds that start as valid files let the fuzzer reach the journal and the
// replay instead of stopping at the signature.
//
//   project_file_seeds <folder>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/image_project.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/ports.h"
#include "tests/support/memory_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Where the header keeps the fields that follow the source description, in
// the current layout and in the old one (whose description is shorter).
constexpr std::size_t kSourceAt = 330;
constexpr std::size_t kTailAt = kSourceAt + kSourceDescriptionBytes;
constexpr std::size_t kOldTailAt = kSourceAt + kOldSourceDescriptionBytes;
constexpr std::size_t kTailBytes = 20;  // thumbnail geometry, count, block size, result size
constexpr std::uint16_t kOldMinorVersion = 1;

Status Render(ImageRecord*, const ThumbnailGeometry&, std::span<std::uint8_t> out)
{
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 29 + 3);
    return kStatusOk;
}

std::vector<std::byte> Payload(std::initializer_list<int> values)
{
    std::vector<std::byte> p;
    for (int v : values) {
        p.push_back(static_cast<std::byte>(v & 0xFF));
        p.push_back(static_cast<std::byte>((v >> 8) & 0xFF));
    }
    return p;
}

ImageRecord* NewImage(ImageProject& project, std::uint16_t width, std::uint16_t height, std::int16_t bits)
{
    ImageRecord* image = CreateImageRecord();
    image->width = width;
    image->height = height;
    image->bitsPerPixel = bits;
    if (project.FromImage(image, false) != kStatusOk)
        return nullptr;
    project.SetSourcePath("/photos/seed.tif");
    project.Source()[kSourceFormatOffset] = 11;
    project.referenceWidth = width;
    project.referenceHeight = height;
    return image;
}

// One entry of every category, with payloads as long as their replays want.
bool RecordEveryCategory(ImageRecord* image, Journal* j)
{
    bool ok = j->Record(12, kJournalAdjust, 0, Payload({1, 2, 3, 4})) == kStatusOk;
    ok = ok && j->Record(5, kJournalFilter, 9, Payload({3, 100})) == kStatusOk;
    ok = ok && j->Record(0, kJournalTransform, 1, {}) == kStatusOk;
    ok = ok && j->Record(50, kJournalTransform, 3, Payload({600, 400, 1})) == kStatusOk;
    ok = ok && j->Record(0, kJournalTransform, 4, {}) == kStatusOk;
    ok = ok && j->Record(2, kJournalSelection, 3, Payload({0, 0, 12288, 12288})) == kStatusOk;
    ok = ok && j->Record(1, kJournalFloatImage, 2, Payload({100, 200})) == kStatusOk;
    const std::array<std::byte, kBrushSettingsBytes> brush{std::byte{9}, std::byte{1}};
    const std::array<Point16, 3> points{{{10, 20}, {600, 400}, {1199, 799}}};
    ok = ok && JournalRecordStroke(image, 1, 7, brush, points) == kStatusOk;
    ok = ok && JournalRecordCleanup(image, 0, kEffectMoire, CleanupData{{4, 0}, {100, 100, 300, 200}}) ==
                   kStatusOk;
    ok = ok && JournalRecordCleanup(image, 0, kEffectDust, CleanupData{{2, 3}, {0, 0, 50, 50}}) == kStatusOk;
    ok = ok && j->Record(0, kJournalFill, 1, Payload({1, 6000, 7000, 0, 255})) == kStatusOk;
    ok = ok && j->Record(0, kJournalFill, 2, Payload({1, 2, 0, 0, 24576, 24576, 0, 255, 0, 0})) == kStatusOk;
    ok = ok && j->Record(0, kJournalClipboard, 1, Payload({7})) == kStatusOk;
    ok = ok && j->Record(0, kJournalRightAngle, 2, {}) == kStatusOk;
    if (ok)
        j->Undo();  // the last entry is kept, marked undone
    return ok;
}

bool Written(ImageProject& project, bool withThumbnail, Bytes* out)
{
    MemoryFileStream file;
    if (project.WriteFile(file, withThumbnail) != kStatusOk)
        return false;
    *out = file.bytes();
    return true;
}

// The same file in the old layout: the header cut to its old size, the
// fields behind the source description moved up to where they stood.
Bytes OldLayout(const Bytes& current)
{
    Bytes old(current.begin(), current.begin() + kProjectOldHeaderBytes);
    std::memset(old.data() + kOldTailAt, 0, kProjectOldHeaderBytes - kOldTailAt);
    std::memcpy(old.data() + kOldTailAt, current.data() + kTailAt, kTailBytes);
    old[0] = static_cast<std::uint8_t>(kProjectOldHeaderBytes & 0xFF);
    old[1] = static_cast<std::uint8_t>(kProjectOldHeaderBytes >> 8);
    old[36] = static_cast<std::uint8_t>(kOldMinorVersion);
    old[37] = 0;
    old.insert(old.end(), current.begin() + kProjectHeaderBytes, current.end());
    return old;
}

bool Save(const std::filesystem::path& folder, const char* name, const Bytes& bytes)
{
    std::ofstream f(folder / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: project_file_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    DocumentEngine().project = {};
    DocumentEngine().project.renderThumbnail = &Render;

    struct Seed {
        const char* name;
        Bytes bytes;
    };
    std::vector<Seed> seeds;
    bool ok = true;
    {
        ImageProject p;
        ImageRecord* image = NewImage(p, 1200, 800, 24);
        Bytes b;
        ok = ok && image && RecordEveryCategory(image, p.GetJournal()) && Written(p, false, &b);
        seeds.push_back({"every_category.jnl", b});
        seeds.push_back({"old_header.jnl", ok ? OldLayout(b) : Bytes{}});
    }
    {
        ImageProject p;
        ImageRecord* image = NewImage(p, 40, 20, 8);
        Bytes b;
        ok = ok && image && p.GetJournal()->Record(3, kJournalFilter, 2, Payload({7})) == kStatusOk &&
             Written(p, true, &b);
        seeds.push_back({"gray_thumbnail.jnl", b});
    }
    {
        ImageProject p;
        ImageRecord* image = NewImage(p, 12, 96, 24);
        Bytes b;
        ok = ok && image && p.GetJournal()->Record(0, kJournalRightAngle, 1, {}) == kStatusOk &&
             Written(p, true, &b);
        seeds.push_back({"rgb_thumbnail.jnl", b});
    }
    {
        ImageProject p;
        ImageRecord* image = NewImage(p, 300, 200, 24);
        p.optionalBlock = {0x54, 0x01, 0x00, 0x02, 0x41, 0x42, 0x43, 0x00};
        Bytes b;
        ok = ok && image && p.GetJournal()->Record(1, kJournalAdjust, 0, Payload({5})) == kStatusOk &&
             Written(p, false, &b);
        seeds.push_back({"text_block.jnl", b});
    }
    {
        ImageProject p;
        Bytes b;
        ok = ok && NewImage(p, 1, 1, 1) && Written(p, false, &b);
        seeds.push_back({"no_entries.jnl", b});
    }
    if (!ok) {
        std::fprintf(stderr, "a seed project could not be written\n");
        return 1;
    }
    // Every seed must read back, or it would only exercise the refusal paths.
    for (const Seed& s : seeds) {
        ImageProject check;
        MemoryFileStream in(s.bytes);
        if (check.ReadFile(in) != kStatusOk) {
            std::fprintf(stderr, "seed %s does not read back\n", s.name);
            return 1;
        }
        if (!Save(folder, s.name, s.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", s.name);
            return 1;
        }
    }
    DocumentEngine().project = {};
    return 0;
}
