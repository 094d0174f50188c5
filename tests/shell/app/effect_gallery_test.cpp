// The effect gallery in the running program: opened from the Image menu on
// a TIFF file, an effect picked with the mouse from the picker, its preview
// cell against the effect run directly on the previewed rectangle, Apply and
// OK keeping the change as one undoable step that the journal replays, OK
// asking about a preview never applied, and Cancel leaving the image, its
// versions and its journal as they were. The image document's commands that
// open it on one effect or one list of effects: the texture from a file
// asking for its file once, the moire clean-up from the transforms' list
// recorded and replayed, and which commands an image's type allows.
#include "tests/shell/app/image_view_fixture.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "dialogs/dialog.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/image_buffer_storage.h"
#include "document/undo_chain.h"
#include "operations/effect_gallery.h"
#include "operations/ui/effect_gallery_dialog.h"
#include "operations/effect_layer.h"
#include "operations/effect_preview.h"
#include "operations/gallery_textures.h"
#include "operations/moire.h"
#include "operations/row_effects.h"
#include "formats/open_dialog.h"
#include "formats/ports.h"
#include "services/preferences.h"
#include "platform/dc.h"
#include "platform/dialog_box.h"
#include "platform/qt/pdialog.h"
#include "platform/resource_table.h"
#include "platform/surface.h"
#include "dialogs/dialog_drawing.h"
#include "platform/strings.h"
#include "shell/document_commands.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace effect_gallery_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
// The effect kind the tests pick: the negative, one cell.
constexpr int kNegative = 2;

class GalleryProgramTest : public ProgramFixture {
protected:
    void TearDown() override
    {
        GalleryTextureResetForTests();
        ProgramFixture::TearDown();
    }

    bool Open(int width, int height)
    {
        const std::string path = files.path() + "/gallery.tif";
        if (!WritePicture(path, "TIFF", width, height))
            return false;
        doc_ = StartOnFile(path);
        app_ = App();
        image_ = doc_ ? doc_->Image() : nullptr;
        if (!RecordJournal(image_))
            return false;
        return true;
    }

