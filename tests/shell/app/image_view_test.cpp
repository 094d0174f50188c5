// The image views of the running program: files named at start-up are shown
// pixel for pixel, at every zoom and after scrolling.
#include "tests/shell/app/image_view_fixture.h"

#include "platform/qt/pwindow.h"
#include "platform/window_ops.h"
#include "platform/system_metrics.h"
#include "view/full_screen.h"
#include "view/pixel_info.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include "shell/document_commands.h"
#include "shell/view_commands.h"
#include "tests/support/fake_sinks.h"

#include <algorithm>
#include <array>

namespace image_view_program {
namespace {

using ImageViewProgramTest = ProgramFixture;

TEST_F(ImageViewProgramTest, FilesNamedAtStartShowTheirPixelsAtEveryZoomAndAfterAScroll)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const struct {
        std::string name, format;
        int width, height;
    } pictures[] = {{"waves.tif", "TIFF", 150, 100}, {"steps.bmp", "BMP3", 120, 90}};
    std::vector<std::string> paths;
    for (const auto& p : pictures) {
        paths.push_back(files.path() + "/" + p.name);
        ASSERT_TRUE(WritePicture(paths.back(), p.format, p.width, p.height)) << p.name;
    }
    CVstlApp& app = Start(paths);
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);

    for (std::size_t i = 0; i < 2; ++i) {
        const auto& p = pictures[i];
        Document* d = Documents()[i];
        ASSERT_EQ(d->pathName(), paths[i]);
        VistrlImageMFCView* view = ViewOf(d);
        ASSERT_NE(view, nullptr);
        ViewContext* c = view->GetContext();
        ASSERT_NE(c, nullptr);
        const Hwnd h = view->hwnd();

        // The frame is fitted to its picture, not collapsed: the whole
        // picture shows at 1:1 without scroll bars.
        const Rect16 client = GetClientRect(h);
        EXPECT_EQ(client.right, p.width) << p.name;
        EXPECT_EQ(client.bottom, p.height) << p.name;
        EXPECT_FALSE(IsScrollBarShown(h, SB_HORZ));
        EXPECT_EQ(d->title(), p.name + "  100%");
        EXPECT_EQ(Mismatches(h,
                             [](int x, int y) {
                                 const Rgb8 f = PatternPixel(x, y);
                                 return Rgb8{ScreenGamma(f.r), ScreenGamma(f.g), ScreenGamma(f.b)};
                             },
                             p.name + " at 1:1"),
                  0);

        // 4:1: every file pixel is a 4 x 4 block; the view scrolls.
        ApplyZoom(c, 0, 0, 4, 1);
        ViewImageChanged(c, 0);
        Pump();
        EXPECT_TRUE(IsScrollBarShown(h, SB_HORZ)) << p.name;
        EXPECT_TRUE(IsScrollBarShown(h, SB_VERT)) << p.name;
        auto enlarged = [&c](int x, int y) {
            const Rgb8 f = PatternPixel((x + c->visible.left) / 4, (y + c->visible.top) / 4);
            return Rgb8{ScreenGamma(f.r), ScreenGamma(f.g), ScreenGamma(f.b)};
        };
        EXPECT_EQ(Mismatches(h, enlarged, p.name + " at 4:1"), 0);
        EXPECT_EQ(d->title(), p.name + "  400%");

        // A scroll moves the picture and paints what it uncovers.
        Msg across = MakeMsg(MsgKind::HScroll, 0, SB_THUMBTRACK);
        across.value = 37;
        SendMsg(h, across);
        Msg down = MakeMsg(MsgKind::VScroll, 0, SB_THUMBTRACK);
        down.value = 22;
        SendMsg(h, down);
        Pump();
        EXPECT_EQ(c->visible.left, 37);
        EXPECT_EQ(c->visible.top, 22);
        EXPECT_EQ(GetScrollInfo(h, SB_HORZ).pos, 37);
        EXPECT_EQ(Mismatches(h, enlarged, p.name + " at 4:1 after the scroll"), 0);

        // 1:4: every fourth pixel of every fourth row; the view shrinks to the
        // reduced picture and loses its bars.
        ApplyZoom(c, 0, 0, 1, 4);
        ViewImageChanged(c, 0);
        Pump();
        EXPECT_FALSE(IsScrollBarShown(h, SB_HORZ)) << p.name;
        EXPECT_EQ(GetClientRect(h).right, p.width / 4) << p.name;
        EXPECT_EQ(Mismatches(h,
                             [](int x, int y) {
                                 const Rgb8 f = PatternPixel(x * 4, y * 4);
                                 return Rgb8{ScreenGamma(f.r), ScreenGamma(f.g), ScreenGamma(f.b)};
                             },
                             p.name + " at 1:4"),
                  0);
    }

