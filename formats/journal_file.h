#pragma once
// CJournalFile: a project file (*.jnl) as an image-file object. The contact
// sheets show project files through it: it reads the project file (header,
// entries, text-object block) and its thumbnail, never the source image.

#include <memory>

#include "document/image_project.h"
#include "formats/image_file.h"

class CJournalFile : public CImageFileBase {
public:
    // An object whose source object or project cannot be made is marked
    // unusable (valid 0).
    CJournalFile();
    ~CJournalFile() override;

    // Reads the project file; 1 when it reads whole, else 0 (and the file is
    // damaged when it begins as a project all the same).
    int CanOpen() override;
    // The last CanOpen found a project file that does not read whole (cut
    // short, say): it has no thumbnail to give and opens as nothing.
    bool Damaged() const { return damaged_; }
    // The project's thumbnail, read from behind the header of the file; 0
    // before the file was read or on any failure.
    BlockHandle LoadPreview(std::uint16_t* width, std::uint16_t* bytesPerRow, std::uint16_t* height,
                            std::uint16_t* bitsPerPixel) override;
    CImageFileBase* Self(std::uint32_t argument) override;

    ImageProject* Project() { return project_.get(); }
    // The image-file object of the project's source image.
    CImageFileBase* Source() { return source_.get(); }

private:
    std::unique_ptr<CImageFileBase> source_;
    std::unique_ptr<ImageProject> project_;
    bool damaged_ = false;
};

// The object of the file at path for a document: a project file, read
// whole, or damaged (so that opening it says so), by its contents; any
// other file as OpenImagePath makes it. Null when it is neither.
std::unique_ptr<CImageFileBase> OpenProjectOrImagePath(const std::string& path);
