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
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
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
            int turns = kPatienceTurns;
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

    // The pixels of cell i as the last render drew them.
    static std::vector<std::int32_t> CellPixels(int i)
    {
        std::vector<std::int32_t> out;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                out.push_back(EffectGalleryCellPixel(i, x, y));
        return out;
    }

    // The after pane's picture as drawn.
    static std::vector<std::int32_t> AfterPixels()
    {
        std::vector<std::int32_t> out;
        for (int y = 0; y < EffectGalleryAfterHeight(); ++y)
            for (int x = 0; x < EffectGalleryAfterWidth(); ++x)
                out.push_back(EffectGalleryAfterPixel(x, y));
        return out;
    }

    // Clicks the middle of cell i, as the user picks a preview.
    static void ClickCell(int i)
    {
        CEffectPreview* e = EffectGalleryEffect();
        ASSERT_NE(e, nullptr);
        const Rect16& c = e->Cell(i);
        const Point16 at{static_cast<std::int16_t>((c.left + c.right) / 2),
                         static_cast<std::int16_t>((c.top + c.bottom) / 2)};
        const Hwnd w = DlgGetHwnd(EffectGalleryHandle());
        Mouse(w, MsgKind::LButtonDown, at, MK_LBUTTON);
        Mouse(w, MsgKind::LButtonUp, at, 0);
    }

    // Scrolls the picker until the kind's button shows; its rectangle in the
    // dialog, empty when the kind is not listed.
    static Rect16 ShowKind(PDialog* d, int kind)
    {
        std::vector<int> listed;
        (void)Picker(&listed);
        const auto at = std::find(listed.begin(), listed.end(), kind);
        auto* bar = dialog_probe::Control<QScrollBar>(d, kGalleryScroll);
        if (at == listed.end() || !bar) {
            ADD_FAILURE() << "kind " << kind << " is not in the picker";
            return {};
        }
        const int position = static_cast<int>(at - listed.begin());
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        for (int turns = 0; turns < 64; ++turns) {
            const PickerGeometry g = Picker(&listed);
            if (position >= g.top && position < g.top + g.visibleCount)
                break;
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
        return PickerButtonRect(Picker(&listed), position);
    }

    // Scrolls the picker until the kind's button shows, then clicks it.
    static void ShowAndPickKind(PDialog* d, int kind)
    {
        (void)ShowKind(d, kind);
        PickKind(d, kind);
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
        // The cell as drawn in the window: through the display's gamma, as
        // the image window shows a picture.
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
                screenMismatches += dc->GetPixel(at.left + x, at.top + y) !=
                                    Rgb(ScreenGamma(p[0]), ScreenGamma(p[1]), ScreenGamma(p[2]));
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

// The gallery shows its pictures as the image window shows the picture
// (through the display's gamma, greys as the window draws greys, CMYK
// through the separation): the negative's cell, as it stands on the screen,
// is what the window shows over the previewed rectangle once it is applied;
// and every pixel of the Before and After panes shows its colour as the
// window shows that colour in the picture.
struct ShownCase {
    const char* what;
    bool grey;
    bool cmyk;
};
class GalleryShownTest : public GalleryProgramTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(GalleryShownTest, TheCellsAndPanesShowColoursAsTheImageWindowShowsThem)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const ShownCase& c = GetParam();
    const std::string path = files.path() + "/shown-" + c.what + ".tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 96, 80, [&c](int x, int y) {
        const Rgb8 p = PatternPixel(x, y);
        return c.grey ? Rgb8{p.g, p.g, p.g} : p;
    }));
    doc_ = StartOnFile(path);
    app_ = App();
    image_ = doc_ ? doc_->Image() : nullptr;
    ASSERT_NE(image_, nullptr);
    ASSERT_EQ(image_->imageType, c.grey ? kImageTypeGrey : kImageTypeRgb);
    if (c.cmyk) {
        QAction* item = ItemOf(MenuAt({"&Image", "&Mode"}), "&CMYK Colour");
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        Pump();
        ASSERT_EQ(image_->imageType, kImageTypeCmyk);
    }
    const Hwnd view = ViewOf(doc_)->hwnd();
    const auto window = [view](int x, int y) {
        const Rgb8 p = Shown(view, x, y);
        return static_cast<std::int32_t>(p.r << 16 | p.g << 8 | p.b);
    };
    // How the window shows each channel value of the picture, learnt
    // from the window itself (one channel's value always shows the same).
    std::map<int, int> shownAs;
    bool consistent = true;
    if (!c.cmyk) {
        const ImageBuffer& b = image_->buffers[0];
        const int channels = c.grey ? 1 : 3;
        std::vector<std::uint8_t> raw(std::size_t{b.width} * b.height * channels);
        ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
        ASSERT_EQ(TmmReadMasked(raw.data(), 0, 0, b.height, b.width, c.grey ? 1 : 7), kStatusOk);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const std::uint8_t* p = &raw[(static_cast<std::size_t>(y) * b.width + x) * channels];
                const std::int32_t s = window(x, y);
                const int shown[3] = {s >> 16 & 0xFF, s >> 8 & 0xFF, s & 0xFF};
                for (int k = 0; k < 3; ++k) {
                    const auto [at, added] = shownAs.emplace(p[c.grey ? 0 : k], shown[k]);
                    consistent &= added || at->second == shown[k];
                }
            }
        ASSERT_TRUE(consistent);
        ASSERT_GT(shownAs.size(), 200u);
    }
    // Counts the pixels of a pane whose colour does not show as the
    // window shows it; raw gives the pane's picture.
    const auto paneMisses = [&](int item, const std::function<std::int32_t(int, int)>& raw, int* compared) {
        const DialogHandle h = EffectGalleryHandle();
        Rect16 r{};
        EXPECT_EQ(DlgGetItemRect(h, item, r), kStatusOk);
        PreviewPaneGeometry g;
        PaneLayout(g, r, image_->width, image_->height, image_->buffers[0].bounds);
        // The After pane's blue frame of the previewed rectangle is no
        // picture: its band is left out.
        PaneResetSourceRect(g);
        const Rect16& m = g.marquee;
        const auto onFrame = [&m](int x, int y) {
            const bool nearOuter = x >= m.left - 3 && x < m.right + 3 && y >= m.top - 3 && y < m.bottom + 3;
            const bool inside = x >= m.left + 3 && x < m.right - 3 && y >= m.top + 3 && y < m.bottom - 3;
            return nearOuter && !inside;
        };
        int misses = 0;
        for (int y = 0; y < g.placement.bottom - g.placement.top; ++y)
            for (int x = 0; x < g.placement.right - g.placement.left; ++x) {
                if (item == kGalleryAfter && onFrame(g.placement.left + x, g.placement.top + y))
                    continue;
                const std::int32_t v = raw(x, y);
                const auto red = shownAs.find(v >> 16 & 0xFF), green = shownAs.find(v >> 8 & 0xFF),
                           blue = shownAs.find(v & 0xFF);
                if (v < 0 || red == shownAs.end() || green == shownAs.end() || blue == shownAs.end())
                    continue;
                ++*compared;
                const Rgb8 s = Shown(DlgGetHwnd(h), g.placement.left + x, g.placement.top + y);
                misses += !(s == Rgb8{static_cast<std::uint8_t>(red->second),
                                      static_cast<std::uint8_t>(green->second),
                                      static_cast<std::uint8_t>(blue->second)});
            }
        return misses;
    };
    std::vector<std::int32_t> cell;
    Rect16 source{};
    int beforeMisses = -1, afterMisses = -1, beforeCompared = 0, afterCompared = 0;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        PickKind(d, kNegative);
        const Hwnd w = DlgGetHwnd(EffectGalleryHandle());
        (void)InvalidateRect(w, nullptr, false);
        while (DispatchPaints() > 0) {
        }
        CEffectPreview* e = EffectGalleryEffect();
        ASSERT_NE(e, nullptr);
        source = EffectGallerySourceRect();
        ASSERT_EQ(source.right - source.left, 64);
        const Rect16 at = e->PictureRect(0, 64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const Rgb8 p = Shown(w, at.left + x, at.top + y);
                cell.push_back(p.r << 16 | p.g << 8 | p.b);
            }
        if (!c.cmyk) {
            // The Before pane: the picture as opened, scaled into it.
            ImageBuffer scaled{};
            Rect16 r{};
            ASSERT_EQ(DlgGetItemRect(EffectGalleryHandle(), kGalleryBefore, r), kStatusOk);
            PreviewPaneGeometry g;
            PaneLayout(g, r, image_->width, image_->height, image_->buffers[0].bounds);
            ASSERT_TRUE(ScaleBufferInto(image_->buffers[0], image_->buffers[0].bounds,
                                        g.placement.right - g.placement.left,
                                        g.placement.bottom - g.placement.top, &scaled));
            std::vector<std::uint8_t> bytes(std::size_t{scaled.width} * scaled.height * 3);
            const std::uint8_t set = c.grey ? 1 : 7;
            ASSERT_GE(TmmSelectPlane(scaled.storeHandle), 0);
            ASSERT_EQ(TmmReadMasked(bytes.data(), 0, 0, scaled.height, scaled.width, set), kStatusOk);
            (void)TmmDeleteImage(scaled.storeHandle);
            const int width = scaled.width;
            beforeMisses = paneMisses(kGalleryBefore, [&](int x, int y) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                if (c.grey)
                    return static_cast<std::int32_t>(bytes[i] * 0x010101);
                return static_cast<std::int32_t>(bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2]);
            }, &beforeCompared);
            // The After pane: the negative chosen, waiting to be applied.
            afterMisses = paneMisses(kGalleryAfter, [](int x, int y) { return EffectGalleryAfterPixel(x, y); },
                                     &afterCompared);
        }
        dialog_probe::Click(d, kGalleryApply);
        dialog_probe::Click(d, IDOK);
    }));
    Pump();
    int cellMisses = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            cellMisses += cell[static_cast<std::size_t>(y) * 64 + x] != window(source.left + x, source.top + y);
    EXPECT_EQ(cellMisses, 0) << "the cell as the window shows its apply";
    if (!c.cmyk) {
        EXPECT_GT(beforeCompared, 1000);
        EXPECT_GT(afterCompared, 1000);
        EXPECT_EQ(beforeMisses, 0) << "the Before pane";
        EXPECT_EQ(afterMisses, 0) << "the After pane";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, GalleryShownTest,
                         ::testing::Values(ShownCase{"rgb", false, false}, ShownCase{"grey", true, false},
                                           ShownCase{"cmyk", false, true}),
                         [](const ::testing::TestParamInfo<ShownCase>& i) { return std::string(i.param.what); });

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

