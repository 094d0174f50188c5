#pragma once
// Projects (*.jnl): how an image was made. A project file holds the source
// image file's description, a thumbnail of the result, the journal and an
// optional block of text objects. In memory a project is an ImageProject,
// which owns its journal and, once loaded, its image record.
//
// A project file is outside input: the reader checks every size and count it
// takes from the file against the file itself before using it.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/journal.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"

class CFileStream;
struct ImageBuffer;
struct ImageRecord;

constexpr std::uint16_t kProjectHeaderBytes = 1787;
constexpr std::uint16_t kProjectOldHeaderBytes = 757;
constexpr std::size_t kProjectProbeBytes = 38;
constexpr std::size_t kSourceDescriptionBytes = 1317;
constexpr std::size_t kOldSourceDescriptionBytes = 287;
constexpr char kProjectSignature[] = "$Journal:ZerloQuillmark:Tenwick";
constexpr std::size_t kProjectSignatureField = 32;
constexpr std::size_t kHeaderText1Chars = 32;
constexpr std::size_t kHeaderText2Chars = 256;
constexpr std::uint16_t kProjectMajorVersion = 1;
constexpr std::uint16_t kProjectMinorVersion = 2;
constexpr std::int32_t kThumbnailLongSide = 96;
constexpr std::uint16_t kProjectReferenceSize = 256;

// Offsets inside the source description.
constexpr std::size_t kSourcePathOffset = 0;
constexpr std::size_t kSourcePathBytes = 260;
constexpr std::size_t kSourceSizeOffset = 260;
constexpr std::size_t kSourceTimeOffset = 264;
constexpr std::size_t kSourceDiscIdOffset = 268;
constexpr std::size_t kSourceDiscIdBytes = 12;
constexpr std::size_t kSourceFormatOffset = 281;
constexpr std::size_t kSourceOptionsOffset = 283;
constexpr std::size_t kSourcePhotoCdOffset = 287;
constexpr std::size_t kSourceInfoOffset = 289;
constexpr std::size_t kSourcePageOffset = 1313;

// Project statuses.
constexpr Status kProjectStatusNotLoaded = -1;
constexpr Status kProjectStatusReadFailed = -2;
constexpr Status kProjectStatusWriteFailed = -3;

struct ThumbnailGeometry {
    std::uint16_t width = 0;
    std::uint16_t bytesPerRow = 0;
    std::uint16_t height = 0;
    std::uint16_t bits = 0;
    std::uint32_t Bytes() const { return std::uint32_t{bytesPerRow} * height; }
    friend bool operator==(const ThumbnailGeometry&, const ThumbnailGeometry&) = default;
};

// The thumbnail of an image of this size and depth: 96 pixels on the longer side.
ThumbnailGeometry ThumbnailGeometryFor(std::uint16_t width, std::uint16_t height, std::int16_t bits);

constexpr std::size_t kSourceInfoBytes = 1024;
// The file formats' code of Photo CD images, as a project records its source.
constexpr std::int16_t kSourceFormatPhotoCd = 20;
using DiscId = std::array<std::uint8_t, kSourceDiscIdBytes>;

// Messages of the source search, each with one "%s".
constexpr std::uint32_t kMsgSourceChanged = rid::str::kSourceChanged;
constexpr std::uint32_t kMsgSourceMissing = rid::str::kSourceMissing;
constexpr std::uint32_t kMsgInsertDisc = rid::str::kInsertDisc;
// The command that puts a floating piece down after a replay.
constexpr int kFloatCommandPlace = 5060;

// The project's view of its source image file: an image-file object of the
// file-format layer.
class ProjectSourceFile {
public:
    virtual ~ProjectSourceFile() = default;
    virtual std::string Path() const = 0;
    virtual void SetPath(const std::string& path) = 0;
    virtual std::int16_t FormatCode() const = 0;
    virtual std::uint32_t FormatOptions() const = 0;
    virtual void SetFormat(std::int16_t code, std::uint32_t options) = 0;
    virtual std::uint32_t PageValue() const = 0;
    virtual void SetPageValue(std::uint32_t value) = 0;
    // Fills the format information block; false when the object has none.
    virtual bool FillInfoBlock(std::span<std::uint8_t, kSourceInfoBytes> /*block*/) { return false; }
    // Puts the file's depth, type, size and resolution into buffer; false when unknown.
    virtual bool Describe(ImageBuffer* /*buffer*/) { return false; }
    // Reads the image into the record.
    virtual Status Read(ImageRecord* image, int replayMode, int loadMode, const void* loadParameters) = 0;
};

