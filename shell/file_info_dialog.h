#pragma once
// The file-information dialogs: what is known about a file (name, size, the
// two file times) and, by kind, the image's type, size in pixels and in
// physical units, its file format, a Photo CD image's details or a project's
// journal summary. All kinds share one set of module variables and one init
// callback; each entry point runs its dialog modally.

#include <cstdint>
#include <string>

#include "platform/resource_table.h"
#include "platform/status.h"

class CImageFileBase;
class CJournalFile;
struct ImageBuffer;

// Templates, by kind.
constexpr std::int16_t kFileInfoPhotoCdRecordTemplate = rid::dlg::kFileInfoPhotoCdRecord;  // kind 0
constexpr std::int16_t kFileInfoPhotoCdFileTemplate = rid::dlg::kFileInfoPhotoCdFile;    // kind 1
constexpr std::int16_t kFileInfoJournalTemplate = rid::dlg::kFileInfoJournal;        // kind 3
constexpr std::int16_t kFileInfoListedTemplate = rid::dlg::kFileInfoListed;         // kind 2
constexpr std::int16_t kFileInfoNumberTemplate = rid::dlg::kFileInfoNumber;         // kind 4
constexpr std::int16_t kFileInfoLengthsTemplate = rid::dlg::kFileInfoLengths;        // kind 5

// Items of the templates.
constexpr int kFileInfoFormat = 403;
constexpr int kFileInfoName = 404;
constexpr int kFileInfoSize = 405;
constexpr int kFileInfoFirstDate = 406;
constexpr int kFileInfoFirstTime = 407;
constexpr int kFileInfoSecondDate = 408;
constexpr int kFileInfoSecondTime = 409;
constexpr int kFileInfoDepth = 410;
constexpr int kFileInfoWidthPixels = 411;
constexpr int kFileInfoHeightPixels = 412;
constexpr int kFileInfoWidthInches = 413;
constexpr int kFileInfoHeightInches = 414;
constexpr int kFileInfoWidthCentimetres = 415;
constexpr int kFileInfoHeightCentimetres = 416;
constexpr int kFileInfoResolutionX = 417;  // kind 1: the Photo CD base size
constexpr int kFileInfoResolutionY = 418;
constexpr int kFileInfoUnitName = 419;
constexpr int kFileInfoItem420 = 420;  // the second unit name, or the kind's first value
constexpr int kFileInfoItem421 = 421;
constexpr int kFileInfoItem422 = 422;
constexpr int kFileInfoItem423 = 423;
constexpr int kFileInfoOrientation = 424;
constexpr int kFileInfoRights = 425;
constexpr int kFileInfoVersion = 426;

// Texts of the resource library.
constexpr std::uint32_t kFileInfoNoFileName = rid::str::kFileInfoNoFileName;
constexpr std::uint32_t kFileInfoUnknownFormat = rid::str::kFormatUnknown;
constexpr std::uint32_t kFileInfoDepth24 = rid::str::kDepthNameColour24;
constexpr std::uint32_t kFileInfoDepthGrey8 = rid::str::kDepthNameGrey8;
constexpr std::uint32_t kFileInfoDepthIndexed8 = rid::str::kDepthNameIndexed8;
constexpr std::uint32_t kFileInfoDepthOther = rid::str::kDepthNameOther;
constexpr std::uint32_t kFileInfoDepthBitmap1 = rid::str::kDepthNameBitmap1;

// The longest name shown; longer paths are shortened in the middle.
constexpr int kFileInfoNameChars = 55;
// How much of a Photo CD rights file is shown.
constexpr std::size_t kFileInfoRightsBytes = 16384;

// A Photo CD image as the Photo CD reader describes it from the disc's image
// record (kind 0 shows it alone; kind 1 with the details).
struct PhotoCdImageRecord {
    std::string imageName;
    std::int32_t imageNumber = 0;
    std::uint8_t version[2] = {0, 0};
    std::int32_t numericField = 0;  // the field after the name
    std::int64_t firstTime = 0;     // seconds since 1970, UTC
    std::int64_t secondTime = 0;
};

// The details of a Photo CD image file.
struct PhotoCdImageDetails {
    std::uint16_t version = 0;     // high byte major, low byte minor
    std::int16_t portrait = 0;     // the orientation flag: non-zero portrait
    std::uint16_t resolution = 0;  // 512 sixteen times the base size, 256 four times
    std::int16_t hasRightsFile = 0;
    std::string rightsPath;
};

// What the file-format layer knows of an image file: its image and format.
struct FileInfoImage {
    std::int16_t depth = 0;  // 0 when unknown
    std::int16_t imageType = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t resolutionX = 0;  // pixels per inch
    std::int32_t resolutionY = 0;
    std::int16_t formatCode = -1;
};

// The registration points of the layers these dialogs read from.
struct FileInfoHooks {
    // Fills the image description of an image-file object; false when the
    // object knows none (its format is then unknown and its depth 0).
    bool (*describe)(CImageFileBase& file, FileInfoImage* out) = nullptr;
    // Reads the Photo CD record and details of a Photo CD image file; false
    // when the file is none. Set by the Photo CD reader.
    bool (*readPhotoCd)(CImageFileBase& file, PhotoCdImageRecord* record, PhotoCdImageDetails* details) = nullptr;
    // The locale's long date and its time for a time value (seconds since
    // 1970); the C library's forms of the environment's locale without them.
    std::string (*formatDate)(std::int64_t time) = nullptr;
    std::string (*formatTime)(std::int64_t time) = nullptr;
};
// Filled by the program's wiring (the contact sheets' entries describe
// their files); the tests put their own descriptions in.
void FileInfoSetHooks(const FileInfoHooks& hooks);
const FileInfoHooks& FileInfoGetHooks();

// What FileInfoGather takes of a file.
struct FileInfoRecord {
    std::int64_t firstTime = 0;   // creation
    std::int64_t secondTime = 0;  // modification
    std::int64_t size = 0;
    std::string name;
};
void FileInfoGather(CImageFileBase& file, FileInfoRecord* out);

// "%d bytes", "%6.2f Kbytes" or "%6.2f Mbytes".
std::string FileInfoSizeText(std::int64_t size);
// The text number naming a format code; formatFlag: the object filled its
// format information block. kFileInfoUnknownFormat for codes without a name.
std::uint32_t FileInfoFormatName(std::int16_t formatCode, bool formatFlag);
std::uint32_t FileInfoDepthName(std::int16_t depth, std::int16_t imageType);
std::string FormatDateOf(std::int64_t time);
std::string FormatTimeOf(std::int64_t time);

// The entry points. Each answers 0 once its dialog has run, or a failure
// (kStatusUnsupported without the object it needs, the framework's status
// when the dialog cannot be made).
Status ShowPhotoCdImageInfo(const PhotoCdImageRecord& record, const std::string& name);
Status ShowImageFileInfo(const PhotoCdImageRecord& record, const PhotoCdImageDetails& details, CImageFileBase* file);
// A Photo CD image file: its record and details from the Photo CD reader.
Status ShowPhotoCdFileInfo(CImageFileBase* file);
Status ShowListedFileInfo(CImageFileBase* file, const ImageBuffer* buffer);
Status ShowJournalInfo(CJournalFile* file);
Status ShowListedFileInfo7(CImageFileBase* file, std::int32_t number);
Status ShowListedFileInfo5(CImageFileBase* file, std::int32_t width, std::int32_t height);

void FileInfoResetForTests();
