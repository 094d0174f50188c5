#include "formats/photo_cd_pack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "store/file_stream.h"

namespace {

constexpr std::uint32_t kSignatureOffset = kPcdSectorBytes;
constexpr std::string_view kSignature = "PCD_IPI";
constexpr std::uint32_t kOrientationOffset = 0xE02;
// The overview pack: its signature and image count in the first sector, then
// one block a image: an attribute sector (the orientation at its byte 2) and
// the image's smallest plane.
constexpr std::string_view kOverviewSignature = "PCD_OPA";
constexpr std::uint32_t kOverviewCountOffset = 10;
constexpr std::uint32_t kOverviewFirstSector = 1;
constexpr std::uint32_t kOverviewOrientationByte = 2;
constexpr int kLowestStep = kPcdStepBase16;
constexpr int kHighestReadStep = kPcdStepBase;

// Where each resolution this library reads lies, and its stored size.
struct Plane {
    std::uint32_t sector;
    std::int32_t width;
    std::int32_t height;
};
constexpr std::array<Plane, 3> kPlanes{{
    {4, 192, 128},
    {23, 384, 256},
    {96, 768, 512},
}};

// Sectors of one image of an overview: its attribute sector and its plane.
constexpr std::uint32_t kOverviewImageSectors =
    1 + (192u * 128u * 3u / 2u + kPcdSectorBytes - 1) / kPcdSectorBytes;

// Chroma is stored around these values.
constexpr int kChroma1Zero = 156;
constexpr int kChroma2Zero = 137;
// The luma-relative weights of the chroma differences (the PhotoYCC
// weights over the luma weight 1.3584).
constexpr double kRedFromC2 = 1.8215 / 1.3584;
constexpr double kGreenFromC1 = 0.194 * 2.2179 / 1.3584;
constexpr double kGreenFromC2 = 0.509 * 1.8215 / 1.3584;
constexpr double kBlueFromC1 = 2.2179 / 1.3584;

std::uint8_t Clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

std::uint64_t PlaneBytes(const Plane& p) { return std::uint64_t(p.width) * std::uint64_t(p.height) * 3 / 2; }

std::uint64_t PlaneEnd(const Plane& p) { return std::uint64_t(p.sector) * kPcdSectorBytes + PlaneBytes(p); }

// One chroma value at full resolution from a half-resolution plane: even
// positions take their sample, odd ones the mean of the two around them.
int ChromaAt(const std::uint8_t* plane, std::int32_t halfWidth, std::int32_t halfHeight, std::int32_t x,
             std::int32_t y)
{
    const std::int32_t x0 = x / 2;
    const std::int32_t y0 = y / 2;
    const std::int32_t x1 = (x & 1) ? std::min(x0 + 1, halfWidth - 1) : x0;
    const std::int32_t y1 = (y & 1) ? std::min(y0 + 1, halfHeight - 1) : y0;
    const int sum = plane[y0 * halfWidth + x0] + plane[y0 * halfWidth + x1] + plane[y1 * halfWidth + x0] +
                    plane[y1 * halfWidth + x1];
    return (sum + 2) / 4;
}

}  // namespace

struct PcdImage {
    CFileStream* file = nullptr;
    std::int64_t length = 0;
    // An overview pack: how many images it holds, and the sector of the
    // chosen image's plane (0 until one is chosen).
    bool overview = false;
    int overviewCount = 0;
    std::uint32_t overviewPlaneSector = 0;
    std::uint16_t mask = 0;
    int orientation = 0;  // quarter turns that make the stored picture upright
    int form = 0;
    int step = 0;
    std::int32_t width = 0;   // upright, at the chosen step
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgb;  // upright rows, top first, red, green, blue
};