    // Opens a 24 x 16 GIF, which the program keeps as an indexed image;
    // false when it did not open as one.
    bool OpenIndexed()
    {
        const std::string path = files.path() + "/indexed.gif";
        if (!WritePicture(path, "GIF", 24, 16, [](int x, int y) {
                return Rgb8{static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 15), 40};
            }))
            return false;
        doc_ = StartOnFile(path);
        app_ = App();
        image_ = doc_ ? doc_->Image() : nullptr;
        return image_ && image_->imageType == kImageTypeIndexed;
    }

    std::vector<Pixel> Pixels() const { return ImagePixels(image_); }

    // Opens the gallery from the Image menu and runs the script on it; a
    // gallery the script leaves open is cancelled. False when the menu item
    // is missing or disabled or no gallery showed.
    bool RunGallery(const std::function<void(PDialog*)>& script)
    {
        return RunMenuDialog({"&Image"}, "&Effect Gallery...", EffectGalleryHandle, script);
    }

    // Sends the image document's command and runs the script on the gallery
    // it opens; a gallery the script leaves open is cancelled. False when no
    // gallery showed.
    bool RunCommand(std::uint32_t id, const std::function<void(PDialog*)>& script)
    {
        struct Driver {
            bool shown = false;
            int turns = 300;
            std::function<void(PDialog*)> script;
        };
        auto driver = std::make_shared<Driver>();
        driver->script = script;
        struct Turn {
            static void Run(std::shared_ptr<Driver> d)
            {
                const DialogHandle h = EffectGalleryHandle();
                PDialog* dialog = h ? PDialog::FromHwnd(DlgGetHwnd(h)) : nullptr;
                if (!dialog) {
                    if (--d->turns > 0)
                        QTimer::singleShot(10, TestScope(), [d] { Run(d); });
                    return;
                }
                d->shown = true;
                d->script(dialog);
                if (const DialogHandle still = EffectGalleryHandle())
                    SendMsg(DlgGetHwnd(still), MakeCommand(IDCANCEL, BN_CLICKED));
            }
        };
        QTimer::singleShot(0, TestScope(), [driver] { Turn::Run(driver); });
        EXPECT_TRUE(app_->router().Dispatch(id));
        // A turn left over finds no gallery and ends by itself.
        driver->turns = 0;
        Pump();
        return driver->shown && EffectGalleryHandle() == 0;
    }

    // The image as the effect leaves it when run over all of it by the
    // effect layer itself, in a version of its own that is stepped back.
    std::vector<Pixel> EffectOnWholeImage(std::int16_t id, EffectBlock block)
    {
        const ImageBuffer before = image_->buffers[0];
        EXPECT_EQ(UndoBeginChange(image_, 0, 135, true), kStatusOk);
        EXPECT_EQ(ApplyEffectById(image_->buffers[0], before.bounds, before, before.bounds, 135, false, false, false,
                                  id, block),
                  kStatusOk);
        const std::vector<Pixel> out = Pixels();
        Rect16 changed;
        EXPECT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
        (void)ImgBufFreeNewerVersions(&image_->buffers[0]);
        return out;
    }

    // The open gallery's picker as it stands, and the kinds it lists.
    static PickerGeometry Picker(std::vector<int>* listed, int mode = kGalleryModeAll)
    {
        PickerGeometry g;
        EXPECT_EQ(DlgGetItemRect(EffectGalleryHandle(), kGalleryPicker, g.listRect), kStatusOk);
        g.visibleCount = PickerVisibleCount(g.listRect.bottom - g.listRect.top);
        listed->clear();
        for (int k : GalleryModeKinds(mode))
            if (GalleryKindBuilt(k))
                listed->push_back(k);
        g.count = static_cast<int>(listed->size());
        g.top = EffectGalleryPickerTop();
        return g;
    }

    // Clicks the picker's button of the kind, as the user does.
    static void PickKind(PDialog* d, int kind, int mode = kGalleryModeAll)
    {
        const DialogHandle h = EffectGalleryHandle();
        std::vector<int> listed;
        const PickerGeometry g = Picker(&listed, mode);
        const auto at = std::find(listed.begin(), listed.end(), kind);
        ASSERT_NE(at, listed.end());
        const int position = static_cast<int>(at - listed.begin());
        ASSERT_LT(position, g.top + g.visibleCount) << "the kind's button is not in view";
        const Rect16 r = PickerButtonRect(g, position);
        const auto x = static_cast<std::int16_t>((r.left + r.right) / 2);
        const auto y = static_cast<std::int16_t>((r.top + r.bottom) / 2);
        Mouse(DlgGetHwnd(h), MsgKind::LButtonDown, Point16{x, y}, MK_LBUTTON);
        Mouse(DlgGetHwnd(h), MsgKind::LButtonUp, Point16{x, y}, 0);
        (void)d;
    }

    // The negative run directly by the effect layer on the previewed
    // rectangle, shrunk as the gallery shrinks it, as red, green, blue.
    std::vector<Pixel> NegativeOfRectangle(const Rect16& rect, int width, int height) const
    {
        ImageBuffer thumb{};
        EXPECT_TRUE(ScaleBufferInto(image_->buffers[0], rect, width, height, &thumb));
        ImageBuffer target = thumb;
        target.storeHandle = TmmNewVersion(thumb.storeHandle);
        std::vector<std::byte> table(2 + 256);
        table[0] = std::byte{1};
        for (int i = 0; i < 256; ++i)
            table[static_cast<std::size_t>(2 + i)] = static_cast<std::byte>(255 - i);
        EXPECT_EQ(ApplyEffectById(target, target.bounds, thumb, thumb.bounds, 135, false, false, false, kEffectTables,
                                  table),
                  kStatusOk);
        std::vector<std::uint8_t> data(std::size_t{target.width} * target.height * 3);
        EXPECT_GE(TmmSelectPlane(target.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, target.height, target.width, 7), kStatusOk);
        (void)TmmDeleteImage(target.storeHandle);
        (void)TmmDeleteImage(thumb.storeHandle);
        std::vector<Pixel> out(data.size() / 3);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
        return out;
    }

    static std::vector<Pixel> Inverted(std::vector<Pixel> p)
    {
        for (Pixel& px : p)
            for (std::uint8_t& v : px)
                v = static_cast<std::uint8_t>(255 - v);
        return p;
    }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
    ImageRecord* image_ = nullptr;
};

