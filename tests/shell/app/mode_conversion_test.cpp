// The Image > Mode conversions in the running program: the options dialogs
// that come first (grey from colour and from bitmaps, black and white, indexed
// colour), the conversions that need none, their update rules, the pixels
// each one makes against a reference computed here, the journal entry, and
// Edit > Undo bringing back the image exactly.

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "document/journal.h"
#include "document/undo_chain.h"
#include "core/print_options.h"
#include "operations/ui/mode_dialogs.h"
#include "operations/ui/option_dialogs.h"
#include "platform/frame_host.h"
#include "platform/qt/pdialog.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "shell/document_commands.h"
#include "shell/view_commands.h"
#include "store/palette.h"
#include "store/plane_access.h"
#include "store/separation.h"
#include "store/store_versions.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace mode_conversion_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdGrey = 32895;
constexpr std::uint32_t kCmdRgb = 32891;
constexpr std::uint32_t kCmdCmyk = 32912;
constexpr std::uint32_t kCmdIndexed = 32910;
constexpr std::uint32_t kCmdOptimised = 32893;
constexpr std::uint32_t kCmdUniform = 32894;
constexpr std::uint32_t kCmdThreshold = 33127;
constexpr std::uint32_t kCmdPattern = 33128;
constexpr std::uint32_t kCmdDiffusion = 33151;
constexpr std::uint32_t kCmdGreyLevels = 32896;
constexpr std::uint32_t kCmdRgbLevels = 32892;

// The image's pixels, one byte per channel (a bitmap reads as 0 and 255).
struct Pixels {
    int w = 0, h = 0, n = 0;
    std::vector<std::uint8_t> px;
    std::uint8_t at(int x, int y, int c = 0) const { return px[(static_cast<std::size_t>(y) * w + x) * n + c]; }
    friend bool operator==(const Pixels&, const Pixels&) = default;
};

Pixels Read(const ImageRecord* image)
{
    const ImageBuffer& b = image->buffers[0];
    Pixels out;
    out.w = b.width;
    out.h = b.height;
    out.n = b.depth == 32 ? 4 : b.depth == 24 ? 3 : 1;
    out.px.resize(std::size_t{b.width} * b.height * out.n);
    const int channels = out.n == 4 ? 15 : out.n == 3 ? 7 : 1;
    EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
    EXPECT_EQ(TmmReadMasked(out.px.data(), 0, 0, b.height, b.width, channels), kStatusOk);
    return out;
}

// What the image is, for comparing before and after an undo.
struct Snapshot {
    int type = 0, bits = 0, width = 0, height = 0;
    Pixels pixels;
    std::vector<std::uint8_t> palette;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot Take(const ImageRecord* image)
{
    Snapshot s{image->imageType, image->bitsPerPixel, image->width, image->height, Read(image), {}};
    if (image->imageType == kImageTypeIndexed)
        s.palette.assign(&image->palette[0][0], &image->palette[0][0] + sizeof image->palette);
    return s;
}

// Grey of a colour as the program's conversions weigh it.
int GreyOf(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// The pattern dither of a grey value: black below the entry of the 4 x 4
// threshold matrix at the pixel's place, both phases from the image's corner.
int PatternBit(int x, int y, int v)
{
    constexpr std::uint8_t kMatrix[4][4] = {{15, 136, 45, 166}, {196, 75, 226, 105}, {60, 181, 30, 151}, {240, 120, 211, 90}};
    return v < kMatrix[y & 3][x & 3] ? 0 : 255;
}

// A colour picture whose grey values sweep the whole range, so that every
// threshold and dither step is met.
Rgb8 Sweep(int x, int y)
{
    return Rgb8{static_cast<std::uint8_t>((x * 5 + y * 3) & 0xFF), static_cast<std::uint8_t>((x * 4 + y * 2) & 0xFF),
                static_cast<std::uint8_t>((x * 11 + y) & 0xFF)};
}

using namespace dialog_probe;

bool Enabled(PDialog* d, int id)
{
    auto* w = Control<QWidget>(d, id);
    return w && w->isEnabled();
}

class ModeConversionTest : public ProgramFixture {
protected:
    // The dialogs' choices last as long as the process: each test starts
    // from the first ones.
    void SetUp() override
    {
        ModeConvertResetForTests();
        ProgramFixture::SetUp();
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        ModeConvertResetForTests();
    }

    // Starts the program on one picture file and answers its image.
    ImageRecord* OpenOne(const std::string& path)
    {
        app_ = &Start({path});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        if (Documents().size() != 1)
            return nullptr;
        doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        return doc_ ? doc_->Image() : nullptr;
    }

    // A colour TIFF of the pixels; an empty path when ImageMagick is missing.
    std::string ColourFile(int w, int h, const std::function<Rgb8(int, int)>& pixel)
    {
        const std::string path = files.path() + "/colour.tif";
        return WritePicture(path, "TIFF", w, h, pixel) ? path : std::string{};
    }

    // A grey TIFF of the values.
    std::string GreyFile(int w, int h, const std::function<int(int, int)>& value)
    {
        const std::string path = files.path() + "/grey.tif";
        if (!WritePicture(path + ".rgb.tif", "TIFF", w, h, [&](int x, int y) {
                const auto v = static_cast<std::uint8_t>(value(x, y));
                return Rgb8{v, v, v};
            }))
            return {};
        const std::string command = "convert-im6.q16 '" + path + ".rgb.tif' -colorspace Gray -type Grayscale -depth 8 "
                                    "-compress none TIFF:'" + path + "' 2>/dev/null";
        return std::system(command.c_str()) == 0 ? path : std::string{};
    }

    bool Dispatch(std::uint32_t id)
    {
        const bool handled = app_->router().Dispatch(id);
        Pump();
        return handled;
    }

    // Dispatches the command while a script answers the dialog of the
    // caption. False when the dialog did not show.
    bool DispatchAnswering(std::uint32_t id, const std::string& caption, std::function<void(PDialog*)> script)
    {
        return RunAnswering(caption, std::move(script), [&] {
            EXPECT_TRUE(app_->router().Dispatch(id));
            Pump();
        });
    }

    bool Offered(std::uint32_t id) { return ImageDocumentCommandEnabled(*doc_, id); }

    void UndoRestores(const ImageRecord* image, const Snapshot& before, const std::string& what)
    {
        ASSERT_TRUE(Offered(kCmdUndo)) << what;
        EXPECT_TRUE(Dispatch(kCmdUndo));
        EXPECT_TRUE(Take(image) == before) << what << ": undo does not bring the image back";
    }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
};

// Grey from colour asks first; Cancel leaves the image and no undo step, OK
// makes the grey of every pixel, journals the conversion, and undo gives the
// colour image back.
TEST_F(ModeConversionTest, ColourToGreyAsksFirstAndMakesTheWeightedGrey)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = OpenOne(ColourFile(37, 23, Sweep));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->imageType, kImageTypeRgb);
    ASSERT_NE(image->journal, nullptr);
    image->journal->Init();
    image->journal->SetImage(image);
    const Snapshot before = Take(image);

    ASSERT_NE(MenuAt({"&Image", "&Mode"}), nullptr) << "the Image menu has no Mode sub-menu";
    ASSERT_TRUE(Offered(kCmdGrey));
    EXPECT_TRUE(DispatchAnswering(kCmdGrey, "Grey", [](PDialog* d) { Click(d, IDCANCEL); }));
    EXPECT_TRUE(Take(image) == before) << "Cancel changed the image";
    EXPECT_FALSE(Offered(kCmdUndo)) << "Cancel left an undo step";