namespace {

bool ReadAt(PcdImage& image, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count)
{
    if (offset + count > static_cast<std::uint64_t>(image.length))
        return false;
    if (image.file->Seek(static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset))
        return false;
    return image.file->Read(buffer, count) == count;
}

// Decodes a stored plane into upright RGB rows.
int Decode(PcdImage& image, const Plane& p)
{
    const std::uint64_t bytes = PlaneBytes(p);
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> c1;
    std::vector<std::uint8_t> c2;
    const std::int32_t hw = p.width / 2;
    const std::int32_t hh = p.height / 2;
    try {
        raw.resize(bytes);
        luma.resize(std::size_t(p.width) * std::size_t(p.height));
        c1.resize(std::size_t(hw) * std::size_t(hh));
        c2.resize(c1.size());
        image.rgb.assign(std::size_t(p.width) * std::size_t(p.height) * 3, 0);
    } catch (const std::bad_alloc&) {
        image.rgb.clear();
        return kPcdErrorNoMemory;
    }
    if (!ReadAt(image, std::uint64_t(p.sector) * kPcdSectorBytes, raw.data(), static_cast<std::uint32_t>(bytes)))
        return kPcdErrorRead;
    // Two luma rows, then one row of each chroma.
    const std::uint8_t* in = raw.data();
    for (std::int32_t pair = 0; pair < hh; ++pair) {
        std::memcpy(&luma[std::size_t(pair) * 2 * std::size_t(p.width)], in, std::size_t(p.width) * 2);
        in += std::size_t(p.width) * 2;
        std::memcpy(&c1[std::size_t(pair) * std::size_t(hw)], in, std::size_t(hw));
        in += hw;
        std::memcpy(&c2[std::size_t(pair) * std::size_t(hw)], in, std::size_t(hw));
        in += hw;
    }

    const bool quarter = (image.orientation & 1) != 0;
    image.width = quarter ? p.height : p.width;
    image.height = quarter ? p.width : p.height;
    for (std::int32_t sy = 0; sy < p.height; ++sy)
        for (std::int32_t sx = 0; sx < p.width; ++sx) {
            const int y = luma[std::size_t(sy) * std::size_t(p.width) + std::size_t(sx)];
            const int d1 = ChromaAt(c1.data(), hw, hh, sx, sy) - kChroma1Zero;
            const int d2 = ChromaAt(c2.data(), hw, hh, sx, sy) - kChroma2Zero;
            // Where this stored pixel stands in the upright picture.
            std::int32_t x = sx;
            std::int32_t row = sy;
            switch (image.orientation) {
            case 1:  // stored a quarter turn clockwise of upright
                x = sy;
                row = p.width - 1 - sx;
                break;
            case 2:
                x = p.width - 1 - sx;
                row = p.height - 1 - sy;
                break;
            case 3:
                x = p.height - 1 - sy;
                row = sx;
                break;
            default:
                break;
            }
            std::uint8_t* out = &image.rgb[(std::size_t(row) * std::size_t(image.width) + std::size_t(x)) * 3];
            out[0] = Clamp8(y + kRedFromC2 * d2);
            out[1] = Clamp8(y - kGreenFromC1 * d1 - kGreenFromC2 * d2);
            out[2] = Clamp8(y + kBlueFromC1 * d1);
        }
    return kPcdOk;
}

// A new handle over the file, or the status of why there is none.
int NewHandle(CFileStream* file, PcdImage** out, PcdImage** image)
{
    if (!out)
        return kPcdErrorArgument;
    *out = nullptr;
    if (!file)
        return kPcdErrorArgument;
    *image = new (std::nothrow) PcdImage;
    if (!*image)
        return kPcdErrorNoMemory;
    (*image)->file = file;
    (*image)->length = file->Length();
    return kPcdOk;
}

}  // namespace

