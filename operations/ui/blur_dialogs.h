#pragma once
// The parameter dialogs of the Gaussian blur (template 299) and of the unsharp
// mask (template 300). OK keeps the values and, unless the radius is 0, sends
// the filter command back to the view's core command dispatcher, whence the
// effect layer asks here for the values and runs the effect. The values stay
// set while the program runs, so each dialog reopens with its last values.

#include <cstdint>

#include "platform/resource_table.h"

struct ViewContext;

constexpr std::int16_t kBlurDialogTemplate = rid::dlg::kBlur;
constexpr std::int16_t kUnsharpDialogTemplate = rid::dlg::kUnsharp;
constexpr int kBlurDialogRadius = 1171;
constexpr int kUnsharpDialogAmount = 1187;
constexpr int kUnsharpDialogRadius = 1188;
constexpr int kUnsharpDialogThreshold = 1189;

// Ranges and first values.
constexpr std::int32_t kBlurRadiusMin = 0;
constexpr std::int32_t kBlurRadiusMax = 100;
constexpr std::int16_t kBlurRadiusInitial = 25;
constexpr std::int32_t kUnsharpAmountMin = 1;
constexpr std::int32_t kUnsharpAmountMax = 100;
constexpr std::int16_t kUnsharpAmountInitial = 50;
constexpr std::int16_t kUnsharpRadiusInitial = 25;
constexpr std::int32_t kUnsharpThresholdMin = 0;
constexpr std::int32_t kUnsharpThresholdMax = 255;
constexpr std::int16_t kUnsharpThresholdInitial = 0;

// Run the dialog over the main window; the dialog's result, or 0 when it
// could not be created.
std::int16_t GaussianBlurDialog(ViewContext* view);
std::int16_t UnsharpMaskDialog(ViewContext* view);

std::int16_t GaussianBlurDialogValue();
void UnsharpMaskDialogValues(std::int16_t* amount, std::int16_t* radius, std::int16_t* threshold);


// Tests: the first values.
void BlurDialogsResetForTests();