// The gallery leaves the steps made before it as they were: after a flip,
// closing it without a change (Cancel, Esc, OK) keeps the flip for Undo,
// and OK after an apply puts one step on top of it, so that Undo twice
// gives back the picture as opened.
TEST_F(GalleryProgramTest, TheUndoStepsBeforeTheGalleryStay)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(120, 90));
    const std::vector<Pixel> original = Pixels();
    const auto undoEnabled = [] {
        QAction* a = ItemOf(MenuAt({"&Edit"}), "&Undo\tCtrl+Z");
        return a && a->isEnabled();
    };
    const auto undo = [this] {
        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
    };
    enum class Apply { kNothing, kButton, kDoubleClick };
    struct Case {
        const char* what;
        Apply apply;
        std::function<void(PDialog*)> close;
    };
    const Case cases[] = {
        {"Cancel", Apply::kNothing, [](PDialog* d) { dialog_probe::Click(d, IDCANCEL); }},
        {"Esc", Apply::kNothing, [](PDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"OK with nothing changed", Apply::kNothing, [](PDialog* d) { dialog_probe::Click(d, IDOK); }},
        {"OK after Apply", Apply::kButton, [](PDialog* d) { dialog_probe::Click(d, IDOK); }},
        {"OK after a double-click on the cell", Apply::kDoubleClick, [](PDialog* d) { dialog_probe::Click(d, IDOK); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QAction* flip = ItemOf(MenuAt({"&Image"}), "Flip &Horizontally");
        ASSERT_TRUE(flip && flip->isEnabled());
        flip->trigger();
        Pump();
        const std::vector<Pixel> flipped = Pixels();
        ASSERT_NE(flipped, original);
        ASSERT_TRUE(undoEnabled());
        const bool applied = c.apply != Apply::kNothing;
        ASSERT_TRUE(RunGallery([&](PDialog* d) {
            if (applied)
                PickKind(d, kNegative);
            if (c.apply == Apply::kButton)
                dialog_probe::Click(d, kGalleryApply);
            if (c.apply == Apply::kDoubleClick) {
                CEffectPreview* e = EffectGalleryEffect();
                ASSERT_NE(e, nullptr);
                const Rect16& r = e->Cell(0);
                const Point16 at{static_cast<std::int16_t>((r.left + r.right) / 2),
                                 static_cast<std::int16_t>((r.top + r.bottom) / 2)};
                const Hwnd w = DlgGetHwnd(EffectGalleryHandle());
                Mouse(w, MsgKind::LButtonDown, at, MK_LBUTTON);
                Mouse(w, MsgKind::LButtonUp, at, 0);
                Mouse(w, MsgKind::LButtonDblClk, at, MK_LBUTTON);
                Mouse(w, MsgKind::LButtonUp, at, 0);
            }
            c.close(d);
        }));
        EXPECT_EQ(EffectGalleryHandle(), 0) << "the gallery closed";
        EXPECT_EQ(UndoGetProtectedVersion(), 0);
        EXPECT_EQ(Pixels(), applied ? Inverted(flipped) : flipped) << "the negative is applied once";
        EXPECT_TRUE(undoEnabled()) << "Undo is offered";
        if (applied) {
            undo();
            EXPECT_EQ(Pixels(), flipped) << "the first Undo takes the gallery's change back";
            EXPECT_TRUE(undoEnabled()) << "the flip is still there to undo";
        }
        undo();
        EXPECT_EQ(Pixels(), original) << "the flip is undone";
        EXPECT_FALSE(undoEnabled());
        // The steps undone are forgotten: the next case starts afresh.
        ImgBufFreeNewerVersions(&image_->buffers[0]);
    }
}

// Steps undone before the gallery stay to be redone: one flip (and two)
// made and undone, the gallery closed with nothing kept (Cancel, Esc, OK
// with nothing changed, an apply taken back by Cancel or by Reset and OK):
// the Edit menu offers Redo, the journal is as it was (the flips' entries
// still marked undone), and Redo brings each flip back. A change kept with
// OK is a new step: what Redo held goes, as after any change.
TEST_F(GalleryProgramTest, StepsUndoneBeforeTheGalleryStayToBeRedoneUnlessAChangeIsKept)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(96, 72));
    const std::vector<Pixel> original = Pixels();
    const auto enabled = [](const char* menu, const QString& text) {
        QAction* a = ItemOf(MenuAt({menu}), text);
        return a && a->isEnabled();
    };
    const auto redoOffered = [&] { return enabled("&Edit", "&Redo\tCtrl+Y"); };
    const auto command = [this](std::uint32_t id) {
        EXPECT_TRUE(app_->router().Dispatch(id));
        Pump();
    };
    // The journal as a list of (category with its undone bit, operation).
    const auto journal = [this] {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
        for (const JournalEntry* e = image_->journal->First(); e; e = e->next)
            out.emplace_back(e->category, e->subOperation);
        return out;
    };
    const auto apply = [](PDialog* d) {
        PickKind(d, kNegative);
        dialog_probe::Click(d, kGalleryApply);
    };
    enum class Kept { kNothing, kChange };
    struct Case {
        const char* what;
        int flips;  // made and undone before the gallery
        std::function<void(PDialog*)> script;
        Kept kept;
    };
    const Case cases[] = {
        {"Cancel", 1, [](PDialog* d) { dialog_probe::Click(d, IDCANCEL); }, Kept::kNothing},
        {"Esc", 1, [](PDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, Kept::kNothing},
        {"OK with nothing changed", 1, [](PDialog* d) { dialog_probe::Click(d, IDOK); }, Kept::kNothing},
        {"Cancel with two steps undone", 2, [](PDialog* d) { dialog_probe::Click(d, IDCANCEL); }, Kept::kNothing},
        {"an apply, then Cancel", 2,
         [&](PDialog* d) {
             apply(d);
             dialog_probe::Click(d, IDCANCEL);
         },
         Kept::kNothing},
        {"an apply, Reset, then OK", 1,
         [&](PDialog* d) {
             apply(d);
             dialog_probe::Click(d, kGalleryReset);
             PickKind(d, 0);
             dialog_probe::Click(d, IDOK);
         },
         Kept::kNothing},
        {"an apply kept with OK", 1,
         [&](PDialog* d) {
             apply(d);
             dialog_probe::Click(d, IDOK);
         },
         Kept::kChange},
    };
    const char* flipItems[] = {"Flip &Horizontally", "Flip Vert&ically"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Pixels(), original);
        std::vector<std::vector<Pixel>> flipped;
        for (int i = 0; i < c.flips; ++i) {
            QAction* flip = ItemOf(MenuAt({"&Image"}), flipItems[i]);
            ASSERT_TRUE(flip && flip->isEnabled());
            flip->trigger();
            Pump();
            flipped.push_back(Pixels());
        }
        for (int i = 0; i < c.flips; ++i)
            command(kCmdUndo);
        ASSERT_EQ(Pixels(), original);
        ASSERT_TRUE(redoOffered());
        const auto journalBefore = journal();
        ASSERT_EQ(journalBefore.size(), static_cast<std::size_t>(c.flips)) << "each flip is recorded";

        ASSERT_TRUE(RunGallery(c.script));
        EXPECT_EQ(EffectGalleryHandle(), 0) << "the gallery closed";
        EXPECT_EQ(UndoGetProtectedVersion(), 0);
        if (c.kept == Kept::kNothing) {
            EXPECT_EQ(Pixels(), original);
            EXPECT_EQ(journal(), journalBefore) << "the journal is as it was";
            EXPECT_TRUE(redoOffered()) << "Redo is offered";
            EXPECT_FALSE(enabled("&Edit", "&Undo\tCtrl+Z")) << "nothing new to undo";
            for (int i = 0; i < c.flips; ++i) {
                command(kCmdRedo);
                EXPECT_EQ(Pixels(), flipped[static_cast<std::size_t>(i)]) << "Redo " << i + 1;
            }
            EXPECT_FALSE(redoOffered());
            for (int i = 0; i < c.flips; ++i)
                command(kCmdUndo);
        } else {
            EXPECT_EQ(Pixels(), Inverted(original));
            EXPECT_FALSE(redoOffered()) << "the change kept replaces what Redo held";
            EXPECT_FALSE(app_->router().Dispatch(kCmdRedo)) << "Redo is refused";
            Pump();
            EXPECT_EQ(Pixels(), Inverted(original)) << "Redo does nothing";
            command(kCmdUndo);
            EXPECT_EQ(Pixels(), original) << "Undo takes the gallery's change back";
            EXPECT_FALSE(enabled("&Edit", "&Undo\tCtrl+Z"));
        }
        EXPECT_EQ(Pixels(), original);
        // The next case starts afresh.
        ImgBufFreeNewerVersions(&image_->buffers[0]);
        image_->journal->DeleteAll();
        ASSERT_TRUE(RecordJournal(image_));
    }
}