TEST_F(GalleryProgramTest, PickingAnEffectPreviewsItAndOkKeepsTheAppliedStepForUndoAndReplay)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(120, 80));
    const std::vector<Pixel> original = Pixels();
    int startKind = -1, pickedKind = -1, mismatches = -1, cellsCompared = 0, screenMismatches = -1;
    Rect16 source;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        startKind = EffectGalleryKind();
        PickKind(d, kNegative);
        pickedKind = EffectGalleryKind();
        source = EffectGallerySourceRect();
        CEffectPreview* e = EffectGalleryEffect();
        ASSERT_NE(e, nullptr);
        // The default previewed rectangle is the 64 x 64 square in the middle.
        ASSERT_EQ(source, (Rect16{28, 8, 92, 72}));
        const std::vector<Pixel> expected = NegativeOfRectangle(source, 64, 64);
        mismatches = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const Pixel p = expected[static_cast<std::size_t>(y) * 64 + x];
                const std::int32_t want = p[0] << 16 | p[1] << 8 | p[2];
                mismatches += EffectGalleryCellPixel(0, x, y) != want;
                ++cellsCompared;
            }
        // The cell as drawn in the window.
        const Hwnd w = DlgGetHwnd(EffectGalleryHandle());
        (void)InvalidateRect(w, nullptr, false);
        while (DispatchPaints() > 0) {
        }
        const Rect16 at = e->PictureRect(0, 64, 64);
        Dc* dc = GetDC(w);
        ASSERT_NE(dc, nullptr);
        screenMismatches = 0;
        for (int y = 0; y < 64; y += 7)
            for (int x = 0; x < 64; x += 7) {
                const Pixel p = expected[static_cast<std::size_t>(y) * 64 + x];
                screenMismatches += dc->GetPixel(at.left + x, at.top + y) != Rgb(p[0], p[1], p[2]);
            }
        ReleaseDC(w, dc);
        dialog_probe::Click(d, kGalleryApply);
        dialog_probe::Click(d, IDOK);
    }));
    EXPECT_EQ(startKind, 0);
    EXPECT_EQ(pickedKind, kNegative);
    EXPECT_EQ(cellsCompared, 64 * 64);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(screenMismatches, 0);
    // Apply was pressed: OK asks nothing.
    EXPECT_TRUE(messages.shown.empty());

    const std::vector<Pixel> negative = Inverted(original);
    ASSERT_EQ(Pixels(), negative);
    ASSERT_EQ(image_->journal->Count(), 1);
    const JournalStep step = LastStep(image_);

    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(Pixels(), original);
    EXPECT_TRUE(app_->router().Dispatch(kCmdRedo));
    Pump();
    EXPECT_EQ(Pixels(), negative);
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    ASSERT_EQ(Pixels(), original);
    ASSERT_EQ(ReplayStep(image_, step), kStatusOk);
    EXPECT_EQ(Pixels(), negative);
}