    EXPECT_TRUE(DispatchAnswering(kCmdGrey, "Grey", [](PDialog* d) { Click(d, IDOK); }));
    ASSERT_EQ(image->imageType, kImageTypeGrey);
    ASSERT_EQ(image->bitsPerPixel, 8);
    const Pixels grey = Read(image);
    int bad = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const Rgb8 p = Sweep(x, y);
            if (grey.at(x, y) != GreyOf(p.r, p.g, p.b) && bad++ == 0)
                ADD_FAILURE() << "grey at (" << x << "," << y << ") is " << int(grey.at(x, y));
        }
    EXPECT_EQ(bad, 0);
    EXPECT_FALSE(Offered(kCmdGrey)) << "a grey image is not made grey again";

    int entries = 0;
    for (const JournalEntry* e = image->journal->First(); e; e = e->next)
        if ((e->category & ~kJournalUndoneBit) == kJournalModeConvert) {
            ++entries;
            EXPECT_EQ(e->subOperation, kConvertGrey);
        }
    EXPECT_EQ(entries, 1) << "the conversion is one journal entry";
    image->journal->StopRecording();

    UndoRestores(image, before, "grey");
    EXPECT_TRUE(Offered(kCmdGrey));
}

// Black and white from grey by each of the three menu methods: the threshold
// at 128, the 4 x 4 ordered dither, and error diffusion, which keeps the
// share of white of each grey level. Each is one undo step.
TEST_F(ModeConversionTest, GreyToBlackAndWhiteByEachMethod)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // Eight bands of one level each, 16 rows high: wide enough for the
    // diffusion's share of white to settle.
    constexpr int kW = 64, kH = 128;
    auto level = [](int, int y) { return (y / 16) * 32 + 16; };
    ImageRecord* image = OpenOne(GreyFile(kW, kH, level));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->imageType, kImageTypeGrey);
    const Snapshot before = Take(image);
    EXPECT_FALSE(Offered(kCmdGrey));
    for (std::uint32_t id : {kCmdThreshold, kCmdPattern, kCmdDiffusion, kCmdRgb, kCmdCmyk, kCmdIndexed})
        EXPECT_TRUE(Offered(id)) << id;

    struct Case {
        std::uint32_t id;
        const char* what;
        std::function<int(int x, int y, int v)> expected;  // -1: no exact reference
    };
    const Case cases[] = {
        {kCmdThreshold, "threshold", [](int, int, int v) { return v >= 128 ? 255 : 0; }},
        {kCmdPattern, "pattern dither", [](int x, int y, int v) { return PatternBit(x, y, v); }},
        {kCmdDiffusion, "diffusion dither", [](int, int, int) { return -1; }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Offered(c.id)) << c.what;
        EXPECT_TRUE(Dispatch(c.id));
        ASSERT_EQ(image->imageType, kImageTypeBitmap) << c.what;
        ASSERT_EQ(image->bitsPerPixel, 1) << c.what;
        const Pixels bits = Read(image);
        int bad = 0;
        std::array<int, 8> white{};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int v = level(x, y), got = bits.at(x, y);
                ASSERT_TRUE(got == 0 || got == 255) << c.what;
                white[static_cast<std::size_t>(y / 16)] += got == 255;
                const int want = c.expected(x, y, v);
                if (want >= 0 && got != want && bad++ == 0)
                    ADD_FAILURE() << c.what << " at (" << x << "," << y << "): " << got << " for grey " << v;
            }
        EXPECT_EQ(bad, 0) << c.what;
        // Every method keeps the share of white of each level, within what
        // a 4 x 4 pattern or the diffusion's start rows can miss.
        for (std::size_t band = 0; band < white.size(); ++band) {
            const double share = white[band] / double(kW * 16), wanted = (band * 32 + 16) / 255.0;
            if (c.id != kCmdThreshold) {
                EXPECT_NEAR(share, wanted, 0.07) << c.what << ", level " << band * 32 + 16;
            }
        }
        EXPECT_FALSE(Offered(c.id)) << c.what << ": a bitmap is not made black and white again";
        EXPECT_FALSE(Offered(kCmdCmyk)) << c.what;
        EXPECT_FALSE(Offered(kCmdIndexed)) << c.what;
        EXPECT_TRUE(Offered(kCmdGrey)) << c.what;
        UndoRestores(image, before, c.what);
    }
}

// The view's own black-and-white command asks for the method and remembers
// it; grey from a bitmap asks for the size, and a quarter-size grey counts
// the set samples of each 8 x 4 window.
TEST_F(ModeConversionTest, TheBitmapDialogsChooseTheMethodAndTheSize)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 42, kH = 27;
    auto value = [](int x, int y) { return ((x * 37 + y * 91) ^ (x * y)) & 0xFF; };
    ImageRecord* image = OpenOne(GreyFile(kW, kH, value));
    ASSERT_NE(image, nullptr);
    ViewContext* view = ViewOf(doc_)->GetContext();
    ASSERT_NE(view, nullptr);
    const Snapshot grey = Take(image);

    bool firstChoice = false;
    QTimer::singleShot(0, TestScope(), [&] {
        PDialog* d = ShownDialog("Black and White");
        ASSERT_NE(d, nullptr);
        firstChoice = Checked(d, kModeBitmapRadioFirst);
        Click(d, kModeBitmapRadioFirst + 1);
        Click(d, IDOK);
    });
    (void)ImageViewCommand(view, kConvertBitmapThreshold);
    Pump();
    EXPECT_TRUE(firstChoice) << "the threshold is the first choice";
    ASSERT_EQ(image->imageType, kImageTypeBitmap);
    const Pixels bits = Read(image);
    int bad = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            bad += bits.at(x, y) != PatternBit(x, y, value(x, y));
    EXPECT_EQ(bad, 0) << "the pattern dither chosen in the dialog";
    const Snapshot bitmap = Take(image);

    // Grey from the bitmap, quarter size.
    bool fullFirst = false;
    EXPECT_TRUE(DispatchAnswering(kCmdGrey, "Grey", [&](PDialog* d) {
        fullFirst = Checked(d, kModeGreyRadioFull);
        Click(d, kModeGreyRadioQuarter);
        Click(d, IDOK);
    }));
    EXPECT_TRUE(fullFirst);
    ASSERT_EQ(image->imageType, kImageTypeGrey);
    ASSERT_EQ(image->width, kW / 4);
    ASSERT_EQ(image->height, kH / 4);
    const Pixels quarter = Read(image);
    bad = 0;
    for (int oy = 0; oy < kH / 4; ++oy)
        for (int ox = 0; ox < kW / 4; ++ox) {
            int set = 0;
            for (int y = oy * 4; y < oy * 4 + 4; ++y)
                for (int x = ox * 4; x < ox * 4 + 8 && x < kW; ++x)
                    set += bitmap.pixels.at(x, y) != 0;
            if (quarter.at(ox, oy) != set * 255 / 32 && bad++ == 0)
                ADD_FAILURE() << "quarter pixel (" << ox << "," << oy << ") is " << int(quarter.at(ox, oy))
                              << ", " << set << " samples set";
        }
    EXPECT_EQ(bad, 0);
    UndoRestores(image, bitmap, "quarter-size grey");

    // Both dialogs open again on the last choices; Cancel keeps the bitmap.
    bool remembered = false;
    EXPECT_TRUE(DispatchAnswering(kCmdGrey, "Grey", [&](PDialog* d) {
        remembered = Checked(d, kModeGreyRadioQuarter);
        Click(d, IDCANCEL);
    }));
    EXPECT_TRUE(remembered) << "the grey size";
    EXPECT_TRUE(Take(image) == bitmap);
    UndoRestores(image, grey, "black and white");
    remembered = false;
    QTimer::singleShot(0, TestScope(), [&] {
        PDialog* d = ShownDialog("Black and White");
        ASSERT_NE(d, nullptr);
        remembered = Checked(d, kModeBitmapRadioFirst + 1);
        Click(d, IDCANCEL);
    });
    (void)ImageViewCommand(view, kConvertBitmapThreshold);
    Pump();
    EXPECT_TRUE(remembered) << "the method";
    EXPECT_TRUE(Take(image) == grey);
}

