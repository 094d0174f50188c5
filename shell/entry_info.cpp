/*
 * Copies what the contact sheets know of a disc, picture or file into the records that the file
 * information dialogs read, then opens the fitting dialog. The Show functions pass the resulting
 * status to Told, which puts failures before the user, so callers get no result back.
 * DescribeSheetFile works the other way round: it opens nothing and fills in a description for
 * whoever asks.
 */
#include "shell/entry_info.h"

#include <filesystem>

#include "catalog/catalog_entry.h"
#include "catalog/photo_cd_disc.h"
#include "platform/sinks.h"

namespace {

// Zero and positive codes pass silently; a negative one is shown as a message.
void Told(Status status)
{
    if (status < 0)
        (void)MessageShowStatus(status);
}

}  // namespace

PhotoCdImageRecord PhotoCdRecordOfDisc(const PcdDiscInfo& disc)
{
    PhotoCdImageRecord record;
    record.imageName = PcdSerialText(disc.serial);
    record.imageNumber = disc.imageCount;
    record.version[0] = disc.version[0];
    record.version[1] = disc.version[1];
    record.numericField = disc.byte37;
    record.firstTime = disc.created;
    record.secondTime = disc.modified;
    return record;
}

PhotoCdImageDetails PhotoCdDetailsOf(const PcdDiscInfo& disc, const PcdImageRightsInfo& rights)
{
    PhotoCdImageDetails details;
    // The first part goes in the high byte, as the dialog splits it again: 2 and 1 are packed as
    // 0x0201 and shown as 2.1.
    details.version = static_cast<std::uint16_t>(disc.version[0] << 8 | disc.version[1]);
    // The lowest bit alone decides: 1 and 3 give portrait, 0 and 2 landscape.
    details.portrait = static_cast<std::int16_t>(rights.orientation & 1);
    details.resolution = static_cast<std::uint16_t>(rights.largestResolution);
    // With an error code is_regular_file does not throw; a path that cannot be examined counts as
    // no rights file.
    std::error_code error;
    details.hasRightsFile =
        !rights.rightsPath.empty() && std::filesystem::is_regular_file(rights.rightsPath, error) ? 1 : 0;
    details.rightsPath = rights.rightsPath;
    return details;
}

void ShowSheetImageInfo(CImageFileBase* file) { Told(ShowListedFileInfo(file, nullptr)); }

void ShowSheetProjectInfo(CJournalFile* file) { Told(ShowJournalInfo(file)); }

void ShowSheetNumberInfo(CImageFileBase* file, std::int32_t number) { Told(ShowListedFileInfo7(file, number)); }

void ShowSheetLengthsInfo(CImageFileBase* file, std::int32_t width, std::int32_t height)
{
    Told(ShowListedFileInfo5(file, width, height));
}

void ShowSheetDiscInfo(const PcdDiscInfo& disc, const std::string& folder)
{
    Told(ShowPhotoCdImageInfo(PhotoCdRecordOfDisc(disc), folder));
}

void ShowSheetPhotoCdImageInfo(const PcdDiscInfo& disc, const PcdImageRightsInfo& rights, CImageFileBase* entry)
{
    PhotoCdImageRecord record = PhotoCdRecordOfDisc(disc);
    // For another kind of entry, or null, the cast yields null and the number stays the disc's
    // image count.
    if (const auto* image = dynamic_cast<const CCatalogPcdEntry*>(entry))
        record.imageNumber = image->imageNumber;
    Told(ShowImageFileInfo(record, PhotoCdDetailsOf(disc, rights), entry));
}

bool DescribeSheetFile(CImageFileBase& file, FileInfoImage* out)
{
    if (!out)
        return false;
    const auto* entry = dynamic_cast<const CCatalogFileEntry*>(&file);
    if (!entry) {
        // An image document's file: its format; the image tells the rest.
        const auto* image = dynamic_cast<const CImageFormatFile*>(&file);
        if (image)
            out->formatCode = image->formatCode;
        return image != nullptr;
    }
    out->depth = entry->depth;
    out->imageType = entry->imageType;
    out->width = entry->width;
    out->height = entry->height;
    out->resolutionX = entry->resolutionX;
    out->resolutionY = entry->resolutionY;
    // A damaged picture names no format, whatever its name claims.
    out->formatCode = entry->probedFormat;
    return true;
}