    // The main window names the active document.
    CMainFrame* main = app.mainFrame();
    ASSERT_NE(main, nullptr);
    const std::string title = main->frame()->window()->windowTitle().toStdString();
    EXPECT_NE(title.find("Vistrl - "), std::string::npos) << title;
    EXPECT_NE(title.find(pictures[1].name), std::string::npos) << title;
}

}  // namespace
}  // namespace image_view_program

namespace image_view_program {
namespace {

// What the view shows of the pattern at its zoom and scroll (the zooms the
// commands reach map screen pixel k to image pixel k x den / num).
Rgb8 Expected(const ViewContext* c, int x, int y, bool flippedVertically = false, int height = 0)
{
    const int ix = (x + c->visible.left) * c->zoomDenominator / c->zoomNumerator;
    int iy = (y + c->visible.top) * c->zoomDenominator / c->zoomNumerator;
    if (flippedVertically)
        iy = height - 1 - iy;
    const Rgb8 f = PatternPixel(ix, iy);
    return Rgb8{ScreenGamma(f.r), ScreenGamma(f.g), ScreenGamma(f.b)};
}

TEST_F(ImageViewProgramTest, ZoomCommandsOfTheImageMenuBarChangeWhatTheViewShows)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/dots.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 64, 48));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    Document* d = Documents()[0];
    VistrlImageMFCView* view = ViewOf(d);
    ASSERT_NE(view, nullptr);
    const ViewContext* c = view->GetContext();
    // An active image window brings the image menus.
    const std::vector<std::string> menus = FrameMenuTitles(app.mainFrame()->frame());
    for (const char* title : {"&Edit", "&View", "&Image", "&Window"})
        EXPECT_NE(std::find(menus.begin(), menus.end(), title), menus.end()) << title;

    // The View menu's items, chosen as the user does.
    const struct {
        const char* item;
        int num, den;
        const char* title;
    } steps[] = {{"Zoom &In\tCtrl++", 2, 1, "dots.bmp  200%"},  {"Zoom &In\tCtrl++", 3, 1, "dots.bmp  300%"},
                 {"Zoom &Out\tCtrl+-", 2, 1, "dots.bmp  200%"}, {"&Actual Size", 1, 1, "dots.bmp  100%"},
                 {"Zoom &Out\tCtrl+-", 1, 2, "dots.bmp  50%"},  {"Zoom &Out\tCtrl+-", 1, 3, "dots.bmp  33%"}};
    for (const auto& s : steps) {
        QAction* item = ItemOf(MenuAt({"&View"}), s.item);
        ASSERT_NE(item, nullptr) << s.item;
        EXPECT_TRUE(item->isEnabled()) << s.title;
        item->trigger();
        Pump();
        EXPECT_EQ(c->zoomNumerator, s.num) << s.title;
        EXPECT_EQ(c->zoomDenominator, s.den) << s.title;
        EXPECT_EQ(d->title(), s.title);
        EXPECT_EQ(Mismatches(view->hwnd(), [c](int x, int y) { return Expected(c, x, y); }, s.title), 0);
    }
    // Actual size is disabled at 1:1: the menu greys it and the router drops it.
    ItemOf(MenuAt({"&View"}), "&Actual Size")->trigger();
    Pump();
    EXPECT_FALSE(ItemOf(MenuAt({"&View"}), "&Actual Size")->isEnabled());
    EXPECT_FALSE(app.router().Dispatch(kCmdZoomActual));

    // Fit in window takes the largest step whose picture fits the frame with
    // room to spare: the frame keeps a content of at least 128 pixels, so 2:1.
    QAction* fit = ItemOf(MenuAt({"&View"}), "&Fit in Window");
    ASSERT_NE(fit, nullptr);
    fit->trigger();
    Pump();
    EXPECT_EQ(c->zoomNumerator, 2);
    EXPECT_EQ(c->zoomDenominator, 1);
    EXPECT_EQ(GetClientRect(view->hwnd()).right, 128);
    EXPECT_EQ(Mismatches(view->hwnd(), [c](int x, int y) { return Expected(c, x, y); }, "fitted"), 0);
}