// Indexed colour through its dialog: the palette kind's enabling rule, the
// count following the presets, and a uniform 8-colour palette mapping each
// colour of its cube onto itself; the two 256-colour commands follow the
// palette of an indexed image.
TEST_F(ModeConversionTest, IndexedColourTakesThePaletteOfTheDialog)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    std::array<PalEntry, kPalEntries> cube{};
    std::array<std::uint8_t, kPalCells> map{};
    const int count = PalMakeCube(cube, map, kPalDepth8);
    ASSERT_EQ(count, 8);
    auto pick = [&](int x, int y) {
        const PalEntry& e = cube[static_cast<std::size_t>((x / 3 + y * 5) % count)];
        return Rgb8{e.red, e.green, e.blue};
    };
    constexpr int kW = 30, kH = 20;
    ImageRecord* image = OpenOne(ColourFile(kW, kH, pick));
    ASSERT_NE(image, nullptr);
    const Snapshot before = Take(image);
    EXPECT_TRUE(Offered(kCmdOptimised));
    EXPECT_TRUE(Offered(kCmdUniform));

    struct Seen {
        bool preset256 = false, uniform = false, nearest = false, countOff = false;
        bool orderedOffAfterOptimised = false, nearestAfterOptimised = false, countOnAfterOptimised = false;
        std::string countAfterPreset, countAfterTyping;
        bool presetAfterTyping = false;
    } seen;
    EXPECT_TRUE(DispatchAnswering(kCmdIndexed, "Indexed Colour", [&](PDialog* d) {
        seen.preset256 = Checked(d, kModePresetLast);
        seen.uniform = Checked(d, kModeKindUniform);
        seen.nearest = Checked(d, kModeRenderNearest);
        seen.countOff = !Enabled(d, kModeCountEdit);
        EXPECT_FALSE(Control<QWidget>(d, kModeHiddenButtonFirst)->isVisible());
        // Ordered, then the optimised palette: back to nearest, ordered off.
        Click(d, kModeRenderOrdered);
        Click(d, kModeKindOptimised);
        seen.orderedOffAfterOptimised = !Enabled(d, kModeRenderOrdered);
        seen.nearestAfterOptimised = Checked(d, kModeRenderNearest);
        seen.countOnAfterOptimised = Enabled(d, kModeCountEdit);
        Type(d, kModeCountEdit, "100");
        seen.presetAfterTyping = Checked(d, kModePresetFirst + 4);
        seen.countAfterTyping = Text(d, kModeCountEdit);
        // Back to a uniform palette of 8 colours.
        Click(d, kModeKindUniform);
        Click(d, kModePresetFirst);
        seen.countAfterPreset = Text(d, kModeCountEdit);
        Click(d, IDOK);
    }));
    EXPECT_TRUE(seen.preset256 && seen.uniform && seen.nearest && seen.countOff) << "the first choices";
    EXPECT_TRUE(seen.orderedOffAfterOptimised && seen.nearestAfterOptimised && seen.countOnAfterOptimised)
        << "the optimised palette's enabling rule";
    EXPECT_TRUE(seen.presetAfterTyping) << "100 colours select the 128 preset";
    EXPECT_EQ(seen.countAfterTyping, "100");
    EXPECT_EQ(seen.countAfterPreset, "8");

    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    ASSERT_EQ(image->bitsPerPixel, 8);
    const Pixels indexes = Read(image);
    int bad = 0;
    std::set<int> used;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int i = indexes.at(x, y);
            used.insert(i);
            const Rgb8 want = pick(x, y);
            const Rgb8 got{image->palette[i][0], image->palette[i][1], image->palette[i][2]};
            if (!(got == want) && bad++ == 0)
                ADD_FAILURE() << "(" << x << "," << y << ") has entry " << i;
        }
    EXPECT_EQ(bad, 0) << "each cube colour is its own entry";
    EXPECT_EQ(used.size(), 8u);
    EXPECT_FALSE(Offered(kCmdIndexed)) << "an indexed image is not made indexed again";
    EXPECT_TRUE(Offered(kCmdRgb));
    UndoRestores(image, before, "indexed colour");

    // 256 colours, uniform palette: the whole cube; then only the optimised
    // command is offered for that image.
    ASSERT_TRUE(Offered(kCmdUniform));
    EXPECT_TRUE(Dispatch(kCmdUniform));
    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    EXPECT_EQ(PalIsUniformCube(std::span<const PalTriple>(image->palette, kPaletteEntries), kPalDepth256), 1);
    EXPECT_TRUE(Offered(kCmdOptimised));
    EXPECT_FALSE(Offered(kCmdUniform));
    UndoRestores(image, before, "uniform palette");

    // 256 colours, optimised palette: eight colours need no more than eight
    // entries, each close to its colour.
    EXPECT_TRUE(Dispatch(kCmdOptimised));
    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    const Pixels optimised = Read(image);
    int worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int i = optimised.at(x, y);
            const Rgb8 want = pick(x, y);
            worst = std::max({worst, std::abs(image->palette[i][0] - want.r), std::abs(image->palette[i][1] - want.g),
                              std::abs(image->palette[i][2] - want.b)});
        }
    EXPECT_LE(worst, 8) << "the optimised palette keeps the eight colours";
    EXPECT_FALSE(Offered(kCmdOptimised));
    EXPECT_TRUE(Offered(kCmdUniform));
    UndoRestores(image, before, "optimised palette");
}

