#pragma once
// Where a new contact sheet comes from: a Photo CD disc, a folder, or nothing.
// The choice is remembered, and kept in the settings for the next run
// ("Contact Sheet", "Open From").

#include <cstdint>
#include <functional>

#include "platform/resource_table.h"

class CFileSpec;

constexpr std::int16_t kOpenChooserTemplate = rid::dlg::kOpenChooser;
constexpr int kOpenChooserPhotoCd = 499;
constexpr int kOpenChooserFolder = 500;
constexpr int kOpenChooserNothing = 501;
constexpr int kOpenChooserGroup = 100;

// The Photo CD disc chooser of the contact sheets: fills spec with the disc
// and answers 1 when a disc was chosen. Installed by the contact sheets; with
// none installed the choice answers 0.
using PhotoCdDiscChooserFn = std::function<int(CFileSpec& spec)>;
void OpenChooserSetPhotoCdChooser(PhotoCdDiscChooserFn chooser);

// Runs the chooser. 1 when a source was chosen: the disc chooser's answer for
// a Photo CD, and for a folder the chosen folder with its file pattern in spec.
int OpenChooserDialog(CFileSpec& spec);

// The choice the next opening starts with.
int OpenChooserLastChoice();

void OpenChooserResetForTests();
