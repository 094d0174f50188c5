/*
 * Presents a project file as an image file whose preview is the thumbnail stored in the project.
 * CanOpen reads the file into project_ and records whether a failed read still looked like a
 * project; LoadPreview relies on both results, so it belongs after CanOpen. OpenProjectOrImagePath
 * tries this class first and falls back to OpenImagePath.
 */
#include "formats/journal_file.h"

#include <new>
#include <span>

#include "formats/open_image.h"
#include "store/file_spec.h"

CJournalFile::CJournalFile()
{
    kind = kImageFileKindProject;
    // The contact sheets' own image-file class stands for the source once it
    // exists; the base class serves until then.
    source_.reset(new (std::nothrow) CImageFileBase);
    project_.reset(new (std::nothrow) ImageProject);
    if (!source_ || !project_)
        valid = 0;
}

CJournalFile::~CJournalFile() = default;

int CJournalFile::CanOpen()
{
    damaged_ = false;
    if (!project_ || !stream_.Open(kFileModeRead))
        return 0;
    const Status status = project_->ReadFile(stream_);
    // Damaged means that the read failed, the stream could be rewound and the file still begins as
    // a project. A file that cannot be opened is not marked.
    if (status != kStatusOk && stream_.Seek(0) == 0)
        damaged_ = ProjectFileBegins(stream_);
    stream_.Close();
    return status == kStatusOk ? 1 : 0;
}

BlockHandle CJournalFile::LoadPreview(std::uint16_t* width, std::uint16_t* bytesPerRow, std::uint16_t* height,
                                      std::uint16_t* bitsPerPixel)
{
    // A cut project may still hold its whole thumbnail: shown, it would pass
    // for a project that opens.
    if (!project_ || damaged_)
        return 0;
    const ThumbnailGeometry g = project_->GetThumbnailGeometry();
    const std::size_t bytes = g.Bytes();
    if (bytes == 0)
        return 0;
    *width = g.width;
    *bytesPerRow = g.bytesPerRow;
    *height = g.height;
    *bitsPerPixel = g.bits;
    if (!stream_.Open(kFileModeRead))
        return 0;
    const BlockHandle block = BlockAlloc(bytes);
    // Starts as a failure so that a failed allocation or lock takes the error path below. The
    // outputs are already filled by then, so callers must go by the returned handle.
    Status status = kProjectStatusReadFailed;
    if (block) {
        BlockLockGuard lock(block);
        if (lock)
            status = project_->ReadThumbnail(std::span(lock.as<std::uint8_t>(), bytes), stream_);
    }
    stream_.Close();
    if (status != kStatusOk) {
        BlockFree(block);
        return 0;
    }
    return block;
}

CImageFileBase* CJournalFile::Self(std::uint32_t) { return this; }

std::unique_ptr<CImageFileBase> OpenProjectOrImagePath(const std::string& path)
{
    if (!path.empty() && !CFileSpec(path.c_str()).IsBangName()) {
        std::unique_ptr<CJournalFile> project(new (std::nothrow) CJournalFile);
        if (project && project->valid) {
            project->SetPathText(path.c_str());
            // A damaged project is returned too, so it is not handed on to OpenImagePath.
            if (project->CanOpen() || project->Damaged())
                return project;
        }
    }
    return OpenImagePath(path);
}
