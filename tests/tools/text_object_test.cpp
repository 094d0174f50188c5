#include "tools/text_object.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "document/image_record.h"
#include "tests/support/fake_sinks.h"
#include "tests/support/string_table.h"
#include "tests/tools/fake_text_surface.h"
#include "tools/ports.h"

namespace text_object_test {

namespace {

class TextObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TextObjectResetForTests();
        ToolsLayer().text = {};
        TextObjectsSetSurface(&surface_);
        image_.width = 400;
        image_.height = 400;
        view_.image = &image_;
        view_.zoomNumerator = 1;
        view_.zoomDenominator = 1;
    }
    void TearDown() override
    {
        TextObjectResetForTests();
        ToolsLayer().text = {};
    }

    ImageRecord image_{};
    ViewContext view_{};
    FakeTextSurface surface_;
};

// Every field of an object as its constructor and DefaultTextObject leave it
// before start-up: zero, empty and black, left-aligned.
void ExpectPristine(const CTextObject& o)
{
    EXPECT_TRUE(o.IsEmpty());
    EXPECT_FALSE(o.HasBuffer() && !o.UsesInlineBuffer());  // no text block of its own
    EXPECT_EQ(o.font.sizeWord, 0);
    EXPECT_EQ(o.font.styleText[0], 0);
    EXPECT_EQ(o.font.logFont.height, 0);
    EXPECT_EQ(o.font.logFont.weight, 0);
    EXPECT_TRUE(o.font.logFont.face.empty());
    EXPECT_EQ(o.font.logFont.pitchAndFamily, 0);
    EXPECT_EQ(o.font.outPrecision, 0);
    EXPECT_EQ(o.font.dialog.pointSizeTenths, 0);
    EXPECT_EQ(o.font.metrics.height, 0);
    for (std::int32_t v : {o.editAccepted, o.bold, o.italic, o.underline, o.strikeOut, o.smoothEdges,
                           o.proportional, o.locked, o.lineCount})
        EXPECT_EQ(v, 0);
    for (std::int16_t v : {o.lineHeight, o.widestChar, o.averageChar, o.imageHeightAtCreation})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(o.alignment, kTextAlignLeft);
    EXPECT_EQ(std::memcmp(o.colour, "\0\0\0\0", 4), 0);
    EXPECT_EQ(o.box, (Rect16{0, 0, 0, 0}));
}

TEST_F(TextObjectTest, DefaultObjectAndNewObjectsStartZeroedAndLeftAligned)
{
    ExpectPristine(DefaultTextObject);
    ExpectPristine(CTextObject{});
}

TEST_F(TextObjectTest, DefaultFontIsGivenOnceWithoutTheDialog)
{
    CTextObject o;
    EXPECT_EQ(o.ChooseFont(0), 0);
    const LogFont& f = o.font.logFont;
    EXPECT_EQ(f.height, -18);
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.weight, 400);
    EXPECT_FALSE(f.italic || f.underline || f.strikeOut);
    EXPECT_EQ(f.charSet, 0);
    EXPECT_EQ(f.pitchAndFamily, 0x12);
    EXPECT_EQ(f.face, "Times New Roman");
    EXPECT_EQ(o.font.outPrecision, 3);
    EXPECT_EQ(o.font.clipPrecision, 2);
    EXPECT_EQ(o.font.quality, 2);
    EXPECT_EQ(o.font.sizeWord, 275);
    EXPECT_EQ(o.font.metrics.height, 20);  // read on the display

    // A face already set: nothing happens.
    o.font.logFont.height = -40;
    o.font.logFont.face = "Arial";
    EXPECT_EQ(o.ChooseFont(0), 0);
    EXPECT_EQ(o.font.logFont.height, -40);
    EXPECT_EQ(o.font.logFont.face, "Arial");
}

TEST_F(TextObjectTest, StyleDescriptionIsBuiltFromResourceTextsAndBounded)
{
    StringTable texts({{kTextStyleFormatString, "%s %s%s %d"}, {kTextStyleBoldString, "Bold"},
                       {kTextStyleItalicString, " Italic"}});
    CTextObject o;
    o.bold = 1;
    o.italic = 1;
    o.SetFont("Arial", 24);
    EXPECT_STREQ(o.font.styleText, "Arial Bold Italic 24");

    // A format that asks for more than there is, or for what cannot be given,
    // keeps those conversions as text; the result never outgrows the field.
    EXPECT_EQ(TextStyleDescription("%s|%s|%s|%s|%d|%d|%n|%%", "F", "B", "I", 7), "F|B|I|%s|7|%d|%n|%");
    const std::string longFace(300, 'x');
    EXPECT_EQ(TextStyleDescription("%s", longFace, "", "", 1).size(), std::size_t{kTextStyleChars - 1});
    o.SetFont(longFace, 10);
    EXPECT_EQ(std::strlen(o.font.styleText), std::size_t{kTextStyleChars - 1});
}

