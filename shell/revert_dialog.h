#pragma once
// Revert to Saved: a modified image that has a file throws its changes away
// by loading that file again, after the user confirms it (template 309).

#include <cstdint>

#include "platform/resource_table.h"

struct ViewContext;

constexpr std::uint32_t kCmdRevert = 32775;
constexpr std::int16_t kRevertTemplate = rid::dlg::kRevert;

// True when the view's image has been changed and came from a file (it is
// not untitled).
bool ColorRestoreCanRun(const ViewContext* view);

// Asks first; on OK the current painting tool lets go, the document loads
// its file again (journal and undo versions go with the old image) and the
// view follows the reloaded image's size. A reload that fails reports it
// and keeps the image as it was. Answers the dialog's result (IDOK, IDCANCEL)
// or its failure status.
int ColorRestoreDialog(ViewContext* view);