// The picker's buttons show the effects' pictures from the shared icon
// strip (not the first letters of their names), each different.
TEST_F(GalleryProgramTest, ThePickersButtonsShowTheEffectsIcons)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(120, 80));
    DibView dib;
    Surface strip;
    ASSERT_EQ(ResourceFindBitmap(rid::bmp::kSharedImageList, dib), kStatusOk);
    ASSERT_EQ(strip.CreateFromDib(dib), kStatusOk);
    constexpr int kIcon = 24;
    ASSERT_GE(strip.Width(), kIcon * 41) << "a picture for every icon the kinds name";
    int compared = 0, mismatches = 0;
    std::vector<std::vector<ColorRef>> drawn;
    ASSERT_TRUE(RunGallery([&](PDialog*) {
        const DialogHandle h = EffectGalleryHandle();
        const Hwnd w = DlgGetHwnd(h);
        (void)InvalidateRect(w, nullptr, false);
        while (DispatchPaints() > 0) {
        }
        std::vector<int> listed;
        const PickerGeometry g = Picker(&listed);
        Dc* dc = GetDC(w);
        ASSERT_NE(dc, nullptr);
        for (int i = g.top; i < std::min(g.count, g.top + g.visibleCount); ++i) {
            const GalleryKindInfo* info = GalleryKind(listed[static_cast<std::size_t>(i)]);
            ASSERT_NE(info, nullptr);
            const Rect16 r = PickerButtonRect(g, i);
            std::vector<ColorRef> picture;
            for (int y = 0; y < strip.Height() && r.top + 1 + y < r.bottom - 1; ++y)
                for (int x = 0; x < kIcon && r.left + 1 + x < r.right - 1; ++x) {
                    const ColorRef want = strip.GetPixel(info->icon * kIcon + x, y);
                    const ColorRef got = dc->GetPixel(r.left + 1 + x, r.top + 1 + y);
                    picture.push_back(got);
                    if (want == Rgb(192, 192, 192))
                        continue;  // the strip's transparent colour: the face shows
                    ++compared;
                    mismatches += got != want;
                }
            drawn.push_back(std::move(picture));
        }
        ReleaseDC(w, dc);
    }));
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(mismatches, 0);
    ASSERT_GE(drawn.size(), 4u);
    for (std::size_t a = 0; a < drawn.size(); ++a)
        for (std::size_t b = a + 1; b < drawn.size(); ++b)
            EXPECT_NE(drawn[a], drawn[b]) << "buttons " << a << " and " << b << " look alike";
}

// Clicks that arrive while the previews are rendered are dropped when the
// render ends, not replayed on the previews the user has not yet seen.
TEST_F(GalleryProgramTest, ClicksQueuedDuringARenderAreDropped)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(120, 80));
    int start = -1, afterRender = -1, afterPlainPump = -1, afterHeldClick = -1;
    Hwnd captureAfter = kNoWindow;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        start = EffectGalleryKind();
        ASSERT_NE(start, kNegative);
        const DialogHandle h = EffectGalleryHandle();
        std::vector<int> listed;
        const PickerGeometry g = Picker(&listed);
        const int position =
            static_cast<int>(std::find(listed.begin(), listed.end(), kNegative) - listed.begin());
        const Rect16 r = PickerButtonRect(g, position);
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // A click on the negative's button, queued as if made while the
        // window was busy.
        const auto queueClick = [&] {
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(d, new QMouseEvent(type, QPointF(at), QPointF(d->mapToGlobal(at)),
                                                               Qt::LeftButton,
                                                               type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                                : Qt::NoButton,
                                                               Qt::NoModifier));
        };
        queueClick();
        // Then a render (More): the queued click is dropped when it ends.
        SendMsg(DlgGetHwnd(h), MakeCommand(kGalleryIncrease, BN_CLICKED));
        Pump();
        afterRender = EffectGalleryKind();
        // The same click queued with no render after it is taken.
        queueClick();
        Pump();
        afterPlainPump = EffectGalleryKind();
        // A click whose release comes while the render it started runs: the
        // release still arrives, and the mouse is free afterwards.
        const int other = static_cast<int>(std::find(listed.begin(), listed.end(), start) - listed.begin());
        const Rect16 o = PickerButtonRect(g, other);
        const QPoint to((o.left + o.right) / 2, (o.top + o.bottom) / 2);
        QCoreApplication::postEvent(d, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(to),
                                                       QPointF(d->mapToGlobal(to)), Qt::LeftButton, Qt::NoButton,
                                                       Qt::NoModifier));
        Mouse(DlgGetHwnd(h), MsgKind::LButtonDown, Point16{static_cast<std::int16_t>(to.x()),
                                                           static_cast<std::int16_t>(to.y())}, MK_LBUTTON);
        Pump();
        afterHeldClick = EffectGalleryKind();
        captureAfter = GetCapture();
    }));
    EXPECT_EQ(afterRender, start) << "the click queued during the render was dropped";
    EXPECT_EQ(afterPlainPump, kNegative) << "a click at another time picks the effect";
    EXPECT_EQ(afterHeldClick, start);
    EXPECT_EQ(captureAfter, kNoWindow) << "the release of the click that started the render freed the mouse";
}