// 256 Colours, Uniform Palette on an indexed picture of 16 or 200 colours
// of its own (the item is offered exactly then, the optimised one not): the
// picture is mapped through its colours onto the uniform palette, as a
// colour picture would be, in one step that marks it changed and that Undo
// takes back exactly (pixels and table) and Redo makes again; the window
// shows the new picture. Then Optimised Palette, now the one offered, gives
// the picture a table of its own colours again, also undone exactly.
TEST_F(ModeConversionTest, UniformPaletteOnAnIndexedPictureMapsItThroughItsColoursAndUndoesExactly)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 80, kH = 60;
    for (const int colours : {16, 200}) {
        SCOPED_TRACE(std::to_string(colours) + " colours");
        // Colours far from the uniform cube's, in bands, so that a pixel
        // mapped by its index instead of its colour shows.
        const auto colourOf = [colours](int i) {
            return Rgb8{static_cast<std::uint8_t>((i * 37 + 11) % 256), static_cast<std::uint8_t>((i * 91 + 40) % 256),
                        static_cast<std::uint8_t>((i * 13 + 100) % 256)};
        };
        const auto pixel = [&](int x, int y) { return colourOf((x / 4 + y / 3 * 7) % colours); };
        if (App()) {
            EndProgram();
            AppCommandsResetForTests();
            WireProgram();
        }
        const std::string path = files.path() + "/indexed" + std::to_string(colours) + ".gif";
        ASSERT_TRUE(WritePicture(path, "GIF", kW, kH, pixel));
        ImageRecord* image = OpenOne(path);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->imageType, kImageTypeIndexed);
        ASSERT_GE(image->colourCount, colours);
        const Snapshot before = Take(image);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const std::uint8_t* e = image->palette[before.pixels.at(x, y)];
                ASSERT_TRUE((Rgb8{e[0], e[1], e[2]} == pixel(x, y))) << "the picture opened as written";
            }
        ASSERT_TRUE(RecordJournal(image));
        image->modified = 0;
        EXPECT_TRUE(Offered(kCmdUniform));
        EXPECT_FALSE(Offered(kCmdOptimised)) << "exactly one of the two is offered";
        EXPECT_FALSE(Offered(kCmdIndexed));

        QAction* uniform = ItemOf(MenuAt({"&Image", "&Mode"}), "256 Colours, &Uniform Palette");
        ASSERT_TRUE(uniform && uniform->isEnabled());
        uniform->trigger();
        Pump();
        ASSERT_EQ(image->imageType, kImageTypeIndexed);
        ASSERT_EQ(image->bitsPerPixel, 8);
        EXPECT_EQ(PalIsUniformCube(std::span<const PalTriple>(image->palette, kPaletteEntries), kPalDepth256), 1);
        EXPECT_TRUE(image->modified) << "the picture is marked changed";
        const Snapshot mapped = Take(image);
        EXPECT_FALSE(mapped == before);
        // Mapped through its colours: over every block of 8 x 6 pixels the
        // dithered colours average to the picture's own, within a cube step.
        int worst = 0;
        for (int by = 0; by < kH; by += 6)
            for (int bx = 0; bx < kW; bx += 8)
                for (int c = 0; c < 3; ++c) {
                    int sumBefore = 0, sumAfter = 0;
                    for (int y = by; y < by + 6; ++y)
                        for (int x = bx; x < bx + 8; ++x) {
                            sumBefore += before.palette[static_cast<std::size_t>(before.pixels.at(x, y) * 3 + c)];
                            sumAfter += image->palette[mapped.pixels.at(x, y)][c];
                        }
                    worst = std::max(worst, std::abs(sumAfter - sumBefore) / 48);
                }
        EXPECT_LE(worst, 26) << "the blocks keep their colours";
        // The window shows the mapped picture.
        VistrlImageMFCView* view = ViewOf(doc_);
        const ViewContext* c = view->GetContext();
        EXPECT_EQ(Mismatches(view->hwnd(),
                             [&](int x, int y) {
                                 const int ix = x + c->visible.left, iy = y + c->visible.top;
                                 if (ix >= image->width || iy >= image->height)
                                     return Shown(view->hwnd(), x, y);
                                 const std::uint8_t* e = image->palette[mapped.pixels.at(ix, iy)];
                                 return Rgb8{ScreenGamma(e[0]), ScreenGamma(e[1]), ScreenGamma(e[2])};
                             },
                             "mapped"),
                  0);
        EXPECT_FALSE(Offered(kCmdUniform));
        EXPECT_TRUE(Offered(kCmdOptimised));
        ASSERT_NE(image->journal->Last(), nullptr) << "the step is journalled";
        EXPECT_EQ(image->journal->Last()->category, kJournalModeConvert);

        UndoRestores(image, before, "uniform palette");
        EXPECT_TRUE(Offered(kCmdUniform));
        EXPECT_FALSE(Offered(kCmdOptimised));
        ASSERT_TRUE(Dispatch(57644));
        EXPECT_TRUE(Take(image) == mapped) << "Redo maps it again";

        // The optimised palette of the mapped picture: its own colours.
        ASSERT_TRUE(Dispatch(kCmdOptimised));
        ASSERT_EQ(image->imageType, kImageTypeIndexed);
        EXPECT_EQ(PalIsUniformCube(std::span<const PalTriple>(image->palette, kPaletteEntries), kPalDepth256), 0);
        const Snapshot optimised = Take(image);
        int far = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int k = 0; k < 3; ++k)
                    far = std::max(far, std::abs(image->palette[optimised.pixels.at(x, y)][k] -
                                                 mapped.palette[static_cast<std::size_t>(mapped.pixels.at(x, y) * 3 + k)]));
        EXPECT_LE(far, 8) << "each pixel keeps its colour";
        EXPECT_TRUE(Offered(kCmdUniform));
        EXPECT_FALSE(Offered(kCmdOptimised));
        UndoRestores(image, mapped, "optimised palette");
    }
}

// An optimised palette of eight colours is made of the picture's colours:
// every entry lies near a colour of the picture and every pixel's entry near
// its colour; the dialog's labels stay as they were.
TEST_F(ModeConversionTest, AnOptimisedEightColourPaletteHoldsThePicturesColours)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // A drawing of sky, a dark green triangle, a red sun and a ground of two
    // browns, with a little grain: far more than eight colours, in five
    // groups.
    constexpr int kW = 96, kH = 64;
    const auto scene = [](int x, int y) {
        const auto t = static_cast<std::uint8_t>((x * 7 + y * 13) % 7);
        if ((x - 75) * (x - 75) + (y - 12) * (y - 12) < 64)
            return Rgb8{static_cast<std::uint8_t>(220 + t), 40, static_cast<std::uint8_t>(30 + t)};
        if (y > 48)
            return x < 48 ? Rgb8{static_cast<std::uint8_t>(120 + t), 80, 40} : Rgb8{90, static_cast<std::uint8_t>(60 + t), 30};
        if (y > 20 && std::abs(x - 30) < (y - 20))
            return Rgb8{20, static_cast<std::uint8_t>(70 + t), 30};
        return Rgb8{100, static_cast<std::uint8_t>(150 + t), 230};
    };
    ImageRecord* image = OpenOne(ColourFile(kW, kH, scene));
    ASSERT_NE(image, nullptr);
    std::string orderedLabel;
    int orderedInk = 0;
    EXPECT_TRUE(DispatchAnswering(kCmdIndexed, "Indexed Colour", [&](PDialog* d) {
        Click(d, kModeKindOptimised);
        Click(d, kModePresetFirst);
        Click(d, kModeRenderNearest);
        auto* ordered = Control<QAbstractButton>(d, kModeRenderOrdered);
        orderedLabel = ordered->text().toStdString();
        // Disabled, it shows its label still: grey letters on the face.
        const QImage shot = ordered->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = shot.width() / 3; x < shot.width(); ++x)
                orderedInk += qGray(shot.pixel(x, y)) < 160;
        Click(d, IDOK);
    }));
    EXPECT_EQ(orderedLabel, "Pattern &dither") << "the disabled choice keeps its label";
    EXPECT_GT(orderedInk, 20) << "and shows it";
    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    ASSERT_LE(image->colourCount, 8);
    const Pixels indexes = Read(image);
    // How far an entry lies from the nearest colour of the picture.
    const auto nearestInPicture = [&](const std::uint8_t* e) {
        int best = 1 << 30;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Rgb8 p = scene(x, y);
                best = std::min(best, std::max({std::abs(e[0] - p.r), std::abs(e[1] - p.g), std::abs(e[2] - p.b)}));
            }
        return best;
    };
    std::set<int> used;
    int worstPixel = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int i = indexes.at(x, y);
            used.insert(i);
            const Rgb8 p = scene(x, y);
            worstPixel = std::max({worstPixel, std::abs(image->palette[i][0] - p.r),
                                   std::abs(image->palette[i][1] - p.g), std::abs(image->palette[i][2] - p.b)});
        }
    for (int i : used)
        EXPECT_LE(nearestInPicture(image->palette[i]), 24)
            << "entry " << i << " (" << int(image->palette[i][0]) << "," << int(image->palette[i][1]) << ","
            << int(image->palette[i][2]) << ") is no colour of the picture";
    EXPECT_LE(worstPixel, 24);
    // The dark green stays dark green.
    const int green = indexes.at(30, 40);
    EXPECT_LT(image->palette[green][0], 60);
    EXPECT_LT(image->palette[green][1], 110);
}

