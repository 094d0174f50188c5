#pragma once
// The bucket's options dialog: whether a click fills the region at the point
// or the whole area (the selection, or the image without one), and whether
// the fill colourises instead of painting. OK writes the choices into the
// option record's fill options word; Cancel changes nothing.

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