TEST_F(GalleryProgramTest, CancelAfterTwoAppliesLeavesTheImageAndJournalAsTheyWere)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(50, 40));
    const std::vector<Pixel> original = Pixels();
    const int undo = UndoCanUndo(image_);
    std::vector<Pixel> during;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        PickKind(d, kNegative);
        dialog_probe::Click(d, kGalleryApply);
        PickKind(d, 0);
        dialog_probe::Click(d, kGalleryApply);
        during = Pixels();
        dialog_probe::Click(d, IDCANCEL);
    }));
    EXPECT_NE(during, original);
    EXPECT_EQ(Pixels(), original);
    EXPECT_EQ(image_->width, 50);
    EXPECT_EQ(image_->height, 40);
    EXPECT_EQ(image_->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(image_), undo);
    EXPECT_EQ(UndoCanRedo(image_), 0);
    EXPECT_EQ(UndoGetProtectedVersion(), 0);
}

TEST_F(GalleryProgramTest, OkAsksAboutAPreviewNeverApplied)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<Pixel> original = Pixels();
    struct Case {
        MessageAnswer answer;
        bool applied;
    };
    for (const Case& c : {Case{kAnswerNo, false}, Case{kAnswerYes, true}}) {
        messages.shown.clear();
        messages.queueAnswer(c.answer);
        ASSERT_TRUE(RunGallery([&](PDialog* d) {
            PickKind(d, kNegative);
            dialog_probe::Click(d, IDOK);
        }));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, LoadResString(rid::str::kGalleryApplyPending));
        EXPECT_EQ(Pixels(), c.applied ? Inverted(original) : original) << c.answer;
        EXPECT_EQ(image_->journal->Count(), c.applied ? 1 : 0) << c.answer;
    }
}

// An indexed image takes none of the gallery's effects here: the gallery
// says so for the kind it opens on and then has no effect to act on, so
// Apply, the strength buttons and OK do nothing to the image.
TEST_F(GalleryProgramTest, AnIndexedImageOpensTheGalleryWithoutAnEffect)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(OpenIndexed());
    const ImageBuffer& b = image_->buffers[0];
    std::vector<std::uint8_t> before(std::size_t{b.width} * b.height);
    ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(before.data(), 0, 0, b.height, b.width, 1), kStatusOk);
    const TmmHandle handle = b.storeHandle;
    bool effectMade = true;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        effectMade = EffectGalleryEffect() != nullptr;
        dialog_probe::Click(d, kGalleryApply);
        dialog_probe::Click(d, kGalleryIncrease);
        dialog_probe::Click(d, kGalleryDecrease);
        dialog_probe::Click(d, IDOK);
    }));
    EXPECT_FALSE(effectMade);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(rid::str::kGalleryCannotUse));
    std::vector<std::uint8_t> after(before.size());
    ASSERT_GE(TmmSelectPlane(image_->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(after.data(), 0, 0, b.height, b.width, 1), kStatusOk);
    EXPECT_EQ(after, before);
    EXPECT_EQ(image_->buffers[0].storeHandle, handle);
    EXPECT_EQ(UndoCanUndo(image_), 0);
}

TEST_F(GalleryProgramTest, TheMenuItemIsThereForEveryImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(20, 20));
    QAction* item = ItemOf(MenuAt({"&Image"}), "&Effect Gallery...");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(ImageDocumentCommandEnabled(*doc_, 32905));
}

