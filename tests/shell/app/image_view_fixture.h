#pragma once
// The program as main() puts it together, started in this process on Qt's
// offscreen platform with files on its command line, so that the tests can
// look at the pixels of its image views and drive its menus and tools.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ports.h"
#include "dialogs/dialog_drawing.h"
#include "dialogs/save_options_dialog.h"
#include "document/clipboard.h"
#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "image_document/image_document_data.h"
#include "image_document/ports.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "core/ports.h"
#include "document/ports.h"
#include "document/operation_layer.h"
#include "document/selection_mask.h"
#include "formats/bmp_format.h"
#include "formats/formats_startup.h"
#include "formats/ports.h"
#include "formats/open_dialog.h"
#include "formats/open_image.h"
#include "formats/reader_dispatch.h"
#include "formats/tiff_reader.h"
#include "operations/ui/blur_dialogs.h"
#include "operations/effect_layer.h"
#include "operations/gaussian_blur.h"
#include "operations/mode_convert.h"
#include "operations/operations_startup.h"
#include "operations/ui/option_dialogs.h"
#include "operations/ports.h"
#include "operations/selection_builder.h"
#include "operations/tone_preview.h"
#include "paint/outline_tracker.h"
#include "paint/ports.h"
#include "paint/tool_panel.h"
#include "paint/selection_tool_settings.h"
#include "paint/paint_colours.h"
#include "paint/paint_startup.h"
#include "paint/paint_tool_mouse.h"
#include "paint/stroke_engine.h"
#include "paint/paint_swatch.h"
#include "tests/support/fake_sinks.h"
#include "platform/profile.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/single_instance.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "shell/app_commands.h"
#include "shell/handle_tools.h"
#include "core/print_options.h"
#include "shell/application.h"
#include "shell/clipboard_owner.h"
#include "shell/colour_swatch.h"
#include "shell/doc_templates.h"
#include "shell/held_image.h"
#include "shell/image_document.h"
#include "shell/image_view.h"
#include "shell/image_window.h"
#include "shell/main_frame.h"
#include "shell/product_frame.h"
#include "shell/view_feedback.h"
#include "shell/view_members.h"
#include "services/preferences.h"
#include "store/plane_access.h"
#include "services/ports.h"
#include "shell/app/wiring.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_scope.h"
#include "tools/ui/texture_dialog.h"
#include "tools/ports.h"
#include "tools/palette_colours.h"
#include "tools/bucket_fill.h"
#include "tools/ui/colour_picker.h"
#include "tools/pattern_fill.h"
#include "tools/text_object_list.h"
#include "view/display_device.h"
#include "view/display_rows.h"
#include "view/display_startup.h"
#include "view/ports.h"
#include "view/pixel_info.h"
#include "view/zoom.h"

namespace image_view_program {

// A pixel as red, green, blue.
using Pixel = std::array<std::uint8_t, 3>;

struct Rgb8 {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// A picture whose every pixel differs from its neighbours, so that a shift
// by one pixel anywhere shows.
inline Rgb8 PatternPixel(int x, int y)
{
    return Rgb8{static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF), static_cast<std::uint8_t>((x * 2 + y * 11) & 0xFF),
                static_cast<std::uint8_t>((x ^ y) * 5 & 0xFF)};
}

// The display's gamma on a 32-bit screen, computed here from its definition
// (exponent 100/140, entry 0 black) rather than taken from the program.
inline std::uint8_t ScreenGamma(std::uint8_t v)
{
    if (v == 0)
        return 0;
    return static_cast<std::uint8_t>(std::floor(255.0 * std::pow((v + 1) / 256.0, 100.0 / 140.0)));
}

// Writes the pattern (or the pixels the function gives) as a binary PPM and
// has ImageMagick turn it into the format; false when ImageMagick is missing.
inline bool WritePicture(const std::string& path, const std::string& format, int width, int height,
                         const std::function<Rgb8(int x, int y)>& pixel = PatternPixel)
{
    const std::string ppm = path + ".ppm";
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb8 p = pixel(x, y);
                out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
            }
    }
    const std::string command = "convert-im6.q16 '" + ppm + "' -compress none " + format + ":'" + path + "' 2>/dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(ppm);
    return ok;
}

inline bool HaveImageMagick() { return std::system("command -v convert-im6.q16 >/dev/null 2>&1") == 0; }

