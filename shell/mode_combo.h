#pragma once
// The owner-drawn mode combo box of the tool panels, whose entries are
// pictures.

#include <array>
#include <cstdint>

#include "platform/messages.h"
#include "platform/resource_table.h"
#include "platform/status.h"

class ComboBoxControl;
class Dc;
class ResourceLibrary;

// Item data of the seven entries, in list order, and the picture of each position.
constexpr std::array<std::intptr_t, 7> kModeComboItemData{0, 1, 6, 2, 3, 4, 5};
constexpr std::array<std::uint32_t, 7> kModeComboBitmaps{
    rid::bmp::kModeCombo0, rid::bmp::kModeCombo1, rid::bmp::kModeCombo2, rid::bmp::kModeCombo3,
    rid::bmp::kModeCombo4, rid::bmp::kModeCombo5, rid::bmp::kModeCombo6};

// Draw-item actions.
constexpr unsigned ODA_DRAWENTIRE = 0x0001;
constexpr unsigned ODA_SELECT = 0x0002;
constexpr unsigned ODA_FOCUS = 0x0004;

// Empties the combo box and adds the seven entries, with empty texts and
// their item data. False when the control is missing.
bool ComboFillFixed(ComboBoxControl& combo);
// The entries' height: the first picture's, read once.
void ModeComboMeasureItem(const ResourceLibrary& library, MeasureItemInfo& info);
// The whole item shows the picture of its position; a selected item gets a
// black frame, one losing the selection a white one.
void ModeComboDrawItem(const ResourceLibrary& library, Dc& dc, const DrawItemInfo& item, unsigned action);
// The picture centred across the item (at least 2 pixels in in the closed
// face), top-aligned.
void ModeComboDrawBitmap(const ResourceLibrary& library, Dc& dc, const DrawItemInfo& item, std::uint32_t bitmapId);

// Forgets the measured height (tests).
void ResetSharedPicturesForTests();
