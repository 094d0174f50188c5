#pragma once
// What the contact sheets' model calls in the layers above it: the dialog
// that lists the Photo CD discs found when there are several, and the
// information dialogs of an entry's file. The program's wiring file
// (shell/app/wiring.cpp) fills these ports.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/port.h"

class CImageFileBase;
class CJournalFile;
struct PcdDiscInfo;
struct PcdImageRightsInfo;

struct CatalogPorts {
    // The user picks one of the discs by its serial number: its index, or
    // -1 for Cancel.
    Port<int(const std::vector<std::string>& serials)> chooseDisc{"Catalog.chooseDisc"};

    // The information dialogs, each run modally until the user closes it.
    // An image file: its image and format.
    Port<void(CImageFileBase* file)> showImageInfo{"Catalog.showImageInfo"};
    // A project file: its journal's summary.
    Port<void(CJournalFile* file)> showProjectInfo{"Catalog.showProjectInfo"};
    // A file with the number read from its header.
    Port<void(CImageFileBase* file, std::int32_t number)> showNumberInfo{"Catalog.showNumberInfo"};
    // A file with a width and a height in pixels at 72 per inch.
    Port<void(CImageFileBase* file, std::int32_t width, std::int32_t height)> showLengthsInfo{
        "Catalog.showLengthsInfo"};
    // A Photo CD disc as its information file describes it; folder is the
    // disc's photo_cd folder.
    Port<void(const PcdDiscInfo& disc, const std::string& folder)> showDiscInfo{"Catalog.showDiscInfo"};
    // One image of a Photo CD disc with its rights.
    Port<void(const PcdDiscInfo& disc, const PcdImageRightsInfo& rights, CImageFileBase* entry)>
        showPhotoCdImageInfo{"Catalog.showPhotoCdImageInfo"};
};

// The one set of these ports in the process.
CatalogPorts& CatalogEngine();
