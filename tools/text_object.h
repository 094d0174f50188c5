#pragma once
// A text object: a block of text with its own font, style, alignment, colour
// and box that floats over an image until it is flattened into the pixels.
// The font height is kept in image pixels at the image height the object was
// made for, and scaled to the current image height (and the view's zoom)
// wherever it is drawn, so text keeps its proportion when the image is resized.
//
// Fonts, text measuring and drawing on a view belong to the display layer,
// which this folder does not see: they are reached through TextObjectSurface,
// installed at start-up (tests install a fake). The font dialog and the
// renderer that turns an object into pixels are reached the same way.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/font_dialog_record.h"
#include "platform/color.h"
#include "platform/dc.h"
#include "platform/font_table.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/text_string.h"

struct ImageRecord;
struct ViewContext;

constexpr std::int32_t kTextAlignLeft = 1;
constexpr std::int32_t kTextAlignCentre = 2;
constexpr std::int32_t kTextAlignRight = 3;

// The font block's size word once a default font was given.
constexpr std::int16_t kTextFontSizeWord = 275;
// The style description: 79 characters and a terminating zero.
constexpr int kTextStyleChars = 80;
// The default font for new text.
constexpr int kTextDefaultFontHeight = -18;
constexpr std::string_view kTextDefaultFace = "Times New Roman";
// Font creation settings of the text objects' fonts.
constexpr std::uint8_t kTextOutPrecision = 3;   // stroke precision
constexpr std::uint8_t kTextClipPrecision = 2;  // stroke clipping
constexpr std::uint8_t kTextQuality = 2;        // proof quality
constexpr std::uint8_t kTextVariablePitch = 0x02;
constexpr std::uint8_t kTextPitchAndFamily = FF_ROMAN | kTextVariablePitch;
// Resource strings of the style description: the format (filled with the
// face, the bold word, the italic word and the height), "bold", "italic".
constexpr std::uint32_t kTextStyleFormatString = rid::str::kStyleFormat;
constexpr std::uint32_t kTextStyleBoldString = rid::str::kStyleBold;
constexpr std::uint32_t kTextStyleItalicString = rid::str::kStyleItalic;
// Shown when text had to be shrunk to stay inside the image; not an error.
constexpr Status kStatusTextFontShrunk = -7070;

// The font of an object: the description, the font dialog's state and the
// metrics. Fonts themselves are made by the surface for each operation that
// needs one and never outlive it.
struct TextFontBlock {
    std::int16_t sizeWord = 0;
    char styleText[kTextStyleChars] = {};
    LogFont logFont = ZeroLogFont();
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    FontDialogRecord dialog{ZeroLogFont(), 0, 0};
    TextMetrics metrics{};

    static LogFont ZeroLogFont()
    {
        LogFont f;
        f.weight = 0;
        return f;
    }
};

class CTextObject : public CTextString {
public:
    // Every field zero (no text, no style, colour black, empty box) except
    // the alignment, which is left.
    CTextObject();
    CTextObject(const CTextObject& other) = default;
    CTextObject& operator=(const CTextObject& other) = default;
    ~CTextObject() override = default;

    // Copies everything that makes the object's look and place from source
    // (not the metrics, not the edit-accepted flag), and the text. Copying an
    // object onto itself does nothing.
    void CopyFrom(const CTextObject& source);
    // Stores the text; null stores the empty text.
    void SetText(const char* text);
    void SetBox(const Rect16& box);
    // The box in the view's window coordinates: left and top truncate, right
    // and bottom round up. Without a view (or a zero zoom) the box itself.
    void BoxToWindow(const ViewContext* view, Rect16* out) const;
    // The text as drawn: the soft line breaks of the edit box (carriage
    // return, carriage return, line feed) are dropped so the text rewraps.
    std::string GetDisplayText() const;
    // Takes source's look (when given), rebuilds the metrics, grows the box
    // downward when its lines need more rows than it has, moves it up (as
    // far as the image's top, keeping its width) when they would run past
    // the image's bottom, shrinks the font when the text still runs past
    // the image's right or bottom edge (showing kStatusTextFontShrunk),
    // then draws the object. 1, or 0 when the display cannot measure.
    int Measure(const CTextObject* source, ViewContext* view);
    // Draws the object on the view at its zoom (zoomed in or out, as the
    // pixels it merges into); 1, or 0 when no font is made.
    int Draw(ViewContext* view);
    // Scales the font height by newHeight / oldHeight and rebuilds the
    // metrics and the style description. Always 0.
    int RescaleFont(int newHeight, int oldHeight);
    // Without the dialog: gives an object without a face the default font
    // (answers 0). With it: runs the font dialog on the object and answers
    // whether it was accepted.
    int ChooseFont(int runDialog);
    // Face and size in image pixels with the object's style; answers 1.
    int SetFont(std::string_view face, int size);
    // What the text tool adds to the right and bottom of its edit box.
    int EditMargin(const ViewContext* view) const;

