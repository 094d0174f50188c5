#pragma once
// The contact sheets' information dialogs: what the sheets' model knows of a
// Photo CD disc, one of its images or an image file, handed to the file
// information dialogs in the form they show.

#include <cstdint>
#include <string>

#include "shell/file_info_dialog.h"

class CImageFileBase;
class CJournalFile;
struct PcdDiscInfo;
struct PcdImageRightsInfo;

// The disc as its information file describes it: the serial number stands
// as the name, the image count as the number, the byte after the times as
// the numeric field.
PhotoCdImageRecord PhotoCdRecordOfDisc(const PcdDiscInfo& disc);
// One image of the disc: the disc's record with the image's number, and
// the details of its rights (the rights file is shown when it is there).
PhotoCdImageDetails PhotoCdDetailsOf(const PcdDiscInfo& disc, const PcdImageRightsInfo& rights);

// The dialogs by what the file is; a dialog that cannot be made is told.
void ShowSheetImageInfo(CImageFileBase* file);
void ShowSheetProjectInfo(CJournalFile* file);
void ShowSheetNumberInfo(CImageFileBase* file, std::int32_t number);
void ShowSheetLengthsInfo(CImageFileBase* file, std::int32_t width, std::int32_t height);
void ShowSheetDiscInfo(const PcdDiscInfo& disc, const std::string& folder);
void ShowSheetPhotoCdImageInfo(const PcdDiscInfo& disc, const PcdImageRightsInfo& rights, CImageFileBase* entry);

// The description of a contact sheet's image file: its size, depth and
// resolution as the file's header gives them, and the format it was
// recognised as; of another image file its format only. False for other
// objects.
bool DescribeSheetFile(CImageFileBase& file, FileInfoImage* out);