// A 24-bit RGB TIFF of one colour (ImageMagick would write a plain picture
// as a bilevel or palette one); false when ImageMagick is missing.
inline bool WritePlainRgbTiff(const std::string& path, int width, int height, Rgb8 colour)
{
    char fill[32];
    std::snprintf(fill, sizeof fill, "rgb(%d,%d,%d)", colour.r, colour.g, colour.b);
    const std::string command = "convert-im6.q16 -size " + std::to_string(width) + "x" + std::to_string(height) +
                                " 'xc:" + fill + "' -type TrueColor -depth 8 -compress none TIFF:'" + path +
                                "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// A camera-size picture in moments: width x height pixels, the left half of
// one colour and the right half of another, written by the codec's own tool
// as a JPEG (cjpeg) or by the pnm tools as an LZW-compressed 24-bit TIFF.
// False when the tool is missing or fails.
inline bool WriteHalvesPicture(const std::string& path, bool jpeg, int width, int height, Rgb8 left, Rgb8 right)
{
    const std::string ppm = path + ".ppm";
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        std::string row;
        for (int x = 0; x < width; ++x) {
            const Rgb8 c = x < width / 2 ? left : right;
            row.push_back(static_cast<char>(c.r));
            row.push_back(static_cast<char>(c.g));
            row.push_back(static_cast<char>(c.b));
        }
        for (int y = 0; y < height; ++y)
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    const std::string command = jpeg ? "cjpeg -quality 90 -outfile '" + path + "' '" + ppm + "' 2>/dev/null"
                                     : "pnmtotiff -truecolor -lzw '" + ppm + "' > '" + path + "' 2>/dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(ppm);
    return ok;
}

// The sub-menu of the main window's menu bar reached by the titles; opening
// each runs the update rules of its items.
inline QMenu* MenuAt(const std::vector<QString>& titles)
{
    QMenuBar* bar = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (bar = w->findChild<QMenuBar*>()) != nullptr)
            break;
    if (!bar)
        return nullptr;
    QList<QAction*> actions = bar->actions();
    QMenu* menu = nullptr;
    for (const QString& title : titles) {
        menu = nullptr;
        for (QAction* a : actions)
            if (a->text() == title && a->menu()) {
                menu = a->menu();
                break;
            }
        if (!menu)
            return nullptr;
        emit menu->aboutToShow();
        actions = menu->actions();
    }
    return menu;
}

