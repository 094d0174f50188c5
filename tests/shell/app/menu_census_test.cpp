// The menus of the running program as a user meets them. The census takes
// every item of every menu the program loads (the main frame's menu with and
// without a document, the contact sheet's and both image context menus) and
// every button of the tool palette and of the tool option bar: each is routed
// to a handler, and run in a document state that allows it, it changes
// something a user sees (the pixels, a document, a window, a setting) or
// opens a dialog (cancelled here) or says why not. The few items it cannot
// run headless are listed once below with the reason; that list only
// shrinks. The access-key check walks every menu bar the program shows.

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/print_options.h"
#include "document/image_buffer_storage.h"
#include "document/undo_chain.h"
#include "shell/view_commands.h"
#include "platform/frame_host.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/resource_menus.h"
#include "shell/contact_sheet_window.h"
#include "shell/handle_tools.h"
#include "shell/tool_palette.h"
#include "tests/shell/app/image_view_fixture.h"
#include "paint/drawing_panels.h"
#include "platform/qt/multi_edit.h"
#include "tools/text_object.h"
#include "tools/ui/palette_window.h"
#include "tools/ui/text_tool.h"
#include "catalog/caption_options.h"
#include "view/pixel_info.h"
#include "tools/text_object_list.h"
#include "tests/support/oracle.h"

namespace menu_census_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

namespace fs = std::filesystem;

// ---- what the census cannot run headless ----------------------------------------

// By command id, with the reason. This list only shrinks.
const std::map<std::uint32_t, const char*> kNotRunHeadless = {
    {ID_APP_EXIT, "ends the program under test"},
    {32992, "hands the file to the desktop's mail program (xdg-email), which would start on the test machine"},
    {32771, "needs the system's scanner library with a scanner attached"},
    {32772, "needs the system's scanner library with a scanner attached"},
    {32773, "the placeholder the Acquire menu shows while no acquire plug-in is installed"},
    {32774, "the placeholder the Export menu shows while no export plug-in is installed"},
    {32841, "the placeholder the Plug-in Filters menu shows while no filter plug-in is installed"},
    {ID_FILE_MRU_FILE1, "the placeholder of the recent-file list, which a fresh profile leaves empty"},
};

// ---- the document states an item may need ---------------------------------------

enum class State {
    kNoDocument,
    kImage,         // an RGB picture, nothing selected
    kSelection,     // a rectangle of it selected
    kHeld,          // copied, the rectangle still selected
    kFloating,      // and pasted back as a floating piece
    kChanged,       // flipped (an undo step, a changed image)
    kUndone,        // flipped and undone
    kZoomed,        // a larger picture at 4:1 (scrolling and Actual Size have something to do)
    kOtherTint,     // the overlay tint set to yellow
    kRedChannel,    // the red channel shown alone
    kCmyk,          // converted to CMYK
    kText,          // with a text object
    kTextSelected,  // with a text object selected
    kGrey,          // a grey picture
    kBordered,      // a picture inside a plain border
    kBorderPart,    // the same, part of the plain border selected
    kIcons,         // two windows of it minimized, one off its place
    kFloatingAway,  // no document; the palette and pixel windows shown far from their places
    kSheet,         // a contact sheet of a folder, every thumbnail selected
    kSheetOne,      // the same, one thumbnail selected
    kSheetSorted,   // the same, sorted by size
    kSheetStale,    // a sheet, every thumbnail selected, with thumbnails kept beside their files
};
const char* Name(State s)
{
    static const char* const kNames[] = {"no document", "image", "selection", "held", "floating", "changed",
                                         "undone", "zoomed", "other tint", "red channel", "CMYK", "text",
                                         "text selected", "grey", "bordered", "border part selected", "icons",
                                         "floating windows away", "sheet", "sheet, one selected", "sheet sorted",
                                         "sheet stale"};
    return kNames[static_cast<int>(s)];
}

// The state each item needs, where the plain one does not let it act.
const std::map<std::uint32_t, State> kStateOf = {
    {57635, State::kSelection}, {57634, State::kSelection}, {57632, State::kSelection},
    {32786, State::kSelection}, {32789, State::kSelection}, {32790, State::kSelection},
    // Grow and Select Similar take in more of a plain area than is selected.
    {32915, State::kBorderPart}, {32916, State::kSelection}, {32917, State::kBorderPart},
    {32791, State::kSelection}, {32792, State::kSelection}, {33121, State::kSelection},
    {32929, State::kSelection}, {32930, State::kSelection}, {32931, State::kSelection},
    {1127, State::kSelection},  {32870, State::kImage},  {1112, State::kSelection},  {1115, State::kSelection},
    {1117, State::kSelection},  {57637, State::kHeld},      {32907, State::kHeld},
    {32906, State::kHeld},      {32787, State::kFloating},  {57643, State::kChanged},
    {57603, State::kChanged},   {32775, State::kChanged},   {32899, State::kChanged},
    {57644, State::kUndone},    {32901, State::kZoomed},    {1107, State::kZoomed},
    // Fit to Width never enlarges: the small picture at 1:1 stays as it is.
    {33331, State::kZoomed},
    {1108, State::kZoomed},     {1109, State::kZoomed},     {1110, State::kZoomed},
    {1111, State::kZoomed},     {1114, State::kZoomed},     {1116, State::kZoomed},
    {1118, State::kZoomed},     {1120, State::kZoomed},     {1123, State::kZoomed},
    {32920, State::kOtherTint}, {32936, State::kRedChannel}, {32940, State::kCmyk},
    {32941, State::kCmyk},      {32942, State::kCmyk},      {32943, State::kCmyk},
    {1143, State::kText},       {1144, State::kTextSelected}, {32891, State::kGrey},
    {33066, State::kBordered},  {57649, State::kIcons},     {32855, State::kFloatingAway},
    {32991, State::kSheet},     {32974, State::kSheet},     {32785, State::kSheet},
    {32784, State::kSheet},     {32832, State::kSheet},     {32828, State::kSheet},
    {32829, State::kSheet},     {32830, State::kSheet},     {32827, State::kSheetSorted},
    {32886, State::kSheetOne},  {32842, State::kSheetStale},
};

