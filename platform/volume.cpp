/*
 * Queries file systems through statvfs and stat, and turns the text of the mount table into a list
 * of volumes with a kind for each. The text from VolumeReadMountTable goes to
 * VolumeParseMountTable, which splits each line, undoes its escapes, drops pseudo file systems
 * with VolumeIsPseudo and sorts the rest with VolumeClassify. The source of a resulting volume can
 * then be given to VolumeLabelOf to find its label. The functions keep no state between calls, so
 * each answer reflects the system at the time of the call.
 */
#include "platform/volume.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// Lists the mounts as this process sees them, in its own mount namespace.
constexpr const char* kMountTablePath = "/proc/self/mounts";

// Kernel and desktop pseudo file systems: they hold no files a user keeps.
constexpr std::array<std::string_view, 24> kPseudoTypes = {
    "proc",      "sysfs",       "cgroup",    "cgroup2",         "devpts",      "devtmpfs",
    "securityfs", "debugfs",    "tracefs",   "pstore",          "bpf",         "configfs",
    "fusectl",   "mqueue",      "hugetlbfs", "autofs",          "binfmt_misc", "efivarfs",
    "rpc_pipefs", "nsfs",       "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "rootfs",
};

// Types are compared whole, so a FUSE file system needs its own entry with the "fuse." prefix.
constexpr std::array<std::string_view, 14> kNetworkTypes = {
    "nfs",  "nfs4",       "cifs",     "smb3",  "smbfs", "ncpfs",     "afs",
    "ceph", "glusterfs", "fuse.sshfs", "sshfs", "davfs", "fuse.davfs2", "9p",
};

constexpr std::array<std::string_view, 2> kOpticalTypes = {"iso9660", "udf"};
// These are not in kPseudoTypes, so a tmpfs on /tmp is listed as a RAM volume, while one on
// /dev/shm is dropped because of its folder.
constexpr std::array<std::string_view, 2> kRamTypes = {"tmpfs", "ramfs"};

// Folders whose mounts belong to the system, not to the user's files.
constexpr std::array<std::string_view, 4> kSystemFolders = {"/proc", "/sys", "/dev", "/run"};
// Desktops mount removable media here.
constexpr std::array<std::string_view, 2> kRemovableFolders = {"/media", "/run/media"};

template <std::size_t N> bool IsOneOf(std::string_view value, const std::array<std::string_view, N>& set)
{
    for (std::string_view item : set)
        if (value == item)
            return true;
    return false;
}

// True when path is folder itself or lies below it.
bool IsUnder(std::string_view path, std::string_view folder)
{
    if (path.substr(0, folder.size()) != folder)
        return false;
    // The character after the prefix must be a slash, or "/mediaserver" would count as lying under
    // "/media". The folder must be given without a trailing slash.
    return path.size() == folder.size() || path[folder.size()] == '/';
}

