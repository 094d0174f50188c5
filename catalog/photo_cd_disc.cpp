#include "catalog/photo_cd_disc.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "catalog/ports.h"
#include "formats/photo_cd_pack.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "platform/volume.h"
#include "store/file_stream.h"

namespace {

constexpr std::string_view kPhotoCdFolder = "photo_cd";
constexpr std::string_view kImagesFolder = "images";
constexpr std::string_view kRightsFolder = "rights";
constexpr std::string_view kInfoFile = "info.pcd";
constexpr std::string_view kOverviewFile = "overview.pcd";
constexpr std::string_view kDefaultRightsFile = "RIGHTS.USE";
constexpr const char* kDiscPattern = "/*.PCD";

constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kSerialAt = 10;
constexpr std::size_t kCreatedAt = 22;
constexpr std::size_t kModifiedAt = 26;
constexpr std::size_t kByte37At = 37;

bool SameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::string_view FolderOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view LastComponent(std::string_view folder)
{
    const std::size_t slash = folder.find_last_of('/');
    return slash == std::string_view::npos ? folder : folder.substr(slash + 1);
}

std::string Join(const std::string& folder, std::string_view name)
{
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

// The file at root/photo_cd/name, found without regard to case.
std::string DiscFile(const std::string& root, std::string_view name)
{
    const std::string folder = PcdFindChild(root, kPhotoCdFolder);
    return folder.empty() ? std::string() : PcdFindChild(folder, name);
}

MessageAnswer Show(std::uint32_t id, MessageButtons buttons)
{
    MessageRequest request;
    request.text = LoadResString(id);
    request.buttons = buttons;
    request.icon = MessageIcon::kInformation;
    return MessageShow(request);
}

}  // namespace

std::string PcdSerialText(const DiscId& serial)
{
    const auto end = std::find(serial.begin(), serial.end(), std::uint8_t{0});
    return std::string(serial.begin(), end);
}

std::string PcdDiscRootOfPath(std::string_view path)
{
    std::string_view folder = FolderOf(path);
    if (folder.empty())
        return {};
    // The root is what lies before the last photo_cd folder of the path.
    for (std::string_view rest = folder; !rest.empty() && rest != "/";) {
        if (SameNoCase(LastComponent(rest), kPhotoCdFolder)) {
            const std::string_view root = FolderOf(rest);
            return std::string(root.empty() ? std::string_view("/") : root);
        }
        rest = FolderOf(rest);
    }
    return std::string(folder);
}

std::string PcdInfoFilePath(const std::string& root) { return DiscFile(root, kInfoFile); }

std::string PcdOverviewFilePath(const std::string& root) { return DiscFile(root, kOverviewFile); }

std::string PcdImagePackPath(const std::string& root, int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "img%04d.pcd", std::clamp(n, 0, kPcdMaxImages));
    const std::string photoCd = PcdFindChild(root, kPhotoCdFolder);
    const std::string images = photoCd.empty() ? std::string() : PcdFindChild(photoCd, kImagesFolder);
    if (!images.empty()) {
        std::string found = PcdFindChild(images, name);
        if (!found.empty())
            return found;
        return Join(images, name);
    }
    return Join(Join(Join(root, kPhotoCdFolder), kImagesFolder), name);
}

bool PcdReadDiscInfoFile(const std::string& path, PcdDiscInfo* info)
{
    if (path.empty() || !info)
        return false;
    CMfcFileStream file;
    file.SetPathText(path.c_str());
    if (!file.Open(kFileModeRead))
        return false;
    std::array<std::uint8_t, kPcdInfoBytesUsed> bytes{};
    const std::uint32_t got = file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.Close();
    if (got != bytes.size())
        return false;
    info->version[0] = bytes[kVersionAt];
    info->version[1] = bytes[kVersionAt + 1];
    std::copy_n(bytes.begin() + kSerialAt, info->serial.size(), info->serial.begin());
    info->created = Get32(bytes.data() + kCreatedAt);
    info->modified = Get32(bytes.data() + kModifiedAt);
    info->byte37 = bytes[kByte37At];
    return true;
}

bool PcdOpenDisc(const std::string& path, PcdDiscInfo* info)
{
    if (!info)
        return false;
    const std::string root = PcdDiscRootOfPath(path);
    if (root.empty())
        return false;
    const std::string overview = PcdOverviewFilePath(root);
    if (overview.empty())
        return false;
    {
        CMfcFileStream file;
        file.SetPathText(overview.c_str());
        if (!file.Open(kFileModeRead))
            return false;
        (void)file.Close();
    }
    // Only the disc's root, its photo_cd folder and the images folder name
    // the disc; any other folder on it is an ordinary folder.
    const std::string_view folder = FolderOf(path);
    const std::string photoCd = Join(root, LastComponent(FolderOf(overview)));
    const std::string images = Join(photoCd, kImagesFolder);
    const bool accepted = SameNoCase(folder, root) || SameNoCase(folder, photoCd) || SameNoCase(folder, images);
    if (!accepted)
        return false;

    PcdDiscInfo out;
    if (!PcdReadDiscInfoFile(PcdInfoFilePath(root), &out))
        return false;
    out.root = root;
    int count = 0;
    std::error_code error;
    while (count < kPcdMaxImages && std::filesystem::is_regular_file(PcdImagePackPath(root, count + 1), error))
        ++count;
    out.imageCount = static_cast<std::int16_t>(count);
    *info = out;
    return true;
}