constexpr std::uint32_t kCmdFlipVertically = 32838;

// The items after which the history of the picture rightly ends, with the
// reason; the census does not ask them to keep the step undone before.
const std::map<std::uint32_t, const char*> kHistoryEnds = {
    {57603, "Save: the file now holds the picture, and the steps to undo or redo are dropped with the save"},
    {57604, "Save As: likewise"},
};

// The frame toggles are put back after their run, so that later items find
// the frame as it was.
const std::set<std::uint32_t> kFrameToggles = {32880, 33106, 33100, 33096, 33102, 32821, 32871, 33205};

constexpr int kW = 24, kH = 18;

class MenuCensusTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (!HaveImageMagick())
            VISTRL_ORACLE_MISSING("ImageMagick");
        picture_ = files.path() + "/census.tif";
        grey_ = files.path() + "/grey.tif";
        large_ = files.path() + "/large.tif";
        bordered_ = files.path() + "/bordered.tif";
        sheetFiles_ = files.path() + "/sheet-files";
        sheetFolder_ = files.path() + "/sheet";
        ASSERT_TRUE(WritePicture(picture_, "TIFF", kW, kH));
        // ImageMagick writes a picture whose pixels are all grey as a grey file.
        ASSERT_TRUE(WritePicture(grey_, "TIFF", kW, kH, [](int x, int y) {
            const auto v = static_cast<std::uint8_t>((x * 9 + y * 5) & 0xFF);
            return Rgb8{v, v, v};
        }));
        ASSERT_TRUE(WritePicture(large_, "TIFF", 160, 120));
        // A photograph lying on a plain bed.
        ASSERT_TRUE(WritePicture(bordered_, "TIFF", 200, 150, [](int x, int y) {
            if (x >= 48 && x < 144 && y >= 32 && y < 112)
                return PatternPixel(x, y).r < 128 ? Rgb8{20, 60, 40} : Rgb8{60, 20, 90};
            return Rgb8{246, 246, 246};
        }));
        // Names and sizes in opposite orders, so that every sort shows.
        fs::create_directories(sheetFiles_);
        ASSERT_TRUE(WritePicture(sheetFiles_ + "/a.tif", "TIFF", 30, 20));
        ASSERT_TRUE(WritePicture(sheetFiles_ + "/b.bmp", "BMP", 12, 8));
        app_ = &Start({});
        ASSERT_TRUE(app_->InitInstance());
        Pump();
    }

    void TearDown() override
    {
        LeaveNothingBehind(app_);
        ProgramFixture::TearDown();
    }

    CVstlFrame* Frame() { return dynamic_cast<CVstlFrame*>(app_->mainFrame()); }

    static std::vector<Document*> Sheets()
    {
        DocTemplate* t = ContactSheetTemplate();
        return t ? t->documents() : std::vector<Document*>{};
    }

    void CloseAll()
    {
        for (Document* d : Documents())
            if (auto* image = dynamic_cast<HVImageMFCDoc*>(d); image && image->Image())
                image->Image()->modified = 0;
        for (Document* d : Documents())
            d->OnCloseDocument();
        for (Document* d : Sheets())
            d->OnCloseDocument();
        // As the event loop does once the command that closed them returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClipReleaseHeld();
        // A handle tool left running would take the next state's drags.
        HandleToolsResetForTests();
        Pump();
    }

    HVImageMFCDoc* Doc()
    {
        const auto docs = Documents();
        return docs.empty() ? nullptr : dynamic_cast<HVImageMFCDoc*>(docs.back());
    }

    bool OpenImage(const std::string& path)
    {
        if (!app_->OpenDocumentByType(path, 1))
            return false;
        Pump();
        return Doc() && Doc()->Image();
    }

    void SelectRectangle() { SelectRectangleWithTool(Doc(), QPoint(4, 3), QPoint(15, 11)); }

    void AddText(bool select)
    {
        ViewContext* view = ViewOf(Doc())->Context();
        CTextObject o;
        o.SetText("Census");
        o.SetBox(Rect16{2, 2, 20, 14});
        o.SetFont("Sans", 10);
        o.imageHeightAtCreation = kH;
        ASSERT_EQ(TextObjectAdd(view, o), kStatusOk);
        if (select)
            TextObjectsSelect(view, 0);
        Pump();
    }

    HVContactSheetMFCView* SheetView()
    {
        const auto sheets = Sheets();
        if (sheets.empty() || sheets[0]->views().empty())
            return nullptr;
        return dynamic_cast<HVContactSheetMFCView*>(sheets[0]->views()[0]);
    }

    bool OpenSheet(State s)
    {
        std::error_code error;
        fs::remove_all(sheetFolder_, error);
        fs::create_directories(sheetFolder_);
        for (const char* name : {"a.tif", "b.bmp"})
            fs::copy_file(sheetFiles_ + "/" + name, sheetFolder_ + "/" + name);
        if (!app_->OpenDocumentByType(sheetFolder_ + "/", 6))
            return false;
        Pump();
        HVContactSheetMFCView* sheet = SheetView();
        if (!sheet)
            return false;
        for (int turn = 0; turn < 20; ++turn)
            Pump();
        if (s == State::kSheetOne)
            sheet->Grid().SelectOnly(0);
        else
            Dispatch(32788);  // every thumbnail selected
        if (s == State::kSheetSorted)
            Dispatch(32829);
        // Thumbnails made again are kept beside their files.
        app_->SetSaveThumbnails(s == State::kSheetStale ? 1 : 0);
        Pump();
        return true;
    }

    bool Dispatch(std::uint32_t id)
    {
        const bool ran = app_->router().Dispatch(id);
        Pump();
        return ran;
    }

    // Sets the state up afresh; false when it could not be made.
    bool Enter(State s)
    {
        CloseAll();
        switch (s) {
        case State::kNoDocument: return true;
        case State::kSheet:
        case State::kSheetOne:
        case State::kSheetSorted:
        case State::kSheetStale: return OpenSheet(s);
        case State::kGrey: return OpenImage(grey_) && Doc()->Image()->imageType == kImageTypeGrey;
        case State::kBordered: return OpenImage(bordered_);
        case State::kBorderPart:
            if (!OpenImage(bordered_))
                return false;
            SelectRectangleWithTool(Doc(), QPoint(2, 2), QPoint(20, 20));
            return Doc()->HasSelection();
        case State::kFloatingAway:
            if (!AppPixelInfoFlag())
                Dispatch(kCmdPixelInfoWindow);
            if (AppSubsystems().colorPaletteShow)
                AppSubsystems().colorPaletteShow(true, Point16{1500, 1200});
            if (PixelInfoDialog())
                (void)DlgMoveWindow(PixelInfoDialog(), 1500, 1200, 100, 80, true);
            Pump();
            return true;
        case State::kZoomed:
            if (!OpenImage(large_))
                return false;
            Dispatch(32824);
            Dispatch(32824);
            Dispatch(32824);
            return true;
        default: break;
        }
        if (!OpenImage(picture_))
            return false;
        switch (s) {
        case State::kSelection: SelectRectangle(); break;
        case State::kHeld:
            SelectRectangle();
            Dispatch(57634);
            break;
        case State::kFloating:
            SelectRectangle();
            Dispatch(57634);
            Dispatch(57637);
            break;
        case State::kChanged: Dispatch(32837); break;
        case State::kUndone:
            Dispatch(32837);
            Dispatch(57643);
            break;
        case State::kOtherTint: Dispatch(32925); break;
        case State::kRedChannel: Dispatch(32937); break;
        case State::kCmyk: Dispatch(32912); break;
        case State::kText: AddText(false); break;
        case State::kTextSelected: AddText(true); break;
        case State::kIcons: {
            Dispatch(57648);
            std::vector<ChildFrame*> frames;
            for (View* v : Doc()->views())
                if (ChildFrame* f = v->frame())
                    frames.push_back(f);
            for (ChildFrame* f : frames)
                f->showMinimized();
            Pump();
            if (!frames.empty())
                frames.front()->move(frames.front()->x() + 150, frames.front()->y() + 90);
            Pump();
            break;
        }
        default: break;
        }
        return true;
    }

    // ---- what a user sees, as one text --------------------------------------------

    static int TextCount(const ImageRecord* image)
    {
        int n = 0;
        while (TextObjectsGetAt(image, n))
            ++n;
        return n;
    }

    static void PlaneText(std::ostringstream& out, const ImageBuffer& b)
    {
        out << b.width << 'x' << b.height << '/' << b.depth << '/' << b.imageType << '@' << b.x << ',' << b.y << ' '
            << b.bounds.left << ',' << b.bounds.top << ',' << b.bounds.right << ',' << b.bounds.bottom << ';';
        if (b.storeHandle <= 0 || b.depth < 8)
            return;
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height);
        for (std::uint8_t bit = 1; bit != 0; bit = static_cast<std::uint8_t>(bit << 1)) {
            const TmmHandle plane = ImgBufPlaneHandle(b, bit);
            if (plane <= 0 || TmmSelectPlane(plane) < 0 ||
                TmmReadRect(data.data(), 0, 0, b.height, b.width) < 0)
                continue;
            std::uint64_t h = 1469598103934665603ull;
            for (std::uint8_t v : data)
                h = (h ^ v) * 1099511628211ull;
            out << int{bit} << ':' << h << ';';
        }
    }

    static std::uint64_t WindowHash(Hwnd hwnd)
    {
        std::uint64_t h = 1469598103934665603ull;
        const Rect16 client = GetClientRect(hwnd);
        for (int y = 0; y < client.bottom; y += 2)
            for (int x = 0; x < client.right; x += 2)
                h = (h ^ static_cast<std::uint64_t>(WindowSurface(hwnd)->GetPixel(x, y))) * 1099511628211ull;
        return h;
    }

    std::string Seen()
    {
        std::ostringstream out;
        for (Document* d : Documents()) {
            auto* doc = dynamic_cast<HVImageMFCDoc*>(d);
            ImageRecord* image = doc ? doc->Image() : nullptr;
            out << "doc " << d->title() << " views " << d->views().size() << ' ';
            if (!image)
                continue;
            out << image->imageType << '/' << image->bitsPerPixel << " plane " << image->currentPlane << " sel "
                << HasSelection(image) << " text " << TextCount(image) << " res " << image->resolutionX << ','
                << image->resolutionY << ' ';
            PlaneText(out, image->buffers[0]);
            if (ImageHasFloating(image))
                PlaneText(out, image->buffers[1]);
            for (View* v : d->views())
                if (auto* view = dynamic_cast<VistrlImageMFCView*>(v); view && view->Context()) {
                    const ViewContext* c = view->Context();
                    out << " view " << c->zoomNumerator << ':' << c->zoomDenominator << " mode " << c->displayMode
                        << " tint " << int{c->overlayColour[0]} << ',' << int{c->overlayColour[1]} << ','
                        << int{c->overlayColour[2]} << " at " << c->visible.left << ',' << c->visible.top;
                    if (ChildFrame* f = view->frame()) {
                        const Rect16 r = f->FrameRect();
                        out << " frame " << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom
                            << (f->isMinimized() ? " iconic" : "");
                    }
                }
            out << '\n';
        }
        for (Document* d : Sheets()) {
            out << "sheet " << d->title() << " views " << d->views().size();
            for (View* v : d->views())
                if (auto* sheet = dynamic_cast<HVContactSheetMFCView*>(v))
                    out << " entries " << sheet->Grid().EntryCount() << " selected "
                        << sheet->Grid().Selection().size() << " order " << sheet->Grid().SortOrder() << " shows "
                        << WindowHash(sheet->hwnd());
            out << '\n';
        }
        // The sheet's files, as a file manager lists them.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(sheetFolder_, error))
            out << "file " << entry.path().filename().string() << ' ' << entry.file_size(error) << '\n';
        const CopyBuffer* held = ClipHeldBuffer();
        out << "held " << held->buffer.storeHandle << ',' << held->buffer.width << 'x' << held->buffer.height
            << " tool " << HandleToolGetKind() << " current "
            << (Frame() && Frame()->GetCurrentTool() ? Frame()->GetCurrentTool()->GetCommandId() : 0u) << '\n';
        MainFrame* frame = Frame()->frame();
        out << "full " << Frame()->fullScreen() << " bars " << FrameIsBarVisible(frame, AFX_IDW_STATUS_BAR)
            << FrameIsBarVisible(frame, kToolPaletteBarId) << FrameIsBarVisible(frame, kToolOptionBarId)
            << FrameIsBarVisible(frame, AFX_IDW_TOOLBAR) << " layout " << Frame()->OptionBarLayout() << '\n';
        // The settings the commands keep: the option record, the preferences,
        // the print options and the application's flags.
        const auto* options = reinterpret_cast<const std::uint8_t*>(OptionsGet());
        std::uint64_t h = 1469598103934665603ull;
        for (std::size_t i = 0; i < sizeof(OptionRecord); ++i)
            h = (h ^ options[i]) * 1099511628211ull;
        const auto* print = reinterpret_cast<const std::uint8_t*>(PrintOptionsGet());
        for (std::size_t i = 0; i < sizeof(PrintOptionRecord); ++i)
            h = (h ^ print[i]) * 1099511628211ull;
        const CaptionOptions caption = CaptionOptionsGet();
        out << "options " << h << " prefs " << AppPrefs().imageResolution << ',' << AppPrefs().pcdResolution
            << " units " << HVAppServices::GetDefaultUnits() << " thumbs " << app_->GetSaveThumbnails() << " flag "
            << app_->GetOptionFlag() << " plain " << AppPlainToggleFlag() << " pixel " << AppPixelInfoFlag()
            << " caption " << caption.smallCells << caption.showNumber << caption.showFileName << '\n';
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMenu*>(w))
                out << "window " << w->windowTitle().toStdString() << ' ' << w->x() << ',' << w->y() << ' '
                    << w->width() << 'x' << w->height() << '\n';
        return out.str();
    }

    // ---- running one command ----------------------------------------------------------

    struct Outcome {
        bool enabled = false;
        bool checked = false;
        bool ran = false;
        int dialogs = 0;
        int messages = 0;
        bool changed = false;
        // A radio item already chosen changes nothing, and its mark says so.
        bool Did() const { return ran && (dialogs > 0 || messages > 0 || changed || checked); }
    };

    // Runs the command through the router as its menu item does; every modal
    // window it opens is noted and cancelled.
    Outcome Run(std::uint32_t id)
    {
        Outcome o;
        CmdUI ui(id);
        app_->router().DoUpdate(ui, true);
        o.enabled = ui.enabled();
        o.checked = ui.check() && *ui.check() == 1;
        if (!o.enabled)
            return o;
        const std::string before = Seen();
        const std::size_t shown = messages.shown.size();
        auto dialogs = std::make_shared<int>(0);
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [dialogs] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++*dialogs;
                if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
                else
                    modal->close();
            }
        });
        closer.start(15);
        o.ran = app_->router().Dispatch(id);
        Pump();
        closer.stop();
        o.dialogs = *dialogs;
        o.messages = static_cast<int>(messages.shown.size() - shown);
        o.changed = Seen() != before;
        if (kFrameToggles.count(id)) {
            app_->router().Dispatch(id);
            Pump();
        }
        return o;
    }

    // The item in the state it needs (the plain picture unless the table
    // names another): routed to a handler, and run, it acts.
    void CensusOf(std::uint32_t id, const std::string& path, State fallback, const std::function<void()>& prepare = {})
    {
        SCOPED_TRACE(path);
        const auto named = kStateOf.find(id);
        const State s = named != kStateOf.end() ? named->second : fallback;
        ASSERT_TRUE(Enter(s)) << Name(s);
        if (prepare)
            prepare();
        // With a step waiting to be redone: Flip Vertically made and undone.
        ImageRecord* image = nullptr;
        std::string flipped, undone;
        if (withRedo_ && Doc() && (image = Doc()->Image()) != nullptr) {
            Dispatch(kCmdFlipVertically);
            flipped = PictureText(image);
            Dispatch(57643);
            undone = PictureText(image);
            if (flipped == undone || !UndoCanRedo(image))
                image = nullptr;
            EXPECT_NE(image, nullptr) << "no flip to redo in state " << Name(s);
        }
        EXPECT_TRUE(app_->router().HasHandler(id)) << path << " (" << id << ") reaches no handler in state " << Name(s);
        const Outcome o = Run(id);
        // (After the flip and its Undo some items have other work to do:
        // what they do is the other tests'.)
        if (!withRedo_) {
            EXPECT_TRUE(o.Did()) << path << " (" << id << ") in state " << Name(s) << ": "
                                 << (!o.enabled ? "disabled" : !o.ran ? "not run" : "nothing a user sees");
        }
        // Ended with the picture as it was (a dialog cancelled, a refusal,
        // a command that works on a copy or on the windows): the step
        // undone before it is still there to redo, and Redo brings it back.
        if (!image || kHistoryEnds.count(id) || !ImageRecordIsLive(image) || PictureText(image) != undone)
            return;
        ++redoChecked_;
        ViewContext* view = nullptr;
        for (int i = 0; ViewContext* c = GetViewContextAt(i); ++i)
            if (c->image == image && !view)
                view = c;
        ASSERT_TRUE(UndoCanRedo(image)) << path << " (" << id << ") in state " << Name(s)
                                        << " left the picture as it was but dropped the step undone before it";
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(ViewCoreCommand(view, kViewRedo), 0);
        Pump();
        EXPECT_EQ(PictureText(image), flipped) << path << " (" << id << ") in state " << Name(s)
                                               << ": Redo does not bring the flip back";
    }

    // The pictures as the history keeps them: the image, its selection, its
    // text objects and its floating piece.
    static std::string PictureText(const ImageRecord* image)
    {
        std::ostringstream out;
        out << image->imageType << '/' << image->bitsPerPixel << " plane " << image->currentPlane << " sel "
            << HasSelection(image) << " text " << TextCount(image) << ' ';
        PlaneText(out, image->buffers[0]);
        if (ImageHasFloating(image))
            PlaneText(out, image->buffers[1]);
        return out.str();
    }

    // The command ids of a menu of the library, with the path to each item.
    static void Collect(const std::vector<MenuItem>& items, const std::string& path,
                        std::vector<std::pair<std::uint32_t, std::string>>& out)
    {
        for (const MenuItem& item : items) {
            const std::string here = path + " > " + item.text;
            if (item.kind == MenuItem::Kind::Popup)
                Collect(item.children, here, out);
            else if (item.kind == MenuItem::Kind::Command && item.id != 0)
                out.emplace_back(item.id, here);
        }
    }
    static std::vector<std::pair<std::uint32_t, std::string>> ItemsOf(std::uint32_t menu)
    {
        std::vector<MenuItem> items;
        EXPECT_EQ(LoadMenuItems(*DlgGetLibrary(), menu, items), kStatusOk) << menu;
        std::vector<std::pair<std::uint32_t, std::string>> out;
        Collect(items, std::to_string(menu), out);
        return out;
    }

    // Every item of the menus whose top-level title is among `tops` (all when
    // empty); an item already taken in another menu is not run again.
    void CensusOfMenu(std::uint32_t menu, State fallback, const std::set<std::string>& tops = {})
    {
        for (const auto& [id, path] : ItemsOf(menu)) {
            if (!tops.empty()) {
                const std::size_t first = path.find(" > ") + 3;
                if (!tops.count(path.substr(first, path.find(" > ", first) - first)))
                    continue;
            }
            if (kNotRunHeadless.count(id) || !seen_.insert(id).second)
                continue;
            CensusOf(id, path, fallback);
        }
    }

    CVstlApp* app_ = nullptr;
    std::string picture_, grey_, large_, bordered_, sheetFiles_, sheetFolder_;
    std::set<std::uint32_t> seen_;
    // Each item runs with a step undone before it (CensusOf checks Redo).
    bool withRedo_ = false;
    int redoChecked_ = 0;
};