// The mount table writes space, tab, newline and backslash as \ooo.
std::string UnescapeMountField(std::string_view field)
{
    auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three more characters after the backslash; a shorter or non-octal sequence is
        // copied as it stands.
        if (field[i] == '\\' && field.size() - i > 3 && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            // For example \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits can reach 511, which does not fit a byte; such a sequence stays
            // literal.
            if (value < 256) {
                out += static_cast<char>(value);
                // Skips the three digits; the loop's own increment steps past the backslash.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// udev names label links with \xNN for bytes that cannot stand in a file name.
std::string UnescapeLabel(std::string_view name)
{
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // An incomplete or non-hex sequence is kept literally, so decoding cannot fail.
        // "My\x20Disk" gives 2 * 16 + 0 = 32 and becomes "My Disk".
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hexValue(name[i + 2]) >= 0 &&
            hexValue(name[i + 3]) >= 0) {
            out += static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3]));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // Resolves every symbolic link, so two names of one device compare equal. A path that does not
    // exist gives an empty string, which callers must not take for a match.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

std::uint64_t VolumeFreeBytes(const std::string& folder, bool* ok)
{
    struct statvfs st;
    bool good = ::statvfs(folder.c_str(), &st) == 0;
    if (ok)
        *ok = good;
    if (!good)
        return 0;
    // f_bavail leaves out the blocks reserved for root and is counted in units of f_frsize. Both
    // are widened first: 2,000,000 blocks of 4096 bytes are 8,192,000,000 bytes, more than 32 bits
    // hold.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

bool VolumeIdOf(const std::string& path, std::uint64_t* id)
{
    struct stat st;
    // stat follows links, so a link is identified by the file system of its target. On failure *id
    // is left untouched.
    if (::stat(path.c_str(), &st) != 0)
        return false;
    *id = static_cast<std::uint64_t>(st.st_dev);
    return true;
}

bool VolumeIsPseudo(std::string_view type, std::string_view mountPoint)
{
    if (IsOneOf(type, kPseudoTypes))
        return true;
    // /run/media lies under the system folder /run but holds the user's removable media, hence the
    // exception.
    for (std::string_view folder : kSystemFolders)
        if (IsUnder(mountPoint, folder) && !IsUnder(mountPoint, "/run/media"))
            return true;
    return false;
}

VolumeKind VolumeClassify(std::string_view type, std::string_view mountPoint)
{
    // The type is tested before the place, so an iso9660 disc under /media is optical and not
    // removable.
    if (IsOneOf(type, kOpticalTypes))
        return VolumeKind::kOptical;
    if (IsOneOf(type, kNetworkTypes) || type.substr(0, 5) == "nfs4.")
        return VolumeKind::kNetwork;
    if (IsOneOf(type, kRamTypes))
        return VolumeKind::kRam;
    // Only mounts below these folders count; a file system mounted on /media itself is fixed.
    for (std::string_view folder : kRemovableFolders)
        if (IsUnder(mountPoint, folder) && mountPoint.size() > folder.size())
            return VolumeKind::kRemovable;
    return VolumeKind::kFixed;
}

std::vector<MountedVolume> VolumeParseMountTable(std::string_view text)
{
    std::vector<MountedVolume> volumes;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // Without a final newline, end is npos and the line takes the rest of the text; the next
        // statement then empties text and ends the loop.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        // Only source, mount point and type are needed; the options and numbers after them are
        // ignored.
        std::array<std::string_view, 3> fields;
        std::size_t count = 0;
        std::size_t at = 0;
        while (count < fields.size()) {
            at = line.find_first_not_of(" \t", at);
            if (at == std::string_view::npos)
                break;
            std::size_t stop = line.find_first_of(" \t", at);
            fields[count++] = line.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at);
            at = stop;
            if (stop == std::string_view::npos)
                break;
        }
        if (count < fields.size())
            continue;  // blank or truncated line

        MountedVolume volume;
        // Unescaping comes after the split, so an escaped space in a mount point cannot break the
        // field in two.
        volume.source = UnescapeMountField(fields[0]);
        volume.mountPoint = UnescapeMountField(fields[1]);
        volume.type = std::string(fields[2]);
        if (volume.mountPoint.empty() || volume.mountPoint[0] != '/')
            continue;
        if (VolumeIsPseudo(volume.type, volume.mountPoint))
            continue;
        volume.kind = VolumeClassify(volume.type, volume.mountPoint);
        // A later mount on the same point hides the earlier one.
        for (auto it = volumes.begin(); it != volumes.end(); ++it) {
            if (it->mountPoint == volume.mountPoint) {
                volumes.erase(it);
                break;
            }
        }
        // A replaced mount point moves to the place of its later entry. As each one is removed
        // before its successor is added, the list holds a mount point at most once.
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

std::string VolumeReadMountTable()
{
    std::ifstream in(kMountTablePath);
    if (!in)
        return {};
    std::ostringstream text;
    // Copies the stream to its end instead of asking for a size first, as files under /proc report
    // a size of zero.
    text << in.rdbuf();
    return text.str();
}

std::string VolumeLabelOf(const std::string& source, const std::string& labelFolder)
{
    // Network sources such as "host:/share" and bare names such as "tmpfs" are not device paths
    // and have no label link.
    if (source.empty() || source[0] != '/')
        return {};
    std::string device = RealPath(source);
    if (device.empty())
        return {};
    DIR* dir = ::opendir(labelFolder.c_str());
    if (!dir)
        return {};
    std::string label;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Both sides are resolved, since the source may itself be a link and the label entries are
        // links to devices. The first match wins, in the order readdir gives.
        if (RealPath(labelFolder + "/" + name) == device) {
            label = UnescapeLabel(name);
            break;
        }
    }
    ::closedir(dir);
    return label;
}
