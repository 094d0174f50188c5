#pragma once
// The 256 colours of the colour palette window and what they follow: the
// current image's own colour table (indexed images), a grey ramp (grey
// images and views that do not show every colour channel), or the standard
// palette, which the user may edit and which keeps its edits for the rest of
// the run. Plain engine state: the window draws it, palette files read and
// write it.
//
// Colours are 4 bytes each: red, green, blue and a spare byte.

#include <cstdint>

struct ImageRecord;

constexpr int kPalWindowColours = 256;
constexpr int kPalColourBytes = 4;

// What the grid shows.
constexpr std::int16_t kPalModeGrey = 1;
constexpr std::int16_t kPalModeIndexed = 2;
constexpr std::int16_t kPalModeStandard = 3;

// The channel code bits (three colour channels and the mask) a view must
// show for a deep image to get the editable palette.
constexpr std::uint16_t kPalAllColourChannels = 0x87;

// The picks the window starts with: black as foreground, white (the cube's
// last entry) as background.
constexpr int kPalFirstForePick = 0;
constexpr int kPalFirstBackPick = 215;

// Fills out with the standard palette: the 6 x 6 x 6 colour cube (red
// slowest), then ten greys, ten blues, ten greens and ten reds.
void PalBuildStandard(std::uint8_t out[kPalWindowColours][kPalColourBytes]);

// The mode an image shown with the view's channel code gets.
std::int16_t PalModeFor(const ImageRecord* image, std::uint16_t channelCode);

// Follows the image: leaving the standard mode keeps the shown colours as the
// standard palette; entering it shows the standard palette again; the
// indexed mode shows the image's table (white past its count) and keeps its
// colours for nearest-colour matching. Answers the new mode.
std::int16_t PalSync(const ImageRecord* image, std::uint16_t channelCode);

std::int16_t PalMode();

// The colour that paints the image the window follows, as the swatches show
// it: in the grey mode the grey level the image keeps for the paint grey, in
// the indexed mode the nearest colour of its table, else the paint colour.
void PalPaintColour(bool background, std::uint8_t rgb[3]);

// The same colour with its four inks, as a colour dialog opens on it (red,
// green, blue and a spare 0; the inks): the option record's inks while the
// colour is the record's, else those of the colour shown.
void PalPaintColourForms(bool background, std::uint8_t rgb[4], std::uint8_t inks[4]);

// Copies the shown colours out: min(n, 256) of them; destination entries
// from 256 to n - 1 become white (their spare byte untouched).
int PalWindowGetColors(std::uint8_t* destination, int n);
// Takes min(n, 256) colours, makes the rest white and, in the standard mode,
// keeps them as the standard palette. Answers the number taken.
int PalWindowSetColors(const std::uint8_t* source, int n);
// One shown colour (0..255); null for another index.
const std::uint8_t* PalColour(int index);
// Sets one shown colour back to the standard palette's entry (modes 2 and 3;
// the grey ramp cannot change). True when it changed the colour.
bool PalRestoreEntry(int index);

// The index last picked as foreground and as background.
int PalWindowGetMode();
int PalWindowGetMode2();
void PalSetPicks(int fore, int back);

// The nearest colour of the indexed image's list (smallest sum of squared
// differences, the first of equal ones); the colour itself when no list.
void PalWindowNearestColor(std::uint8_t rgb[3]);
// The index of that colour in the list; -1 when there is no list.
int PalWindowNearestEntry(const std::uint8_t rgb[3]);

// Back to the start of a run: the standard palette, mode 3, first picks.
void PalWindowReset();