// Every submenu that opens offers something: one whose items are all greyed
// in the document state shown is greyed itself (Mode > Black and White on a
// black-and-white picture, the image submenus while a sheet is active).
TEST_F(MenuCensusTest, NoSubmenuOpensOnItemsThatAreAllGreyed)
{
    const std::string bilevel = files.path() + "/bilevel.bmp";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 24x18 pattern:checkerboard -monochrome BMP3:'" + bilevel +
                           "' 2>/dev/null").c_str()),
              0);
    // Opens the menu bar's menus in turn (each runs its items' rules and
    // its submenus'); every enabled submenu must hold an enabled item.
    const auto check = [](const std::string& state) {
        std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* menu, const std::string& path) {
            for (QAction* a : menu->actions()) {
                QMenu* sub = a->menu();
                if (!sub)
                    continue;
                const std::string here = path + " > " + a->text().toStdString();
                // What the submenu shows as the pointer reaches it.
                const bool enabled = a->isEnabled();
                emit sub->aboutToShow();
                bool live = false;
                for (QAction* item : sub->actions())
                    live = live || (!item->isSeparator() && item->isEnabled());
                EXPECT_EQ(enabled, live) << state << ": " << here;
                walk(sub, here);
            }
        };
        QMenuBar* bar = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && (bar = w->findChild<QMenuBar*>()) != nullptr)
                break;
        ASSERT_NE(bar, nullptr);
        for (QAction* top : bar->actions())
            if (QMenu* menu = top->menu()) {
                emit menu->aboutToShow();
                walk(menu, top->text().toStdString());
                emit menu->aboutToHide();
            }
    };
    ASSERT_TRUE(Enter(State::kNoDocument));
    check("no document");
    ASSERT_TRUE(Enter(State::kImage));
    check("an RGB picture");
    EXPECT_TRUE(ItemOf(MenuAt({"&Image", "&Mode"}), "&Black and White")->isEnabled());
    ASSERT_TRUE(Enter(State::kGrey));
    check("a grey picture");
    ASSERT_TRUE(Enter(State::kNoDocument));
    ASSERT_TRUE(OpenImage(bilevel));
    ASSERT_EQ(Doc()->Image()->bitsPerPixel, 1);
    check("a black-and-white picture");
    EXPECT_FALSE(ItemOf(MenuAt({"&Image", "&Mode"}), "&Black and White")->isEnabled());
    EXPECT_TRUE(ItemOf(MenuAt({"&Image"}), "&Mode")->isEnabled()) << "it can still become grey";
    ASSERT_TRUE(Enter(State::kSheet));
    check("a contact sheet");
}