// The item of the menu with the text (mnemonic included), or null.
inline QAction* ItemOf(QMenu* menu, const QString& text)
{
    if (menu)
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

// What the commands keep for the whole run goes back as a fresh start has it:
// the pixel-information window and its flag, the print options the
// separation dialogs set, a handle tool left current.
inline void LeaveNothingBehind(CVstlApp* app)
{
    if (app && app->startupComplete() && AppPixelInfoFlag())
        app->router().Dispatch(kCmdPixelInfoWindow);
    AppCommandsResetForTests();
    PrintOptionsReset();
    HandleToolsResetForTests();
}

// The rectangle selection tool's button on the palette.
constexpr std::uint32_t kCmdRectangleSelectTool = 32999;

// What the answer to a toolkit file dialog found; shared with the turns that
// wait for the dialog, so that a turn left over never reaches a closed frame.
struct FileDialogPick {
    bool shown = false;
    int turns = kPatienceTurns;
    std::string file, folder, title;
};

// Answers the next toolkit file dialog with `file`, as the user picks it and
// presses Open: waits for the dialog turn by turn from the next pass of the
// event loop.
inline std::shared_ptr<FileDialogPick> AnswerNextFileDialog(const std::string& file)
{
    auto state = std::make_shared<FileDialogPick>();
    state->file = file;
    struct Turn {
        static void Run(std::shared_ptr<FileDialogPick> a)
        {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (--a->turns > 0)
                    QTimer::singleShot(10, TestScope(), [a] { Run(a); });
                return;
            }
            a->shown = true;
            a->folder = dialog->directory().absolutePath().toStdString();
            a->title = dialog->windowTitle().toStdString();
            dialog->selectFile(QString::fromStdString(a->file));
            static_cast<QDialog*>(dialog)->accept();
        }
    };
    QTimer::singleShot(0, TestScope(), [state] { Turn::Run(state); });
    return state;
}

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opening a file makes its folder the current one; the folder goes
        // with the test, so the current folder is put back afterwards.
        std::error_code error;
        startFolder_ = std::filesystem::current_path(error);
        previousSink_ = MessageSinkSetCurrent(&messages);
        profile_.writeString(kProfileVirtualMemory, kProfileSpillFile1, spill_.path());
        // The program's own wiring fills every port, as main() does.
        pixelInfoShow_ = AppCommands().pixelInfoShow;
        WireProgram();
    }

    void TearDown() override
    {
        // A press the test never released would hold the button in every
        // click of the tests after it (the test library keeps the buttons
        // for the whole process): a right click would then be a right press
        // during a left drag, which opens no menu.
        EXPECT_EQ(QTestPrivate::qtestMouseButtons, Qt::NoButton) << "a mouse button is left pressed";
        EndProgram();
        MessageSinkSetCurrent(previousSink_);
        std::error_code error;
        if (!startFolder_.empty())
            std::filesystem::current_path(startFolder_, error);
    }

    // The program ends as it does at Exit, and what its run left in the
    // process goes, as it does with the process.
    void EndProgram()
    {
        if (app_ && app_->startupComplete())
            app_->ExitInstance();
        app_.reset();
        DestroyDocTemplates();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppSubsystems() = {};
        CoreLayer() = {};
        DocumentEngine() = {};
        Formats() = {};
        AppCommands().pixelInfoShow = pixelInfoShow_;
        ViewLayer() = {};
        Paint() = {};
        OperationsLayer() = {};
        ImageDocumentLayer() = {};
        ToolsLayer() = {};
        ResetToolPanelsForTests();
        PaintColoursResetForTests();
        // The paper chosen in this run is the one the next start would open on.
        TextureDialogResetForTests();
        // A clone source taken in this run names one of its images.
        StrokeClearCloneSource();
        FloatingResetForTests();
        SelToolResetSettings();
        ClipReleaseHeld();
        SetClipboardScratchRelease({});
        TiffReaderResetForTests();
        OpenImageResetForTests();
        // The Open dialog remembers the type last chosen in it.
        OpenDialogResetForTests();
        FormatReaderResetForTests();
        PreferencesResetForTests();
        PalWindowReset();
        // The print options are seeded once per process from the settings.
        PrintOptionsReset();
        // The JPEG quality and the wallpaper's placement last chosen.
        SaveOptionsResetForTests();
    }

    // Exits the program and starts it again with the same settings, as the
    // user does: what the first run wrote at its exit is what the second reads.
    CVstlApp& Restart(std::vector<std::string> arguments = {})
    {
        EndProgram();
        AppCommandsResetForTests();
        WireProgram();
        return Start(std::move(arguments));
    }

    // The settings the program reads and writes.
    MemoryProfile& StoredSettings() { return profile_; }

    // Starts the program with the arguments, as RunVistrl does.
    CVstlApp& Start(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "-nosplash");
        instances_ = std::make_shared<FakeInstanceGuard::Registry>();
        guard_ = std::make_unique<FakeInstanceGuard>(instances_);
        AppStartOptions options;
        options.arguments = std::move(arguments);
        options.instanceGuard = guard_.get();
        options.profile = &profile_;
        options.programFolder = VISTRL_BINARY_DIR;
        app_ = std::make_unique<CVstlApp>(std::move(options));
        CVstlApp& app = *app_;
        RegisterDocumentTemplates();
        return app;
    }

    // Runs the started program's start-up, which opens the files it was
    // given, and answers the view of its one document (null without one).
    VistrlImageMFCView* OpenStarted(CVstlApp& app)
    {
        EXPECT_TRUE(app.InitInstance());
        Pump();
        if (Documents().size() != 1)
            return nullptr;
        return ViewOf(Documents()[0]);
    }

    // Starts the program on the file and answers the one image document it
    // opened, or null.
    HVImageMFCDoc* StartOnFile(const std::string& path)
    {
        if (!Start({path}).InitInstance())
            return nullptr;
        Pump();
        return Documents().size() == 1 ? dynamic_cast<HVImageMFCDoc*>(Documents()[0]) : nullptr;
    }

    // The image's journal records from now on, as a journal read from a
    // project does (a loaded picture's records nothing); false without one.
    static bool RecordJournal(ImageRecord* image)
    {
        if (!image || !image->journal)
            return false;
        image->journal->Init();
        image->journal->SetImage(image);
        return true;
    }

    // A journal entry copied out of its journal: undo and replay may change the list.
    struct JournalStep {
        std::int16_t parameter = 0;
        std::uint16_t category = 0;
        std::uint16_t subOperation = 0;
        std::vector<std::byte> payload;
    };
    // The image's last journal entry (an empty step without one).
    static JournalStep LastStep(const ImageRecord* image)
    {
        const JournalEntry* e = image && image->journal ? image->journal->Last() : nullptr;
        if (!e)
            return {};
        return {e->parameter, e->category, e->subOperation,
                std::vector<std::byte>(e->Payload(), e->Payload() + e->length)};
    }
    static Status ReplayStep(ImageRecord* image, const JournalStep& step)
    {
        return ReplayOperation(image, step.parameter, step.category, step.subOperation, step.payload);
    }

    // The program that Start made, or null.
    CVstlApp* App() const { return app_.get(); }
    // The settings the program starts with.
    MemoryProfile& Settings() { return profile_; }

    static void Mouse(Hwnd h, MsgKind kind, Point16 p, std::uint16_t keys)
    {
        SendMsg(h, MakeMouse(kind, p.x, p.y, keys));
    }

    // Every pixel of the image as red, green, blue.
    static std::vector<Pixel> ImagePixels(const ImageRecord* image)
    {
        const ImageBuffer& b = image->buffers[0];
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * 3);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, 7), kStatusOk);
        std::vector<Pixel> out(std::size_t{b.width} * b.height);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
        return out;
    }

    // The floating piece as its place, then its pixels as red, green, blue;
    // empty when no piece floats.
    static std::vector<Pixel> PiecePixels(const ImageRecord* image)
    {
        if (!ImageHasFloating(image))
            return {};
        const ImageBuffer& b = image->buffers[1];
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * 3);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, 7), kStatusOk);
        std::vector<Pixel> out{{static_cast<std::uint8_t>(b.x), static_cast<std::uint8_t>(b.y), 1}};
        for (std::size_t i = 0; i + 2 < data.size(); i += 3)
            out.push_back({data[i], data[i + 1], data[i + 2]});
        return out;
    }

    // Picks the menu item and runs the script on the dialog it opens (found
    // through `handle`); a dialog the script leaves open is cancelled. False
    // when the item is missing or disabled, no dialog showed, or it stayed.
    bool RunMenuDialog(const std::vector<QString>& menu, const char* itemText, DialogHandle (*handle)(),
                       const std::function<void(PDialog*)>& script)
    {
        QAction* item = ItemOf(MenuAt(menu), itemText);
        if (!item || !item->isEnabled())
            return false;
        struct Driver {
            bool shown = false;
            int turns = kPatienceTurns;
            DialogHandle (*handle)();
            std::function<void(PDialog*)> script;
        };
        auto driver = std::make_shared<Driver>();
        driver->handle = handle;
        driver->script = script;
        struct Turn {
            static void Run(std::shared_ptr<Driver> d)
            {
                const DialogHandle h = d->handle();
                PDialog* dialog = h ? PDialog::FromHwnd(DlgGetHwnd(h)) : nullptr;
                if (!dialog) {
                    if (--d->turns > 0)
                        QTimer::singleShot(10, TestScope(), [d] { Run(d); });
                    return;
                }
                d->shown = true;
                d->script(dialog);
                if (const DialogHandle still = d->handle())
                    SendMsg(DlgGetHwnd(still), MakeCommand(IDCANCEL, BN_CLICKED));
            }
        };
        QTimer::singleShot(0, TestScope(), [driver] { Turn::Run(driver); });
        item->trigger();
        while (!driver->shown && driver->turns > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Pump();
        return driver->shown && handle() == 0;
    }

    // Chooses the pattern as the user does: the menu's "Choose Pattern..."
    // item and the file picked in the Open dialog it shows. True when the
    // dialog showed and the file became the current pattern; `folder` gets
    // the folder the dialog started in, `title` the dialog's title.
    bool ChoosePatternFromMenu(const std::vector<QString>& menu, const std::string& file,
                               std::string* folder = nullptr, std::string* title = nullptr)
    {
        QAction* item = ItemOf(MenuAt(menu), "Choose &Pattern...");
        if (!item || !item->isEnabled())
            return false;
        // The menu's command may run after the trigger returns: the answer
        // waits for the dialog.
        const std::shared_ptr<FileDialogPick> state = AnswerNextFileDialog(file);
        item->trigger();
        while (!state->shown && state->turns > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Pump();
        const bool shown = state->shown;
        if (folder)
            *folder = state->folder;
        if (title)
            *title = state->title;
        const CPatternFill* pattern = PatternFillCurrent();
        return shown && pattern && pattern->Loaded();
    }

    // Selects the rectangle from one pixel to another (both included) in the
    // document's first view with the rectangle selection tool, as a user drags it.
    void SelectRectangleWithTool(Document* doc, QPoint from, QPoint to)
    {
        auto* frame = app_ ? dynamic_cast<CVstlFrame*>(app_->mainFrame()) : nullptr;
        ASSERT_NE(frame, nullptr);
        PaletteTool* tool = frame->ToolByCommand(kCmdRectangleSelectTool);
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(frame->paletteBar()->SetCurrentTool(tool), 1);
        VistrlImageMFCView* view = ViewOf(doc);
        ASSERT_NE(view, nullptr);
        QWidget* w = PWindow::FromHwnd(view->hwnd());
        ASSERT_NE(w, nullptr);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(w, (from + to) / 2);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
        Pump();
    }

    // Lets the program paint what it has to and run its idle turns.
    void Pump()
    {
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            if (AppSubsystems().framesIdle)
                while (AppSubsystems().framesIdle(i)) {
                }
        }
        while (DispatchPaints() > 0) {
        }
    }

    // Pumps until `done` holds, as long as a window system may take to place,
    // paint or activate; answers whether it came to hold.
    template <typename Condition>
    bool PumpUntil(Condition done, int milliseconds = kPatienceMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            Pump();
            if (done())
                return true;
            if (clock.elapsed() > milliseconds)
                return false;
            QThread::msleep(5);
        }
    }

    static std::vector<Document*> Documents()
    {
        DocTemplate* t = ImageTemplate();
        return t ? t->documents() : std::vector<Document*>{};
    }
    static VistrlImageMFCView* ViewOf(Document* d)
    {
        return d && !d->views().empty() ? dynamic_cast<VistrlImageMFCView*>(d->views()[0]) : nullptr;
    }
    static Rgb8 Shown(Hwnd hwnd, int x, int y)
    {
        const ColorRef c = WindowSurface(hwnd)->GetPixel(x, y);
        return Rgb8{static_cast<std::uint8_t>(RedOf(c)), static_cast<std::uint8_t>(GreenOf(c)),
                    static_cast<std::uint8_t>(BlueOf(c))};
    }
    // Counts the client pixels that differ from what `expected` says the
    // screen shows at (x, y); reports the first.
    static int Mismatches(Hwnd hwnd, const std::function<Rgb8(int x, int y)>& expected, const std::string& what)
    {
        const Rect16 client = GetClientRect(hwnd);
        int bad = 0;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x) {
                const Rgb8 want = expected(x, y), got = Shown(hwnd, x, y);
                if (!(want == got) && bad++ == 0)
                    ADD_FAILURE() << what << ": at (" << x << "," << y << ") shown " << int(got.r) << "," << int(got.g)
                                  << "," << int(got.b) << " expected " << int(want.r) << "," << int(want.g) << ","
                                  << int(want.b);
            }
        return bad;
    }

    // A second start of the program with the files, as a start from the
    // desktop while this one runs: it finds this copy, hands the files over
    // and ends. False when it found none to hand them to.
    bool StartSecondCopy(const std::vector<std::string>& files)
    {
        FakeInstanceGuard second(instances_);
        return !SingleInstanceStart(second, files);
    }

    FakeMessageSink messages;
    TempFolder files;

private:
    MessageSink* previousSink_ = nullptr;
    std::filesystem::path startFolder_;
    MemoryProfile profile_;
    TempFolder spill_;
    std::shared_ptr<FakeInstanceGuard::Registry> instances_;
    std::unique_ptr<FakeInstanceGuard> guard_;
    std::unique_ptr<CVstlApp> app_;
    std::function<void(bool)> pixelInfoShow_;
};

}  // namespace image_view_program