void PcdCloseDisc(PcdDiscInfo* info)
{
    if (info)
        *info = PcdDiscInfo{};
}

bool PcdReadDiscId(const std::string& path, DiscId* out)
{
    if (!out)
        return false;
    out->fill(0);
    const std::string root = PcdDiscRootOfPath(path);
    PcdDiscInfo info;
    if (root.empty() || !PcdReadDiscInfoFile(PcdInfoFilePath(root), &info))
        return false;
    *out = info.serial;
    return true;
}

std::int16_t PcdLargestAllowed(std::uint16_t mask)
{
    std::int16_t largest = 512;
    int bit = kPcdStep16Base;
    while (!(mask & PcdStepMaskBit(bit)) && largest >= 128) {
        largest = static_cast<std::int16_t>(largest / 2);
        --bit;
    }
    return largest;
}

int PcdImageRights(const std::string& imagePath, PcdImageRightsInfo* out)
{
    if (!out)
        return -1;
    CMfcFileStream file;
    file.SetPathText(imagePath.c_str());
    if (!file.Open(kFileModeRead))
        return -1;
    PcdImage* image = nullptr;
    std::uint16_t mask = 0;
    std::uint16_t second = 0;
    const bool ok = PcdOpenPack(&file, &image) == kPcdOk && PcdResolutionMask(image, &mask, &second) == kPcdOk;
    PcdClosePack(image);
    (void)file.Close();
    if (!ok)
        return -1;
    // Our packs carry no rights flags: their use is free.
    out->usage = 1;
    out->largestResolution = PcdLargestAllowed(mask);
    out->orientation = static_cast<std::int16_t>(second & 3);
    const std::string root = PcdDiscRootOfPath(imagePath);
    const std::string photoCd = PcdFindChild(root, kPhotoCdFolder);
    const std::string rights = photoCd.empty() ? std::string() : PcdFindChild(photoCd, kRightsFolder);
    const std::string folder = rights.empty() ? Join(Join(root, kPhotoCdFolder), kRightsFolder) : rights;
    const std::string found = PcdFindChild(folder, kDefaultRightsFile);
    out->rightsPath = found.empty() ? Join(folder, kDefaultRightsFile) : found;
    return 0;
}

bool PcdDiscChooserIn(const std::vector<std::string>& drives, std::string* path, const DiscId* wanted)
{
    if (!path)
        return false;
    if (drives.empty()) {
        (void)Show(kMsgPcdNoDrive, MessageButtons::kOk);
        return false;
    }
    for (;;) {
        std::vector<std::string> roots;
        std::vector<std::string> serials;
        for (const std::string& drive : drives) {
            DiscId id{};
            const std::string probe = Join(drive, "x");
            if (PcdReadDiscId(probe, &id) && id != DiscId{}) {
                roots.push_back(drive);
                serials.push_back(PcdSerialText(id));
            }
        }
        if (wanted) {
            const std::string text = PcdSerialText(*wanted);
            for (std::size_t i = 0; i < roots.size(); ++i)
                if (serials[i] == text) {
                    // An image pack is found on the disc whatever the case
                    // of its recorded name (or the separators it was
                    // recorded with).
                    if (const int n = PcdImageNumberOfPath(*path); n > 0) {
                        *path = PcdImagePackPath(roots[i], n);
                        return true;
                    }
                    const std::string old = PcdDiscRootOfPath(*path);
                    const std::string rest = old.empty() ? std::string() : path->substr(old.size());
                    if (rest.empty())
                        *path = roots[i] + kDiscPattern;
                    else
                        *path = rest.front() == '/' ? roots[i] + rest : Join(roots[i], rest);
                    return true;
                }
            return false;
        }
        if (roots.size() == 1) {
            *path = roots.front() + kDiscPattern;
            return true;
        }
        if (roots.size() > 1) {
            auto& choose = CatalogEngine().chooseDisc;
            const int picked = choose ? choose(serials) : 0;
            if (picked < 0 || picked >= static_cast<int>(roots.size()))
                return false;
            *path = roots[static_cast<std::size_t>(picked)] + kDiscPattern;
            return true;
        }
        if (Show(kMsgPcdNoDisc, MessageButtons::kRetryCancel) != kAnswerRetry)
            return false;
    }
}

bool PcdDiscChooser(std::string* path, const DiscId* wanted)
{
    return PcdDiscChooserIn(PcdDiscDrives(), path, wanted);
}

std::vector<std::string> PcdDiscDrives()
{
    std::vector<std::string> drives;
    for (const MountedVolume& volume : VolumeParseMountTable(VolumeReadMountTable()))
        if (volume.kind == VolumeKind::kOptical)
            drives.push_back(volume.mountPoint);
    return drives;
}