// OK keeps what the after pane shows: a preview chosen and not applied yet
// is applied without a question; one already applied is not applied twice;
// a choice that changes nothing (the picture's own cell) leaves no step.
TEST_F(GalleryProgramTest, OkKeepsWhatTheAfterPaneShows)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<Pixel> original = Pixels();
    struct Case {
        const char* what;
        int kind;
        bool applyFirst;
        bool changed;
    };
    const Case cases[] = {
        {"negative chosen, OK", kNegative, false, true},
        {"negative applied, then OK", kNegative, true, true},
        {"brightness and contrast's unchanged middle cell, OK", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.shown.clear();
        const int entries = image_->journal->Count();
        ASSERT_TRUE(RunGallery([&](PDialog* d) {
            if (c.kind != EffectGalleryKind())
                PickKind(d, c.kind);
            if (c.applyFirst)
                dialog_probe::Click(d, kGalleryApply);
            dialog_probe::Click(d, IDOK);
        }));
        EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
        EXPECT_EQ(Pixels(), c.changed ? Inverted(original) : original);
        EXPECT_EQ(image_->journal->Count() - entries, c.changed ? 1 : 0);
        EXPECT_EQ(UndoCanUndo(image_) != 0, c.changed);
        if (c.changed) {
            EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
            Pump();
            ASSERT_EQ(Pixels(), original);
            // The step undone is forgotten: the next case starts afresh.
            ImgBufFreeNewerVersions(&image_->buffers[0]);
        }
    }
}

