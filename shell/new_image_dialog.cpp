/*
 * Runs a modal dialog whose callbacks share one static state, and turns its answers into a
 * described and allocated image buffer. NewImageDialog clears the result flag, creates the dialog
 * and runs it; Init builds the controls from the remembered settings, and Accept reads them back
 * and sets the flag. Only then is the record filled and its first buffer given storage, and a
 * failure there is reported. Resolutions are whole pixels per inch in the settings but thousandths
 * in the controls, so they are scaled on the way in and out.
 */
#include "shell/new_image_dialog.h"

#include <algorithm>
#include <limits>

#include "dialogs/dialog.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "platform/memory_block.h"
#include "core/ui_state.h"
#include "services/app_services.h"
#include "services/ports.h"

namespace {

constexpr int kResolutionScale = 1000;
constexpr int kSizeDigits = 4;
constexpr int kResolutionDigits = 5;
constexpr std::int32_t kTwipsPerInch = 1440;

struct TypeRow {
    int choice;
    std::int16_t imageType;
    std::int16_t depth;
};
constexpr TypeRow kTypes[] = {
    {kNewImageRgb, kImageTypeRgb, 24},
    {kNewImageGrey, kImageTypeGrey, 8},
    {kNewImageBitmap, kImageTypeBitmap, 1},
};

struct State {
    DialogHandle dialog = 0;
    NewImageSettings settings;
    bool ok = false;
};

State& S()
{
    static State s;
    return s;
}

// A choice outside the table falls back to the first row, 24-bit RGB, so the caller has a row to
// use in every case.
const TypeRow& TypeOf(int choice)
{
    for (const TypeRow& row : kTypes)
        if (row.choice == choice)
            return row;
    return kTypes[0];
}

// The units the entries show follow the unit combo: sizes in the length
// unit, resolutions in the resolution unit that goes with it.
void RefreshUnits()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    // The units go straight into the remembered settings, before OK, and Cancel does not restore
    // them; the next opening sets the length unit afresh.
    s.settings.lengthUnit = DlgGetLengthUnit(h, kNewImageUnits);
    s.settings.resolutionUnit = UnitsResolutionDefault(s.settings.lengthUnit);
    DlgSetItemUnits(h, kNewImageWidth, s.settings.lengthUnit);
    DlgSetItemUnits(h, kNewImageHeight, s.settings.lengthUnit);
    DlgSetItemUnits(h, kNewImageResolutionX, s.settings.resolutionUnit);
    DlgSetItemUnits(h, kNewImageResolutionY, s.settings.resolutionUnit);
    const std::string lengthName = UnitsLoadName(s.settings.lengthUnit);
    const std::string resolutionName = UnitsLoadName(s.settings.resolutionUnit);
    DlgSetValue(h, kNewImageWidthUnitName, lengthName.c_str());
    DlgSetValue(h, kNewImageHeightUnitName, lengthName.c_str());
    DlgSetValue(h, kNewImageResolutionUnitName, resolutionName.c_str());
}

// A new resolution changes how many inches or centimetres the pixels make,
// not the pixels.
void ResolutionChanged(int resolutionId, int sizeId, int code)
{
    if (code != kDlgEditChanged)
        return;
    DlgSetItemResolution(S().dialog, sizeId, DlgGetInt(S().dialog, resolutionId));
}

void Accept()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    s.settings.width = DlgGetInt(h, kNewImageWidth);
    s.settings.height = DlgGetInt(h, kNewImageHeight);
    // Whole pixels per inch are kept: an entry of 72500 becomes 72 and the fraction is dropped.
    s.settings.resolutionX = DlgGetInt(h, kNewImageResolutionX) / kResolutionScale;
    s.settings.resolutionY = DlgGetInt(h, kNewImageResolutionY) / kResolutionScale;
    s.settings.lengthUnit = DlgGetLengthUnit(h, kNewImageUnits);
    s.settings.typeChoice = DlgGetInt(h, kNewImageRgb);
    s.ok = true;
    DlgClose(h);
}

void Cancel()
{
    S().ok = false;
    DlgClose(S().dialog);
}

