#include "store/drive_list.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/volume.h"

namespace {

constexpr const char* kDefaultLabelFolder = "/dev/disk/by-label";
// Between the mount point and the label or network source.
constexpr const char* kNameGap = "  ";
// Longest name ValidateShortName looks at.
constexpr std::size_t kMaxPathChars = 259;
constexpr std::size_t kMaxBaseChars = 8;
constexpr std::size_t kMaxExtensionChars = 3;
// Characters no 8.3 name may hold.
constexpr std::string_view kForbiddenShortNameChars = "\"'[];:/\\ ,<>+=";
constexpr std::string_view kWildcards = "*?";

struct State {
    std::function<std::string()> mountSource;
    std::string labelFolder = kDefaultLabelFolder;
} state;

std::vector<MountedVolume> Volumes()
{
    std::string text = state.mountSource ? state.mountSource() : VolumeReadMountTable();
    return VolumeParseMountTable(text);
}

std::unique_ptr<DriveEntry> MakeEntry(const MountedVolume& volume, int drive)
{
    auto entry = std::make_unique<DriveEntry>();
    entry->drive = static_cast<std::int16_t>(drive);
    entry->kind = static_cast<std::int32_t>(volume.kind);
    entry->mountPoint = volume.mountPoint;
    std::string name = volume.mountPoint + kNameGap;
    if (volume.kind == VolumeKind::kFixed || volume.kind == VolumeKind::kRam)
        name += VolumeLabelOf(volume.source, state.labelFolder);
    else if (volume.kind == VolumeKind::kNetwork)
        name += volume.source;
    entry->name = new CTextString(name.c_str());
    return entry;
}

bool MountContains(std::string_view mountPoint, std::string_view folder)
{
    if (mountPoint == "/")
        return !folder.empty() && folder[0] == '/';
    if (folder.substr(0, mountPoint.size()) != mountPoint)
        return false;
    return folder.size() == mountPoint.size() || folder[mountPoint.size()] == '/';
}

}  // namespace

bool DriveFirst(DriveIterator* iterator)
{
    if (!iterator)
        return false;
    iterator->next = 0;
    return DriveNext(iterator);
}

bool DriveNext(DriveIterator* iterator)
{
    if (!iterator)
        return false;
    iterator->current.reset();
    std::vector<MountedVolume> volumes = Volumes();
    if (iterator->next < 0 || static_cast<std::size_t>(iterator->next) >= volumes.size())
        return false;
    int drive = iterator->next;
    iterator->current = MakeEntry(volumes[static_cast<std::size_t>(drive)], drive);
    iterator->next = static_cast<std::int16_t>(drive + 1);
    return true;
}

std::unique_ptr<DriveEntry> DriveGet(int drive)
{
    std::vector<MountedVolume> volumes = Volumes();
    if (drive < 0 || drive > SHRT_MAX || static_cast<std::size_t>(drive) >= volumes.size())
        return nullptr;
    return MakeEntry(volumes[static_cast<std::size_t>(drive)], drive);
}

std::unique_ptr<DriveEntry> DriveOfFolder(const std::string& folder)
{
    // Links are followed first, so a folder reached through one counts on the
    // file system that really holds it.
    std::string path = folder;
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved))
        path = resolved;
    std::vector<MountedVolume> volumes = Volumes();
    int best = -1;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < volumes.size() && i <= SHRT_MAX; ++i) {
        const std::string& mount = volumes[i].mountPoint;
        if (MountContains(mount, path) && (best < 0 || mount.size() > bestLength)) {
            best = static_cast<int>(i);
            bestLength = mount.size();
        }
    }
    return best < 0 ? nullptr : MakeEntry(volumes[static_cast<std::size_t>(best)], best);
}

std::unique_ptr<DriveEntry> DriveCurrent()
{
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        return nullptr;
    return DriveOfFolder(folder);
}

std::uint64_t DriveFreeBytes(const std::string& folder)
{
    if (folder.empty())
        return 0;
    return VolumeFreeBytes(folder);
}

bool ValidateShortName(const char* name, bool allowWildcards)
{
    if (!name || !*name)
        return false;
    std::string_view text(name);
    text = text.substr(0, kMaxPathChars);
    for (char c : text) {
        if (kForbiddenShortNameChars.find(c) != std::string_view::npos)
            return false;
        if (!allowWildcards && kWildcards.find(c) != std::string_view::npos)
            return false;
    }
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return text.size() <= kMaxBaseChars;
    if (dot > kMaxBaseChars)
        return false;
    std::string_view extension = text.substr(dot + 1);
    return extension.size() <= kMaxExtensionChars && extension.find('.') == std::string_view::npos;
}

void DriveSetMountTableSource(std::function<std::string()> source)
{
    state.mountSource = std::move(source);
}

void DriveSetLabelFolder(const std::string& folder)
{
    state.labelFolder = folder;
}

void DriveResetForTests()
{
    state = State{};
}
