// The image views of the running program: files named at start-up are shown
// pixel for pixel, at every zoom and after scrolling.
// Before the fixture: the frame's zoom step table shares its name with a
// function of the view's zoom header.
#include "shell/image_frame.h"
#include "tests/shell/app/image_view_fixture.h"

#include "platform/qt/clipboard.h"
#include "platform/qt/pwindow.h"
#include "platform/window_ops.h"
#include "platform/system_metrics.h"
#include "view/full_screen.h"
#include "view/pixel_info.h"

#include <QApplication>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include "shell/document_commands.h"
#include "shell/view_commands.h"
#include "tests/support/fake_sinks.h"

#include <algorithm>
#include <array>
#include "tests/support/oracle.h"

namespace image_view_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using ImageViewProgramTest = ProgramFixture;

TEST_F(ImageViewProgramTest, FilesNamedAtStartShowTheirPixelsAtEveryZoomAndAfterAScroll)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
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

// Whether the menu bar's item of the command is enabled once its menu (and
// the menus above it) have been opened, which runs the update rules: 1 or 0,
// -1 when no menu holds the command.
int MenuItemEnabled(std::uint32_t id)
{
    QMenuBar* bar = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (bar = w->findChild<QMenuBar*>()) != nullptr)
            break;
    if (!bar)
        return -1;
    struct Walk {
        static int In(const QList<QAction*>& actions, std::uint32_t id)
        {
            for (QAction* a : actions) {
                if (QMenu* sub = a->menu()) {
                    emit sub->aboutToShow();
                    if (const int found = In(sub->actions(), id); found >= 0)
                        return found;
                    continue;
                }
                bool ok = false;
                if (a->property("commandId").toUInt(&ok) == id && ok)
                    return a->isEnabled() ? 1 : 0;
            }
            return -1;
        }
    };
    return Walk::In(bar->actions(), id);
}

// What the view shows of the pattern at its zoom and scroll (the zooms the
// commands reach map screen pixel k to image pixel k x den / num).
Rgb8 Expected(const ViewContext* c, int x, int y, bool flippedVertically = false, int height = 0)
{
    // A view scrolled one way spans its window: beyond the picture the
    // other way it shows its grey.
    if (x + c->visible.left >= c->clientWidth || y + c->visible.top >= c->clientHeight)
        return Rgb8{kOutsideGrey, kOutsideGrey, kOutsideGrey};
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
        VISTRL_ORACLE_MISSING("ImageMagick");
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
    } steps[] = {{"Zoom I&n\tCtrl++", 2, 1, "dots.bmp  200%"},  {"Zoom I&n\tCtrl++", 3, 1, "dots.bmp  300%"},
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

// The zoom keys the View menu shows, Ctrl++ and Ctrl+-, work from the main
// keyboard's keys (=, + with Shift, -) as from the keypad's.
TEST_F(ImageViewProgramTest, TheZoomKeysWorkFromTheMainKeyboardAndTheKeypad)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/keys.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 64, 48));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ASSERT_NE(view, nullptr);
    const ViewContext* c = view->GetContext();
    QWidget* w = PWindow::FromHwnd(view->hwnd());
    ASSERT_NE(w, nullptr);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers keys;
        int num, den;
        const char* what;
    } steps[] = {
        {Qt::Key_Minus, Qt::ControlModifier, 1, 2, "Ctrl and the main keyboard's -"},
        {Qt::Key_Equal, Qt::ControlModifier, 1, 1, "Ctrl and the main keyboard's ="},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 2, 1, "Ctrl, Shift and the main keyboard's ="},
        {Qt::Key_Plus, Qt::ControlModifier, 3, 1, "Ctrl and a keyboard's own + key"},
        {Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, 2, 1, "Ctrl and the keypad's -"},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 3, 1, "Ctrl and the keypad's +"},
        {Qt::Key_Minus, Qt::NoModifier, 3, 1, "- alone zooms nothing"},
    };
    for (const auto& s : steps) {
        QTest::keyClick(w, s.key, s.keys);
        Pump();
        EXPECT_EQ(c->zoomNumerator, s.num) << s.what;
        EXPECT_EQ(c->zoomDenominator, s.den) << s.what;
    }
}