TEST_F(TextObjectTest, BoxMapsToWindowTruncatingLeftTopAndRoundingRightBottomUp)
{
    struct Case {
        const char* name;
        std::int16_t n, d, sx, sy;
        Rect16 box, window;
    };
    const Case cases[] = {
        {"one to one", 1, 1, 0, 0, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"two to one scrolled", 2, 1, 5, 7, {10, 20, 30, 40}, {15, 33, 55, 73}},
        {"one to three", 1, 3, 0, 0, {10, 20, 31, 41}, {3, 6, 11, 14}},
        {"one to three scrolled", 1, 3, 2, 1, {11, 5, 13, 6}, {1, 0, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_.zoomNumerator = c.n;
        view_.zoomDenominator = c.d;
        view_.visible = {c.sx, c.sy, 0, 0};
        CTextObject o;
        o.SetBox(c.box);
        Rect16 w;
        o.BoxToWindow(&view_, &w);
        EXPECT_EQ(w, c.window);
    }
}

TEST_F(TextObjectTest, DisplayTextDropsSoftBreaksAndKeepsHardOnes)
{
    CTextObject o;
    o.SetText("one\r\r\ntwo\r\nthree\r\r\n");
    EXPECT_EQ(o.GetDisplayText(), "onetwo\r\nthree");
    o.SetText(nullptr);
    EXPECT_EQ(o.GetDisplayText(), "");
    o.SetText("end\r\r");  // a cut-off pair at the end goes too
    EXPECT_EQ(o.GetDisplayText(), "end");
}

TEST_F(TextObjectTest, FontHeightFollowsTheImageHeightAndTheZoom)
{
    CTextObject o;
    o.SetFont("Arial", 20);
    o.imageHeightAtCreation = 400;
    o.SetText("Hi");
    o.SetBox({0, 0, 100, 50});
    image_.height = 600;
    ASSERT_EQ(o.Draw(&view_), 1);
    ASSERT_EQ(surface_.drawn.size(), 1u);
    EXPECT_EQ(surface_.drawn[0].font.height, -30);
    EXPECT_EQ(o.font.logFont.height, -20);  // the object keeps its own height

    view_.zoomNumerator = 2;
    ASSERT_EQ(o.Draw(&view_), 1);
    EXPECT_EQ(surface_.drawn[1].font.height, -60);
    EXPECT_EQ(surface_.drawn[1].rect, (Rect16{0, 0, 200, 100}));

    // A zeroed object without a creation height is not scaled by the image
    // (no division by its zero height), only by the zoom.
    CTextObject zero;
    zero.SetFont("Arial", 12);
    ASSERT_EQ(zero.Draw(&view_), 1);
    EXPECT_EQ(surface_.drawn[2].font.height, -24);
}

// Zoomed in or out, a view is asked to show the object as the pixels it
// merges into; at 1:1 (2:2 too) the text is drawn in its font. A view that
// cannot (a printed page) gets the text in a font scaled to the zoom.
TEST_F(TextObjectTest, AZoomedViewShowsTheMergedPixels)
{
    struct Case {
        const char* name;
        int n, d;
        bool drawsMerged;
        bool asked, asText;
    } const cases[] = {
        {"1:1", 1, 1, true, false, true},
        {"2:2", 2, 2, true, false, true},
        {"2:1", 2, 1, true, true, false},
        {"1:2", 1, 2, true, true, false},
        {"2:3", 2, 3, true, true, false},
        {"2:1 on a page", 2, 1, false, true, true},
    };
    for (const Case& c : cases) {
        FakeTextSurface surface;
        surface.drawsMerged = c.drawsMerged;
        view_.zoomNumerator = static_cast<std::int16_t>(c.n);
        view_.zoomDenominator = static_cast<std::int16_t>(c.d);
        CTextObject o;
        o.SetFont("Arial", 20);
        o.SetText("Hi");
        o.SetBox({10, 20, 110, 70});
        EXPECT_EQ(o.Draw(&view_), 1) << c.name;
        ASSERT_EQ(surface.merged.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            EXPECT_EQ(surface.merged[0].view, &view_) << c.name;
            EXPECT_EQ(surface.merged[0].box, (Rect16{10, 20, 110, 70})) << c.name;
        }
        EXPECT_EQ(surface.drawn.size(), c.asText ? 1u : 0u) << c.name;
    }
}

TEST_F(TextObjectTest, DrawTakesStyleAlignmentColourAndTheSmoothEdgesState)
{
    struct Case {
        std::int32_t alignment;
        unsigned format;
    };
    const Case cases[] = {{kTextAlignLeft, DT_NOPREFIX | DT_WORDBREAK},
                          {kTextAlignCentre, DT_NOPREFIX | DT_WORDBREAK | DT_CENTER},
                          {kTextAlignRight, DT_NOPREFIX | DT_WORDBREAK | DT_RIGHT}};
    CTextObject o;
    o.SetFont("Arial", 10);
    o.imageHeightAtCreation = 400;
    o.bold = 1;
    o.underline = 1;
    o.colour[0] = 10;
    o.colour[1] = 20;
    o.colour[2] = 30;
    TextFontSetSmoothEdges(1);
    for (const Case& c : cases) {
        o.alignment = c.alignment;
        ASSERT_EQ(o.Draw(&view_), 1);
        const auto& d = surface_.drawn.back();
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.font.weight, 700);
        EXPECT_TRUE(d.font.underline);
        EXPECT_FALSE(d.font.italic);
        EXPECT_EQ(d.colour, Rgb(10, 20, 30));
    }
    EXPECT_EQ(o.smoothEdges, 1);
    surface_.failFonts = true;
    EXPECT_EQ(o.Draw(&view_), 0);
}

TEST_F(TextObjectTest, FontDialogShowsPixelsOfTheDisplayAndTakesTheChoiceBack)
{
    CTextObject o;
    o.ChooseFont(0);
    o.locked = 1;
    o.smoothEdges = 0;
    FontDialogRecord seen{};
    static FontDialogRecord* seenPtr;
    seenPtr = &seen;
    static int answer;
    TextObjectPorts& hooks = ToolsLayer().text;
    hooks = {};
    hooks.fontDialog = [](FontDialogRecord& record, int* smooth, int* locked) {
        *seenPtr = record;
        if (!answer)
            return 0;
        record.font.weight = 700;
        record.font.italic = true;
        record.font.face = "Arial";
        record.pointSizeTenths = 240;
        record.color = Rgb(1, 2, 3);
        *smooth = 1;
        *locked = 0;
        return 1;
    };

    answer = 0;
    EXPECT_EQ(o.ChooseFont(1), 0);
    EXPECT_EQ(seen.font.height, -24);  // |-18| x 96 / 72
    EXPECT_EQ(o.font.logFont.height, -18);
    EXPECT_EQ(o.locked, 1);
    EXPECT_EQ(TextFontSmoothEdges(), 0);  // the flag of the object whose dialog opened

    answer = 1;
    EXPECT_EQ(o.ChooseFont(1), 1);
    EXPECT_EQ(o.font.logFont.height, -24);
    EXPECT_EQ(o.font.logFont.face, "Arial");
    EXPECT_EQ(o.bold, 1);
    EXPECT_EQ(o.italic, 1);
    EXPECT_EQ(o.underline, 0);
    EXPECT_EQ(o.Colour(), Rgb(1, 2, 3));
    EXPECT_EQ(o.locked, 0);
    EXPECT_EQ(o.smoothEdges, 1);
    EXPECT_EQ(TextFontSmoothEdges(), 1);

    surface_.dpi = 120;
    answer = 0;
    o.ChooseFont(1);
    EXPECT_EQ(seen.font.height, -40);  // 24 x 120 / 72
}

// The style buttons change only the object's flags; the font dialog opens on
// them, whatever weight and effects the font held from an earlier choice.
TEST_F(TextObjectTest, FontDialogStartsFromTheStyleFlags)
{
    struct Case {
        const char* name;
        int bold, italic, underline, strikeOut;
    };
    const Case cases[] = {
        {"italic and underline", 0, 1, 1, 0},
        {"bold and strike-out", 1, 0, 0, 1},
        {"plain after a bold italic underlined choice", 0, 0, 0, 0},
    };
    static FontDialogRecord seen;
    TextObjectPorts& hooks = ToolsLayer().text;
    hooks = {};
    hooks.fontDialog = [](FontDialogRecord& record, int*, int*) {
        seen = record;
        return 0;
    };
    for (const Case& c : cases) {
        CTextObject o;
        o.ChooseFont(0);
        // What an earlier dialog left in the font.
        o.font.logFont.weight = 700;
        o.font.logFont.italic = o.font.logFont.underline = o.font.logFont.strikeOut = true;
        o.bold = c.bold;
        o.italic = c.italic;
        o.underline = c.underline;
        o.strikeOut = c.strikeOut;
        seen = FontDialogRecord{};
        EXPECT_EQ(o.ChooseFont(1), 0) << c.name;
        EXPECT_EQ(seen.font.weight, c.bold ? 700 : 400) << c.name;
        EXPECT_EQ(seen.font.italic, c.italic != 0) << c.name;
        EXPECT_EQ(seen.font.underline, c.underline != 0) << c.name;
        EXPECT_EQ(seen.font.strikeOut, c.strikeOut != 0) << c.name;
        // Cancelled: the flags stay as the buttons set them.
        EXPECT_EQ((std::array<int, 4>{o.bold, o.italic, o.underline, o.strikeOut}),
                  (std::array<int, 4>{c.bold, c.italic, c.underline, c.strikeOut}))
            << c.name;
    }
}

// Text higher than the whole picture: the box goes up to the picture's top
// and down to its bottom, and the font shrinks to what fits, with a word.
TEST_F(TextObjectTest, MeasureShrinksTextThatRunsPastTheImageAndSaysSo)
{
    FakeMessageSink messages;
    image_.width = 100;
    image_.height = 20;
    CTextObject o;
    o.SetFont("DejaVu Sans Mono", 10);
    o.imageHeightAtCreation = 20;
    o.SetText("a\r\nb\r\nc");  // three lines of 10 pixels
    o.SetBox({0, 5, 50, 15});
    ASSERT_EQ(o.Measure(nullptr, &view_), 1);
    EXPECT_EQ(o.font.logFont.height, -6);  // 10 x 20 / 30, truncated
    EXPECT_EQ(o.proportional, 0);
    EXPECT_EQ(o.lineHeight, 13);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("(-7070)"), std::string::npos);
    // The box fills the picture's height, where the shrunk text fits.
    EXPECT_EQ(o.box, (Rect16{0, 0, 50, 20}));
    EXPECT_FALSE(surface_.drawn.empty());

    // No display: 0 and the metrics as they were.
    surface_.failFonts = true;
    o.lineHeight = 99;
    EXPECT_EQ(o.Measure(nullptr, &view_), 0);
    EXPECT_EQ(o.lineHeight, 99);
}

