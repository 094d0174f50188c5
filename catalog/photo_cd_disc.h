#pragma once
// Photo CD discs as mounted folders. There are no drive letters here: a disc
// is the folder it is mounted at (its root), and the files on it are found by
// name without regard to case, since discs mounted from other systems show
// "PHOTO_CD/IMAGES/IMG0001.PCD" or "photo_cd/images/img0001.pcd" alike. A
// disc is known by the 12-character serial number in its disc information
// file (photo_cd/info.pcd); its image packs are photo_cd/images/imgNNNN.pcd,
// numbered from 1.
//
// The drives looked in are the mounted optical volumes (the mount table's
// iso9660 and udf file systems).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/image_project.h"
#include "platform/resource_table.h"

// Messages: no disc drive at all; no Photo CD disc in any drive (Retry/Cancel).
constexpr std::uint32_t kMsgPcdNoDrive = rid::str::kPcdNoDrive;
constexpr std::uint32_t kMsgPcdNoDisc = rid::str::kPcdNoDisc;

// Bytes of the disc information file that the disc record is read from.
constexpr std::size_t kPcdInfoBytesUsed = 38;
// Image packs counted on one disc at most (the numbers have four digits).
constexpr int kPcdMaxImages = 9999;

// An open disc: where it is mounted and what its information file says.
struct PcdDiscInfo {
    std::string root;  // empty: no disc open
    std::int16_t imageCount = 0;
    std::uint8_t version[2] = {0, 0};
    std::uint32_t created = 0;   // as stored
    std::uint32_t modified = 0;  // as stored
    std::uint8_t byte37 = 0;
    DiscId serial{};
};

// The disc's serial number as text: its bytes up to the first zero byte.
std::string PcdSerialText(const DiscId& serial);

// The root a path on a disc names: the part before a "photo_cd" folder in
// the path's folder, else the path's folder itself. Empty for a path
// without a folder.
std::string PcdDiscRootOfPath(std::string_view path);

// The disc's files, found on the disc; empty when not there.
std::string PcdInfoFilePath(const std::string& root);
std::string PcdOverviewFilePath(const std::string& root);
// The image pack of number n (1-based): the file on the disc, or the path
// it would have ("photo_cd/images/img0001.pcd" under the root) when missing.
std::string PcdImagePackPath(const std::string& root, int n);

// Reads the disc information file at path into the record (the serial,
// version, times and byte 37); false when it cannot be read or is too short.
bool PcdReadDiscInfoFile(const std::string& path, PcdDiscInfo* info);

// Opens the disc that path lies on: path's folder must be the disc's root,
// its photo_cd folder or the images folder under that; the overview pack
// must be there; the image count is the number of image packs from number 1
// on. True with the record filled.
bool PcdOpenDisc(const std::string& path, PcdDiscInfo* info);
void PcdCloseDisc(PcdDiscInfo* info);

// The serial number of the disc that path lies on, all zero when it has
// none (then false).
bool PcdReadDiscId(const std::string& path, DiscId* out);

// The largest resolution an image's available-resolution mask allows: 512,
// 256 or 128 by its bits 5, 4 and 3, else 64.
std::int16_t PcdLargestAllowed(std::uint16_t mask);

// What the image information dialog shows of an image's rights.
struct PcdImageRightsInfo {
    std::uint8_t usage = 1;  // 1: free use
    std::string rightsPath;  // photo_cd/rights/rights.use on the image's disc
    std::int16_t largestResolution = 64;
    // Quarter turns that stand the image upright (odd: a portrait image).
    std::int16_t orientation = 0;
};
// 0 with out filled, -1 when the image pack cannot be read.
int PcdImageRights(const std::string& imagePath, PcdImageRightsInfo* out);

// Finds a Photo CD disc in the drives (mount points) and puts it into *path:
// with wanted, the first drive holding that disc replaces the root of *path
// (true when one did; a path naming an image pack, in any case and with "/"
// or "\" between its parts, becomes that pack on the drive); without, the one disc found (or the one the user
// picks among several) makes *path its root followed by "/*.PCD". No drive:
// message kMsgPcdNoDrive, false. No disc: message kMsgPcdNoDisc with Retry
// and Cancel, Retry looking again. Among several discs the user picks one
// through the chooseDisc port (empty: the first disc is taken).
bool PcdDiscChooserIn(const std::vector<std::string>& drives, std::string* path, const DiscId* wanted);
// The same over the mounted optical volumes.
bool PcdDiscChooser(std::string* path, const DiscId* wanted);
// The mount points of the optical volumes.
std::vector<std::string> PcdDiscDrives();