TEST_F(ImageViewProgramTest, FlipThenUndoAndRedoShowEachStepExactly)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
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
    } steps[] = {{"&Image", "Flip Vert&ically", true, "flipped"},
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
        VISTRL_ORACLE_MISSING("ImageMagick");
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
    // and the selection is an undoable step. Its outline, drawn at once, is
    // the whole picture's rectangle: Select All has nothing more to select.
    app.mainFrame()->frame()->MdiActivate(ViewOf(colour)->frame());
    Pump();
    EXPECT_TRUE(app.router().Dispatch(32788));
    EXPECT_EQ(rules(colour), (Row{true, false, true, true, false, true, true, true, true, false})) << "selection";
    EXPECT_TRUE(app.router().Dispatch(32789));
    EXPECT_FALSE(rules(colour)[5]) << "no selection left to drop";

    // Made grey, the indexed image offers RGB and no longer grey.
    app.mainFrame()->frame()->MdiActivate(ViewOf(palette)->frame());
    Pump();
    EXPECT_TRUE(app.router().Dispatch(32895));
    ASSERT_EQ(palette->Image()->imageType, kImageTypeGrey);
    EXPECT_EQ(rules(palette), (Row{true, false, false, false, true, false, false, true, false, true})) << "grey";
}

// Select All then Invert Selection leaves no pixel selected: the selection
// ends as Select None ends it, so Cut, Copy, Delete, Crop, Invert, Grow,
// Trim, Feather, Border and the others that act on a selection are greyed in
// the menus, and Delete changes nothing. Undo gives back the whole picture
// selected, Redo the empty one again.
TEST_F(ImageViewProgramTest, ASelectionInvertedToNothingEndsAndItsCommandsAreGreyed)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/invert.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 32, 24));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    struct Item {
        std::vector<QString> menu;
        QString text;
    };
    const Item selectionItems[] = {
        {{"&Edit"}, "Cu&t\tCtrl+X"},      {{"&Edit"}, "&Copy\tCtrl+C"},  {{"&Edit"}, "&Delete\tDel"},
        {{"&Edit"}, "Select &None"},       {{"&Edit"}, "In&vert Selection"}, {{"&Edit"}, "&Grow Selection"},
        {{"&Edit"}, "Trim Se&lection"},    {{"&Edit"}, "S&elect Similar"},  {{"&Edit"}, "&Feather..."},
        {{"&Edit"}, "&Border..."},         {{"&File"}, "Save S&election As..."},
    };
    const auto offered = [&](const Item& item) {
        QAction* a = ItemOf(MenuAt(item.menu), item.text);
        EXPECT_NE(a, nullptr) << item.text.toStdString();
        return a && a->isEnabled();
    };
    const auto expectAll = [&](bool on, const char* when) {
        for (const Item& item : selectionItems)
            EXPECT_EQ(offered(item), on) << item.text.toStdString() << " " << when;
    };
    expectAll(false, "with nothing selected");
    EXPECT_TRUE(app.router().Dispatch(32788));  // Select All
    Pump();
    expectAll(true, "with the whole picture selected");
    const std::vector<Pixel> before = ImagePixels(image);

    QAction* invert = ItemOf(MenuAt({"&Edit"}), "In&vert Selection");
    ASSERT_TRUE(invert && invert->isEnabled());
    invert->trigger();
    Pump();
    EXPECT_FALSE(HasSelection(image)) << "no pixel is selected";
    expectAll(false, "after the inversion");
    EXPECT_TRUE(offered({{"&Edit"}, "Select &All\tCtrl+A"}));
    // Sent all the same (as the Del key is), Delete changes nothing.
    (void)app.router().Dispatch(57632);
    Pump();
    EXPECT_EQ(ImagePixels(image), before);

    // The inversion is one step: Undo brings back the whole picture selected.
    EXPECT_TRUE(app.router().Dispatch(57643));
    Pump();
    EXPECT_TRUE(HasSelection(image));
    expectAll(true, "after Undo");
    EXPECT_TRUE(app.router().Dispatch(57644));
    Pump();
    EXPECT_FALSE(HasSelection(image));
    expectAll(false, "after Redo");
    EXPECT_EQ(ImagePixels(image), before);
}