class ImageProject {
public:
    // Init, then a new image record bound to the journal.
    ImageProject();
    ~ImageProject();
    ImageProject(const ImageProject&) = delete;
    ImageProject& operator=(const ImageProject&) = delete;

    void Init();
    // Takes an image already in memory (or a clone of it); the project owns it.
    Status FromImage(ImageRecord* record, bool clone);
    Status CopyFrom(const ImageProject& other);

    // A project for a source image file: its description recorded, no entries.
    Status OpenSource(ProjectSourceFile& source);
    // A project read from the project file at path.
    Status OpenJournalFile(const std::string& path);
    // Fills the source description from the object; false when its file does not open.
    bool RecordSource(ProjectSourceFile& source);
    // Makes sure the source is present and unchanged, asking the user when
    // it is not; true to go on.
    bool LocateSource(ProjectSourceFile& source);
    // Reads the source into the project's image and replays the journal onto
    // it. 0; -12345 when the user cancelled or refused; else the failure
    // (a failed entry's status, LastReplayFailure of the journal says which).
    Status OpenAndReplay(int replayMode, int loadMode, const void* loadParameters);

    // Reads a whole project from a stream at its start: 0, -2 for a damaged
    // or foreign file, or the journal's status.
    Status ReadFile(CFileStream& file);
    // Writes header, thumbnail, entries and optional block; 0 or -3.
    Status WriteFile(CFileStream& file, bool withThumbnail);
    // Reads the thumbnail from behind the header into buffer (at least
    // GetThumbnailGeometry().Bytes() bytes); 0 or -2.
    Status ReadThumbnail(std::span<std::uint8_t> buffer, CFileStream& file) const;
    const ThumbnailGeometry& GetThumbnailGeometry() const { return thumbnail_; }
    void ResultSizeInUnits(std::int32_t* width, std::int32_t* height, std::int32_t* unit) const;

    Status GetStatus() const { return status_; }
    Journal* GetJournal() { return journal_.get(); }
    const Journal* GetJournal() const { return journal_.get(); }
    ImageRecord* GetImage() { return image_; }
    bool OwnsImage() const { return ownsImage_; }

    // The source description, kept byte for byte as the file holds it.
    std::array<std::uint8_t, kSourceDescriptionBytes>& Source() { return source_; }
    // The source path, never longer than its field whatever the file held.
    std::string SourcePath() const;
    void SetSourcePath(std::string_view path);
    std::int16_t SourceFormat() const;

    std::uint16_t majorVersion = kProjectMajorVersion;
    std::uint16_t minorVersion = kProjectMinorVersion;
    std::array<char, kHeaderText1Chars> headerText1{};
    std::array<char, kHeaderText2Chars> headerText2{};
    std::uint32_t headerValue = 0;
    std::uint16_t referenceWidth = kProjectReferenceSize;
    std::uint16_t referenceHeight = kProjectReferenceSize;
    std::uint16_t resultWidth = kProjectReferenceSize;
    std::uint16_t resultHeight = kProjectReferenceSize;
    std::int32_t direct = 0;
    // The text-object block read from the file, until the image takes it.
    std::vector<std::uint8_t> optionalBlock;

private:
    // The steps of CopyFrom, ReadFile and WriteFile, which answer
    // kStatusNoMemory when one of them runs out of memory.
    Status CopyFromSteps(const ImageProject& other);
    Status ReadFileSteps(CFileStream& file);
    Status WriteFileSteps(CFileStream& file, bool withThumbnail);
    void Destroy();
    void NewImage();
    bool SourceUnchanged(ProjectSourceFile& source, bool* opened);

    Status status_ = kProjectStatusNotLoaded;
    std::array<std::uint8_t, kSourceDescriptionBytes> source_{};
    ThumbnailGeometry thumbnail_{};
    std::unique_ptr<Journal> journal_;
    ImageRecord* image_ = nullptr;
    bool ownsImage_ = false;
};

// Whether the stream begins as a project file (its signature), read from
// where it stands: a file that begins so but does not read is a damaged
// project, not some other kind of file.
bool ProjectFileBegins(CFileStream& file);
// Reads the project file at path (read-only, others denied writing).
Status ProjectReadPath(ImageProject& project, const std::string& path);
// Writes the project to path through a temporary file in the same folder that
// replaces the old file only once it is complete: a failure leaves the old
// file as it was. 0 or -3.
Status ProjectWritePath(ImageProject& project, const std::string& path, bool withThumbnail);
// The thumbnail of the project file at path, its geometry in *geometry; 0 or -2.
Status ProjectLoadPreview(const std::string& path, ThumbnailGeometry* geometry,
                          std::vector<std::uint8_t>* pixels);
