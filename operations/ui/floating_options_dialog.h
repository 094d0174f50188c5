#pragma once
// The paste controls of the floating piece: how the piece is combined with
// the image below it (opacity, paste mode, and per channel a tone range of
// the piece and one of the image that limit which pixels take part). The
// dialog changes the floating piece's options live and repaints the image;
// OK records them in the journal, Cancel puts back what was there.

#include <cstdint>

#include "platform/resource_table.h"
#include "platform/status.h"

struct ViewContext;

constexpr std::int16_t kPasteControlsTemplate = rid::dlg::kPasteControls;
constexpr std::int16_t kOpPasteControls = 5050;

constexpr int kPasteLabel = 20483;
constexpr int kPasteOpacityShown = 20484;
constexpr int kPastePicture = 20486;
constexpr int kPasteOpacitySlider = 20487;
constexpr int kPasteMode = 20494;
constexpr int kPasteExpand = 20495;
constexpr int kPasteLink = 20496;
// The low and high edits of each range: the piece's first, then the image's;
// grey (or red), green, blue.
constexpr int kPastePieceGreyLow = 20498;
constexpr int kPastePieceGreyHigh = 20499;
constexpr int kPasteImageGreyLow = 20501;
constexpr int kPasteImageGreyHigh = 20502;
constexpr int kPastePieceGreenLow = 20504;
constexpr int kPastePieceGreenHigh = 20505;
constexpr int kPasteImageGreenLow = 20507;
constexpr int kPasteImageGreenHigh = 20508;
constexpr int kPastePieceBlueLow = 20510;
constexpr int kPastePieceBlueHigh = 20511;
constexpr int kPasteImageBlueLow = 20513;
constexpr int kPasteImageBlueHigh = 20514;
// The sliders of the ranges, two thumbs each (low, high), in the same order.
constexpr int kPastePieceGreySlider = 20500;
constexpr int kPasteImageGreySlider = 20503;
constexpr int kPastePieceGreenSlider = 20506;
constexpr int kPasteImageGreenSlider = 20509;
constexpr int kPastePieceBlueSlider = 20512;
constexpr int kPasteImageBlueSlider = 20515;
// The labels of the ranges: "Piece", "Image", then the piece's channels and
// the image's.
constexpr int kPasteLabelsFirst = 20520;
constexpr int kPasteLabelsLast = 20527;
constexpr std::uint32_t kPastePictureBitmap = rid::bmp::kPasteHotSpot;
// The texts of the button that opens and closes the ranges.
constexpr std::uint32_t kStringPasteRangesOpen = rid::str::kPasteRangesOpen;
constexpr std::uint32_t kStringPasteRangesClose = rid::str::kPasteRangesClose;

// Runs the dialog for the view's image. The framework's run answer, or a
// negative status when the dialog cannot be made.
Status ToneRangeDialog(ViewContext* view);

// The open dialog (0 when none), for the program's tests.
std::uint32_t ToneRangeDialogHandle();