TEST_F(GalleryProgramTest, TheTextureFromAFileCommandAsksForItsFileOnceAndLaysItOver)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(90, 70));
    const std::string texturePath = files.path() + "/tex.bmp";
    ASSERT_TRUE(WritePicture(texturePath, "BMP3", 13, 9, [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(x * 19), static_cast<std::uint8_t>(y * 27),
                    static_cast<std::uint8_t>((x + y) * 11)};
    }));
    AppPaths().textureFolder = files.path() + "/";
    struct Asked {
        int count = 0;
        std::string folder;
    };
    auto asked = std::make_shared<Asked>();
    Formats().runOpenDialog = [asked, texturePath](const OpenDialogRequest& request, OpenDialogAnswer* answer) {
        ++asked->count;
        asked->folder = request.folder;
        answer->accepted = true;
        answer->path = texturePath;
    };
    const std::vector<Pixel> original = Pixels();
    ImageRecord* texture = ReadTextureFile(texturePath);
    ASSERT_NE(texture, nullptr);
    // The middle cell is applied: depth 51.
    TextureDescriptor d;
    d.texture = texture;
    for (int v = 0; v < 256; ++v)
        d.offsets[v] = static_cast<std::int16_t>(51 * (v - 127) / 100);
    TextureParams params{&d, 0};
    std::array<std::byte, sizeof params> block{};
    std::memcpy(block.data(), &params, sizeof params);
    const std::vector<Pixel> expected = EffectOnWholeImage(kEffectTexture, block);
    FreeImage(texture);
    ASSERT_NE(expected, original);
    ASSERT_EQ(Pixels(), original);
    ASSERT_EQ(UndoCanRedo(image_), 0);

    int kind = -1;
    bool fileButton = false;
    ASSERT_TRUE(RunCommand(33197, [&](PDialog* d) {
        kind = EffectGalleryKind();
        fileButton = IsDlgItemVisible(DlgGetHwnd(EffectGalleryHandle()), kGalleryOptions);
        dialog_probe::Click(d, kGalleryApply);
        dialog_probe::Click(d, IDOK);
    }));
    EXPECT_EQ(kind, 27);
    EXPECT_TRUE(fileButton);
    EXPECT_EQ(asked->count, 1);
    EXPECT_EQ(asked->folder + "/", files.path() + "/");
    EXPECT_EQ(GalleryTextureFile(), texturePath);
    EXPECT_EQ(Pixels(), expected);
    // The texture effect is not one the journal keeps.
    EXPECT_EQ(image_->journal->Count(), 0);
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(Pixels(), original);

    // The second time the same file serves without asking.
    kind = -1;
    ASSERT_TRUE(RunCommand(33197, [&](PDialog*) { kind = EffectGalleryKind(); }));
    EXPECT_EQ(kind, 27);
    EXPECT_EQ(asked->count, 1);
    EXPECT_EQ(Pixels(), original);
}

TEST_F(GalleryProgramTest, CancellingTheTextureFileChoiceOpensNoGallery)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(30, 20));
    int asked = 0;
    Formats().runOpenDialog = [&asked](const OpenDialogRequest&, OpenDialogAnswer* answer) {
        ++asked;
        answer->accepted = false;
    };
    const std::vector<Pixel> original = Pixels();
    bool shown = false;
    EXPECT_FALSE(RunCommand(33197, [&](PDialog*) { shown = true; }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(GalleryTextureFile().empty());
    EXPECT_EQ(Pixels(), original);
    EXPECT_EQ(UndoCanUndo(image_), 0);
}

TEST_F(GalleryProgramTest, EachGalleryCommandOpensOnItsEffectOrList)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 40));
    struct Case {
        std::uint32_t id;
        int kind;
        int pickerSelected;  // the picker's pressed button
    };
    const Case cases[] = {
        {33199, 0, 0},  {33204, 9, 4},   {33184, 32, 19}, {33186, 33, 20}, {33187, 34, 21},
        {33188, 35, 22}, {33193, 38, 25}, {33194, 39, 26}, {33195, 40, 27}, {33179, 43, 30},
        // The lists start on the first effect; the transforms' list does not
        // hold it, so its first button stands pressed.
        {32877, 0, 0},  {32878, 0, 0},   {32879, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ImageDocumentCommandEnabled(*doc_, c.id)) << c.id;
        int kind = -1, selected = -1;
        bool effect = false, increase = true, decrease = false;
        ASSERT_TRUE(RunCommand(c.id, [&](PDialog*) {
            kind = EffectGalleryKind();
            selected = EffectGalleryPickerSelected();
            effect = EffectGalleryEffect() != nullptr;
            const DialogHandle h = EffectGalleryHandle();
            increase = IsDlgItemEnabled(DlgGetHwnd(h), kGalleryIncrease);
            decrease = IsDlgItemEnabled(DlgGetHwnd(h), kGalleryDecrease);
        })) << c.id;
        EXPECT_EQ(kind, c.kind) << c.id;
        EXPECT_EQ(selected, c.pickerSelected) << c.id;
        EXPECT_TRUE(effect) << c.id;
        if (c.kind == 40) {
            // The blend starts at its weakest: only Decrease, which strengthens it.
            EXPECT_FALSE(increase);
            EXPECT_TRUE(decrease);
        }
    }
    // Cancelled every time: the picture never changed.
    EXPECT_EQ(UndoCanUndo(image_), 0);
}