// Select All and Copy put the picture on the system clipboard, where the
// toolkit reads back exactly the file's pixels; Copy without a selection is
// not offered.
TEST_F(ImageViewProgramTest, CopyPutsTheSelectedPixelsOnTheSystemClipboard)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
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
        VISTRL_ORACLE_MISSING("ImageMagick");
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
        VISTRL_ORACLE_MISSING("ImageMagick");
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
             // Once its marquee is drawn the selection is known to be the
             // whole image, and Select All has nothing left to do.
             EXPECT_TRUE(PumpUntil([&] { return SelectionMaskKind(colour->Image()) != 0; }));
             return colour;
         },
         Row{T, F, T, T, F, F, T, T, F, T, T, T, T, F, T}},
        {"copy buffer and selection",
         [&] {
             EXPECT_TRUE(app.router().Dispatch(57634));
             return colour;
         },
         Row{T, F, T, T, T, T, T, T, F, T, T, T, T, F, T}},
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
        if (doc == &empty)
            continue;
        // The menus the user opens over the document's window show the same.
        ChildFrame* before = app.mainFrame()->frame()->MdiGetActive();
        activate(doc);
        Row menus{};
        for (std::size_t i = 0; i < menus.size(); ++i) {
            const int enabled = MenuItemEnabled(ids[i]);
            ASSERT_GE(enabled, 0) << state.name << ": no menu item " << ids[i];
            menus[i] = enabled == 1;
        }
        std::string menuShown;
        for (bool b : menus)
            menuShown += b ? 'T' : 'F';
        EXPECT_EQ(menus, state.expected) << state.name << " in the menus: " << menuShown;
        if (before)
            app.mainFrame()->frame()->MdiActivate(before);
        Pump();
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
        VISTRL_ORACLE_MISSING("ImageMagick");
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
         {"Cut", "Copy", "Paste", "Paste Into Selection", "Paste Within Selection", "Delete", "Select None",
          "Invert Selection", "Crop to Selection"}},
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

// The Menu key and Shift+F10 typed on the picture open the same menus as
// the right button, inside the view: the image's, then with a selection the
// selection's; the chosen item runs.
TEST_F(ImageViewProgramTest, TheMenuKeyAndShiftF10OpenTheContextMenuOfTheSelectionState)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/keys.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 40, 30));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    QWidget* viewport = PWindow::FromHwnd(ViewOf(doc)->hwnd());
    ASSERT_NE(viewport, nullptr);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* choose;
        const char* enabledOnlyWithASelection;
        bool selected;
    } steps[] = {
        {Qt::Key_Menu, Qt::NoModifier, "Select &All", nullptr, true},
        {Qt::Key_F10, Qt::ShiftModifier, "Select &None", "Crop to Selection", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.choose);
        bool chosen = false, inside = false;
        std::vector<std::string> enabled;
        QTimer::singleShot(0, viewport, [&] {
            if (QWidget* popup = QApplication::activePopupWidget())
                inside = QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size()).contains(popup->pos());
            enabled = EnabledPopupItems();
            chosen = ChooseFromPopup(step.choose);
        });
        QTest::keyClick(viewport, step.key, step.modifiers);
        Pump();
        EXPECT_TRUE(chosen);
        EXPECT_TRUE(inside);
        if (step.enabledOnlyWithASelection) {
            EXPECT_NE(std::find(enabled.begin(), enabled.end(), step.enabledOnlyWithASelection), enabled.end());
        }
        EXPECT_EQ(doc->HasSelection(), step.selected);
    }
}

// Show Image Full Screen puts the picture alone in the middle of a black
// screen; Esc, like a click, returns to the program.
TEST_F(ImageViewProgramTest, FullScreenShowsThePictureUntilAKeyOrClick)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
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