// The after pane shows the chosen preview over the whole image before it is
// applied, and the image as it stands once it is.
TEST_F(GalleryProgramTest, TheAfterPaneShowsTheChosenPreviewUntilItIsApplied)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(120, 80));
    std::vector<std::int32_t> opened, chosen, applied;
    const auto after = [] {
        std::vector<std::int32_t> out;
        for (int y = 0; y < EffectGalleryAfterHeight(); ++y)
            for (int x = 0; x < EffectGalleryAfterWidth(); ++x)
                out.push_back(EffectGalleryAfterPixel(x, y));
        return out;
    };
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        opened = after();
        PickKind(d, kNegative);
        chosen = after();
        dialog_probe::Click(d, kGalleryApply);
        applied = after();
        dialog_probe::Click(d, IDCANCEL);
    }));
    ASSERT_GT(opened.size(), 1000u);
    ASSERT_EQ(chosen.size(), opened.size());
    // Every pixel of the chosen preview is the negative of the picture's
    // (within the rounding of the shrinking, which comes after the negative).
    int mismatches = 0;
    for (std::size_t i = 0; i < opened.size(); ++i)
        for (int shift : {0, 8, 16})
            mismatches += std::abs(((chosen[i] >> shift) & 0xFF) - (255 - ((opened[i] >> shift) & 0xFF))) > 1;
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(applied, chosen) << "applied, the image is what the preview showed";
}