TEST_F(MenuCensusTest, EveryItemOfTheMenuWithoutADocumentActs)
{
    CensusOfMenu(2, State::kNoDocument);
    // Shown without a document, the menu's items reach their handlers there.
    ASSERT_TRUE(Enter(State::kNoDocument));
    for (const auto& [id, path] : ItemsOf(2)) {
        if (!kNotRunHeadless.count(id)) {
            EXPECT_TRUE(app_->router().HasHandler(id)) << path;
        }
    }
}

TEST_F(MenuCensusTest, EveryItemOfTheImageMenusFileMenuActs) { CensusOfMenu(3, State::kImage, {"&File"}); }

TEST_F(MenuCensusTest, EveryItemOfTheImageMenusEditMenuActs) { CensusOfMenu(3, State::kImage, {"&Edit"}); }

TEST_F(MenuCensusTest, EveryItemOfTheImageMenusViewMenuActs) { CensusOfMenu(3, State::kImage, {"&View"}); }

TEST_F(MenuCensusTest, EveryItemOfTheImageMenusImageMenuActs)
{
    CensusOfMenu(3, State::kImage, {"&Image"});
}

TEST_F(MenuCensusTest, EveryItemOfTheImageMenusOtherMenusAndTheContextMenusActs)
{
    CensusOfMenu(3, State::kImage, {"Contact &Sheet", "Effe&cts", "&Options", "&Window", "&Help"});
    // The context menus: every item reaches a handler where its menu shows;
    // those the image menu does not carry are run too.
    for (const auto& [id, path] : ItemsOf(3))
        seen_.insert(id);
    for (const auto& [menu, shown] : {std::pair{133u, State::kImage}, std::pair{134u, State::kSelection},
                                      std::pair{132u, State::kSheetOne}}) {
        ASSERT_TRUE(Enter(shown));
        for (const auto& [id, path] : ItemsOf(menu)) {
            EXPECT_TRUE(app_->router().HasHandler(id)) << path << " (" << id << ") reaches no handler";
        }
        CensusOfMenu(menu, shown);
    }
}

