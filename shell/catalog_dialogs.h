#pragma once
// The contact sheets' dialogs: the search criteria of a new sheet, and the
// list of Photo CD discs to pick from when several are in.

#include <string>
#include <vector>

#include "platform/resource_table.h"

struct SearchCriteria;

constexpr std::uint32_t kSearchDialogTemplate = rid::dlg::kSearchCriteria;
constexpr int kSearchKindList = 1587;
constexpr int kSearchComparisonList = 1588;
constexpr int kSearchTypeList = 1589;
constexpr int kSearchTextItem = 1590;
constexpr int kSearchDriveList = 1591;
// Shown in the text item before the remembered text is put there.
inline constexpr const char* kSearchTextPlaceholder = "???";

constexpr std::uint32_t kDiscListTemplate = rid::dlg::kDiscList;
constexpr int kDiscListItem = 1571;

// Runs the search dialog: 1 when OK accepted the entry and the criteria were
// filled, 0 for Cancel (the criteria unchanged).
int SearchCriteriaDialog(SearchCriteria* criteria);

// The list of discs by serial number, the first one selected: the chosen
// index, or -1 for Cancel.
int ChooseDiscDialog(const std::vector<std::string>& serials);