// An indexed image takes only the median by size and the mode filter: the
// gallery opens on the first of them its list holds, and a kind it cannot
// take, picked from the list, leaves the list's button and name on the kind
// the previews show, which is what Apply applies.
TEST_F(GalleryProgramTest, AnIndexedImageOpensOnAKindItCanTakeAndKeepsTheListTrue)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(OpenIndexed());
    int kind = -1, afterRefusal = -1, selectedBefore = -1, selectedAfter = -1;
    std::string nameBefore, nameAfter;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        kind = EffectGalleryKind();
        const Hwnd w = DlgGetHwnd(EffectGalleryHandle());
        selectedBefore = EffectGalleryPickerSelected();
        nameBefore = GetDlgItemText(w, kGalleryName);
        // The list scrolled back to its top, where brightness and contrast is.
        auto* bar = dialog_probe::Control<QScrollBar>(d, kGalleryScroll);
        ASSERT_NE(bar, nullptr);
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        Pump();
        ASSERT_EQ(EffectGalleryPickerTop(), 0);
        PickKind(d, 0);
        afterRefusal = EffectGalleryKind();
        selectedAfter = EffectGalleryPickerSelected();
        nameAfter = GetDlgItemText(w, kGalleryName);
    }));
    EXPECT_EQ(kind, 32);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(rid::str::kGalleryCannotUse));
    EXPECT_EQ(afterRefusal, 32);
    EXPECT_EQ(selectedAfter, selectedBefore);
    EXPECT_EQ(nameAfter, nameBefore);
    EXPECT_EQ(nameAfter, LoadResString(GalleryKind(32)->nameString));
}

// A bitmap takes no kind: the menu item is greyed, and a command that
// reaches the gallery anyway says so and opens nothing.
TEST_F(GalleryProgramTest, ABitmapHasNoGallery)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string colour = files.path() + "/colour.tif", path = files.path() + "/bitmap.tif";
    ASSERT_TRUE(WritePicture(colour, "TIFF", 32, 24, [](int x, int y) {
        return ((x / 3 + y / 2) & 1) ? Rgb8{255, 255, 255} : Rgb8{0, 0, 0};
    }));
    ASSERT_EQ(std::system(("convert-im6.q16 '" + colour + "' -monochrome -depth 1 TIFF:'" + path + "'").c_str()), 0);
    doc_ = StartOnFile(path);
    app_ = App();
    image_ = doc_ ? doc_->Image() : nullptr;
    ASSERT_NE(image_, nullptr);
    ASSERT_EQ(image_->bitsPerPixel, 1);
    QAction* item = ItemOf(MenuAt({"&Image"}), "&Effect Gallery...");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    for (std::uint32_t id : {32905u, 32877u, 32878u, 32879u, 33184u, 33189u})
        EXPECT_FALSE(ImageDocumentCommandEnabled(*doc_, id)) << id;
    doc_->SyncView();
    EXPECT_EQ(EffectPreviewDialogRun(image_, kGalleryModeAll, 0, doc_->CurrentViewContext()), kStatusOk);
    EXPECT_EQ(EffectGalleryHandle(), 0u);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(rid::str::kGalleryCannotUse));
}

// Every effect of the full list changes a picture and shows previews of its
// own: no two effects give the same cells, and none shows only the picture.
TEST_F(GalleryProgramTest, EveryEffectChangesThePictureAndDiffersFromTheOthers)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(96, 80));
    const std::string texturePath = files.path() + "/tex.bmp";
    ASSERT_TRUE(WritePicture(texturePath, "BMP3", 13, 9, [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(x * 19), static_cast<std::uint8_t>(y * 27),
                    static_cast<std::uint8_t>((x + y) * 11)};
    }));
    GallerySetTextureFile(texturePath);
    std::vector<int> kinds;
    std::map<int, std::vector<std::vector<std::int32_t>>> cellsOf;
    std::vector<std::int32_t> plain;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        (void)Picker(&kinds);
        plain = CellPixels(4);  // brightness and contrast's middle cell: the picture itself
        for (int kind : kinds) {
            ShowAndPickKind(d, kind);
            ASSERT_EQ(EffectGalleryKind(), kind);
            CEffectPreview* e = EffectGalleryEffect();
            ASSERT_NE(e, nullptr) << kind;
            for (int i = 0; i < e->CellCount(); ++i)
                cellsOf[kind].push_back(CellPixels(i));
        }
    }));
    ASSERT_GE(kinds.size(), 25u);
    ASSERT_EQ(plain.size(), 64u * 64u);
    for (int kind : kinds) {
        const auto& cells = cellsOf[kind];
        EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [&](const auto& c) { return c != plain; }))
            << "kind " << kind << " shows only the picture";
        for (int other : kinds) {
            if (other < kind) {
                EXPECT_NE(cells, cellsOf[other]) << "kinds " << other << " and " << kind << " look alike";
            }
        }
    }
    // The rank filters and the contrast give a different picture in every cell.
    for (int kind : {29, 30, 36, 37, 32, 41}) {
        const auto& cells = cellsOf[kind];
        for (std::size_t i = 0; i < cells.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_NE(cells[i], cells[j]) << "kind " << kind << ": cells " << j << " and " << i;
    }
}