// Every item of every menu of an image, and every button of the tool
// palette and its option bar, run with a step waiting to be redone: an item
// that ends with the picture as it was (its dialog cancelled, a refusal, a
// command that works on a copy or only on the windows) keeps that step, and
// Redo brings it back.
TEST_F(MenuCensusTest, EveryItemOfTheFileAndEditMenusThatChangesNothingKeepsTheStepToRedo)
{
    withRedo_ = true;
    CensusOfMenu(3, State::kImage, {"&File", "&Edit"});
    EXPECT_GT(redoChecked_, 10) << "the items that changed nothing were checked";
}

TEST_F(MenuCensusTest, EveryItemOfTheViewAndImageMenusThatChangesNothingKeepsTheStepToRedo)
{
    withRedo_ = true;
    CensusOfMenu(3, State::kImage, {"&View", "&Image"});
    EXPECT_GT(redoChecked_, 30) << "the items that changed nothing were checked";
}

TEST_F(MenuCensusTest, EveryItemOfTheOtherMenusThatChangesNothingKeepsTheStepToRedo)
{
    withRedo_ = true;
    CensusOfMenu(3, State::kImage, {"Contact &Sheet", "Effe&cts", "&Options", "&Window", "&Help"});
    for (const auto& [id, path] : ItemsOf(3))
        seen_.insert(id);
    for (const auto& [menu, shown] : {std::pair{133u, State::kImage}, std::pair{134u, State::kSelection}})
        CensusOfMenu(menu, shown);
    EXPECT_GT(redoChecked_, 20) << "the items that changed nothing were checked";
}