TEST_F(ImageViewProgramTest, FlipThenUndoAndRedoShowEachStepExactly)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/flip.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 40, 30));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    Document* d = Documents()[0];
    VistrlImageMFCView* view = ViewOf(d);
    ASSERT_NE(view, nullptr);
    const ViewContext* c = view->GetContext();
    EXPECT_FALSE(app.router().Dispatch(57643)) << "nothing to undo yet";

    // Image > Flip Vertically, then Edit > Undo and Redo, from the menus.
    const struct {
        const char* menu;
        const char* item;
        bool flipped;
        const char* what;
    } steps[] = {{"&Image", "Flip &Vertically", true, "flipped"},
                 {"&Edit", "&Undo\tCtrl+Z", false, "undone"},
                 {"&Edit", "&Redo\tCtrl+Y", true, "redone"}};
    for (const auto& s : steps) {
        QAction* item = ItemOf(MenuAt({s.menu}), s.item);
        ASSERT_NE(item, nullptr) << s.what;
        EXPECT_TRUE(item->isEnabled()) << s.what;
        item->trigger();
        Pump();
        EXPECT_EQ(Mismatches(view->hwnd(), [&](int x, int y) { return Expected(c, x, y, s.flipped, 30); }, s.what),
                  0);
    }
    EXPECT_NE(d->title().find('*'), std::string::npos) << "a flipped image is unsaved";
}

// The update rules of the document's commands follow the image: its type,
// its selection and its undo versions.
TEST_F(ImageViewProgramTest, EditAndImageCommandsAreEnabledByTheDocumentsState)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string rgb = files.path() + "/colour.bmp", indexed = files.path() + "/indexed.bmp";
    ASSERT_TRUE(WritePicture(rgb, "BMP3", 32, 24));
    ASSERT_TRUE(WritePicture(indexed, "BMP3", 32, 24));
    ASSERT_EQ(std::system(("convert-im6.q16 '" + rgb + "' -colors 16 -type Palette BMP3:'" + indexed + "'").c_str()),
              0);
    CVstlApp& app = Start({rgb, indexed});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    auto* colour = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    auto* palette = dynamic_cast<HVImageMFCDoc*>(Documents()[1]);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->Image()->imageType, kImageTypeIndexed);

    // Undo, Redo, Delete, Crop, Select All, Select None, Invert, Flip, Grey, RGB.
    const std::uint32_t ids[] = {57643, 57644, 57632, 32786, 32788, 32789, 32790, 32837, 32895, 32891};
    using Row = std::array<bool, 10>;
    auto rules = [&](HVImageMFCDoc* doc) {
        Row row{};
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = ImageDocumentCommandEnabled(*doc, ids[i]);
        return row;
    };
    EXPECT_EQ(rules(palette), (Row{false, false, false, false, true, false, false, true, true, true})) << "indexed";
    // Grey from RGB is offered (it asks before the colours go).
    EXPECT_EQ(rules(colour), (Row{false, false, false, false, true, false, false, true, true, false})) << "RGB";

    // Select all in the active colour window: the selection commands wake
    // and the selection is an undoable step. (Select All stays offered: the
    // selection it makes carries no mask kind.)
    app.mainFrame()->frame()->MdiActivate(ViewOf(colour)->frame());
    Pump();
    EXPECT_TRUE(app.router().Dispatch(32788));
    EXPECT_EQ(rules(colour), (Row{true, false, true, true, true, true, true, true, true, false})) << "selection";
    EXPECT_TRUE(app.router().Dispatch(32789));
    EXPECT_FALSE(rules(colour)[5]) << "no selection left to drop";

    // Made grey, the indexed image offers RGB and no longer grey.
    app.mainFrame()->frame()->MdiActivate(ViewOf(palette)->frame());
    Pump();
    EXPECT_TRUE(app.router().Dispatch(32895));
    ASSERT_EQ(palette->Image()->imageType, kImageTypeGrey);
    EXPECT_EQ(rules(palette), (Row{true, false, false, false, true, false, false, true, false, true})) << "grey";
}