// Show Image Full Screen, chosen from the View menu, shows the picture; any
// key returns to the program, delivered as the window system delivers it (to
// the window that has the keyboard), and does nothing else: not the Delete
// or Ctrl+A shortcuts of the image window under it, not the help of F1.
TEST_F(ImageViewProgramTest, FullScreenFromTheViewMenuReturnsOnAnyKeyAndOnlyReturns)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/keys.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 40, 30));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    // A selection, so that a Delete reaching the image would clear pixels.
    QAction* selectAll = ItemOf(MenuAt({"&Edit"}), "Select &All\tCtrl+A");
    ASSERT_NE(selectAll, nullptr);
    selectAll->trigger();
    Pump();
    ASSERT_TRUE(doc->HasSelection());
    const std::vector<Pixel> before = ImagePixels(doc->Image());
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int left = (screenWidth - 40) / 2, top = (screenHeight - 30) / 2;

    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"A", Qt::Key_A, Qt::NoModifier},         {"Q", Qt::Key_Q, Qt::NoModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier}, {"F2", Qt::Key_F2, Qt::NoModifier},
        {"F1", Qt::Key_F1, Qt::NoModifier},       {"F12", Qt::Key_F12, Qt::NoModifier},
        {"Up", Qt::Key_Up, Qt::NoModifier},       {"Right", Qt::Key_Right, Qt::NoModifier},
        {"Esc", Qt::Key_Escape, Qt::NoModifier},  {"Enter", Qt::Key_Return, Qt::NoModifier},
        {"Tab", Qt::Key_Tab, Qt::NoModifier},     {"Delete", Qt::Key_Delete, Qt::NoModifier},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        QAction* item = ItemOf(MenuAt({"&View"}), "Show &Image Full Screen");
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        // The menu's command runs after the trigger returns; the look waits
        // for the full-screen window turn by turn, presses the key, and
        // closes the window itself when the key did not, so that a key the
        // window ignores fails the case instead of hanging the test.
        struct Look {
            std::string key;
            Qt::Key code;
            Qt::KeyboardModifiers modifiers;
            int left, top, width, height;
            int turns = kPatienceTurns;
            bool shown = false, pressed = false, done = false;
            int badPixels = -1;
            int notBlack = -1;
        };
        auto look = std::make_shared<Look>();
        look->key = k.name;
        look->code = k.key;
        look->modifiers = k.modifiers;
        look->left = left;
        look->top = top;
        look->width = screenWidth;
        look->height = screenHeight;
        struct Turn {
            static void Run(std::shared_ptr<Look> a)
            {
                // (A handle of 0 would name the dialog framework's first slot.)
                const DialogHandle dialog = FullScreenDialog();
                const Hwnd hwnd = dialog ? DlgGetHwnd(dialog) : kNoWindow;
                if (a->pressed && hwnd == kNoWindow) {
                    a->done = true;
                    return;
                }
                if (--a->turns <= 0) {
                    if (hwnd != kNoWindow)
                        (void)DlgClose(dialog);
                    a->done = true;
                    return;
                }
                if (hwnd == kNoWindow || a->pressed) {
                    QTimer::singleShot(10, TestScope(), [a] { Run(a); });
                    return;
                }
                a->shown = true;
                while (DispatchPaints() > 0) {
                }
                a->notBlack = 0;
                for (const Point16 corner : {Point16{0, 0}, Point16{static_cast<std::int16_t>(a->width - 1),
                                                                    static_cast<std::int16_t>(a->height - 1)}})
                    if (!(Shown(hwnd, corner.x, corner.y) == Rgb8{0, 0, 0}))
                        ++a->notBlack;
                a->badPixels = 0;
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 40; ++x) {
                        const Rgb8 p = PatternPixel(x, y);
                        if (!(Shown(hwnd, a->left + x, a->top + y) ==
                              Rgb8{ScreenGamma(p.r), ScreenGamma(p.g), ScreenGamma(p.b)}))
                            ++a->badPixels;
                    }
                QWidget* w = PWindow::FromHwnd(hwnd);
                QWindow* window = w ? w->window()->windowHandle() : nullptr;
                a->pressed = true;
                if (window)
                    QTest::keyClick(window, a->code, a->modifiers);
                QTimer::singleShot(10, TestScope(), [a] { Run(a); });
            }
        };
        QTimer::singleShot(0, TestScope(), [look] { Turn::Run(look); });
        item->trigger();
        while (!look->done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Pump();
        EXPECT_TRUE(look->shown) << "the full-screen view came up";
        EXPECT_EQ(look->badPixels, 0) << "the picture in the middle of the screen";
        EXPECT_EQ(look->notBlack, 0) << "black around it";
        EXPECT_TRUE(look->pressed);
        EXPECT_GT(look->turns, 0) << "the key closed the full-screen view";
        EXPECT_EQ(FullScreenDialog(), 0u);
        EXPECT_TRUE(messages.shown.empty()) << "no message (F1 opens no help here)";
        messages.shown.clear();
        EXPECT_TRUE(doc->HasSelection()) << "the selection is untouched";
        EXPECT_EQ(ImagePixels(doc->Image()), before) << "no pixel changed";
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
        VISTRL_ORACLE_MISSING("ImageMagick");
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
    // Shown from the View menu, as the user does.
    QAction* item = ItemOf(MenuAt({"&View"}), "&Pixel Information");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    Pump();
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
    // The same item hides it again.
    item = ItemOf(MenuAt({"&View"}), "&Pixel Information");
    ASSERT_NE(item, nullptr);
    item->trigger();
    Pump();
    EXPECT_FALSE(PixelInfoShown());
}

