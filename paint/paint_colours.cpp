/*
 * Every choice of a paint colour ends in the PaintColourChoose overload that takes both forms,
 * which counts the choice and writes the option record; the other choosers first derive the form
 * they lack. A pick from the colour picker waits in the one shared state until SetPaintColors
 * takes it out, accepted or not. That function then feeds a paint colour into the same chooser,
 * while any other colour goes just to its slots and listener.
 */
#include "paint/paint_colours.h"

#include <cstring>
#include <span>
#include <utility>

#include "core/option_record.h"
#include "paint/colour_convert.h"
#include "paint/ports.h"

namespace {

// The slots are borrowed pointers, written when the picker answers, so the caller must keep them
// alive until then.
struct PickRequest {
    bool open = false;
    std::uint8_t* rgb = nullptr;
    std::uint8_t* inks = nullptr;
    bool foreground = true;
    bool paint = true;  // the colour is a paint colour (not another object's)
    PaintColourListener listener;
};

struct ColourState {
    bool greyModel = false;
    std::uint32_t foreChoices = 0;
    std::uint32_t backChoices = 0;
    PickRequest pick;
};
ColourState colours;

void PickerResult(std::uint8_t* rgb, std::uint8_t* inks, int accepted) { SetPaintColors(rgb, inks, accepted); }

int OpenPick(PickRequest request, bool inksFirst, std::uint32_t owner)
{
    if (colours.pick.open || !request.rgb || !request.inks)
        return 0;
    std::uint8_t* rgb = request.rgb;
    std::uint8_t* inks = request.inks;
    // Stored before the picker is called, so an answer given from inside that call already finds
    // its request.
    colours.pick = std::move(request);
    const int shown = Paint().colourPicker(rgb, inks, inksFirst ? 1 : 0, &PickerResult, owner);
    // A picker that never opened never answers.
    if (!shown)
        colours.pick = PickRequest{};
    return shown;
}

}  // namespace

PaintPorts& Paint()
{
    static PaintPorts ports;
    return ports;
}

void PaintColourChoose(bool background, const std::uint8_t rgb[3], const std::uint8_t inks[4])
{
    // Both forms are copied before either setter runs, so the arguments may point into the option
    // record itself.
    const std::uint8_t colour[4] = {rgb[0], rgb[1], rgb[2], 0};
    const std::uint8_t ink[4] = {inks[0], inks[1], inks[2], inks[3]};
    ++(background ? colours.backChoices : colours.foreChoices);
    // The RGB setter sets the grey of the colour with it.
    if (background) {
        OptionsSetBackColor(colour);
        OptionsSetBackHsb(ink);
    } else {
        OptionsSetForeColor(colour);
        OptionsSetForeHsb(ink);
    }
}

void PaintColourChoose(bool background, const std::uint8_t rgb[3])
{
    std::uint8_t inks[4] = {0, 0, 0, 0};
    ColorRgbToCmyk(rgb[0], rgb[1], rgb[2], inks);
    PaintColourChoose(background, rgb, inks);
}

std::uint32_t PaintColourChoices(bool background) { return background ? colours.backChoices : colours.foreChoices; }

void PaintColourChooseGrey(bool background, std::uint8_t grey)
{
    const std::uint8_t rgb[3] = {grey, grey, grey};
    PaintColourChoose(background, rgb);
}

// Hands the inks on as given; the overload taking RGB alone would recompute them from the
// converted colour.
void PaintColourChooseInks(bool background, const std::uint8_t inks[4])
{
    std::uint8_t rgb[3] = {0, 0, 0};
    ColorCmykToRgb(inks, &rgb[0], &rgb[1], &rgb[2]);
    PaintColourChoose(background, rgb, inks);
}

void ColorEditorSetGreyModel(bool grey) { colours.greyModel = grey; }

void ColorUpdateModelValues()
{
    SharedColorModel& m = SharedColors();
    if (colours.greyModel) {
        m.red = m.green = m.blue = OptionsGetForeGray();
    } else {
        const std::uint8_t* fore = OptionsGetForeColor();
        m.red = fore[0];
        m.green = fore[1];
        m.blue = fore[2];
    }
    ColorRgbToHsbDisplay(m.red, m.green, m.blue, &m.hue, &m.saturation, &m.brightness);
    std::uint8_t inks[4] = {0, 0, 0, 0};
    ColorRgbToCmyk(m.red, m.green, m.blue, inks);
    m.cyan = inks[0];
    m.magenta = inks[1];
    m.yellow = inks[2];
    m.black = inks[3];
    // Despite the setter's name these are ink bytes. The foreground inks are replaced without
    // going through PaintColourChoose, so the choice count stays as it was.
    OptionsSetForeHsb(std::span<const std::uint8_t, 4>(inks, 4));
}

int PaintColorPick(std::uint8_t* rgb, std::uint8_t* inks, PaintColourListener listener, bool foreground,
                   bool inksFirst, std::uint32_t owner)
{
    return OpenPick(PickRequest{true, rgb, inks, foreground, true, std::move(listener)}, inksFirst, owner);
}

int ColourPickFor(std::uint8_t* rgb, std::uint8_t* inks, PaintColourListener listener, bool inksFirst,
                  std::uint32_t owner)
{
    // The foreground flag is a mere filler here: with paint false, SetPaintColors returns before
    // reading it.
    return OpenPick(PickRequest{true, rgb, inks, true, false, std::move(listener)}, inksFirst, owner);
}

void SetPaintColors(const std::uint8_t* rgb, const std::uint8_t* inks, int accepted)
{
    // The request is taken out and the state cleared first, so the listener may open another pick.
    // With no pick open the default request applies: an accepted colour goes to the foreground,
    // with no slots or listener.
    PickRequest request = std::move(colours.pick);
    colours.pick = PickRequest{};
    if (!accepted || !rgb || !inks)
        return;
    if (!request.paint) {
        if (request.rgb && request.rgb != rgb)
            std::memcpy(request.rgb, rgb, 3);
        if (request.inks && request.inks != inks)
            std::memcpy(request.inks, inks, 4);
        if (request.listener)
            request.listener(request.rgb ? request.rgb : rgb, request.inks ? request.inks : inks);
        return;
    }
    SharedColorModel& m = SharedColors();
    m.red = rgb[0];
    m.green = rgb[1];
    m.blue = rgb[2];
    m.cyan = inks[0];
    m.magenta = inks[1];
    m.yellow = inks[2];
    m.black = inks[3];
    std::uint8_t colour[4] = {rgb[0], rgb[1], rgb[2], 0};
    std::uint8_t ink[4] = {inks[0], inks[1], inks[2], inks[3]};
    // Three bytes are copied, so the slot's spare fourth byte keeps its value. A picker that
    // edited the slot in place needs no copy.
    if (request.rgb && request.rgb != rgb)
        std::memcpy(request.rgb, colour, 3);
    if (request.inks && request.inks != inks)
        std::memcpy(request.inks, ink, 4);
    PaintColourChoose(!request.foreground, colour, ink);
    Paint().paintColoursRefresh();
    if (request.listener)
        request.listener(request.rgb ? request.rgb : colour, request.inks ? request.inks : ink);
}

// The choice counts return to zero too, so a count remembered from before no longer compares.
void PaintColoursResetForTests() { colours = ColourState{}; }
