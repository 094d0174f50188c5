#pragma once
// The about box: the program's picture (bitmap 113) in the picture area 407,
// its text 403 and OK. The product shows template 100, the base application
// template 106. (The splash window shows the same picture frameless; it is
// the application's.)

#include <cstdint>

#include "platform/resource_table.h"

constexpr std::int16_t kAboutTemplateProduct = rid::dlg::kAboutVistrl;
constexpr std::int16_t kAboutTemplateBase = rid::dlg::kAbout;
constexpr int kAboutText = 403;
constexpr int kAboutPicture = 407;
constexpr std::uint32_t kAboutBitmap = rid::bmp::kSplash;

// Runs the about box over the main window; answers the button that closed it
// (0 when it could not be shown).
int OnAppAbout(bool product);