// Select All and Copy put the picture on the system clipboard, where the
// toolkit reads back exactly the file's pixels; Copy without a selection is
// not offered.
TEST_F(ImageViewProgramTest, CopyPutsTheSelectedPixelsOnTheSystemClipboard)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/copy.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 33, 21));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(app.router().Dispatch(57634)) << "nothing selected, nothing to copy";
    EXPECT_TRUE(app.router().Dispatch(32788));
    EXPECT_TRUE(app.router().Dispatch(57634));
    Pump();
    EXPECT_TRUE(ClipHeldExists());
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.width(), 33);
    ASSERT_EQ(copied.height(), 21);
    int bad = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) {
            const QRgb p = copied.pixel(x, y);
            const Rgb8 want = PatternPixel(x, y);
            if (qRed(p) != want.r || qGreen(p) != want.g || qBlue(p) != want.b)
                ++bad;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(Documents()[0]->title(), "copy.bmp  100%") << "a copy changes no pixel";
}

// The clearing of a cut answers a cancel with a positive code: the menu's Cut
// must not take it for a done cut (nothing held, nothing on the clipboard,
// the image unchanged and unmodified).
TEST_F(ImageViewProgramTest, ACutWhoseClearingIsCancelledCutsNothing)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/cut.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 12, 9));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    ASSERT_TRUE(app.router().Dispatch(32788));
    QGuiApplication::clipboard()->clear();
    {
        // The user cancels as soon as the clearing asks.
        FakeProgressSink progress;
        progress.cancelAfterTests(0);
        EXPECT_TRUE(app.router().Dispatch(ID_EDIT_CUT));
        Pump();
    }
    EXPECT_FALSE(ClipHeldExists());
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
    EXPECT_EQ(Documents()[0]->title(), "cut.bmp  100%");
    // The real clearing still cuts.
    EXPECT_TRUE(app.router().Dispatch(ID_EDIT_CUT));
    Pump();
    EXPECT_TRUE(ClipHeldExists());
    EXPECT_EQ(QGuiApplication::clipboard()->image().width(), 12);
}

// The pixels of a picture as ImageMagick reads them.
std::vector<Rgb8> ReadWithImageMagick(const std::string& path, int width, int height)
{
    const std::string ppm = path + ".oracle.ppm";
    if (std::system(("convert-im6.q16 '" + path + "' -depth 8 PPM:'" + ppm + "'").c_str()) != 0)
        return {};
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maximum = 0;
    in >> magic >> w >> h >> maximum;
    in.get();
    std::vector<Rgb8> pixels(static_cast<std::size_t>(width) * height);
    if (magic != "P6" || w != width || h != height || maximum != 255)
        return {};
    for (Rgb8& p : pixels) {
        p.r = static_cast<std::uint8_t>(in.get());
        p.g = static_cast<std::uint8_t>(in.get());
        p.b = static_cast<std::uint8_t>(in.get());
    }
    return in ? pixels : std::vector<Rgb8>{};
}