// Input that a window takes itself, not as a command nor as a press in an
// image window, each run with a step waiting to be redone: text typed into
// a box, arrow keys in the image window, the double click that completes a
// polygon, a click in the palette window. What ends with the picture as it
// was keeps that step, and Redo brings it back; what changes the picture
// makes a step of its own and frees Redo, as any change does.
TEST_F(MenuCensusTest, EveryInputThatChangesNothingKeepsTheStepToRedo)
{
    constexpr std::uint32_t kCmdText = 33004, kCmdPolygon = 33031, kCmdRectangleTool = 33027;
    const auto view = [this] { return PWindow::FromHwnd(ViewOf(Doc())->hwnd()); };
    const auto choose = [this](std::uint32_t command) {
        if (PaletteTool* before = Frame()->paletteBar()->GetCurrentTool())
            before->Deactivate();
        EXPECT_EQ(Frame()->paletteBar()->SetCurrentTool(Frame()->ToolByCommand(command)), 1);
        Pump();
    };
    // A click on a tool's button of the palette, as the user ends typing.
    const auto clickTool = [this](std::uint32_t command) {
        ToolPaletteBar* bar = Frame()->paletteBar();
        for (int i = 0; i < bar->GroupCount(); ++i)
            if (FlyoutButton* b = bar->Group(i); b && b->Holds(Frame()->ToolByCommand(command))) {
                QWidget* w = PWindow::FromHwnd(b->GetHwnd());
                ASSERT_NE(w, nullptr);
                QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
                Pump();
                return;
            }
        ADD_FAILURE() << "no palette button for " << command;
    };
    const auto typeInABox = [&](const char* text) {
        choose(kCmdText);
        QWidget* w = view();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseMove(w, QPoint(60, 40));
        QTest::mouseMove(w, QPoint(110, 70));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(110, 70));
        Pump();
        ASSERT_EQ(TextEditBoxGet(), 1);
        auto* edit = w->findChild<PMultiEdit*>();
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QString::fromUtf8(text));
        Pump();
    };
    const auto edit = [&] { return view()->findChild<PMultiEdit*>(); };
    // A triangle of the polygon tool, filled with the background colour.
    const auto polygon = [&](Rgb8 fill) {
        choose(kCmdPolygon);
        const Hwnd bar = FrameDialogBarPanel(Frame()->frame(), kToolOptionBarId);
        SendMsg(bar, MakeCommand(kCtlModeFillOnly, BN_CLICKED));
        const std::uint8_t back[4] = {fill.r, fill.g, fill.b, 0};
        OptionsSetBackColor(back);
        QWidget* w = view();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(40, 6));
        QTest::mouseMove(w, QPoint(40, 6));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(40, 6));
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 26));
        // The double click that completes it, then its release.
        QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 26));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 26));
        Pump();
    };
    const auto arrows = [&] {
        QWidget* w = view();
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Left, Qt::Key_Up})
            QTest::keyClick(w, key);
        Pump();
    };
    struct Row {
        const char* what;
        State state;
        std::function<void()> input;
        bool changes;
    };
    const Row rows[] = {
        {"text typed into a box, then Esc", State::kBordered,
         [&] {
             typeInABox("Gone");
             if (PMultiEdit* e = edit())
                 QTest::keyClick(e, Qt::Key_Escape);
             Pump();
         },
         false},
        {"text typed into a box and erased, then another tool clicked", State::kBordered,
         [&] {
             typeInABox("abc");
             if (PMultiEdit* e = edit())
                 for (int i = 0; i < 3; ++i)
                     QTest::keyClick(e, Qt::Key_Backspace);
             clickTool(kCmdRectangleTool);
         },
         false},
        {"text typed into a box, then another tool clicked", State::kBordered,
         [&] {
             typeInABox("Kept");
             clickTool(kCmdRectangleTool);
         },
         true},
        {"arrow keys over a selection", State::kSelection, arrows, false},
        {"arrow keys over a floating piece", State::kFloating, arrows, false},
        {"a polygon double-clicked in the colour under it", State::kBordered,
         [&] { polygon(Rgb8{246, 246, 246}); }, false},
        {"a polygon double-clicked in another colour", State::kBordered, [&] { polygon(Rgb8{0, 0, 0}); }, true},
        {"a colour picked in the palette window", State::kImage,
         [&] {
             if (AppSubsystems().colorPaletteShow)
                 AppSubsystems().colorPaletteShow(true, Point16{0, 0});
             Pump();
             QWidget* w = PWindow::FromHwnd(PalWindowHandle());
             ASSERT_NE(w, nullptr);
             const Rect16 grid = PalWindowGridRect();
             const int cell = PalWindowCellSize();
             ASSERT_GT(cell, 0);
             const QPoint at(grid.left + 3 * cell + cell / 2, grid.top + cell / 2);
             QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
             QTest::mouseClick(w, Qt::LeftButton, Qt::ShiftModifier, at);
             Pump();
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(Enter(row.state)) << Name(row.state);
        ImageRecord* image = Doc()->Image();
        ASSERT_NE(image, nullptr);
        Dispatch(kCmdFlipVertically);
        const std::string flipped = PictureText(image);
        Dispatch(57643);
        const std::string undone = PictureText(image);
        ASSERT_NE(flipped, undone);
        ASSERT_TRUE(UndoCanRedo(image));
        const bool couldUndo = UndoCanUndo(image) != 0;
        row.input();
        ASSERT_TRUE(ImageRecordIsLive(image));
        ASSERT_EQ(TextEditBoxGet(), 0) << "the box is still open";
        if (row.changes) {
            EXPECT_NE(PictureText(image), undone) << "the input changed nothing";
            EXPECT_FALSE(UndoCanRedo(image)) << "a change left the step undone before to redo";
            ASSERT_TRUE(UndoCanUndo(image));
            EXPECT_TRUE(Dispatch(57643));
            EXPECT_EQ(PictureText(image), undone) << "one Undo takes the change back";
            continue;
        }
        EXPECT_EQ(PictureText(image), undone) << "the input changed the picture";
        EXPECT_EQ(UndoCanUndo(image) != 0, couldUndo) << "the input made a step";
        ASSERT_TRUE(UndoCanRedo(image)) << "the input dropped the step undone before it";
        EXPECT_TRUE(Dispatch(57644));
        EXPECT_EQ(PictureText(image), flipped) << "Redo does not bring the flip back";
    }
}

TEST_F(MenuCensusTest, EveryToolAndOptionBarButtonKeepsTheStepToRedo)
{
    withRedo_ = true;
    CVstlFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(Enter(State::kImage));
    std::vector<CToolPanel*> tools;
    for (int slot = 0; slot < 96; ++slot)
        if (CToolPanel* tool = frame->ToolObject(slot))
            tools.push_back(tool);
    ASSERT_GT(tools.size(), 20u);
    for (CToolPanel* tool : tools) {
        // The tool chosen from the palette, then each button of its panel.
        CensusOf(tool->GetCommandId(), std::string("tool ") + tool->GetClassName(), State::kImage);
        Frame()->paletteBar()->SetCurrentTool(tool);
        Pump();
        const Hwnd bar = FrameDialogBarPanel(Frame()->frame(), kToolOptionBarId);
        auto* panel = bar != kNoWindow ? dynamic_cast<PDialog*>(PWindow::FromHwnd(bar)) : nullptr;
        ASSERT_NE(panel, nullptr);
        std::vector<std::uint32_t> buttons;
        for (const PDialog::Control& c : panel->controls())
            if (c.id > 0 && (c.kind == PDialog::Kind::PushButton || c.kind == PDialog::Kind::DefPushButton ||
                             c.kind == PDialog::Kind::OwnerDrawButton))
                buttons.push_back(static_cast<std::uint32_t>(c.id));
        for (const std::uint32_t id : buttons) {
            if (kNotRunHeadless.count(id))
                continue;
            CToolPanel* with = tool;
            CensusOf(id, std::string("option bar of ") + tool->GetClassName() + " > " + std::to_string(id),
                     State::kImage, [&] {
                         Frame()->paletteBar()->SetCurrentTool(with);
                         Pump();
                     });
        }
    }
    EXPECT_GT(redoChecked_, 20);
}

// The tool palette's buttons each make their tool current and show its panel
// on the option bar; every push button of every panel reaches a handler and,
// pressed with its tool current, acts.
TEST_F(MenuCensusTest, EveryButtonOfTheToolPaletteAndTheOptionBarActs)
{
    CVstlFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(Enter(State::kImage));
    std::map<std::uint32_t, std::vector<CToolPanel*>> buttons;
    int tools = 0;
    for (int slot = 0; slot < 96; ++slot) {
        CToolPanel* tool = frame->ToolObject(slot);
        if (!tool)
            continue;
        ++tools;
        SCOPED_TRACE(tool->GetClassName());
        EXPECT_TRUE(app_->router().HasHandler(tool->GetCommandId())) << tool->GetCommandId();
        frame->paletteBar()->SetCurrentTool(tool);
        Pump();
        EXPECT_EQ(frame->GetCurrentTool(), tool);
        const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
        auto* panel = bar != kNoWindow ? dynamic_cast<PDialog*>(PWindow::FromHwnd(bar)) : nullptr;
        ASSERT_NE(panel, nullptr) << "the option bar shows the tool's panel";
        for (const PDialog::Control& c : panel->controls())
            if (c.id > 0 && (c.kind == PDialog::Kind::PushButton || c.kind == PDialog::Kind::DefPushButton ||
                             c.kind == PDialog::Kind::OwnerDrawButton))
                buttons[static_cast<std::uint32_t>(c.id)].push_back(tool);
    }
    EXPECT_GT(tools, 20);
    ASSERT_FALSE(buttons.empty());
    for (const auto& [id, shownBy] : buttons) {
        if (kNotRunHeadless.count(id))
            continue;
        // A button acts with a tool whose panel shows it and enables it (the
        // options of a retouch tool without options stay grey).
        CToolPanel* with = nullptr;
        for (CToolPanel* tool : shownBy) {
            ASSERT_TRUE(Enter(State::kImage));
            Frame()->paletteBar()->SetCurrentTool(tool);
            Pump();
            CmdUI ui(id);
            app_->router().DoUpdate(ui, true);
            if (ui.enabled()) {
                with = tool;
                break;
            }
        }
        if (!with)
            with = shownBy.front();
        CensusOf(id, std::string("option bar of ") + with->GetClassName() + " > " + std::to_string(id), State::kImage,
                 [&] {
                     Frame()->paletteBar()->SetCurrentTool(with);
                     Pump();
                 });
    }
}

// ---- access keys ----------------------------------------------------------------------

// The letter after a single "&", lower case; 0 without one.
char AccessKey(QString text)
{
    text = text.section('\t', 0, 0);
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(text[i + 1].toLower().toLatin1());
    }
    return 0;
}