TEST_F(GalleryProgramTest, TheMosaicTexturesShippedWithTheProgramGiveThreeDifferentCells)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(64, 64));
    std::vector<std::vector<std::int32_t>> cells(3);
    std::vector<std::int32_t> plain;
    ASSERT_TRUE(RunCommand(33194, [&](PDialog*) {
        ASSERT_EQ(EffectGalleryKind(), 39);
        for (int i = 0; i < 3; ++i)
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    cells[static_cast<std::size_t>(i)].push_back(EffectGalleryCellPixel(i, x, y));
    }));
    // Each texture is found (a missing one would leave its cell as the
    // picture) and each lays its own pattern.
    EXPECT_NE(cells[0], cells[1]);
    EXPECT_NE(cells[1], cells[2]);
    EXPECT_NE(cells[0], cells[2]);
    const std::vector<Pixel> picture = Pixels();
    for (const Pixel& p : picture)
        plain.push_back(p[0] << 16 | p[1] << 8 | p[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(cells[static_cast<std::size_t>(i)], plain) << i;
}

TEST_F(GalleryProgramTest, AnIndexedImageHasOnlyTheGalleryCommandsItsTypeAllows)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(OpenIndexed());
    struct Case {
        std::uint32_t id;
        bool enabled;
    };
    const Case cases[] = {
        {33189, true},  {33184, true},  {32877, true},  {32878, true},  {32879, true},
        {33203, false}, {33199, false}, {33202, false}, {33186, false}, {33197, false},
        {33195, false}, {33198, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageDocumentCommandEnabled(*doc_, c.id), c.enabled) << c.id;
}

TEST_F(GalleryProgramTest, MoireFromTheTransformsListIsRecordedAndReplays)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(80, 60));
    const std::vector<Pixel> original = Pixels();
    int kind = -1;
    ASSERT_TRUE(RunCommand(32878, [&](PDialog* d) {
        // The moire button stands pressed for the first effect: another
        // effect, then it again.
        PickKind(d, 19, kGalleryModeTransforms);
        PickKind(d, 18, kGalleryModeTransforms);
        kind = EffectGalleryKind();
        dialog_probe::Click(d, kGalleryApply);
        dialog_probe::Click(d, IDOK);
    }));
    ASSERT_EQ(kind, 18);
    const std::vector<Pixel> applied = Pixels();
    EXPECT_NE(applied, original);
    ASSERT_EQ(image_->journal->Count(), 1);
    const JournalStep step = LastStep(image_);

    // The middle cell is the menu's own strength: the same pixels as the
    // clean-up run over the whole picture.
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    ASSERT_EQ(Pixels(), original);
    ASSERT_EQ(ReplayStep(image_, step), kStatusOk);
    EXPECT_EQ(Pixels(), applied);
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    ASSERT_EQ(Pixels(), original);
    ASSERT_EQ(RemoveMoire(image_, kMoireCommandStrength, nullptr), kStatusOk);
    EXPECT_EQ(Pixels(), applied);
}

}  // namespace
}  // namespace image_view_program

}  // namespace effect_gallery_test