// The update rules of the Edit, Image and View commands over the states a
// document goes through: no image, an indexed and an RGB image, a selection,
// a held copy (from this document or another) and a floating piece.
TEST_F(ImageViewProgramTest, CommandRulesFollowTheDocumentState)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string rgb = files.path() + "/rules.bmp", indexed = files.path() + "/rules8.bmp";
    ASSERT_TRUE(WritePicture(rgb, "BMP3", 32, 24));
    ASSERT_EQ(std::system(("convert-im6.q16 '" + rgb + "' -colors 16 -type Palette BMP3:'" + indexed + "'").c_str()),
              0);
    CVstlApp& app = Start({rgb, indexed});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    auto* colour = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    auto* palette = dynamic_cast<HVImageMFCDoc*>(Documents()[1]);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(palette, nullptr);
    QGuiApplication::clipboard()->clear();
    auto activate = [&](HVImageMFCDoc* doc) {
        app.mainFrame()->frame()->MdiActivate(ViewOf(doc)->frame());
        Pump();
    };

    // Undo, Redo, Cut, Copy, Paste, Paste Into, Delete, Crop, Select All,
    // Select None, Invert, Flip, Grey, RGB, Full Screen.
    const std::uint32_t ids[] = {57643, 57644, 57635, 57634, 57637, 32907, 57632, 32786,
                                 32788, 32789, 32790, 32837, 32895, 32891, 33103};
    using Row = std::array<bool, std::size(ids)>;
    auto rules = [&](HVImageMFCDoc& doc) {
        Row row{};
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = ImageDocumentCommandEnabled(doc, ids[i]);
        return row;
    };
    constexpr bool T = true, F = false;
    struct State {
        const char* name;
        std::function<HVImageMFCDoc*()> reach;
        Row expected;
    };
    HVImageMFCDoc empty;
    const State states[] = {
        {"no image", [&] { return &empty; }, Row{F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}},
        {"indexed", [&] { return palette; }, Row{F, F, F, F, F, F, F, F, T, F, F, T, T, T, F}},
        {"RGB", [&] { return colour; }, Row{F, F, F, F, F, F, F, F, T, F, F, T, T, F, T}},
        {"selection",
         [&] {
             activate(colour);
             EXPECT_TRUE(app.router().Dispatch(32788));
             return colour;
         },
         Row{T, F, T, T, F, F, T, T, T, T, T, T, T, F, T}},
        {"copy buffer and selection",
         [&] {
             EXPECT_TRUE(app.router().Dispatch(57634));
             return colour;
         },
         Row{T, F, T, T, T, T, T, T, T, T, T, T, T, F, T}},
        {"copy buffer in another document",
         [&] { return palette; },
         Row{F, F, F, F, T, F, F, F, T, F, F, T, T, T, F}},
        {"floating piece",
         [&] {
             EXPECT_TRUE(app.router().Dispatch(57637));
             EXPECT_TRUE(ImageHasFloating(colour->Image()));
             return colour;
         },
         Row{T, F, T, T, T, T, T, T, T, T, T, T, T, F, T}},
    };
    for (const State& state : states) {
        HVImageMFCDoc* doc = state.reach();
        ASSERT_NE(doc, nullptr);
        const Row got = rules(*doc);
        std::string shown;
        for (bool b : got)
            shown += b ? 'T' : 'F';
        EXPECT_EQ(got, state.expected) << state.name << ": " << shown;
    }
}

// Picks the item with this text in the open pop-up menu; false when the
// menu or the item is missing, or the item is disabled.
bool ChooseFromPopup(const QString& text)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (QAction* a : menu->actions())
        if (a->text() == text && a->isEnabled()) {
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
            return true;
        }
    QTest::keyClick(menu, Qt::Key_Escape);
    return false;
}

// The enabled items of the open pop-up menu, without their mnemonics.
std::vector<std::string> EnabledPopupItems()
{
    std::vector<std::string> items;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled())
                items.push_back(a->text().remove('&').toStdString());
    return items;
}

