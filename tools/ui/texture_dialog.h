#pragma once
// The paper texture dialog: the user picks one of the paper textures shipped
// in the papers folder, how strongly it shows, a mode and an option, and sees
// the result in a preview before accepting it. The texture itself lives in
// the painting engine's texture buffer; this module asks the engine to load
// it and hands the loaded grain to the brushes.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "dialogs/dialog.h"
#include "platform/geometry.h"
#include "platform/resource_table.h"

constexpr std::int16_t kTextureTemplate = rid::dlg::kPaperTexture;
constexpr int kTextureList = 1795;
constexpr int kTexturePreview = 1796;
constexpr int kTextureModeFirst = 1797;
constexpr int kTextureModeSecond = 1798;
constexpr int kTextureFlag = 1799;
constexpr int kTextureStrength15 = 1800;
constexpr int kTextureStrength25 = 1801;
constexpr int kTextureStrength50 = 1802;
constexpr int kTextureStrengthCustom = 1803;
constexpr int kTextureStrength = 1804;
constexpr int kTextureStrengthSlider = 1805;

constexpr int kTextureCount = rid::str::kTextureNames.count;
// The names shown in the list. The frame's mode texts already hold 7220..7226,
// so the names take a block of their own.
constexpr std::uint32_t kTextureNameFirst = rid::str::kTextureNames.first;
constexpr std::uint32_t kTextureFileFirst = rid::str::kTextureFiles.first;  // file base names, ".pcx" added
constexpr std::size_t kTextureFileNameChars = 8;
constexpr std::uint32_t kTextureReadFailed = rid::str::kTextureReadFailed;  // "%s" gets the path
constexpr int kTextureInitial = 18;
constexpr int kTextureStrengthInitial = 25;
constexpr std::uint32_t kTexturePreviewFace = 0xC0C0C0;  // RGB (192, 192, 192)

// What the dialog needs of the painting engine's texture buffer. The dialog
// calls the painting engine's own (LoadPaperTexture, PaperTextureRead,
// PaperTextureGet); TextureSetServices is a test seam, which the program
// never calls: a test puts a fake texture buffer in
// (TextureDialogResetForTests gives the engine's back).
struct PaperTextureServices {
    // Loads the start-up paper texture; non-zero on success.
    std::function<int()> loadDefault;
    // Reads a texture file into the buffer; non-zero on success.
    std::function<int(const std::string& path, int strength, int flag, int mode)> read;
    // The loaded texture: width, height and grey pixels; false when none.
    std::function<bool(int& width, int& height, const std::uint8_t*& pixels)> get;
};
void TextureSetServices(PaperTextureServices services);
// The painting engine's texture buffer, as the dialog uses it.
PaperTextureServices PaintEngineTextureServices();

// What the dialog keeps while the program runs.
struct TextureSettings {
    int texture = kTextureInitial;
    int strength = kTextureStrengthInitial;
    int mode = 0;
    int flag = 0;
    int loaded = kTextureInitial;
};
const TextureSettings& TextureCurrentSettings();

// Runs the dialog when the start-up texture can be loaded; else does nothing.
void TextureDialog();

// Loads texture n (0..20) with these options; on success n becomes the loaded
// texture and the brushes get its grain. On failure shows the read-failure
// message with the path and puts the list (when open) back on the loaded one.
// 1 or 0.
int TextureSelect(int n, int strength, int flag, int mode);

// The file of texture n: the papers folder, the name string and ".pcx".
std::string TextureFilePath(int n);

// The preview tone map: strength 100 shows the texture as it is, 0 at a third
// of its brightness.
std::uint8_t TextureToneOf(int value, int strength);
// Fills w x h grey preview pixels: the texture repeated from the top-left,
// through the tone map.
void TexturePreviewPixels(std::span<std::uint8_t> out, int width, int height, const std::uint8_t* texture,
                          int textureWidth, int textureHeight, int strength);

// The open dialog's handle (0 when none), for tests.
DialogHandle TextureDialogHandle();
// Tests: settings back to their initial values, services forgotten.
void TextureDialogResetForTests();