int PcdOpenPack(CFileStream* file, PcdImage** out)
{
    PcdImage* image = nullptr;
    if (const int status = NewHandle(file, out, &image); status != kPcdOk)
        return status;
    std::array<std::uint8_t, 8> signature{};
    std::uint8_t orientation = 0;
    if (image->length <= 0 || !ReadAt(*image, kSignatureOffset, signature.data(), kSignature.size()) ||
        std::memcmp(signature.data(), kSignature.data(), kSignature.size()) != 0 ||
        !ReadAt(*image, kOrientationOffset, &orientation, 1)) {
        delete image;
        return kPcdErrorNotPack;
    }
    image->orientation = orientation & 3;
    for (int step = kLowestStep; step <= kHighestReadStep; ++step)
        if (PlaneEnd(kPlanes[static_cast<std::size_t>(step - kLowestStep)]) <= static_cast<std::uint64_t>(image->length))
            image->mask = static_cast<std::uint16_t>(image->mask | PcdStepMaskBit(step));
    if (image->mask == 0) {
        delete image;
        return kPcdErrorNotPack;
    }
    *out = image;
    return kPcdOk;
}

int PcdOpenOverview(CFileStream* file, PcdImage** out)
{
    PcdImage* image = nullptr;
    if (const int status = NewHandle(file, out, &image); status != kPcdOk)
        return status;
    image->overview = true;
    std::array<std::uint8_t, 12> header{};
    if (image->length <= 0 || !ReadAt(*image, 0, header.data(), static_cast<std::uint32_t>(header.size())) ||
        std::memcmp(header.data(), kOverviewSignature.data(), kOverviewSignature.size()) != 0) {
        delete image;
        return kPcdErrorNotPack;
    }
    image->overviewCount = header[kOverviewCountOffset] << 8 | header[kOverviewCountOffset + 1];
    *out = image;
    return kPcdOk;
}

int PcdOverviewImageCount(PcdImage* overview, int* count)
{
    if (!overview || !overview->overview || !count)
        return kPcdErrorArgument;
    *count = overview->overviewCount;
    return kPcdOk;
}

int PcdOverviewSelectImage(PcdImage* overview, int number)
{
    if (!overview || !overview->overview || number < 1 || number > overview->overviewCount)
        return kPcdErrorArgument;
    overview->overviewPlaneSector = 0;
    overview->mask = 0;
    overview->step = 0;
    overview->rgb.clear();
    const std::uint32_t block = kOverviewFirstSector + static_cast<std::uint32_t>(number - 1) * kOverviewImageSectors;
    const Plane plane{block + 1, kPlanes[0].width, kPlanes[0].height};
    std::uint8_t orientation = 0;
    if (PlaneEnd(plane) > static_cast<std::uint64_t>(overview->length) ||
        !ReadAt(*overview, std::uint64_t{block} * kPcdSectorBytes + kOverviewOrientationByte, &orientation, 1))
        return kPcdErrorResolution;
    overview->orientation = orientation & 3;
    overview->overviewPlaneSector = plane.sector;
    overview->mask = PcdStepMaskBit(kLowestStep);
    return kPcdOk;
}

void PcdClosePack(PcdImage* image) { delete image; }

int PcdSetOutputForm(PcdImage* image, int form)
{
    if (!image || form != kPcdOutputBgr)
        return kPcdErrorArgument;
    image->form = form;
    return kPcdOk;
}

int PcdResolutionMask(PcdImage* image, std::uint16_t* mask, std::uint16_t* second)
{
    if (!image || !mask)
        return kPcdErrorArgument;
    *mask = image->mask;
    if (second)
        *second = static_cast<std::uint16_t>(image->orientation);
    return kPcdOk;
}

int PcdSelectResolution(PcdImage* image, int step)
{
    if (!image || step < kLowestStep || step > kPcdStep16Base)
        return kPcdErrorArgument;
    if (!(image->mask & PcdStepMaskBit(step)))
        return kPcdErrorResolution;
    image->step = 0;
    image->rgb.clear();
    Plane plane = kPlanes[static_cast<std::size_t>(step - kLowestStep)];
    if (image->overview)
        plane.sector = image->overviewPlaneSector;
    const int status = Decode(*image, plane);
    if (status != kPcdOk) {
        image->rgb.clear();
        image->rgb.shrink_to_fit();
        return status;
    }
    image->step = step;
    return kPcdOk;
}

