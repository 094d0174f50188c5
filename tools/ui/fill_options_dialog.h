#pragma once
// The fills' options dialogs. The bucket's: whether a click fills the region
// at the point or the whole area (the selection, or the image without one),
// and whether the fill colourises instead of painting. The fountain's: its
// shape (linear or radial), its colour model (RGB, or round the hue circle
// down or up) and the midpoint of its blend. OK writes the choices into the
// option record's fill options word (and the fountain's midpoint into its
// blend value); Cancel changes nothing.

#include <cstdint>

#include "dialogs/dialog.h"
#include "platform/resource_table.h"

struct ViewContext;

constexpr std::int16_t kBucketOptionsTemplate = rid::dlg::kBucketOptions;
// The bucket panel's button that opens the dialog, and the bucket's tool kind.
constexpr std::uint32_t kCtlBucketOptions = 1561;
constexpr int kBucketToolKind = 5;
constexpr int kBucketOptRegion = 20998;
constexpr int kBucketOptWholeArea = 20999;
constexpr int kBucketOptColourise = 21002;

// Runs the dialog modally. Colourise can be chosen only without a view or on
// an image of 24 bits or more.
void BucketOptionsDialog(ViewContext* view);

// The open dialog, 0 when none (tests drive it).
DialogHandle BucketOptionsHandle();

constexpr std::int16_t kFountainOptionsTemplate = rid::dlg::kFountainOptions;
constexpr int kFountainToolKind = 17;
constexpr int kFountainOptLinear = 20739;
constexpr int kFountainOptRadial = 20740;
constexpr int kFountainOptRgb = 20751;
constexpr int kFountainOptHueDown = 20752;
constexpr int kFountainOptHueUp = 20753;
constexpr int kFountainOptMidpoint = 20746;
constexpr int kFountainOptMidpointSlider = 20748;

// Runs the fountain's dialog modally. The colour models can be chosen only
// without a view or on an image of 24 bits or more.
void FountainOptionsDialog(ViewContext* view);

// The open fountain dialog, 0 when none (tests drive it).
DialogHandle FountainOptionsHandle();