// Each cell of the rank filters and of the tone effects, chosen and
// applied, leaves the previewed rectangle of the image as its cell showed
// it (inside a margin wider than any window), and the after pane showed the
// whole image as the apply leaves it.
TEST_F(GalleryProgramTest, EveryCellAppliesWhatItPreviews)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(96, 80));
    const std::vector<Pixel> original = Pixels();
    constexpr int kMargin = 7;
    struct Miss {
        int kind, cell, pixels;
        bool afterMatched;
    };
    std::vector<Miss> misses;
    int applied = 0;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        for (int kind : {29, 30, 36, 37, 32, 0, 41, 4, 2, 1, 25}) {
            ShowAndPickKind(d, kind);
            CEffectPreview* e = EffectGalleryEffect();
            ASSERT_NE(e, nullptr) << kind;
            const Rect16 r = EffectGallerySourceRect();
            ASSERT_EQ(r.right - r.left, 64);
            for (int i = 0; i < e->CellCount(); ++i) {
                ClickCell(i);
                ASSERT_EQ(e->Selected(), i);
                const std::vector<std::int32_t> cell = CellPixels(i);
                const std::vector<std::int32_t> after = AfterPixels();
                dialog_probe::Click(d, kGalleryApply);
                ++applied;
                const std::vector<Pixel> now = Pixels();
                int wrong = 0;
                for (int y = kMargin; y < 64 - kMargin; ++y)
                    for (int x = kMargin; x < 64 - kMargin; ++x) {
                        const Pixel& p = now[static_cast<std::size_t>(r.top + y) * image_->width + r.left + x];
                        wrong += cell[static_cast<std::size_t>(y) * 64 + x] != (p[0] << 16 | p[1] << 8 | p[2]);
                    }
                const bool afterMatched = AfterPixels() == after;
                if (wrong || !afterMatched)
                    misses.push_back({kind, i, wrong, afterMatched});
                dialog_probe::Click(d, kGalleryReset);
                ASSERT_EQ(Pixels(), original) << kind << " " << i;
            }
        }
    }));
    EXPECT_GT(applied, 60);
    for (const Miss& m : misses)
        ADD_FAILURE() << "kind " << m.kind << " cell " << m.cell << ": " << m.pixels
                      << " pixels differ from the cell" << (m.afterMatched ? "" : "; the after pane showed otherwise");
    // Cancelled: nothing stays.
    EXPECT_EQ(Pixels(), original);
}

// The texture from a file turned over with the Invert button raises what
// it sank: the cells change, and so does what Apply leaves.
// The texture kinds lay their texture in a cell where Apply lays it on the
// picture: every cell, chosen and applied, leaves the previewed rectangle as
// the cell showed it; and a cell of a larger rectangle, which the cell shows
// shrunk, shows that rectangle as applied and shrunk the same way. The file's
// texture is small and of distinct colours, and the previewed rectangle does
// not start on a whole number of its repeats, so a texture laid from the
// cell's own corner shows.
TEST_F(GalleryProgramTest, TheTextureKindsCellsShowWhatApplyLaysOnThePicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(160, 120));
    const std::string texturePath = files.path() + "/tex.bmp";
    ASSERT_TRUE(WritePicture(texturePath, "BMP3", 13, 9, [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(x * 19), static_cast<std::uint8_t>(y * 27),
                    static_cast<std::uint8_t>((x + y) * 11)};
    }));
    GallerySetTextureFile(texturePath);
    const std::vector<Pixel> original = Pixels();
    // The rectangle as applied, shrunk to width x height as the cells shrink it.
    const auto shrunk = [this](const Rect16& r, int width, int height) {
        ImageBuffer scaled{};
        std::vector<std::int32_t> out;
        EXPECT_TRUE(ScaleBufferInto(image_->buffers[0], r, width, height, &scaled));
        std::vector<std::uint8_t> bytes(std::size_t{scaled.width} * scaled.height * 3);
        EXPECT_GE(TmmSelectPlane(scaled.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(bytes.data(), 0, 0, scaled.height, scaled.width, 7), kStatusOk);
        (void)TmmDeleteImage(scaled.storeHandle);
        for (std::size_t i = 0; i < bytes.size(); i += 3)
            out.push_back(bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
        return out;
    };
    struct Miss {
        int kind, cell, pixels;
        bool large;
    };
    std::vector<Miss> misses;
    std::map<int, int> changedCells;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        for (int kind : {27, 33, 39}) {
            ShowAndPickKind(d, kind);
            CEffectPreview* e = EffectGalleryEffect();
            ASSERT_NE(e, nullptr) << kind;
            const Rect16 r = EffectGallerySourceRect();
            ASSERT_EQ(r, (Rect16{48, 28, 112, 92}));
            for (int i = 0; i < e->CellCount(); ++i) {
                ClickCell(i);
                const std::vector<std::int32_t> cell = CellPixels(i);
                dialog_probe::Click(d, kGalleryApply);
                if (Pixels() != original)
                    ++changedCells[kind];
                const std::vector<std::int32_t> applied = shrunk(r, 64, 64);
                int wrong = 0;
                for (std::size_t k = 0; k < applied.size(); ++k)
                    wrong += cell[k] != applied[k];
                if (wrong)
                    misses.push_back({kind, i, wrong, false});
                dialog_probe::Click(d, kGalleryReset);
                ASSERT_EQ(Pixels(), original) << kind << " " << i;
            }
            // A larger rectangle dragged on the After pane: most of the picture.
            Rect16 item{};
            ASSERT_EQ(DlgGetItemRect(EffectGalleryHandle(), kGalleryAfter, item), kStatusOk);
            PreviewPaneGeometry g;
            PaneLayout(g, item, image_->width, image_->height, image_->buffers[0].bounds);
            const Hwnd w = DlgGetHwnd(EffectGalleryHandle());
            const auto at = [&g](int x, int y) {
                return Point16{static_cast<std::int16_t>(g.placement.left + x * g.scale),
                               static_cast<std::int16_t>(g.placement.top + y * g.scale)};
            };
            Mouse(w, MsgKind::LButtonDown, at(4, 6), MK_LBUTTON);
            Mouse(w, MsgKind::MouseMove, at(150, 110), MK_LBUTTON);
            Mouse(w, MsgKind::LButtonUp, at(150, 110), 0);
            const Rect16 large = EffectGallerySourceRect();
            ASSERT_GT(large.right - large.left, 100) << kind;
            const double scale = 64.0 / std::max(large.right - large.left, large.bottom - large.top);
            const int width = static_cast<int>((large.right - large.left) * scale);
            const int height = static_cast<int>((large.bottom - large.top) * scale);
            const int middle = e->Selected();
            const std::vector<std::int32_t> cell = [&] {
                std::vector<std::int32_t> out;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        out.push_back(EffectGalleryCellPixel(middle, x, y));
                return out;
            }();
            dialog_probe::Click(d, kGalleryApply);
            const std::vector<std::int32_t> applied = shrunk(large, width, height);
            int wrong = 0;
            for (std::size_t k = 0; k < applied.size(); ++k)
                wrong += cell[k] != applied[k];
            if (wrong)
                misses.push_back({kind, middle, wrong, true});
            dialog_probe::Click(d, kGalleryReset);
            ASSERT_EQ(Pixels(), original) << kind;
        }
    }));
    for (int kind : {27, 33, 39})
        EXPECT_GT(changedCells[kind], 0) << "kind " << kind << " lays a texture";
    for (const Miss& m : misses)
        ADD_FAILURE() << "kind " << m.kind << " cell " << m.cell << (m.large ? " of the larger rectangle" : "") << ": "
                      << m.pixels << " pixels differ from what Apply gives";
}