// A drawing of eight flat colours keeps them through "256 Colours,
// Optimised Palette", from RGB and from CMYK alike: the palette is made of
// the picture's own colours (for CMYK, the colours its inks show), so every
// area keeps one entry of exactly its colour, with no dither specks.
TEST_F(ModeConversionTest, AnEightColourDrawingKeepsItsColoursThroughTheOptimisedPalette)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 64, kH = 48;
    static constexpr Rgb8 kColours[8] = {{0, 0, 0},     {255, 255, 255}, {220, 30, 40},  {20, 160, 60},
                                         {30, 60, 200}, {40, 200, 210},  {200, 50, 180}, {240, 220, 40}};
    // Eight areas: a stripe each, with a block of another colour inside.
    const auto drawing = [](int x, int y) {
        const int stripe = x / 8;
        if (y >= 20 && y < 28 && x % 8 >= 2 && x % 8 < 6)
            return kColours[(stripe + 3) % 8];
        return kColours[stripe];
    };
    for (const bool throughCmyk : {false, true}) {
        SCOPED_TRACE(throughCmyk ? "through CMYK" : "from RGB");
        ImageRecord* image = OpenOne(ColourFile(kW, kH, drawing));
        ASSERT_NE(image, nullptr);
        // The colour each pixel shows before the palette is made.
        std::vector<Rgb8> shown(std::size_t{kW} * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                shown[std::size_t(y) * kW + x] = drawing(x, y);
        if (throughCmyk) {
            ASSERT_TRUE(Dispatch(kCmdCmyk));
            ASSERT_EQ(image->imageType, kImageTypeCmyk);
            const Pixels inks = Read(image);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const std::uint8_t in[4] = {inks.at(x, y, 0), inks.at(x, y, 1), inks.at(x, y, 2), inks.at(x, y, 3)};
                    std::uint8_t rgb[3] = {};
                    SeparatePixel(rgb, in);
                    shown[std::size_t(y) * kW + x] = Rgb8{rgb[0], rgb[1], rgb[2]};
                }
        }
        ASSERT_TRUE(Offered(kCmdOptimised));
        ASSERT_TRUE(Dispatch(kCmdOptimised));
        ASSERT_EQ(image->imageType, kImageTypeIndexed);
        const Pixels indexes = Read(image);
        std::set<int> used;
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int i = indexes.at(x, y);
                used.insert(i);
                const Rgb8 want = shown[std::size_t(y) * kW + x];
                const std::uint8_t* e = image->palette[i];
                if ((e[0] != want.r || e[1] != want.g || e[2] != want.b) && wrong++ == 0)
                    ADD_FAILURE() << "(" << x << "," << y << ") shows " << int(e[0]) << "," << int(e[1]) << ","
                                  << int(e[2]) << " for " << int(want.r) << "," << int(want.g) << "," << int(want.b);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(used.size(), 8u) << "the picture holds its eight colours, no more";
        TearDown();
        SetUp();
    }
}

// Peak signal-to-noise ratio of b against a, in decibels (99 when equal).
double Psnr(const Pixels& a, const Pixels& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i) {
        const double d = static_cast<double>(a.px[i]) - b.px[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.px.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A photograph-like picture: smooth colour fields of every hue and
// brightness with some fine detail.
Rgb8 Photo(int x, int y)
{
    const double u = x / 40.0, v = y / 30.0;
    const auto channel = [&](double phase) {
        const double s = 0.5 + 0.35 * std::sin(u * 1.7 + phase) * std::cos(v * 1.3 - phase) +
                         0.1 * std::sin((x * 3 + y * 5) / 7.0 + phase);
        return static_cast<std::uint8_t>(std::clamp(s, 0.0, 1.0) * 255.0);
    };
    return Rgb8{channel(0.0), channel(2.1), channel(4.2)};
}

// How far a conversion to indexed colour is from the picture where the eye
// sees it: the mean, over blocks of 4 x 4 pixels, of the difference between
// the block's average colour and the average of its entries' colours.
double BlockError(const Pixels& indexes, const ImageRecord* image, const std::function<Rgb8(int, int)>& picture)
{
    double sum = 0;
    int blocks = 0;
    for (int by = 0; by + 4 <= indexes.h; by += 4)
        for (int bx = 0; bx + 4 <= indexes.w; bx += 4) {
            int want[3] = {}, got[3] = {};
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    const Rgb8 p = picture(x, y);
                    const std::uint8_t* e = image->palette[indexes.at(x, y)];
                    want[0] += p.r, want[1] += p.g, want[2] += p.b;
                    got[0] += e[0], got[1] += e[1], got[2] += e[2];
                }
            for (int c = 0; c < 3; ++c)
                sum += std::abs(want[c] - got[c]) / 16.0;
            ++blocks;
        }
    return sum / (3.0 * blocks);
}

// The three renderings of the Indexed Colour dialog, through the program:
// each gives its own pixels; the palette has the size chosen (a uniform
// palette of 8 colours has 8 entries, whatever the rendering); the dithers
// come nearer the picture than the nearest colour where the eye averages;
// and nothing is being converted while the dialog is still open.
TEST_F(ModeConversionTest, TheDithersGiveTheirOwnPixelsAndPaletteSize)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 120, kH = 90;
    ImageRecord* image = OpenOne(ColourFile(kW, kH, Photo));
    ASSERT_NE(image, nullptr);
    const Snapshot before = Take(image);
    struct Case {
        const char* what;
        int kind, preset, rendering;
        int entries;  // the palette's size (0: at most the preset's count)
    };
    const Case cases[] = {
        {"uniform 8, nearest", kModeKindUniform, kModePresetFirst, kModeRenderNearest, 8},
        {"uniform 8, pattern", kModeKindUniform, kModePresetFirst, kModeRenderOrdered, 8},
        {"uniform 8, diffusion", kModeKindUniform, kModePresetFirst, kModeRenderDiffuse, 8},
        {"uniform 16, pattern", kModeKindUniform, kModePresetFirst + 1, kModeRenderOrdered, 16},
        {"uniform 64, pattern", kModeKindUniform, kModePresetFirst + 3, kModeRenderOrdered, 64},
        {"optimised 16, nearest", kModeKindOptimised, kModePresetFirst + 1, kModeRenderNearest, 0},
        {"optimised 16, diffusion", kModeKindOptimised, kModePresetFirst + 1, kModeRenderDiffuse, 0},
    };
    std::map<std::string, Pixels> made;
    std::map<std::string, double> error;
    MainFrame* frame = App()->mainFrame()->frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool gaugeWhileOpen = true;
        std::string statusWhileOpen;
        ASSERT_TRUE(DispatchAnswering(kCmdIndexed, "Indexed Colour", [&](PDialog* d) {
            gaugeWhileOpen = FrameIsStatusProgressShown(frame);
            statusWhileOpen = FrameStatusText(frame, 0);
            Click(d, c.kind);
            Click(d, c.preset);
            Click(d, c.rendering);
            Click(d, IDOK);
        }));
        EXPECT_FALSE(gaugeWhileOpen) << "no progress while the dialog is open";
        EXPECT_EQ(statusWhileOpen.find(LoadResString(rid::str::kProgressConvert)), std::string::npos)
            << statusWhileOpen;
        ASSERT_EQ(image->imageType, kImageTypeIndexed);
        if (c.entries)
            EXPECT_EQ(image->colourCount, c.entries);
        else
            EXPECT_LE(image->colourCount, 16);
        made[c.what] = Read(image);
        std::set<int> used(made[c.what].px.begin(), made[c.what].px.end());
        EXPECT_LE(static_cast<int>(*used.rbegin()), image->colourCount - 1) << "an index past the palette";
        error[c.what] = BlockError(made[c.what], image, Photo);
        UndoRestores(image, before, c.what);
    }
    EXPECT_FALSE(made["uniform 8, pattern"] == made["uniform 8, nearest"]);
    EXPECT_FALSE(made["uniform 8, diffusion"] == made["uniform 8, nearest"]);
    EXPECT_FALSE(made["uniform 8, diffusion"] == made["uniform 8, pattern"]);
    EXPECT_FALSE(made["optimised 16, diffusion"] == made["optimised 16, nearest"]);
    EXPECT_FALSE(made["uniform 64, pattern"] == made["uniform 8, pattern"]);
    // The dithers bring the picture's tones back where the eye averages.
    EXPECT_LT(error["uniform 8, pattern"], error["uniform 8, nearest"]);
    EXPECT_LT(error["uniform 8, diffusion"], error["uniform 8, nearest"]);
    EXPECT_LT(error["optimised 16, diffusion"], error["optimised 16, nearest"]);
    EXPECT_LT(error["uniform 64, pattern"], error["uniform 8, pattern"]);
}