// The handle comes from the shared state, so this has to run after DlgCreate has returned and its
// result is stored.
void Init()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    const NewImageSettings& v = s.settings;
    DlgAddPushButton(h, static_cast<int>(IDOK), Accept);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), Cancel);
    DlgAddLengthUnitCombo(h, kNewImageUnits, v.lengthUnit, RefreshUnits);
    DlgAddEditInteger(h, kNewImageResolutionX, kNewImageMinResolution, kNewImageMaxResolution,
                      v.resolutionX * kResolutionScale, kResolutionScale, kResolutionDigits, kUnitPixelsPerInch,
                      v.resolutionUnit, [](int code) { ResolutionChanged(kNewImageResolutionX, kNewImageWidth, code); },
                      0);
    DlgAddEditInteger(h, kNewImageResolutionY, kNewImageMinResolution, kNewImageMaxResolution,
                      v.resolutionY * kResolutionScale, kResolutionScale, kResolutionDigits, kUnitPixelsPerInch,
                      v.resolutionUnit, [](int code) { ResolutionChanged(kNewImageResolutionY, kNewImageHeight, code); },
                      0);
    DlgAddStaticText(h, kNewImageResolutionUnitName, UnitsLoadName(v.resolutionUnit).c_str(), kDlgTextPlain, nullptr);
    DlgAddRadioGroup(h, kNewImageTypeGroup, kNewImageRgb, kNewImageBitmap, v.typeChoice, nullptr);
    DlgAddEditInteger(h, kNewImageWidth, kNewImageMinPixels, kNewImageMaxPixels, v.width, kResolutionScale,
                      kSizeDigits, kUnitPixels, v.lengthUnit, nullptr, 0);
    DlgAddEditInteger(h, kNewImageHeight, kNewImageMinPixels, kNewImageMaxPixels, v.height, kResolutionScale,
                      kSizeDigits, kUnitPixels, v.lengthUnit, nullptr, 0);
    DlgSetItemResolution(h, kNewImageWidth, v.resolutionX * kResolutionScale);
    DlgSetItemResolution(h, kNewImageHeight, v.resolutionY * kResolutionScale);
    const std::string lengthName = UnitsLoadName(v.lengthUnit);
    DlgAddStaticText(h, kNewImageWidthUnitName, lengthName.c_str(), kDlgTextPlain, nullptr);
    DlgAddStaticText(h, kNewImageHeightUnitName, lengthName.c_str(), kDlgTextPlain, nullptr);
    // The remembered resolution unit can differ from the one that goes with the length unit,
    // because an opening resets only the latter. Refreshing last, once the controls exist, brings
    // entries and unit names into step.
    RefreshUnits();
}

}  // namespace

const NewImageSettings& NewImageGetSettings() { return S().settings; }

std::int16_t NewImageTwips(std::int32_t pixels, std::int32_t resolution)
{
    if (resolution <= 0)
        return 0;
    // The product is taken in 64 bits so that it cannot overflow. 640 pixels at 72 per inch give
    // 640 * 1440 / 72 = 12800 twips; 4095 pixels at 72 give 81900, which is held at 32767.
    const std::int64_t twips = std::int64_t{pixels} * kTwipsPerInch / resolution;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(twips, 0, std::numeric_limits<std::int16_t>::max()));
}

void NewImageFillRecord(ImageRecord* record, const NewImageSettings& v)
{
    const TypeRow& type = TypeOf(v.typeChoice);
    const auto width = static_cast<std::uint16_t>(v.width);
    const auto height = static_cast<std::uint16_t>(v.height);
    const std::int16_t twipsX = NewImageTwips(v.width, v.resolutionX);
    const std::int16_t twipsY = NewImageTwips(v.height, v.resolutionY);

    ImageBuffer& b = record->buffers[0];
    b = ImageBuffer{};
    b.imageType = type.imageType;
    b.depth = type.depth;
    b.width = width;
    b.height = height;
    b.resolutionX = static_cast<std::uint16_t>(v.resolutionX);
    b.resolutionY = static_cast<std::uint16_t>(v.resolutionY);
    // Rows are rounded up to whole bytes with no further padding: 10 pixels of 1 bit take (10 + 7)
    // / 8 = 2 bytes, 640 pixels of 24 bits take 1920.
    b.bytesPerRow = static_cast<std::uint32_t>((std::int32_t{width} * type.depth + 7) / 8);
    // The physical size rides in the two words after the store handle.
    b.reserved1[0] = static_cast<std::uint16_t>(twipsX);
    b.reserved1[1] = static_cast<std::uint16_t>(twipsY);

    record->imageType = type.imageType;
    record->bitsPerPixel = type.depth;
    record->physicalWidth = twipsX;
    record->physicalHeight = twipsY;
    record->resolutionX = static_cast<std::int16_t>(v.resolutionX);
    record->resolutionY = static_cast<std::int16_t>(v.resolutionY);
    record->width = width;
    record->height = height;
    record->documentNumber = 1;
    record->modified = 0;
    record->formatCode = 0;
    record->formatFlags = 0;
    record->currentPlane = 1;
    record->floatingFlags = 0;
    record->selectionActive = 0;
    // The record owns its mask. The blank image starts without one, so the old block is freed and
    // the handle zeroed, which keeps a second fill from freeing it again.
    if (record->mask)
        BlockFree(record->mask);
    record->mask = 0;
}

int NewImageDialog(ImageRecord* record)
{
    State& s = S();
    s.ok = false;
    s.settings.lengthUnit = HVAppServices::GetDefaultUnits();
    s.dialog = DlgCreate(0, kNewImageTemplate, Init);
    // The bits above the low 16 give the handle's kind; with any other kind there is no dialog to
    // run, and the caller gets 0 without a message.
    if ((s.dialog >> 16) != kDlgKindRecorded)
        return 0;
    DlgRunModal(s.dialog, kNewImageTemplate, 0, 1);
    // A run that failed leaves its record behind.
    if (DlgGetRecord(s.dialog))
        DlgClose(s.dialog);
    if (!s.ok)
        return 0;
    // Without a record the choices are only remembered and the answer is 1. If the storage cannot
    // be had, the record keeps its new fields and the settings stay remembered, but the answer is
    // 0.
    if (record) {
        NewImageFillRecord(record, s.settings);
        if (ImgBufAlloc(&record->buffers[0], false, record->imageId) < 0)
            s.ok = false;
    }
    // A cancelled run has already returned, so the flag is false here only after a failed
    // allocation.
    if (!s.ok)
        ShowStatusError(kStatusNewImageNoStorage, kStatusNewImageNoStorage);
    return s.ok ? 1 : 0;
}

void NewImageResetForTests() { S() = State{}; }