int PcdImageRectangle(PcdImage* image, PcdRect* out)
{
    if (!image || !out)
        return kPcdErrorArgument;
    if (image->step == 0)
        return kPcdErrorNoResolution;
    *out = PcdRect{0, 0, image->height, image->width};
    return kPcdOk;
}

int PcdReadRectangle(PcdImage* image, const PcdRect& rect, std::uint8_t* buffer, std::uint32_t bytesPerRow,
                     std::size_t bufferBytes)
{
    if (!image || !buffer)
        return kPcdErrorArgument;
    if (image->step == 0)
        return kPcdErrorNoResolution;
    if (image->form != kPcdOutputBgr)
        return kPcdErrorArgument;
    if (rect.top < 0 || rect.left < 0 || rect.top >= rect.bottom || rect.left >= rect.right ||
        rect.bottom > image->height || rect.right > image->width)
        return kPcdErrorArgument;
    const std::uint32_t columns = static_cast<std::uint32_t>(rect.right - rect.left);
    const std::uint32_t rows = static_cast<std::uint32_t>(rect.bottom - rect.top);
    if (bytesPerRow < columns * 3 || std::uint64_t(bytesPerRow) * (rows - 1) + columns * 3 > bufferBytes)
        return kPcdErrorArgument;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::int32_t row = rect.bottom - 1 - static_cast<std::int32_t>(i);
        const std::uint8_t* in =
            &image->rgb[(std::size_t(row) * std::size_t(image->width) + std::size_t(rect.left)) * 3];
        std::uint8_t* out = buffer + std::size_t(i) * bytesPerRow;
        for (std::uint32_t x = 0; x < columns; ++x) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out += 3;
            in += 3;
        }
    }
    return kPcdOk;
}

int PcdImageNumberOfPath(std::string_view path)
{
    constexpr std::string_view kTail = "photo_cd/images/img0000.pcd";
    if (path.size() < kTail.size())
        return -1;
    const std::string_view tail = path.substr(path.size() - kTail.size());
    if (path.size() > kTail.size()) {
        const char before = path[path.size() - kTail.size() - 1];
        if (before != '/' && before != '\\')
            return -1;
    }
    int number = 0;
    for (std::size_t i = 0; i < kTail.size(); ++i) {
        const char want = kTail[i];
        char got = tail[i];
        if (want == '0') {
            if (got < '0' || got > '9')
                return -1;
            number = number * 10 + (got - '0');
            continue;
        }
        if (want == '/') {
            if (got != '/' && got != '\\')
                return -1;
            continue;
        }
        if (got >= 'A' && got <= 'Z')
            got = static_cast<char>(got - 'A' + 'a');
        if (got != want)
            return -1;
    }
    return number;
}

namespace {

bool SameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string JoinPath(const std::string& folder, std::string_view name)
{
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

// The folder part of a path (without its last separator); empty when there
// is none.
std::string_view ParentOf(std::string_view path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

}  // namespace

std::string PcdFindChild(const std::string& folder, std::string_view name)
{
    if (folder.empty() || name.empty())
        return {};
    std::error_code error;
    const std::string exact = JoinPath(folder, name);
    if (std::filesystem::exists(exact, error))
        return exact;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return {};
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const std::string child = it->path().filename().string();
        if (SameNoCase(child, name))
            return JoinPath(folder, child);
    }
    return {};
}

std::string PcdOverviewPathOfPack(std::string_view packPath)
{
    if (PcdImageNumberOfPath(packPath) < 0)
        return {};
    // .../photo_cd/images/imgNNNN.pcd: the overview stands in photo_cd.
    const std::string_view photoCd = ParentOf(ParentOf(packPath));
    if (photoCd.empty())
        return {};
    return PcdFindChild(std::string(photoCd), "overview.pcd");
}