void CheckKeys(const QList<QAction*>& actions, const std::string& where)
{
    std::map<char, QString> used;
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        if (const char key = AccessKey(a->text())) {
            const auto [at, fresh] = used.emplace(key, a->text());
            EXPECT_TRUE(fresh) << where << ": \"" << a->text().toStdString() << "\" and \""
                               << at->second.toStdString() << "\" share the access key " << key;
        }
        if (QMenu* sub = a->menu()) {
            emit sub->aboutToShow();
            CheckKeys(sub->actions(), where + " > " + a->text().toStdString());
        }
    }
}

void CheckKeys(const std::vector<MenuItem>& items, const std::string& where)
{
    std::map<char, std::string> used;
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Separator)
            continue;
        if (const char key = AccessKey(QString::fromStdString(item.text))) {
            const auto [at, fresh] = used.emplace(key, item.text);
            EXPECT_TRUE(fresh) << where << ": \"" << item.text << "\" and \"" << at->second
                               << "\" share the access key " << key;
        }
        if (item.kind == MenuItem::Kind::Popup)
            CheckKeys(item.children, where + " > " + item.text);
    }
}

QMenuBar* ShownMenuBar()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (QMenuBar* bar = w->isVisible() ? w->findChild<QMenuBar*>() : nullptr)
            return bar;
    return nullptr;
}