// Mode > CMYK Colour and back to RGB Colour through the menus: whatever the
// inks can print comes back within the rounding of the separation tables
// (PSNR at least 40 dB): a second round trip, of a picture made of printable
// colours only, changes it by no more; and with pure inks (no impurity, as
// the Ink Impurities dialog sets them) the photograph itself comes back so.
TEST_F(ModeConversionTest, ACmykRoundTripLosesOnlyTheTablesRoundingOfPrintableColours)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 160, kH = 120;
    ImageRecord* image = OpenOne(ColourFile(kW, kH, Photo));
    ASSERT_NE(image, nullptr);
    const auto pick = [&](const char* text) {
        QAction* item = ItemOf(MenuAt({"&Image", "&Mode"}), text);
        ASSERT_NE(item, nullptr) << text;
        ASSERT_TRUE(item->isEnabled()) << text;
        item->trigger();
        Pump();
    };
    const auto roundTrip = [&] {
        pick("&CMYK Colour");
        EXPECT_EQ(image->imageType, kImageTypeCmyk);
        pick("&RGB Colour");
        EXPECT_EQ(image->imageType, kImageTypeRgb);
        return Read(image);
    };
    const Pixels photo = Read(image);
    const Pixels once = roundTrip();
    const Pixels twice = roundTrip();
    EXPECT_GE(Psnr(once, twice), 40.0) << "printable colours come back";
    std::printf("[ measured ] default inks: photo %.1f dB after one trip, %.1f dB between the first and second\n",
                Psnr(photo, once), Psnr(once, twice));

    // Pure inks: the photograph's colours are all printable.
    ASSERT_TRUE(RunAnswering("Ink Impurities", [](PDialog* d) {
        for (int id = kInkImpurityFirst; id < kInkImpurityFirst + 6; ++id)
            Type(d, id, "0");
        Click(d, IDOK);
    }, [] { InkImpuritiesDialogRun(); }));
    EXPECT_EQ(PrintOptionsGet()->impurities, (std::array<std::int16_t, 6>{}));
    ASSERT_TRUE(Dispatch(kCmdUndo) && Dispatch(kCmdUndo) && Dispatch(kCmdUndo) && Dispatch(kCmdUndo));
    ASSERT_TRUE(Read(image) == photo);
    const Pixels pure = roundTrip();
    EXPECT_GE(Psnr(photo, pure), 40.0) << "with pure inks the photograph comes back";
    std::printf("[ measured ] pure inks: photo %.1f dB after one trip\n", Psnr(photo, pure));
    PrintOptionsReset();
}

// CMYK from RGB separates every pixel as the separation tables say, RGB from
// that CMYK puts each pixel back through the same tables, and each step is
// undone exactly. The level reductions follow their own update rules.
TEST_F(ModeConversionTest, CmykAndBackFollowTheSeparation)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 33, kH = 17;
    ImageRecord* image = OpenOne(ColourFile(kW, kH, Sweep));
    ASSERT_NE(image, nullptr);
    const Snapshot rgb = Take(image);
    EXPECT_FALSE(Offered(kCmdRgb));
    ASSERT_TRUE(Offered(kCmdCmyk));

    // Triggered from the menu, as a user would.
    QMenu* mode = MenuAt({"&Image", "&Mode"});
    ASSERT_NE(mode, nullptr);
    QAction* cmykItem = nullptr;
    for (QAction* a : mode->actions())
        if (a->text() == "&CMYK Colour")
            cmykItem = a;
    ASSERT_NE(cmykItem, nullptr);
    EXPECT_TRUE(cmykItem->isEnabled());
    cmykItem->trigger();
    Pump();
    ASSERT_EQ(image->imageType, kImageTypeCmyk);
    ASSERT_EQ(image->bitsPerPixel, 32);
    const Pixels cmyk = Read(image);
    int bad = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb8 p = Sweep(x, y);
            const std::uint8_t in[3] = {p.r, p.g, p.b};
            std::uint8_t want[4] = {};
            SeparateRow(1, 3, in, 4, want, false);
            for (int c = 0; c < 4; ++c)
                if (cmyk.at(x, y, c) != want[c] && bad++ == 0)
                    ADD_FAILURE() << "ink " << c << " at (" << x << "," << y << ")";
        }
    EXPECT_EQ(bad, 0);
    EXPECT_FALSE(Offered(kCmdCmyk));
    const Snapshot separated = Take(image);

    ASSERT_TRUE(Offered(kCmdRgb));
    EXPECT_TRUE(Dispatch(kCmdRgb));
    ASSERT_EQ(image->imageType, kImageTypeRgb);
    const Pixels back = Read(image);
    bad = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t inks[4] = {cmyk.at(x, y, 0), cmyk.at(x, y, 1), cmyk.at(x, y, 2), cmyk.at(x, y, 3)};
            std::uint8_t want[3] = {};
            SeparatePixel(want, inks);
            for (int c = 0; c < 3; ++c)
                if (back.at(x, y, c) != want[c] && bad++ == 0)
                    ADD_FAILURE() << "channel " << c << " at (" << x << "," << y << ")";
        }
    EXPECT_EQ(bad, 0);
    UndoRestores(image, separated, "RGB from CMYK");
    UndoRestores(image, rgb, "CMYK");

    // The level reductions are offered by their own rules.
    EXPECT_TRUE(Offered(kCmdGreyLevels));
    EXPECT_TRUE(Offered(kCmdRgbLevels));
    EXPECT_TRUE(Dispatch(kCmdGreyLevels));
    EXPECT_EQ(image->imageType, kImageTypeGrey16);
    EXPECT_FALSE(Offered(kCmdGreyLevels));
    EXPECT_FALSE(Offered(kCmdRgb));
    EXPECT_FALSE(Offered(kCmdRgbLevels));
    EXPECT_TRUE(Offered(kCmdGrey));
    UndoRestores(image, rgb, "grey levels");
}