// Through the Edit menu as the user does: Select All and Copy put the
// picture on the system clipboard, where the toolkit reads back exactly the
// file's pixels; Paste makes a floating piece at the place it came from,
// the selection tool moves it, and Select None drops it where it was left.
TEST_F(ImageViewProgramTest, SelectAllCopyPasteAndDropFromTheEditMenu)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/held.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 33, 21));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    QGuiApplication::clipboard()->clear();
    auto choose = [](const char* text) {
        QAction* item = ItemOf(MenuAt({"&Edit"}), text);
        if (!item || !item->isEnabled())
            return false;
        item->trigger();
        return true;
    };
    EXPECT_FALSE(choose("&Copy\tCtrl+C")) << "nothing selected, nothing to copy";
    EXPECT_FALSE(choose("&Paste\tCtrl+V")) << "nothing held, nothing to paste";

    ASSERT_TRUE(choose("Select &All\tCtrl+A"));
    Pump();
    ASSERT_TRUE(choose("&Copy\tCtrl+C"));
    Pump();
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
    EXPECT_EQ(bad, 0) << "the clipboard's picture is the file's";

    ASSERT_TRUE(choose("&Paste\tCtrl+V"));
    Pump();
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].x, 0);
    EXPECT_EQ(image->buffers[1].y, 0);
    EXPECT_EQ(image->buffers[1].width, 33);
    EXPECT_EQ(image->buffers[1].height, 21);

    // The selection tool (the current one after a paste) moves the piece 6
    // right and 4 down.
    VistrlImageMFCView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    const Hwnd h = view->hwnd();
    Mouse(h, MsgKind::LButtonDown, Point16{10, 8}, MK_LBUTTON);
    Mouse(h, MsgKind::MouseMove, Point16{13, 10}, MK_LBUTTON);
    Mouse(h, MsgKind::MouseMove, Point16{16, 12}, MK_LBUTTON);
    Mouse(h, MsgKind::LButtonUp, Point16{16, 12}, 0);
    Pump();
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].x, 6);
    EXPECT_EQ(image->buffers[1].y, 4);

    ASSERT_TRUE(choose("Select &None"));
    Pump();
    EXPECT_FALSE(ImageHasFloating(image));
    const std::vector<Pixel> merged = ImagePixels(image);
    int wrong = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) {
            const Rgb8 want = x >= 6 && y >= 4 ? PatternPixel(x - 6, y - 4) : PatternPixel(x, y);
            if (!(merged[static_cast<std::size_t>(y) * 33 + x] == Pixel{want.r, want.g, want.b}))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "the piece is merged where it was left, the rest as it was";
}

