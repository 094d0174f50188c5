#pragma once
// What the image documents call in the layers above them: the image view and
// its members object, the Save As and Open paths, the image template and the
// palette files. The program's wiring file (shell/app/wiring.cpp) fills these
// ports; the tests put their own answers in them.

#include <memory>
#include <string>

#include "document/image_project.h"
#include "platform/port.h"
#include "platform/status.h"

class CFileSpec;
class CImageFileBase;
class CImageViewMembers;
struct ImageRecord;
struct ViewContext;

struct ImageDocumentPorts {
    // The image-file object (of kind 1) seen as the source of a project: its
    // path, format code, options, page value and reader. The object outlives
    // the view. Null when the object cannot be seen so.
    Port<std::unique_ptr<ProjectSourceFile>(CImageFileBase* file)> sourceOf{"ImageDocument.sourceOf"};
    // A new image-file object for one image file (kind 1); null when none can be made.
    Port<std::unique_ptr<CImageFileBase>()> makeImageFile{"ImageDocument.makeImageFile"};
    // The Save As dialog for one image (mode kSaveModeCurrentName or
    // kSaveModeAsk, a flag, the document's file object); it calls back
    // AttachImageFile or SaveJournal of the image's owner.
    Port<Status(ImageRecord* image, int mode, int flag, CImageFileBase* file)> runSaveAsDialog{
        "ImageDocument.runSaveAsDialog"};
    // The view's members object: make it the one command bodies act on, hold
    // and resume its periodic updates.
    Port<void(CImageViewMembers* members)> viewSetCurrent{"ImageDocument.viewSetCurrent"};
    Port<void(CImageViewMembers* members)> viewHoldUpdates{"ImageDocument.viewHoldUpdates"};
    Port<void(CImageViewMembers* members)> viewResumeUpdates{"ImageDocument.viewResumeUpdates"};
    // The image window's core dispatcher.
    Port<Status(ViewContext* context, int code)> viewCoreCommand{"ImageDocument.viewCoreCommand"};
    // Repaints the view context's window at once.
    Port<void(ViewContext* context)> viewRepaintNow{"ImageDocument.viewRepaintNow"};
    // Palette files: write the palette window's colours to the file, read a
    // file and apply it; true on success.
    Port<bool(const CFileSpec& path)> paletteFileSave{"ImageDocument.paletteFileSave"};
    Port<bool(const CFileSpec& path)> paletteFileLoad{"ImageDocument.paletteFileLoad"};
    // The image template: creates a document, whose creation calls NewImage
    // (fromFile false) or OpenImage (fromFile true); true when one was made.
    Port<bool(bool fromFile)> createDocument{"ImageDocument.createDocument"};
    // The image-file object for a path, its format found; null when the
    // program does not read the file.
    Port<std::unique_ptr<CImageFileBase>(const std::string& path)> openImagePath{
        "ImageDocument.openImagePath"};
};

// The one set of these ports in the process.
ImageDocumentPorts& ImageDocumentLayer();
