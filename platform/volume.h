#pragma once
// File systems as the program sees them in place of drive letters: the free
// space and the identity of the file system that holds a folder, and the list
// of mounted file systems with a kind for each.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Kinds of file system, numbered like the drive kinds the program has always shown.
enum class VolumeKind : std::int32_t {
    kRemovable = 2,  // mounted under /media or /run/media: sticks, cards, cameras
    kFixed = 3,
    kNetwork = 4,
    kOptical = 5,  // iso9660, udf
    kRam = 7,      // tmpfs, ramfs
};

struct MountedVolume {
    std::string source;      // device or network source, as the mount table has it
    std::string mountPoint;  // where it is mounted
    std::string type;        // file-system type
    VolumeKind kind = VolumeKind::kFixed;
};

// Free bytes of the file system that holds folder, for an unprivileged user.
// Answers 0 when the folder cannot be queried (*ok, when given, says which).
std::uint64_t VolumeFreeBytes(const std::string& folder, bool* ok = nullptr);

// An identity of the file system holding path: equal for two paths on the
// same file system, different otherwise. False when path cannot be queried.
bool VolumeIdOf(const std::string& path, std::uint64_t* id);

// True for kernel and system pseudo file systems (proc, sysfs, cgroup and the
// like) that hold no user files.
bool VolumeIsPseudo(std::string_view type, std::string_view mountPoint);

// The kind of a real file system by its type and where it is mounted.
VolumeKind VolumeClassify(std::string_view type, std::string_view mountPoint);

// The real file systems in a mount table of the /proc/self/mounts form, in
// table order; pseudo file systems are left out, and a mount point mounted
// again keeps only its last entry (the one that is visible).
std::vector<MountedVolume> VolumeParseMountTable(std::string_view text);

// The text of the system's mount table, empty when it cannot be read.
std::string VolumeReadMountTable();

// The label of the device source, looked up in labelFolder (a folder of links
// named by label, as /dev/disk/by-label); empty when it has none.
std::string VolumeLabelOf(const std::string& source, const std::string& labelFolder = "/dev/disk/by-label");