// Channel 5 as the image's store holds it (a bitmap's reads as 0 and 255).
std::vector<std::uint8_t> ChannelOf(const ImageRecord* image, int channel)
{
    const ImageBuffer& b = image->buffers[0];
    std::vector<std::uint8_t> out(std::size_t{b.width} * b.height);
    EXPECT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + channel - 1)), 0);
    EXPECT_EQ(TmmReadRect(out.data(), 0, 0, b.height, b.width), kStatusOk);
    return out;
}

constexpr std::uint32_t kCmdLoadChannel5 = 32926;
constexpr std::uint32_t kCmdSaveChannel5 = 32929;
constexpr std::uint32_t kCmdSelectNone = 32789;

// A selection saved to channel 5 goes with the image through every mode it
// is converted to: grey, black and white (which holds it as a bitmap holds
// its selection: selected or not), grey again, RGB, CMYK, indexed colour and
// back. Channel 6, never saved to, stays empty (white), and Load from Channel
// 5 at the end selects the rectangle saved.
TEST_F(ModeConversionTest, ASelectionSavedToAChannelGoesThroughEveryConversion)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 48, kH = 32;
    ImageRecord* image = OpenOne(ColourFile(kW, kH, Sweep));
    ASSERT_NE(image, nullptr);
    SelectRectangleWithTool(doc_, QPoint(8, 6), QPoint(27, 19));
    ASSERT_EQ(image->buffers[0].bounds, (Rect16{8, 6, 28, 20}));
    ASSERT_TRUE(Offered(kCmdSaveChannel5));
    ASSERT_TRUE(Dispatch(kCmdSaveChannel5));
    const std::vector<std::uint8_t> saved = ChannelOf(image, 5);
    ASSERT_EQ(saved[std::size_t(12) * kW + 15], 255);
    ASSERT_EQ(saved[std::size_t(2) * kW + 2], 0);
    std::vector<std::uint8_t> held = saved;
    for (std::uint8_t& v : held)
        v = v >= 128 ? 255 : 0;
    const std::vector<std::uint8_t> white(saved.size(), 255);
    ASSERT_TRUE(Dispatch(kCmdSelectNone));

    const auto grey = [this] {
        return DispatchAnswering(kCmdGrey, "Grey", [](PDialog* d) {
            if (Control<QWidget>(d, kModeGreyRadioFull))
                Click(d, kModeGreyRadioFull);
            Click(d, IDOK);
        });
    };
    const struct {
        const char* what;
        std::function<bool()> convert;
        int type;
        bool thresholded;  // the channel went through a bitmap
    } steps[] = {
        {"grey", grey, kImageTypeGrey, false},
        {"black and white", [this] { return Dispatch(kCmdThreshold); }, kImageTypeBitmap, true},
        {"grey from the bitmap", grey, kImageTypeGrey, true},
        {"RGB", [this] { return Dispatch(kCmdRgb); }, kImageTypeRgb, true},
        {"CMYK", [this] { return Dispatch(kCmdCmyk); }, kImageTypeCmyk, true},
        {"RGB from CMYK", [this] { return Dispatch(kCmdRgb); }, kImageTypeRgb, true},
        {"indexed", [this] { return Dispatch(kCmdUniform); }, kImageTypeIndexed, true},
        {"RGB from indexed", [this] { return Dispatch(kCmdRgb); }, kImageTypeRgb, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.convert());
        ASSERT_EQ(image->imageType, step.type);
        EXPECT_TRUE(ChannelOf(image, 5) == (step.thresholded ? held : saved)) << "channel 5 lost what was saved";
        EXPECT_TRUE(ChannelOf(image, 6) == white) << "channel 6 was never saved to";
    }
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;

    ASSERT_TRUE(Dispatch(kCmdLoadChannel5));
    EXPECT_TRUE(HasSelection(image));
    EXPECT_EQ(image->buffers[0].bounds, (Rect16{8, 6, 28, 20})) << "the saved rectangle is selected";
}

// A rectangle selected stays selected through a conversion that keeps the
// picture's size, and so does its rectangle: the outline the window shows
// and what Crop to Selection keeps are the rectangle's, not the whole
// picture's (the conversion once kept the selection's mask but took the
// whole picture as its rectangle).
TEST_F(ModeConversionTest, ARectangleSelectedKeepsItsPlaceThroughAConversion)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr std::uint32_t kCmdCrop = 32786;
    constexpr int kW = 48, kH = 32;
    ImageRecord* image = OpenOne(ColourFile(kW, kH, Sweep));
    ASSERT_NE(image, nullptr);
    SelectRectangleWithTool(doc_, QPoint(8, 6), QPoint(27, 19));
    const Rect16 selected{8, 6, 28, 20};
    ASSERT_EQ(image->buffers[0].bounds, selected);
    for (const auto& [what, convert] : std::vector<std::pair<const char*, std::function<bool()>>>{
             {"grey", [this] { return DispatchAnswering(kCmdGrey, "Grey", [](PDialog* d) { Click(d, IDOK); }); }},
             {"RGB", [this] { return Dispatch(kCmdRgb); }},
             {"indexed", [this] { return Dispatch(kCmdUniform); }}}) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(convert());
        EXPECT_TRUE(HasSelection(image));
        EXPECT_EQ(image->buffers[0].bounds, selected);
    }
    ASSERT_TRUE(Dispatch(kCmdCrop));
    EXPECT_EQ(image->width, selected.right - selected.left);
    EXPECT_EQ(image->height, selected.bottom - selected.top);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

// Quarter-size grey from black and white makes a picture a quarter of the
// channels' size: they cannot go over. The user is asked before anything
// changes: Cancel leaves the bitmap, its channel and its undo steps as they
// were; OK converts, the new image's channels are empty, and Undo gives the
// bitmap back with its channel.
TEST_F(ModeConversionTest, QuarterSizeGreyAsksBeforeItDropsTheChannels)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 48, kH = 32;
    auto value = [](int x, int) { return x < kW / 2 ? 0 : 255; };
    ImageRecord* image = OpenOne(GreyFile(kW, kH, value));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(Dispatch(kCmdThreshold));
    ASSERT_EQ(image->imageType, kImageTypeBitmap);

    // Without a saved selection there is nothing to lose: nothing is asked.
    const auto quarter = [this] {
        return DispatchAnswering(kCmdGrey, "Grey", [](PDialog* d) {
            Click(d, kModeGreyRadioQuarter);
            Click(d, IDOK);
        });
    };
    ASSERT_TRUE(quarter());
    ASSERT_EQ(image->width, kW / 4);
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_TRUE(Dispatch(kCmdUndo));
    ASSERT_EQ(image->imageType, kImageTypeBitmap);

    SelectRectangleWithTool(doc_, QPoint(8, 6), QPoint(27, 19));
    ASSERT_TRUE(Dispatch(kCmdSaveChannel5));
    ASSERT_TRUE(Dispatch(kCmdSelectNone));
    const std::vector<std::uint8_t> saved = ChannelOf(image, 5);
    ASSERT_EQ(saved[std::size_t(12) * kW + 15], 255);
    ASSERT_EQ(saved[std::size_t(2) * kW + 2], 0);
    const Snapshot bitmap = Take(image);
    const TmmHandle version = image->buffers[0].storeHandle;
    const TmmHandle older = TmmPrevVersion(version);

    messages.queueAnswer(kAnswerCancel);
    ASSERT_TRUE(quarter());
    ASSERT_EQ(messages.shown.size(), 1u) << "the loss is told before the conversion";
    EXPECT_EQ(messages.shown[0].text, LoadResString(rid::str::kModeChannelsDropped));
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOkCancel);
    EXPECT_TRUE(Take(image) == bitmap) << "Cancel changed the picture";
    EXPECT_TRUE(ChannelOf(image, 5) == saved) << "Cancel lost the channel";
    EXPECT_EQ(image->buffers[0].storeHandle, version) << "Cancel made a version";
    EXPECT_EQ(TmmPrevVersion(version), older);
    EXPECT_EQ(TmmNextVersion(version), 0) << "Cancel left a step to redo";

    messages.shown.clear();
    messages.queueAnswer(kAnswerOk);
    ASSERT_TRUE(quarter());
    ASSERT_EQ(messages.shown.size(), 1u) << "asked once, and nothing said afterwards";
    ASSERT_EQ(image->imageType, kImageTypeGrey);
    ASSERT_EQ(image->width, kW / 4);
    EXPECT_TRUE(ChannelOf(image, 5) == std::vector<std::uint8_t>(std::size_t(kW / 4) * (kH / 4), 255))
        << "the new image's channel 5 is empty";

    ASSERT_TRUE(Dispatch(kCmdUndo));
    ASSERT_EQ(image->imageType, kImageTypeBitmap);
    EXPECT_TRUE(ChannelOf(image, 5) == saved) << "Undo gives the channel back";
}

