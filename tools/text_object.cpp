#include "tools/text_object.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "document/image_record.h"
#include "platform/strings.h"
#include "tools/ports.h"
#include "core/ui_state.h"

CTextObject DefaultTextObject;

namespace {

constexpr int kBoldWeight = FW_BOLD;
constexpr int kNormalWeight = FW_NORMAL;
// A weight above this counts as bold when read back from the font dialog.
constexpr int kBoldThreshold = 500;

struct TextObjectModule {
    TextObjectSurface* surface = nullptr;
    int smoothEdges = 0;
};

TextObjectModule& M()
{
    static TextObjectModule module;
    return module;
}

int AbsInt(int v) { return v < 0 ? -v : v; }

// Multiplies a font height by a ratio, truncating, and never lets a real
// height become 0 (which would ask for the display's default size).
int ScaleHeight(int height, double factor)
{
    const auto scaled = static_cast<int>(static_cast<double>(height) * factor);
    if (scaled == 0 && height != 0)
        return height < 0 ? -1 : 1;
    return scaled;
}

}  // namespace

CTextObject::CTextObject() = default;

void CTextObject::CopyFrom(const CTextObject& source)
{
    if (&source == this)
        return;
    alignment = source.alignment;
    bold = source.bold;
    italic = source.italic;
    underline = source.underline;
    strikeOut = source.strikeOut;
    smoothEdges = source.smoothEdges;
    std::memcpy(colour, source.colour, sizeof colour);
    lineHeight = source.lineHeight;
    widestChar = source.widestChar;
    averageChar = source.averageChar;
    proportional = source.proportional;
    locked = source.locked;
    imageHeightAtCreation = source.imageHeightAtCreation;
    lineCount = source.lineCount;
    box = source.box;
    const TextMetrics keep = font.metrics;
    font = source.font;
    font.metrics = keep;
    Assign(source);
}

void CTextObject::SetText(const char* text) { Assign(CTextString(text)); }

void CTextObject::SetBox(const Rect16& r) { box = r; }

void CTextObject::BoxToWindow(const ViewContext* view, Rect16* out) const
{
    if (!view || view->zoomNumerator <= 0 || view->zoomDenominator <= 0) {
        *out = box;
        return;
    }
    const std::int32_t n = view->zoomNumerator;
    const std::int32_t d = view->zoomDenominator;
    const std::int32_t sx = view->visible.left;
    const std::int32_t sy = view->visible.top;
    out->left = static_cast<std::int16_t>(box.left * n / d - sx);
    out->top = static_cast<std::int16_t>(box.top * n / d - sy);
    out->right = static_cast<std::int16_t>((box.right * n + d - 1) / d - sx);
    out->bottom = static_cast<std::int16_t>((box.bottom * n + d - 1) / d - sy);
}

