#pragma once
// The print dialog's size arithmetic, apart from the dialog: choosing a size
// mode, the scale typed in percent, the printed size shown in one of five
// units, and the rules that decide whether a size may be printed and whether
// "several pages" is offered. Everything works on the print job's state
// (PrintSizeGet, PrintCapsGet), which the dialog shares with the job.

#include <cstdint>
#include <string>

#include "platform/resource_table.h"

// The units of the size display, in the order of their list.
constexpr int kPrintUnitDots = 0;
constexpr int kPrintUnitInches = 1;
constexpr int kPrintUnitCentimetres = 2;
constexpr int kPrintUnitPicas = 3;
constexpr int kPrintUnitPoints = 4;
constexpr int kPrintUnitCount = 5;
// The names of the units, in the list's order.
inline constexpr int kPrintUnitNames[kPrintUnitCount] = {rid::str::kUnitPixels, rid::str::kUnitInches,
                                                         rid::str::kUnitCm, rid::str::kUnitPicas,
                                                         rid::str::kUnitPoints};
// The list starts on inches until a default unit says otherwise.
constexpr int kPrintUnitInitial = kPrintUnitInches;

// The scale field, in percent.
constexpr int kPrintScaleMinimum = 1;
constexpr int kPrintScaleMaximum = 800;
constexpr int kPrintScaleInitial = 100;
// Scales below this are taken as it (an empty field or 0 would print nothing).
constexpr double kPrintScaleFloor = 0.01;

// The list index that follows the program's default unit (points, inches,
// centimetres, picas or pixels); any other unit keeps lastIndex.
int PrintUnitIndexFor(int defaultUnit, int lastIndex);

// The width and height of the printed size as the display shows them in the
// unit: whole printer dots, or inches, centimetres, picas and points with
// four or three decimals, left-aligned in seven characters.
struct PrintSizeTexts {
    std::string width;
    std::string height;
};
PrintSizeTexts PrintSizeFormat(int unitIndex);

// Chooses the size mode (kPrintSizeDots .. kPrintSizeScaled) and computes the
// size again for the image (or the page).
struct ImageRecord;
void PrintSizeSetMode(std::int16_t mode, const ImageRecord* image);

// Takes the scale field's value in percent (negative: empty or not a
// number, taken as 0) and computes the size again.
void PrintSizeSetScalePercent(long percent, const ImageRecord* image);

// The printed size is larger than the page on either side.
bool PrintSizeExceedsPage();
// "Several pages" is offered: the scaled mode with a size larger than the
// page, or at any scale when the size was computed without an image.
bool PrintSeveralPagesOffered();
// The size may be printed: it fits the page, or it goes on several pages.
bool PrintSizeAccepted();
// The enabling of the resample box and of the scale field for the mode.
bool PrintResampleOffered(std::int16_t mode);
bool PrintScaleOffered(std::int16_t mode);

// The dialog opens: actual size, several pages off; the scale keeps its value.
void PrintSizeDialogOpened(const ImageRecord* image);
