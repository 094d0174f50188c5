#pragma once
// The contact sheets' caption options: small or large cells, whether the
// cells show their numbers and their file names, and the colour that marks
// the selected cells. They are kept in the settings' "Contact Sheet" section
// and shared by every contact sheet of the program.

#include <array>
#include <cstdint>
#include <string_view>

class Profile;

struct CaptionOptions {
    bool smallCells = false;
    bool showNumber = false;
    bool showFileName = true;
    std::array<std::uint8_t, 3> highlight = {255, 0, 0};
    friend bool operator==(const CaptionOptions&, const CaptionOptions&) = default;
};

CaptionOptions CaptionOptionsGet();
void CaptionOptionsSet(const CaptionOptions& options);

// The highlight colour of a settings text of three numbers (decimal, or
// with 0x or 0 in front as C writes them): red when one is missing or
// negative, each above 254 taken as 255.
std::array<std::uint8_t, 3> CaptionParseHighlight(std::string_view text);

// Read from and write to the settings.
void ContactSheetCaptionLoad(const Profile& profile);
void ContactSheetCaptionSave(Profile& profile);