std::string CTextObject::GetDisplayText() const
{
    const std::string_view text(Text(), static_cast<std::size_t>(std::max<std::int32_t>(Length(), 0)));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\r') {
            i += 3;  // the pair and the line feed (or whatever follows it)
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

LogFont CTextObject::StyledFont()
{
    LogFont& f = font.logFont;
    f.weight = bold ? kBoldWeight : kNormalWeight;
    f.italic = italic != 0;
    f.underline = underline != 0;
    f.strikeOut = strikeOut != 0;
    return f;
}

int CTextObject::ScaledFontHeight(int imageHeight, int numerator, int denominator) const
{
    const std::int64_t height = font.logFont.height;
    // A zeroed object records no creation height: its height is taken as it is.
    const std::int64_t created = imageHeightAtCreation > 0 ? imageHeightAtCreation : imageHeight;
    if (created <= 0 || denominator <= 0 || numerator <= 0)
        return static_cast<int>(height);
    return static_cast<int>(std::int64_t{imageHeight} * numerator * height / denominator / created);
}

void CTextObject::ReadMetrics(bool withPitch)
{
    TextObjectSurface* surface = M().surface;
    TextMetrics tm;
    if (!surface || !surface->FontMetrics(StyledFont(), &tm))
        return;
    font.metrics = tm;
    lineHeight = static_cast<std::int16_t>(tm.height + tm.externalLeading);
    widestChar = static_cast<std::int16_t>(tm.maxCharWidth);
    averageChar = static_cast<std::int16_t>(tm.aveCharWidth);
    if (withPitch)
        proportional = tm.fixedPitch ? 0 : 1;
}

void CTextObject::RebuildStyleText()
{
    const LogFont& f = font.logFont;
    const std::string text = TextStyleDescription(
        LoadResString(kTextStyleFormatString), f.face,
        f.weight > kBoldThreshold ? LoadResString(kTextStyleBoldString) : std::string(),
        f.italic ? LoadResString(kTextStyleItalicString) : std::string(), AbsInt(f.height));
    std::memset(font.styleText, 0, sizeof font.styleText);
    std::memcpy(font.styleText, text.data(), std::min<std::size_t>(text.size(), kTextStyleChars - 1));
}

LogFont CTextObject::ScreenFont(const ViewContext* view)
{
    LogFont f = StyledFont();
    const int imageHeight = view && view->image ? view->image->height : imageHeightAtCreation;
    const int n = view ? view->zoomNumerator : 1;
    const int d = view ? view->zoomDenominator : 1;
    f.height = ScaledFontHeight(imageHeight, n, d);
    // The screen shows the edges the text gets when it is merged: hard
    // without smooth edges (the rendered mask holds only 0 and 255).
    if (!M().smoothEdges)
        f.quality = kFontQualityNoSmoothing;
    return f;
}

int CTextObject::Draw(ViewContext* view)
{
    smoothEdges = M().smoothEdges;
    TextObjectSurface* surface = M().surface;
    if (!surface)
        return 0;
    // Zoomed in or out, text laid out in a font scaled to the zoom takes
    // other hinting and metrics than at the picture's scale: its letters and
    // lines fall a pixel or more away from where merging puts them. The view
    // shows the merged pixels instead, zoomed as the picture's own.
    if (view && view->zoomNumerator > 0 && view->zoomDenominator > 0 &&
        view->zoomNumerator != view->zoomDenominator && surface->DrawMerged(view, *this))
        return 1;
    Rect16 windowBox;
    BoxToWindow(view, &windowBox);
    const LogFont f = ScreenFont(view);
    unsigned format = DT_NOPREFIX | DT_WORDBREAK;
    if (alignment == kTextAlignCentre)
        format |= DT_CENTER;
    else if (alignment == kTextAlignRight)
        format |= DT_RIGHT;
    return surface->DrawText(view, f, GetDisplayText(), windowBox, format, Colour()) ? 1 : 0;
}

int CTextObject::Measure(const CTextObject* source, ViewContext* view)
{
    if (source && source != this) {
        alignment = source->alignment;
        bold = source->bold;
        italic = source->italic;
        underline = source->underline;
        strikeOut = source->strikeOut;
        smoothEdges = source->smoothEdges;
        std::memcpy(colour, source->colour, sizeof colour);
        lineHeight = source->lineHeight;
        widestChar = source->widestChar;
        averageChar = source->averageChar;
        proportional = source->proportional;
        imageHeightAtCreation = source->imageHeightAtCreation;
        const TextMetrics keep = font.metrics;
        font = source->font;
        font.metrics = keep;
    }
    TextObjectSurface* surface = M().surface;
    TextMetrics tm;
    if (!surface || !surface->FontMetrics(StyledFont(), &tm))
        return 0;
    font.metrics = tm;
    lineHeight = static_cast<std::int16_t>(tm.height + tm.externalLeading);
    widestChar = static_cast<std::int16_t>(tm.maxCharWidth);
    averageChar = static_cast<std::int16_t>(tm.aveCharWidth);
    proportional = tm.fixedPitch ? 0 : 1;

    const ImageRecord* image = view ? view->image : nullptr;
    if (!IsEmpty()) {
        // Laid out as it is drawn into the picture: in the box's width, in
        // the font scaled to the image's height now.
        LogFont layoutFont = font.logFont;
        if (image)
            layoutFont.height = ScaledFontHeight(static_cast<int>(image->height), 1, 1);
        Rect16 measured = box;
        if (!surface->MeasureText(layoutFont, GetDisplayText(), &measured,
                                  DT_NOPREFIX | DT_CALCRECT | DT_WORDBREAK))
            return 0;
        // Lines that would run past the picture's bottom take the box up,
        // as far as its top, before the font is made smaller: text typed at
        // the bottom edge stays as large as it was typed.
        if (image && measured.bottom > static_cast<std::int32_t>(image->height) && box.top > 0) {
            const int up = std::min<int>(measured.bottom - static_cast<std::int32_t>(image->height), box.top);
            measured.Offset(0, static_cast<std::int16_t>(-up));
            box.Offset(0, static_cast<std::int16_t>(-up));
        }
        Rect16 clamped = measured;
        if (image && TextBoxClampToImage(image, &clamped)) {
            const int measuredHeight = measured.bottom - measured.top;
            const int clampedHeight = clamped.bottom - clamped.top;
            // A layout without height gives no ratio to shrink by.
            if (measuredHeight > 0 && clampedHeight >= 0)
                font.logFont.height = ScaleHeight(font.logFont.height,
                                                  static_cast<double>(clampedHeight) / measuredHeight);
            ShowStatusError(kStatusTextFontShrunk);
        }
        // The box is where the text is drawn and what it is cut to: a box
        // too low for the lines typed grows downward to hold them all (and
        // no further than the image, where the font was shrunk to fit).
        if (clamped.bottom > box.bottom)
            box.bottom = clamped.bottom;
    }
    Draw(view);
    return 1;
}

int CTextObject::RescaleFont(int newHeight, int oldHeight)
{
    if (oldHeight != 0)
        font.logFont.height = ScaleHeight(font.logFont.height, static_cast<double>(newHeight) / oldHeight);
    ReadMetrics(false);
    RebuildStyleText();
    return 0;
}

int CTextObject::ChooseFont(int runDialog)
{
    if (!runDialog) {
        if (!font.logFont.face.empty())
            return 0;
        font = TextFontBlock{};
        LogFont& f = font.logFont;
        f.height = kTextDefaultFontHeight;
        f.width = 0;
        f.escapement = 0;
        f.orientation = 0;
        f.weight = kNormalWeight;
        f.italic = f.underline = f.strikeOut = false;
        f.charSet = 0;
        f.pitchAndFamily = kTextPitchAndFamily;
        f.face = std::string(kTextDefaultFace);
        font.outPrecision = kTextOutPrecision;
        font.clipPrecision = kTextClipPrecision;
        font.quality = kTextQuality;
        font.sizeWord = kTextFontSizeWord;
        RebuildStyleText();
        ReadMetrics(false);
        return 0;
    }

    TextObjectModule& m = M();
    FontDialogRecord& record = font.dialog;
    // The style buttons set only the flags: the dialog starts from them, not
    // from whatever weight and effects the font held when it was last chosen.
    record.font = StyledFont();
    const int dpi = m.surface ? m.surface->DisplayDpiY() : 96;
    const int magnitude = AbsInt(font.logFont.height);
    // The dialog works in pixels of the display; its size in points is the
    // object's height, which is what comes back.
    record.font.height = -((magnitude * dpi + kPointsPerInch / 2) / kPointsPerInch);
    record.pointSizeTenths = magnitude * 10;
    record.color = Colour();
    m.smoothEdges = smoothEdges;
    int smooth = smoothEdges;
    int lock = locked;
    const int accepted = ToolsLayer().text.fontDialog(record, &smooth, &lock);
    if (accepted) {
        font.logFont = record.font;
        font.logFont.height = record.pointSizeTenths / -10;
        colour[0] = static_cast<std::uint8_t>(RedOf(record.color));
        colour[1] = static_cast<std::uint8_t>(GreenOf(record.color));
        colour[2] = static_cast<std::uint8_t>(BlueOf(record.color));
        colour[3] = 0;
        bold = font.logFont.weight > kBoldThreshold ? 1 : 0;
        italic = font.logFont.italic ? 1 : 0;
        underline = font.logFont.underline ? 1 : 0;
        strikeOut = font.logFont.strikeOut ? 1 : 0;
        locked = lock ? 1 : 0;
        smoothEdges = smooth ? 1 : 0;
        m.smoothEdges = smoothEdges;
    }
    RebuildStyleText();
    ReadMetrics(false);
    return accepted ? 1 : 0;
}

int CTextObject::SetFont(std::string_view face, int size)
{
    LogFont f = TextFontBlock::ZeroLogFont();
    f.height = -size;
    f.weight = bold ? kBoldWeight : kNormalWeight;
    f.italic = italic != 0;
    f.underline = underline != 0;
    f.strikeOut = strikeOut != 0;
    f.charSet = 0;
    f.pitchAndFamily = kTextPitchAndFamily;
    f.face = std::string(face);
    font.logFont = f;
    font.outPrecision = kTextOutPrecision;
    font.clipPrecision = kTextClipPrecision;
    font.quality = kTextQuality;
    RebuildStyleText();
    ReadMetrics(false);
    return 1;
}

int CTextObject::EditMargin(const ViewContext* view) const
{
    Rect16 w;
    BoxToWindow(view, &w);
    if (w.top == box.top)
        return 4;
    return box.top / 2 > w.top ? 1 : 2;
}

// ---- module ----------------------------------------------------------------

TextObjectSurface* TextObjectsSetSurface(TextObjectSurface* surface)
{
    TextObjectSurface* before = M().surface;
    M().surface = surface;
    return before;
}

TextObjectSurface* TextObjectsSurface() { return M().surface; }


int TextFontSmoothEdges() { return M().smoothEdges; }
void TextFontSetSmoothEdges(int value) { M().smoothEdges = value; }

std::string TextStyleDescription(std::string_view format, std::string_view face, std::string_view boldWord,
                                 std::string_view italicWord, int height)
{
    const std::string_view strings[3] = {face, boldWord, italicWord};
    int nextString = 0;
    bool heightUsed = false;
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out.push_back(c);
            continue;
        }
        // A conversion: flags, width and length letters, then the type.
        std::size_t j = i + 1;
        if (format[j] == '%') {
            out.push_back('%');
            i = j;
            continue;
        }
        while (j < format.size() && std::strchr("-+ #0123456789.lhL", format[j]))
            ++j;
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        const char type = format[j];
        if (type == 's' && nextString < 3) {
            out.append(strings[nextString++]);
        } else if ((type == 'd' || type == 'i' || type == 'u') && !heightUsed) {
            out.append(std::to_string(height));
            heightUsed = true;
        } else {
            out.append(format.substr(i, j - i + 1));
        }
        i = j;
    }
    if (out.size() > kTextStyleChars - 1)
        out.resize(kTextStyleChars - 1);
    return out;
}

