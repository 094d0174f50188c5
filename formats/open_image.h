#pragma once
// Opening an image file by path: the file-format object for a path, its
// format code found from the contents (the extension is the first guess,
// formats/format_probe.h), and its view as the source image of a project.
// The Open dialog makes its objects through the same door.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "document/image_project.h"
#include "formats/image_file.h"
#include "platform/resource_table.h"
#include "platform/status.h"

// Shown when no file-format object can be made for a chosen file.
constexpr std::uint32_t kMsgCannotOpenImage = rid::str::kCannotOpenImage;
// The last-path buffer's size, the longest path the program opens.
constexpr std::size_t kOpenLastPathChars = 260;

// One image file type the program opens: format code, short name, the
// dialog's pattern, description string and the bit that selects it in a
// type mask.
struct OpenFileType {
    std::int16_t code;
    const char* name;
    const char* pattern;
    std::uint32_t descriptionId;
    std::uint32_t maskBit;
};

// The image file types in the order the Open dialog lists them.
std::span<const OpenFileType> OpenFileTypes();

// The format code a path's extension names (ASCII case ignored), the first
// guess of opening by path; -1 when the extension names no image format.
std::int16_t FormatCodeForPath(std::string_view path);

// An image file of a format read through the reader dispatcher.
class CImageFormatFile : public CImageFileBase {
public:
    CImageFormatFile();

    // 1 when the format has a reader here and the file opens for reading.
    int CanOpen() override;
    // Reads the file into the record through the dispatcher's front door
    // (reduced for the thumbnail load mode); the record holds the file's
    // image, or the failure is answered with nothing held.
    Status ReadImage(ImageRecord* record, std::int16_t replayMode, std::int16_t loadMode,
                     const void* loadParameters) override;

    std::int16_t formatCode = -1;
    std::uint32_t formatOptions = 0;
    std::uint32_t pageValue = 0;
    // Photo CD images: the size choice (5194..5198) to read at, chosen in
    // the Open dialog; 0 reads at the "PCD Full Resolution" preference.
    std::int16_t pcdSizeChoice = 0;
    // A graphics import filter's preferences for this file (0 until the
    // filter's first use).
    std::uint32_t filterPreferences = 0;
};

// The file-format object for a path, opened; null when the path is a
// thumbnail file's, no reader of the program recognises its contents, or the
// file does not open.
std::unique_ptr<CImageFileBase> OpenImagePath(const std::string& path);

// The file-format object seen as a project's source (the object outlives
// the answer); null for an object of another kind.
std::unique_ptr<ProjectSourceFile> ImageFileSourceOf(CImageFileBase* file);
// A source over a new file-format object of its own.
std::unique_ptr<ProjectSourceFile> MakeImageFileSource();
// The same for a Photo CD image from the information block its source
// filled: read at the size recorded there.
std::unique_ptr<ProjectSourceFile> MakePhotoCdSource(std::span<const std::uint8_t> info);

// The path most recently opened or selected; the readers that need the name
// of the file being opened read it here.
const char* OpenLastPath();
void OpenSetLastPath(std::string_view path);

// Tests: forget the last path.
void OpenImageResetForTests();