TEST_F(MenuCensusTest, NoAccessKeyIsUsedTwiceInAMenuOrOnTheMenuBar)
{
    // Without a document, then with an image and with a contact sheet.
    for (State s : {State::kNoDocument, State::kImage, State::kSheet}) {
        ASSERT_TRUE(Enter(s));
        QMenuBar* bar = ShownMenuBar();
        ASSERT_NE(bar, nullptr) << Name(s);
        EXPECT_GE(bar->actions().size(), 4) << Name(s);
        CheckKeys(bar->actions(), std::string("menu bar with ") + Name(s));
    }
    // The context menus, as the library holds them.
    for (std::uint32_t menu : {132u, 133u, 134u}) {
        std::vector<MenuItem> items;
        ASSERT_EQ(LoadMenuItems(*DlgGetLibrary(), menu, items), kStatusOk);
        CheckKeys(items, "context menu " + std::to_string(menu));
    }
}

// The check sees a shared key: a menu of two items on one letter fails it.
TEST(AccessKeyCheck, FindsTheLetterAfterASingleAmpersand)
{
    EXPECT_EQ(AccessKey("Save &As...\tCtrl+S"), 'a');
    EXPECT_EQ(AccessKey("Fish && &Chips"), 'c');
    EXPECT_EQ(AccessKey("Plain"), 0);
    EXPECT_EQ(AccessKey("E&xit"), 'x');
}

}  // namespace
}  // namespace image_view_program
}  // namespace menu_census_test