bool TextBoxClampToImage(const ImageRecord* image, Rect16* rect)
{
    bool changed = false;
    if (rect->right > static_cast<std::int32_t>(image->width)) {
        rect->right = static_cast<std::int16_t>(image->width);
        changed = true;
    }
    if (rect->bottom > static_cast<std::int32_t>(image->height)) {
        rect->bottom = static_cast<std::int16_t>(image->height);
        changed = true;
    }
    return changed;
}

bool TextBoxKeepCentreInside(const ImageRecord* image, Rect16* rect)
{
    bool moved = false;
    const std::int32_t cy = (std::int32_t{rect->top} + rect->bottom) / 2;
    if (cy < 0) {
        rect->Offset(0, -cy);
        moved = true;
    } else if (cy > static_cast<std::int32_t>(image->height)) {
        rect->Offset(0, -(cy - static_cast<std::int32_t>(image->height)));
        moved = true;
    }
    const std::int32_t cx = (std::int32_t{rect->left} + rect->right) / 2;
    if (cx < 0) {
        rect->Offset(-cx, 0);
        moved = true;
    } else if (cx > static_cast<std::int32_t>(image->width)) {
        rect->Offset(-(cx - static_cast<std::int32_t>(image->width)), 0);
        moved = true;
    }
    return moved;
}

void TextObjectResetForTests()
{
    M() = TextObjectModule{};
    DefaultTextObject = CTextObject{};
}