    // The font with the style flags written in (weight 700 or 400, italic,
    // underline, strike-out).
    LogFont StyledFont();
    // The font height for an image of imageHeight rows at the zoom n / d.
    int ScaledFontHeight(int imageHeight, int numerator, int denominator) const;
    // The font the object is shown in on the view (null: at 1:1, at its
    // creation height): styled, scaled to the image's height and the zoom,
    // and hard-edged unless edges are smoothed, as the text is merged.
    LogFont ScreenFont(const ViewContext* view);
    ColorRef Colour() const { return Rgb(colour[0], colour[1], colour[2]); }

    TextFontBlock font;
    std::int32_t editAccepted = 0;
    std::int32_t bold = 0;
    std::int32_t italic = 0;
    std::int32_t underline = 0;
    std::int32_t strikeOut = 0;
    std::int32_t smoothEdges = 0;
    std::int32_t proportional = 0;
    std::int32_t locked = 0;
    std::int16_t lineHeight = 0;
    std::int16_t widestChar = 0;
    std::int16_t averageChar = 0;
    std::int16_t imageHeightAtCreation = 0;
    std::int32_t lineCount = 0;
    std::int32_t alignment = kTextAlignLeft;
    std::uint8_t colour[4] = {};  // red, green, blue, 0
    Rect16 box{};

private:
    void ReadMetrics(bool withPitch);
    void RebuildStyleText();
};

// The settings for new text and the edit buffer of the text tool.
extern CTextObject DefaultTextObject;

// ---- the display side --------------------------------------------------------

// What the text objects need of the display: a "DISPLAY" context for fonts
// and measuring, drawing on a view's window, the inverting rectangles of the
// handles and the band painter. Installed by the view at start-up.
class TextObjectSurface {
public:
    virtual ~TextObjectSurface() = default;
    // Vertical dots per inch of the display.
    virtual int DisplayDpiY() = 0;
    // Makes the font on the display and reads its metrics; false when no
    // display context or no font can be made.
    virtual bool FontMetrics(const LogFont& font, TextMetrics* metrics) = 0;
    // Lays the text out in rect with the format (DT_CALCRECT among it) and
    // sets rect to what it covers; false when no display context can be made.
    virtual bool MeasureText(const LogFont& font, std::string_view text, Rect16* rect, unsigned format) = 0;
    // Draws the text into the window rectangle of the view with a
    // transparent background and the display palette; false when the font
    // cannot be made.
    virtual bool DrawText(ViewContext* view, const LogFont& font, std::string_view text, const Rect16& windowRect,
                          unsigned format, ColorRef colour) = 0;
    // Draws the object on the view's window as the pixels merging it into
    // the picture gives, shown at the view's zoom as the picture's own
    // pixels are. False when it cannot (no window, as for a printed page, or
    // no memory); the object is then drawn as text in a font scaled to the zoom.
    virtual bool DrawMerged(ViewContext* view, const CTextObject& object) = 0;
    // The inverting rectangle of the tools (flags 0x100 filled black, 0x200
    // hatched, 2 inverted outline), in window coordinates.
    virtual void XorRectangle(ViewContext* view, int left, int top, int right, int bottom, int flags,
                              int penWidth) = 0;
    // Repaints a window rectangle of the view from the image, band by band,
    // text objects included; the same part of the picture in the image's
    // other views is invalidated (they draw the same objects).
    virtual void BandDraw(ViewContext* view, const Rect16& windowRect) = 0;
    // Sets the band-drawing mode and answers the one before.
    virtual int BandModeSwap(int mode) = 0;
    // Invalidates the whole window of the view and of every other view of its image.
    virtual void InvalidateAll(ViewContext* view) = 0;
};

// Installs the surface (not owned; nullptr removes it) and answers the one before.
TextObjectSurface* TextObjectsSetSurface(TextObjectSurface* surface);
TextObjectSurface* TextObjectsSurface();

// What the text objects need of the text tool, the font dialog and the
// renderer, filled at start-up by those modules. An empty entry answers the
// value named beside it.
// The font dialog, the rendering of an object into pixels and the text
// tool's edit box are reached through ToolsLayer().text (tools/ports.h).

// The program-wide smooth-edges state of the font dialog, which every drawn
// object takes: 0 at start, then the flag of the object whose dialog opened
// last, or the dialog's check box when it was accepted.
int TextFontSmoothEdges();
void TextFontSetSmoothEdges(int value);

// Formats the style description into at most kTextStyleChars - 1 characters:
// the format's first %s takes the face, the second the bold word, the third
// the italic word, and its first integer conversion the height. Any other
// conversion stands as written, so a format can never read what is not there.
std::string TextStyleDescription(std::string_view format, std::string_view face, std::string_view boldWord,
                                 std::string_view italicWord, int height);

// The image size a box is kept in.
// Right at most the image width, bottom at most its height; true when changed.
bool TextBoxClampToImage(const ImageRecord* image, Rect16* rect);
// Moves the box so that its centre lies inside the image; true when moved.
bool TextBoxKeepCentreInside(const ImageRecord* image, Rect16* rect);

// Tests: the smooth-edges state, the hooks, the surface and DefaultTextObject
// back to their state before start-up.
void TextObjectResetForTests();