// Text with more lines than its box has rows: the box grows downward to
// hold them all, measured in the font drawn at the image's height now, and
// where that would run past the picture's bottom it moves up, keeping its
// width; the font stays and nothing is said while the text fits the
// picture's height.
TEST_F(TextObjectTest, MeasureGrowsABoxTooLowForItsLinesDownward)
{
    struct Case {
        const char* name;
        int imageHeight;  // the image's height now (the text was made at 100)
        Rect16 box, grown;
    } const cases[] = {
        {"three lines of 10 in a box of 10", 100, {0, 0, 50, 10}, {0, 0, 50, 30}},
        {"a box low in the picture", 100, {5, 40, 50, 50}, {5, 40, 50, 70}},
        {"a box that holds its lines stays", 100, {0, 10, 50, 60}, {0, 10, 50, 60}},
        // Drawn at 20 pixels on an image twice as high as it was made on.
        {"the image resized to twice its height", 200, {0, 50, 50, 60}, {0, 50, 50, 110}},
        {"a box at the bottom edge moves up", 100, {5, 80, 50, 100}, {5, 70, 50, 100}},
        {"a box ending just past the edge moves up", 100, {5, 75, 50, 101}, {5, 70, 50, 100}},
    };
    for (const Case& c : cases) {
        FakeMessageSink messages;
        image_.width = 100;
        image_.height = static_cast<std::uint16_t>(c.imageHeight);
        CTextObject o;
        o.SetFont("DejaVu Sans Mono", 10);
        o.imageHeightAtCreation = 100;
        o.SetText("a\r\nb\r\nc");
        o.SetBox(c.box);
        ASSERT_EQ(o.Measure(nullptr, &view_), 1) << c.name;
        EXPECT_EQ(o.box, c.grown) << c.name;
        EXPECT_EQ(o.font.logFont.height, -10) << c.name;
        EXPECT_TRUE(messages.shown.empty()) << c.name;
    }
}