// What the display shows of one pixel of the picture: colour pictures,
// palettes and the 24-bit levels through the screen's gamma, one-channel
// pictures (grey, 16 greys, black and white) on its 128 grey levels, inks
// as the separation prints them.
Rgb8 DisplayedAt(const ImageRecord* image, const Pixels& p, int x, int y)
{
    switch (p.n) {
    case 4: {
        std::uint8_t rgb[3] = {};
        const std::uint8_t inks[4] = {p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2), p.at(x, y, 3)};
        SeparatePixel(rgb, inks);
        return Rgb8{ScreenGamma(rgb[0]), ScreenGamma(rgb[1]), ScreenGamma(rgb[2])};
    }
    case 3: return Rgb8{ScreenGamma(p.at(x, y, 0)), ScreenGamma(p.at(x, y, 1)), ScreenGamma(p.at(x, y, 2))};
    default:
        if (image->imageType == kImageTypeIndexed) {
            const std::uint8_t* e = image->palette[p.at(x, y)];
            return Rgb8{ScreenGamma(e[0]), ScreenGamma(e[1]), ScreenGamma(e[2])};
        }
        const std::uint8_t v = ScreenGamma(p.at(x, y) & 0xFE);
        return Rgb8{v, v, v};
    }
}

// Every conversion of Image > Mode, and every undo of one, with two windows
// open on the picture: each window shows the picture it made, and only it,
// at the window's zoom, in a window of the picture's size. The quarter-size
// grey makes the windows a quarter of their size (zooming then shows the
// small picture too); its undo brings them back to the full size.
TEST_F(ModeConversionTest, EveryConversionShowsItsPictureInEveryWindowAtItsSize)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kW = 400, kH = 240;
    ImageRecord* image = OpenOne(ColourFile(kW, kH, Sweep));
    ASSERT_NE(image, nullptr);
    constexpr std::uint32_t kCmdNewWindow = 57648;
    ASSERT_TRUE(Dispatch(kCmdNewWindow));
    ASSERT_EQ(doc_->views().size(), 2u);

    const auto shown = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const Pixels p = Read(image);
        for (View* v : doc_->views()) {
            auto* view = dynamic_cast<VistrlImageMFCView*>(v);
            ASSERT_NE(view, nullptr);
            const ViewContext* c = view->GetContext();
            ASSERT_EQ(c->image, image);
            const int num = c->zoomNumerator, den = c->zoomDenominator;
            const int zoomedWidth = image->width * num / den, zoomedHeight = image->height * num / den;
            EXPECT_EQ(c->clientWidth, zoomedWidth);
            EXPECT_EQ(c->clientHeight, zoomedHeight);
            const Rect16 client = GetClientRect(view->hwnd());
            EXPECT_EQ(client.right, zoomedWidth) << "the window is not the picture's size";
            EXPECT_EQ(client.bottom, zoomedHeight) << "the window is not the picture's size";
            EXPECT_EQ(Mismatches(view->hwnd(),
                                 [&](int x, int y) {
                                     const int ix = (x + c->visible.left) * den / num;
                                     const int iy = (y + c->visible.top) * den / num;
                                     if (ix >= image->width || iy >= image->height)
                                         return Rgb8{kOutsideGrey, kOutsideGrey, kOutsideGrey};
                                     return DisplayedAt(image, p, ix, iy);
                                 },
                                 what),
                      0);
        }
    };
    const auto grey = [this](int size) {
        return DispatchAnswering(kCmdGrey, "Grey", [size](PDialog* d) {
            if (Control<QWidget>(d, size))
                Click(d, size);
            Click(d, IDOK);
        });
    };
    const struct {
        const char* what;
        std::function<bool()> convert;
        int type, width;
    } steps[] = {
        {"grey", [&] { return grey(kModeGreyRadioFull); }, kImageTypeGrey, kW},
        {"black and white", [this] { return Dispatch(kCmdThreshold); }, kImageTypeBitmap, kW},
        {"quarter-size grey", [&] { return grey(kModeGreyRadioQuarter); }, kImageTypeGrey, kW / 4},
        {"RGB", [this] { return Dispatch(kCmdRgb); }, kImageTypeRgb, kW / 4},
        {"CMYK", [this] { return Dispatch(kCmdCmyk); }, kImageTypeCmyk, kW / 4},
        {"RGB from CMYK", [this] { return Dispatch(kCmdRgb); }, kImageTypeRgb, kW / 4},
        {"uniform palette", [this] { return Dispatch(kCmdUniform); }, kImageTypeIndexed, kW / 4},
        {"RGB from the palette", [this] { return Dispatch(kCmdRgb); }, kImageTypeRgb, kW / 4},
        {"16 greys", [this] { return Dispatch(kCmdGreyLevels); }, kImageTypeGrey16, kW / 4},
        {"grey from 16 greys", [this] { return Dispatch(kCmdGrey); }, kImageTypeGrey, kW / 4},
        {"RGB from grey", [this] { return Dispatch(kCmdRgb); }, kImageTypeRgb, kW / 4},
        {"RGB levels", [this] { return Dispatch(kCmdRgbLevels); }, kImageTypeRgb32Level, kW / 4},
    };
    shown("opened");
    for (const auto& step : steps) {
        ASSERT_TRUE(step.convert()) << step.what;
        ASSERT_EQ(image->imageType, step.type) << step.what;
        ASSERT_EQ(image->width, step.width) << step.what;
        shown(step.what);
        if (step.width != kW) {
            // Zooming shows the picture the conversion made, too.
            ASSERT_TRUE(Dispatch(kCmdZoomIn));
            shown(std::string(step.what) + ", zoomed in");
            ASSERT_TRUE(Dispatch(kCmdZoomOut));
            shown(std::string(step.what) + ", zoomed back");
        }
    }
    for (std::size_t i = std::size(steps); i-- > 0;) {
        ASSERT_TRUE(Dispatch(kCmdUndo));
        shown(std::string(steps[i].what) + " undone");
    }
    EXPECT_EQ(image->imageType, kImageTypeRgb);
    EXPECT_EQ(image->width, kW);
}

}  // namespace
}  // namespace image_view_program

}  // namespace mode_conversion_test

