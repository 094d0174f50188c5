#pragma once
// The print options' two dialogs: the halftone screens (a frequency and an
// angle per ink plate, the dot shape) and the transfer curves (an output
// curve per plate). They edit copies and store them in the print option
// record and the option record only on OK.

#include <cstdint>

#include "platform/resource_table.h"

constexpr std::uint32_t kCmdHalftoneScreens = 32966;
constexpr std::uint32_t kCmdTransferCurves = 32967;

constexpr std::int16_t kHalftoneTemplate = rid::dlg::kHalftoneScreens;
constexpr std::int16_t kTransferTemplate = rid::dlg::kTransferCurves;

// Controls of the halftone screen dialog.
constexpr int kScreenFrequencyFirst = 12311;  // + plate
constexpr int kScreenAngleFirst = 12315;      // + plate
constexpr int kScreenDotShape = 12319;
constexpr int kScreenResolutionLabel = 12322;
constexpr int kScreenResolutionCombo = 12323;
constexpr int kScreenRulingLabel = 12324;
constexpr int kScreenRulingEdit = 12325;
constexpr int kScreenCustom = 12326;
constexpr int kScreenFromTable = 12327;
constexpr int kScreenConventional = 12328;
constexpr int kScreenPrinter = 12329;

// Controls of the transfer curves dialog.
constexpr int kTransferLinear = 12339;
constexpr int kTransferPointFirst = 12340;  // + point, 11 points
constexpr int kTransferLink = 12352;
constexpr int kTransferPlateFirst = 12353;  // + plate
constexpr int kTransferApply = 12357;

// Command 32966.
void HalftoneScreenDialog();
// Command 32967.
void TransferCurvesDialog();
