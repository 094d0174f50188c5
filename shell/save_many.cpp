/*
 * Writes a list of files again in one format, at one depth and into one place. The save dialog
 * settles path, format and depth kind, and the options dialog fills a scratch image record. The
 * loop then opens, converts and writes one file per turn, copying that record's format flags to
 * each image. A failure or a cancel leaves the loop by break, so the progress box is still ended
 * and the count covers just the files already written.
 */
#include "shell/save_many.h"

#include "shell/image_document.h"

#include <memory>
#include <string>

#include "core/progress.h"
#include "dialogs/save_options_dialog.h"
#include "document/image_project.h"
#include "document/image_record.h"
#include "formats/format_codes.h"
#include "formats/image_file.h"
#include "formats/save_dialog.h"
#include "formats/save_driver.h"
#include "image_document/image_document_data.h"
#include "platform/file.h"
#include "shell/save_depth.h"

namespace {

// What several images are proposed as: the folder matters, not the name.
constexpr const char* kSeveralImagesName = "IMAGES.TIF";

std::string FolderOf(const std::string& path)
{
    // The slash stays on the folder so that a name can be appended directly: "/a/b.tif" gives
    // "/a/". A path without a slash gives an empty folder.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunSaveManyDialog(const std::vector<CImageFileBase*>& files)
{
    if (files.empty() || !files.front())
        return 0;
    const bool several = files.size() > 1;
    std::string path = several ? std::string(kSeveralImagesName) : std::string(files.front()->GetPathText());
    std::int16_t code = kFormatTiff;
    // The name proposed is the one the type proposed will write.
    SetExtensionForFormat(path, code);
    int depthKind = ChooseDepthKinds(kDepthColour, code).defaultKind;
    if (!RunSaveFileDialog(&path, &code, kDepthColour, &depthKind,
                           several ? kStringSaveSeveralTitle : kStringSaveAsTitle))
        return 0;
    const std::string folder = several ? FolderOf(path) : std::string();

    // The options are asked once, for the depth every file will have.
    const DepthConversion shown = DepthConversionFor(depthKind, 24, kImageTypeRgb);
    // This record stands in for images not opened yet. Plain colour needs no operation on a 24-bit
    // RGB image, so shown.operation is 0 and the fallbacks 24 and RGB apply; grey gives 8 bits and
    // the grey type.
    ImageRecord options{};
    options.formatCode = code;
    options.bitsPerPixel = shown.operation ? shown.depth : 24;
    options.buffers[0].depth = options.bitsPerPixel;
    options.imageType = shown.operation ? shown.imageType : std::int16_t{kImageTypeRgb};
    if (!SaveOptionsDialog(&options, code, kSaveModeAsk))
        return 0;

    int written = 0;
    (void)ProgressUpdate(kProgressBegin, 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        CImageFileBase* file = files[i];
        // A null entry or a file of another kind ends the run; it is not skipped.
        if (!file || (file->kind != kImageFileKindImage && file->kind != kImageFileKindProject))
            break;
        // The whole image: a file saved in another format keeps its size.
        std::unique_ptr<ImageProject> session = OpenImageSession(file, kLoadModeWhole, nullptr);
        ImageRecord* image = session ? session->GetImage() : nullptr;
        if (!image)
            break;
        // With the folder "/out/", the file "/in/cat.bmp" becomes "/out/cat.bmp" before the
        // extension is set.
        std::string target = several ? folder + NameOf(file->GetPathText()) : path;
        SetExtensionForFormat(target, code);
        const int depth = image->buffers[0].depth ? image->buffers[0].depth : image->bitsPerPixel;
        // The null view means that no undo step is made. A cancelled conversion is negative too
        // and stops the run like a failure.
        if (PrepareImageForSave(image, nullptr, DepthConversionFor(depthKind, depth, image->imageType)) < 0)
            break;
        image->formatFlags = options.formatFlags;
        Status status = kStatusOk;
        if (!SaveImageAs(image, code, target, &status))
            break;
        KeepThumbnailOfSavedFile(target);
        ++written;
        // The file is counted before this test, so a cancel here still includes it. Three files
        // report 33, 66 and 100.
        if (ProgressUpdate(kProgressStepTest, static_cast<int>((i + 1) * 100 / files.size())) == kProgressCancelled)
            break;
    }
    (void)ProgressUpdate(kProgressEnd, 0);
    return written;
}