TEST_F(GalleryProgramTest, InvertTurnsTheFilesTextureOver)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(96, 80));
    const std::string texturePath = files.path() + "/tex.bmp";
    ASSERT_TRUE(WritePicture(texturePath, "BMP3", 13, 9, [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(x * 19), static_cast<std::uint8_t>(y * 27),
                    static_cast<std::uint8_t>((x + y) * 11)};
    }));
    GallerySetTextureFile(texturePath);
    std::vector<std::vector<std::int32_t>> plain, inverted;
    std::vector<Pixel> appliedPlain, appliedInverted;
    ASSERT_TRUE(RunCommand(33197, [&](PDialog* d) {
        ASSERT_EQ(EffectGalleryKind(), 27);
        for (int i = 0; i < 9; ++i)
            plain.push_back(CellPixels(i));
        dialog_probe::Click(d, kGalleryApply);
        appliedPlain = Pixels();
        dialog_probe::Click(d, kGalleryReset);
        dialog_probe::Click(d, kGalleryToggle);
        for (int i = 0; i < 9; ++i)
            inverted.push_back(CellPixels(i));
        dialog_probe::Click(d, kGalleryApply);
        appliedInverted = Pixels();
    }));
    ASSERT_EQ(plain.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(plain[static_cast<std::size_t>(i)], inverted[static_cast<std::size_t>(i)]) << i;
    EXPECT_NE(appliedPlain, appliedInverted);
}

// The transforms' after pane: a mirror shows the picture mirrored, a turn
// by 90 degrees shows it turned (its sides exchanged), before either is
// applied.
TEST_F(GalleryProgramTest, TheAfterPaneShowsAMirrorOrATurnBeforeItIsApplied)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(120, 80));
    int plainWidth = 0, plainHeight = 0, turnedWidth = 0, turnedHeight = 0;
    std::vector<std::int32_t> plain, mirrored, applied, turned;
    ASSERT_TRUE(RunCommand(32878, [&](PDialog* d) {
        // The moire clean-up's button stands pressed for the first kind; the
        // after pane shows the picture while nothing is chosen yet.
        PickKind(d, 20, kGalleryModeTransforms);
        dialog_probe::Click(d, kGalleryApply);
        plain = AfterPixels();
        plainWidth = EffectGalleryAfterWidth();
        plainHeight = EffectGalleryAfterHeight();
        PickKind(d, 19, kGalleryModeTransforms);
        mirrored = AfterPixels();
        dialog_probe::Click(d, kGalleryApply);
        applied = AfterPixels();
        PickKind(d, 21, kGalleryModeTransforms);
        ClickCell(0);
        turned = AfterPixels();
        turnedWidth = EffectGalleryAfterWidth();
        turnedHeight = EffectGalleryAfterHeight();
    }));
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(plainWidth) * plainHeight);
    ASSERT_EQ(mirrored.size(), plain.size());
    int wrong = 0;
    for (int y = 0; y < plainHeight; ++y)
        for (int x = 0; x < plainWidth; ++x)
            wrong += mirrored[static_cast<std::size_t>(y * plainWidth + x)] !=
                     plain[static_cast<std::size_t>(y * plainWidth + plainWidth - 1 - x)];
    EXPECT_EQ(wrong, 0) << "the mirror shows the picture mirrored";
    EXPECT_NE(applied, plain) << "applied, the image is mirrored";
    EXPECT_LT(plainHeight, plainWidth);
    EXPECT_GT(turnedHeight, turnedWidth) << "the turn exchanges the picture's sides";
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