// The right button opens the view's context menu: the image's commands
// without a selection, the selection's with one; the chosen item runs.
TEST_F(ImageViewProgramTest, TheRightButtonOpensTheContextMenuOfTheSelectionState)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/menu.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 40, 30));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    QWidget* viewport = PWindow::FromHwnd(ViewOf(doc)->hwnd());
    ASSERT_NE(viewport, nullptr);
    QGuiApplication::clipboard()->clear();

    const struct {
        const char* choose;
        std::vector<std::string> enabled;
    } steps[] = {
        // Actual Size is already in force.
        {"Select &All", {"Select All", "Zoom In", "Zoom Out", "Fit in Window"}},
        {"&Copy", {"Cut", "Copy", "Delete", "Select None", "Invert Selection", "Crop to Selection"}},
        {"Paste &Into Selection",
         {"Cut", "Copy", "Paste", "Paste Into Selection", "Delete", "Select None", "Invert Selection",
          "Crop to Selection"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.choose);
        QObject scope;
        bool chosen = false;
        std::vector<std::string> enabled;
        QTimer::singleShot(0, &scope, [&] {
            enabled = EnabledPopupItems();
            chosen = ChooseFromPopup(step.choose);
        });
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
        Pump();
        EXPECT_EQ(enabled, step.enabled);
        EXPECT_TRUE(chosen);
    }
    EXPECT_TRUE(doc->HasSelection()) << "Select All ran";
    EXPECT_TRUE(ClipHeldExists()) << "Copy ran";
    EXPECT_TRUE(ImageHasFloating(doc->Image())) << "Paste Into ran";
}

// Show Image Full Screen puts the picture alone in the middle of a black
// screen; Esc, like a click, returns to the program.
TEST_F(ImageViewProgramTest, FullScreenShowsThePictureUntilAKeyOrClick)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/whole.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 64, 48));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_TRUE(ImageDocumentCommandEnabled(*doc, 33103));
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int left = (screenWidth - 64) / 2, top = (screenHeight - 48) / 2;

    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Esc" : "click");
        QObject scope;
        bool looked = false;
        QTimer::singleShot(0, &scope, [&] {
            looked = true;
            const Hwnd hwnd = DlgGetHwnd(FullScreenDialog());
            ASSERT_NE(hwnd, kNoWindow) << "the full-screen view is up";
            EXPECT_EQ(GetClientRect(hwnd).right, screenWidth);
            EXPECT_EQ(GetClientRect(hwnd).bottom, screenHeight);
            while (DispatchPaints() > 0) {
            }
            EXPECT_EQ(Shown(hwnd, 0, 0), (Rgb8{0, 0, 0}));
            EXPECT_EQ(Shown(hwnd, screenWidth - 1, screenHeight - 1), (Rgb8{0, 0, 0}));
            EXPECT_EQ(Shown(hwnd, left - 1, top), (Rgb8{0, 0, 0}));
            int bad = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    const Rgb8 p = PatternPixel(x, y);
                    if (!(Shown(hwnd, left + x, top + y) == Rgb8{ScreenGamma(p.r), ScreenGamma(p.g), ScreenGamma(p.b)}))
                        ++bad;
                }
            EXPECT_EQ(bad, 0);
            QWidget* w = PWindow::FromHwnd(hwnd);
            ASSERT_NE(w, nullptr);
            if (byKey)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(left + 10, top + 10));
        });
        EXPECT_TRUE(app.router().Dispatch(33103));
        EXPECT_TRUE(looked);
        EXPECT_EQ(FullScreenDialog(), 0u) << "back in the program";
    }
}