TEST_F(TextObjectTest, RescaleScalesTheHeightAndRebuildsMetrics)
{
    CTextObject o;
    o.SetFont("Arial", 20);
    EXPECT_EQ(o.RescaleFont(600, 400), 0);
    EXPECT_EQ(o.font.logFont.height, -30);
    EXPECT_EQ(o.lineHeight, 33);
    EXPECT_EQ(o.widestChar, 30);
    EXPECT_EQ(o.averageChar, 15);
    EXPECT_EQ(o.RescaleFont(1, 0), 0);  // no ratio: the height stays
    EXPECT_EQ(o.font.logFont.height, -30);
    EXPECT_EQ(o.RescaleFont(1, 1000), 0);  // never down to the display's default size
    EXPECT_EQ(o.font.logFont.height, -1);
}

TEST_F(TextObjectTest, CopyFromTakesLookPlaceAndTextButNotMetricsOrEditState)
{
    CTextObject a;
    a.SetFont("Arial", 14);
    a.SetText("text");
    a.bold = a.italic = a.underline = a.strikeOut = a.smoothEdges = a.locked = a.proportional = 1;
    a.alignment = kTextAlignRight;
    a.colour[1] = 200;
    a.lineHeight = 17;
    a.imageHeightAtCreation = 300;
    a.lineCount = 2;
    a.editAccepted = 1;
    a.SetBox({1, 2, 3, 4});
    CTextObject b;
    b.font.metrics.height = 55;
    b.CopyFrom(a);
    EXPECT_STREQ(b.Text(), "text");
    EXPECT_EQ(b.font.logFont, a.font.logFont);
    EXPECT_STREQ(b.font.styleText, a.font.styleText);
    EXPECT_EQ(b.font.metrics.height, 55);
    EXPECT_EQ(b.editAccepted, 0);
    EXPECT_EQ(b.bold + b.italic + b.underline + b.strikeOut + b.smoothEdges + b.locked + b.proportional, 7);
    EXPECT_EQ(b.alignment, kTextAlignRight);
    EXPECT_EQ(b.colour[1], 200);
    EXPECT_EQ(b.lineHeight, 17);
    EXPECT_EQ(b.imageHeightAtCreation, 300);
    EXPECT_EQ(b.lineCount, 2);
    EXPECT_EQ(b.box, (Rect16{1, 2, 3, 4}));
    b.CopyFrom(b);
    EXPECT_STREQ(b.Text(), "text");
}

