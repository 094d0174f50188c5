#pragma once
// The current paint colours as the user picks them: the colour editor's
// values recomputed from the foreground, and the colour picker opened for the
// foreground or background slot, whose accepted colour goes into the option
// record's RGB and four-ink forms.

#include <cstdint>
#include <functional>

// What the picker shows and hands back: RGB (four bytes, the last spare) and
// the four ink bytes of the same colour.
using PaintColourListener = std::function<void(const std::uint8_t* rgb, const std::uint8_t* inks)>;

// The one way a paint colour is chosen, whoever chooses it (the colour
// picker, the palette window, the dropper) and on whatever picture: the
// colour's RGB form, its grey and its four inks are set together, so that
// every picture paints with the colour last chosen, each in its own kind
// (a grey picture its grey, a 32-bit one its inks). A grey chosen on a grey
// picture is the colour of that grey; inks chosen on a 32-bit picture keep
// their bytes and give the RGB form and the grey of their colour. Nothing is
// redrawn here: the caller refreshes what shows the colours.
void PaintColourChoose(bool background, const std::uint8_t rgb[3]);
void PaintColourChoose(bool background, const std::uint8_t rgb[3], const std::uint8_t inks[4]);
void PaintColourChooseGrey(bool background, std::uint8_t grey);
void PaintColourChooseInks(bool background, const std::uint8_t inks[4]);
// How many times the foreground (or background) was chosen: what holds a
// colour for a while (an indexed picture's entry given in its place) tells
// by it whether the user chose anew since, even the very colour it holds.
std::uint32_t PaintColourChoices(bool background);

// The colour editor's model is grey (its values come from the grey level).
void ColorEditorSetGreyModel(bool grey);

// The shared colour model from the foreground: R, G, B (the foreground grey
// in a grey model), their hue, saturation and brightness, and their inks,
// which also become the option record's foreground four-byte form.
void ColorUpdateModelValues();

// Opens the colour picker on the caller's slots (rgb: 4 bytes, inks: 4 bytes)
// for the foreground or the background; in ink mode when inksFirst. The
// outcome comes through SetPaintColors. One pick at a time: a second request
// while one is open is refused with 0; 1 when the picker ran.
int PaintColorPick(std::uint8_t* rgb, std::uint8_t* inks, PaintColourListener listener, bool foreground,
                   bool inksFirst, std::uint32_t owner);

// Opens the colour picker for a colour that is no paint colour (a text
// object's): the listener alone takes the accepted colour; the paint colours
// and the shared model stay as they are. 0 as PaintColorPick.
int ColourPickFor(std::uint8_t* rgb, std::uint8_t* inks, PaintColourListener listener, bool inksFirst,
                  std::uint32_t owner);

// The picker's outcome. When accepted (a pick by ColourPickFor: only its
// slots and listener): the slots and the shared model take
// the colour, the option record's foreground or background RGB and four-byte
// form are set, the swatch is refreshed, then the listener is told. Nothing
// changes otherwise.
void SetPaintColors(const std::uint8_t* rgb, const std::uint8_t* inks, int accepted);

// Tests: no pick open, colour model not grey.
void PaintColoursResetForTests();