// Moves the pointer over the widget as the window system reports it.
void MovePointer(QWidget* widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

// With the pixel-information window shown, moving the pointer over a view
// shows the red, green and blue of the pixel under it, for RGB and indexed
// images at several zooms, and blanks beyond the image.
TEST_F(ImageViewProgramTest, PixelInformationShowsTheValueUnderThePointer)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string rgb = files.path() + "/values.bmp", indexed = files.path() + "/values8.bmp";
    ASSERT_TRUE(WritePicture(rgb, "BMP3", 64, 48));
    ASSERT_EQ(std::system(("convert-im6.q16 '" + rgb + "' -colors 16 -type Palette BMP3:'" + indexed + "'").c_str()),
              0);
    CVstlApp& app = Start({rgb, indexed});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    ASSERT_NE(PixelInfoDialog(), 0u) << "the window is made at start-up";
    EXPECT_FALSE(PixelInfoShown());
    EXPECT_TRUE(app.router().Dispatch(32821));
    EXPECT_TRUE(PixelInfoShown());
    // Shown the first time at the top right of the main window's client area.
    {
        const Hwnd info = DlgGetHwnd(PixelInfoDialog());
        const Hwnd main = GetMainWindow();
        const Rect16 own = GetWindowRect(info);
        const Point16 want = ClientToScreen(
            main, Point16{static_cast<std::int16_t>(GetClientRect(main).right - 8 - own.Width()), 170});
        EXPECT_TRUE(IsWindowVisible(info));
        EXPECT_EQ(own.left, std::max<int>(0, std::min<int>(want.x, GetSystemMetrics(SM_CXSCREEN) - own.Width())));
        EXPECT_EQ(own.top, std::max<int>(0, std::min<int>(want.y, GetSystemMetrics(SM_CYSCREEN) - own.Height())));
    }

    for (Document* d : Documents()) {
        auto* doc = dynamic_cast<HVImageMFCDoc*>(d);
        ASSERT_NE(doc, nullptr);
        SCOPED_TRACE(doc->title());
        const std::vector<Rgb8> pixels = ReadWithImageMagick(doc->pathName(), 64, 48);
        ASSERT_EQ(pixels.size(), 64u * 48u);
        VistrlImageMFCView* view = ViewOf(doc);
        app.mainFrame()->frame()->MdiActivate(view->frame());
        Pump();
        const ViewContext* c = view->GetContext();
        QWidget* viewport = PWindow::FromHwnd(view->hwnd());
        ASSERT_NE(viewport, nullptr);
        // 1:1, then 2:1 and 3:1 in, then 1:2 out.
        const std::vector<std::vector<std::uint32_t>> zooms = {{}, {32824}, {32824}, {32826, 32826, 32826}};
        for (const auto& steps : zooms) {
            for (std::uint32_t id : steps)
                EXPECT_TRUE(app.router().Dispatch(id));
            Pump();
            SCOPED_TRACE(std::to_string(c->zoomNumerator) + ":" + std::to_string(c->zoomDenominator));
            for (const QPoint at : {QPoint(1, 2), QPoint(13, 9), QPoint(30, 21)}) {
                MovePointer(viewport, at);
                const int ix = (at.x() + c->visible.left) * c->zoomDenominator / c->zoomNumerator;
                const int iy = (at.y() + c->visible.top) * c->zoomDenominator / c->zoomNumerator;
                const Rgb8 want = pixels[static_cast<std::size_t>(iy) * 64 + ix];
                EXPECT_EQ(DlgGetText(PixelInfoDialog(), 626), std::to_string(want.r)) << ix << "," << iy;
                EXPECT_EQ(DlgGetText(PixelInfoDialog(), 627), std::to_string(want.g)) << ix << "," << iy;
                EXPECT_EQ(DlgGetText(PixelInfoDialog(), 628), std::to_string(want.b)) << ix << "," << iy;
            }
        }
        // At 1:2 the picture ends 32 pixels in: beyond it the values blank.
        ASSERT_EQ(c->zoomDenominator, 2);
        MovePointer(viewport, QPoint(40, 30));
        EXPECT_EQ(DlgGetText(PixelInfoDialog(), 626), "");
        EXPECT_EQ(DlgGetText(PixelInfoDialog(), 628), "");
    }
    EXPECT_TRUE(app.router().Dispatch(32821));
    EXPECT_FALSE(PixelInfoShown());
}

}  // namespace
}  // namespace image_view_program