// Dragged from its frame's strip out of every window of the program, the
// image goes on as the system's drag carrying its picture: exactly the
// image's pixels (an indexed one in its palette's colours), from a copy, so
// the document is unchanged and nothing is dropped inside the program.
TEST_F(ImageViewProgramTest, AnImageDraggedOutOfTheProgramCarriesItsPicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string rgb = files.path() + "/out.bmp", indexed = files.path() + "/out8.bmp";
    // An odd width, so that the rows of the picture are padded.
    ASSERT_TRUE(WritePicture(rgb, "BMP3", 37, 23));
    ASSERT_EQ(std::system(("convert-im6.q16 '" + rgb + "' -colors 16 -type Palette BMP3:'" + indexed + "'").c_str()),
              0);
    CVstlApp& app = Start({rgb, indexed});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    for (Document* d : Documents()) {
        SCOPED_TRACE(d->pathName());
        VistrlImageMFCView* view = ViewOf(d);
        ASSERT_NE(view, nullptr);
        const std::string title = d->title();
        const std::vector<Rgb8> expected = ReadWithImageMagick(d->pathName(), 37, 23);
        ASSERT_EQ(expected.size(), 37u * 23u);
        ChildFrame* frame = view->frame();
        const Hwnd client = frame->clientHwnd();
        QWidget* source = PWindow::FromHwnd(client);
        ASSERT_NE(source, nullptr);
        const Rect16 strip = ImageFrameStripRect(frame);
        ASSERT_GT(strip.bottom - strip.top, 0);
        const Point16 onStrip{static_cast<std::int16_t>((strip.left + strip.right) / 2),
                              static_cast<std::int16_t>((strip.top + strip.bottom) / 2)};
        auto drags = [source] { return source->findChildren<QDrag*>(Qt::FindDirectChildrenOnly); };
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(drags().isEmpty());

        Mouse(client, MsgKind::LButtonDown, onStrip, MK_LBUTTON);
        EXPECT_EQ(GetCapture(), client);
        // Over the program's own windows the drag stays the program's.
        const Point16 inside{onStrip.x, static_cast<std::int16_t>(strip.bottom + 10)};
        Mouse(client, MsgKind::MouseMove, inside, MK_LBUTTON);
        EXPECT_TRUE(drags().isEmpty()) << "still inside the program";
        EXPECT_EQ(GetCapture(), client);
        // Off every window: the system's drag starts. Nobody takes it here:
        // the loop below stands for a user who lets go over no target (a real
        // window system would otherwise wait for that user's hand).
        int systemDrags = 0;
        SetDragLoopForTests([&systemDrags](QDrag&) {
            ++systemDrags;
            return false;
        });
        struct LoopReset {
            ~LoopReset() { SetDragLoopForTests({}); }
        } loopReset;
        const Point16 offScreen{-300, -300};
        ASSERT_EQ(WindowFromPoint(offScreen), kNoWindow);
        Mouse(client, MsgKind::MouseMove, ScreenToClient(client, offScreen), MK_LBUTTON);
        const QList<QDrag*> started = drags();
        ASSERT_EQ(started.size(), 1) << "the drag left the program";
        EXPECT_EQ(systemDrags, 1);
        EXPECT_NE(GetCapture(), client) << "the system's drag holds the mouse now";
        const QMimeData* data = started[0]->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->hasImage());
        // What another program reads: the PNG's bytes, decoded here.
        ASSERT_TRUE(data->formats().contains("image/png"));
        const QImage picture = QImage::fromData(data->data("image/png"), "PNG");
        ASSERT_EQ(picture.width(), 37);
        ASSERT_EQ(picture.height(), 23);
        int bad = 0;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const QRgb p = picture.pixel(x, y);
                const Rgb8 want = expected[static_cast<std::size_t>(y) * 37 + x];
                if (qRed(p) != want.r || qGreen(p) != want.g || qBlue(p) != want.b)
                    ++bad;
            }
        EXPECT_EQ(bad, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The release that follows belongs to nothing: no drop, no question.
        const std::size_t asked = messages.shown.size();
        Mouse(client, MsgKind::LButtonUp, ScreenToClient(client, offScreen), 0);
        Pump();
        EXPECT_EQ(messages.shown.size(), asked);
        EXPECT_EQ(d->title(), title) << "the document is unchanged";
    }
}

}  // namespace
}  // namespace image_view_program

}  // namespace image_view_test
