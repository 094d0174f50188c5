#pragma once
// What the document engine calls in the layers above it: the text objects and
// the floating piece of the tools, the file formats' source files and Open
// dialog, the image documents, and renderers that are not built yet. The
// program's wiring file (shell/app/wiring.cpp) fills these ports.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "document/image_project.h"
#include "platform/geometry.h"
#include "platform/port.h"
#include "platform/status.h"

struct ImageRecord;

// A project (*.jnl) when it is written, read and replayed.
struct ProjectPorts {
    // Renders the image's full rectangle into out (geometry.Bytes() bytes).
    Port<Status(ImageRecord* image, const ThumbnailGeometry& geometry, std::span<std::uint8_t> out)>
        renderThumbnail{"Project.renderThumbnail"};
    // Writes the image's text objects into block (the side block's size).
    Port<Status(ImageRecord* image, std::span<std::uint8_t> block)> textObjectsSave{"Project.textObjectsSave"};
    // True when the image has text objects; they are then rendered into its
    // pixels under a new undo version for the thumbnail, and the version is
    // stepped back and dropped once the thumbnail is made.
    Port<bool(const ImageRecord* image)> textObjectsExist{"Project.textObjectsExist"};
    Port<Status(ImageRecord* image)> textObjectsFlatten{"Project.textObjectsFlatten"};
    Port<void(ImageRecord* image)> undoStepBackAndDrop{"Project.undoStepBackAndDrop"};
    // Restores (and registers) the text objects of a block read from the file.
    Port<Status(ImageRecord* image, std::span<const std::uint8_t> block)> textObjectsRestore{
        "Project.textObjectsRestore"};
    // A new source object for an ordinary image file; null when none can be made.
    Port<std::unique_ptr<ProjectSourceFile>()> makeSource{"Project.makeSource"};
    // A source object for a described Photo CD image.
    Port<std::unique_ptr<ProjectSourceFile>(std::span<const std::uint8_t> info)> makeFormatObject{
        "Project.makeFormatObject"};
    // A replacement for a source path; false when there is none.
    Port<bool(std::string* path)> mapSource{"Project.mapSource"};
    Port<bool(const std::string& path, DiscId* id)> readDiscId{"Project.readDiscId"};
    // Looks for the disc in the drives; true and *path set when found.
    Port<bool(std::string* path, const DiscId& id)> discChooser{"Project.discChooser"};
    // The Open dialog at *path's folder and name; true and *path set when a file was picked.
    Port<bool(std::string* path)> openDialog{"Project.openDialog"};
    // Makes the image's selection mask record; false when it cannot.
    Port<bool(ImageRecord* image)> ensureMask{"Project.ensureMask"};
    Port<bool(const ImageRecord* image)> hasFloating{"Project.hasFloating"};
    Port<Status(ImageRecord* image, std::int16_t channelCode, int command, Point16 corner)> floatApply{
        "Project.floatApply"};
    // The owning document's file object takes the source's page value.
    Port<void(ImageRecord* image, std::uint32_t value)> handOverPageValue{"Project.handOverPageValue"};
};

struct DocumentPorts {
    ProjectPorts project;
};

// The one set of these ports in the process.
DocumentPorts& DocumentEngine();