TEST_F(TextObjectTest, EditMarginDependsOnHowTheBoxLandsInTheWindow)
{
    struct Case {
        std::int16_t n, d, sy, top;
        int margin;
    };
    const Case cases[] = {
        {1, 1, 0, 50, 4},    // window top = image top
        {1, 1, 40, 50, 1},   // window 10 < half the image top 25
        {2, 1, 0, 50, 2},    // window 100 > 25
        {1, 2, 0, 51, 2},    // window 25 = half 25
    };
    for (const Case& c : cases) {
        view_.zoomNumerator = c.n;
        view_.zoomDenominator = c.d;
        view_.visible = {0, c.sy, 0, 0};
        CTextObject o;
        o.SetBox({0, c.top, 10, static_cast<std::int16_t>(c.top + 10)});
        EXPECT_EQ(o.EditMargin(&view_), c.margin) << c.n << ":" << c.d << " top " << c.top;
    }
}

TEST_F(TextObjectTest, BoxesAreClampedAndKeptWithTheirCentreInsideTheImage)
{
    image_.width = 100;
    image_.height = 80;
    struct Case {
        Rect16 in, clamped;
        bool clampChanged;
        Rect16 centred;
        bool moved;
    };
    const Case cases[] = {
        {{10, 10, 50, 50}, {10, 10, 50, 50}, false, {10, 10, 50, 50}, false},
        {{60, 60, 140, 120}, {60, 60, 100, 80}, true, {60, 50, 140, 110}, true},
        {{-50, -30, 10, 10}, {-50, -30, 10, 10}, false, {-30, -20, 30, 20}, true},
        {{150, 100, 170, 110}, {150, 100, 100, 80}, true, {90, 75, 110, 85}, true},
    };
    for (const Case& c : cases) {
        Rect16 r = c.in;
        EXPECT_EQ(TextBoxClampToImage(&image_, &r), c.clampChanged);
        EXPECT_EQ(r, c.clamped);
        r = c.in;
        EXPECT_EQ(TextBoxKeepCentreInside(&image_, &r), c.moved);
        EXPECT_EQ(r, c.centred);
    }
}

}  // namespace

}  // namespace text_object_test