// Texture from File picked in the gallery with its Open dialog cancelled
// changes nothing: the kind before stays with its chosen cell and its
// previews, and a cell applied already is not laid over the picture again by
// OK. The user's steps: the gallery, Soften picked and applied, Texture from
// File picked and its Open dialog cancelled, OK.
TEST_F(GalleryProgramTest, CancellingTheTextureFileInThePickerChangesNothing)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(120, 90));
    AppPaths().textureFolder = files.path() + "/";
    ASSERT_TRUE(GalleryTextureFile().empty());
    const std::vector<Pixel> original = Pixels();
    constexpr int kSoften = 26, kTextureFile = 27;
    // Presses a kind's button in the picker, scrolled into view first.
    const auto pick = [&](PDialog* d, int kind) {
        ShowAndPickKind(d, kind);
        Pump();
    };
    // The Open dialog the program shows, cancelled as the user does.
    struct Cancelled {
        bool shown = false;
        int turns = 3000;  // of 10 ms: a loaded machine may take seconds
    };
    auto cancelled = std::make_shared<Cancelled>();
    struct Turn {
        static void Run(std::shared_ptr<Cancelled> c)
        {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (--c->turns > 0)
                    QTimer::singleShot(10, TestScope(), [c] { Run(c); });
                return;
            }
            c->shown = true;
            dialog->reject();
        }
    };

    std::vector<Pixel> applied;
    int kindAfterCancel = -1, selectedBefore = -1, selectedAfterCancel = -1;
    std::int16_t entriesBefore = -1, entriesAfterCancel = -1;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        pick(d, kSoften);
        ASSERT_EQ(EffectGalleryKind(), kSoften);
        dialog_probe::Click(d, kGalleryApply);
        applied = Pixels();
        selectedBefore = EffectGalleryPickerSelected();
        entriesBefore = image_->journal->Count();
        QTimer::singleShot(0, TestScope(), [cancelled] { Turn::Run(cancelled); });
        pick(d, kTextureFile);
        kindAfterCancel = EffectGalleryKind();
        selectedAfterCancel = EffectGalleryPickerSelected();
        entriesAfterCancel = image_->journal->Count();
        EXPECT_TRUE(Pixels() == applied) << "the cancelled choice changed the picture";
        dialog_probe::Click(d, IDOK);
    }));
    EXPECT_TRUE(cancelled->shown) << "the Open dialog asked for the texture file";
    ASSERT_TRUE(applied != original) << "Soften changed the picture";
    EXPECT_EQ(kindAfterCancel, kSoften);
    EXPECT_EQ(selectedAfterCancel, selectedBefore) << "the picker stays on the kind shown";
    EXPECT_EQ(entriesAfterCancel, entriesBefore);
    EXPECT_TRUE(GalleryTextureFile().empty());
    EXPECT_TRUE(Pixels() == applied) << "OK laid the applied cell over the picture again";
    // One step: the applied Soften, and before it the picture as opened.
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_TRUE(Pixels() == original);
    EXPECT_EQ(UndoCanUndo(image_), 0);
}

// Texture from File picked in the gallery asks for its file with the Open
// dialog from the press on the picker; the press's release goes to the Open
// dialog, not to the gallery. Once a file is chosen, the first click on OK
// closes the gallery with the texture laid over the picture.
TEST_F(GalleryProgramTest, TheFirstClickOnOkAfterChoosingTheTextureFileTakes)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(90, 70));
    const std::string texturePath = files.path() + "/mosaic2.bmp";
    ASSERT_TRUE(WritePicture(texturePath, "BMP3", 13, 9, [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(x * 19), static_cast<std::uint8_t>(y * 27),
                    static_cast<std::uint8_t>((x + y) * 11)};
    }));
    AppPaths().textureFolder = files.path() + "/";
    ASSERT_TRUE(GalleryTextureFile().empty());
    const std::vector<Pixel> original = Pixels();

    // The Open dialog, answered as the user picks the file and presses Open.
    std::shared_ptr<FileDialogPick> answer;

    int kind = -1;
    Hwnd captureAfterOpen = kNoWindow;
    bool appliedByFirstClick = false;
    ASSERT_TRUE(RunGallery([&](PDialog* d) {
        constexpr int kTextureFile = 27;
        const Rect16 r = ShowKind(d, kTextureFile);
        ASSERT_LT(r.left, r.right);
        answer = AnswerNextFileDialog(texturePath);
        // The press alone: its release is the Open dialog's.
        Mouse(DlgGetHwnd(EffectGalleryHandle()), MsgKind::LButtonDown,
              Point16{static_cast<std::int16_t>((r.left + r.right) / 2), static_cast<std::int16_t>((r.top + r.bottom) / 2)},
              MK_LBUTTON);
        kind = EffectGalleryKind();
        captureAfterOpen = GetCapture();
        // The click as the window system hands it in, so that a window
        // holding the mouse would take it.
        QWidget* ok = dialog_probe::Control<QWidget>(d, IDOK);
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(d->window()->windowHandle(), nullptr);
        QTest::mouseClick(d->window()->windowHandle(), Qt::LeftButton, {},
                          ok->mapTo(d->window(), ok->rect().center()));
        // OK lays the texture over the picture as it closes the gallery.
        appliedByFirstClick = Pixels() != original;
    }));
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->shown) << "the Open dialog asked for the file";
    EXPECT_EQ(kind, 27);
    EXPECT_EQ(GalleryTextureFile(), texturePath);
    EXPECT_EQ(captureAfterOpen, kNoWindow) << "the Open dialog took the mouse from the gallery";
    EXPECT_TRUE(appliedByFirstClick);
    EXPECT_TRUE(Pixels() != original) << "OK laid the texture over the picture";
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(Pixels(), original);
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
    // The lists of colours, transforms and filters hold no kind it can take.
    const Case cases[] = {
        {33189, true},  {33184, true},  {32905, true},  {32877, false}, {32878, false}, {32879, false},
        {33203, false}, {33199, false}, {33202, false}, {33186, false}, {33197, false}, {33195, false},
        {33198, false},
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
