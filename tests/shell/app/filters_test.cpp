// The Effects menu's row effects and moire clean-up in the running program:
// a TIFF file opened, the zigzag and quake dialogs answered, the pixels
// against the effect's row rule worked out here, Undo giving back the exact
// pixels, and the journal entry replayed on the image as it was.

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/application.h"
#include "platform/strings.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/undo_chain.h"
#include "operations/moire.h"
#include "operations/ui/option_dialogs.h"
#include "paint/line_stepper.h"
#include "platform/qt/pdialog.h"
#include "shell/document_commands.h"
#include "store/plane_access.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace filters_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using namespace dialog_probe;

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdQuake = 32813;
constexpr std::uint32_t kCmdZigZag = 32814;
constexpr std::uint32_t kCmdMoire = 32835;

struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;  // RGB
    friend bool operator==(const Pixels&, const Pixels&) = default;
    std::uint8_t at(int x, int y, int c) const { return px[(static_cast<std::size_t>(y) * w + x) * 3 + c]; }
    std::uint8_t& at(int x, int y, int c) { return px[(static_cast<std::size_t>(y) * w + x) * 3 + c]; }
};

Pixels Read(const ImageRecord* image)
{
    const ImageBuffer& b = image->buffers[0];
    Pixels out{b.width, b.height, std::vector<std::uint8_t>(std::size_t{b.width} * b.height * 3)};
    EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
    EXPECT_EQ(TmmReadMasked(out.px.data(), 0, 0, b.height, b.width, 7), kStatusOk);
    return out;
}

// What an entered size becomes on an image whose smaller side is below 256
// pixels: value x 128 x 64, rounded at 51200, over 102400; at least 1.
int ScaledOnSmallImage(int value) { return std::max(1, (value * 128 * 64 + 51200) / 102400); }

class FiltersProgramTest : public ProgramFixture {
protected:
    ImageRecord* Open(int w, int h)
    {
        const std::string path = files.path() + "/filters.tif";
        if (!WritePicture(path, "TIFF", w, h))
            return nullptr;
        app_ = &Start({path});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        if (Documents().size() != 1)
            return nullptr;
        doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        ImageRecord* image = doc_ ? doc_->Image() : nullptr;
        if (image && image->journal) {
            image->journal->Init();
            image->journal->SetImage(image);
        }
        return image;
    }

    // Runs the Effects menu item's command while a script answers its
    // dialog; the item must be on the menu and enabled.
    bool RunAnswering(const QString& item, std::uint32_t command, const std::string& caption,
                      std::function<void(PDialog*)> script)
    {
        QAction* action = ItemOf(MenuAt({"Effe&cts"}), item);
        EXPECT_NE(action, nullptr) << item.toStdString();
        if (!action)
            return false;
        EXPECT_TRUE(action->isEnabled()) << item.toStdString();
        // Whatever modal window is still up after a long while is named and
        // closed, so that a dialog under another caption cannot hang the test.
        QTimer::singleShot(kPatienceMs, TestScope(), [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "a dialog left open: " << modal->windowTitle().toStdString();
                modal->close();
            }
        });
        return dialog_probe::RunAnswering(caption, std::move(script), [&] {
            EXPECT_TRUE(app_->router().Dispatch(command));
            Pump();
        });
    }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
};

// F1 in a dialog asks for its help, as its Help button does; with no help
// pages installed the program says so, as the Help menu does, and the
// dialog stays where it was.
TEST_F(FiltersProgramTest, F1InADialogSaysThereIsNoHelp)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(Open(20, 10), nullptr);
    bool stillOpen = false;
    ASSERT_TRUE(RunAnswering("&ZigZag...", kCmdZigZag, "ZigZag", [&](PDialog* d) {
        QTest::keyClick(d, Qt::Key_F1);
        stillOpen = d->isVisible();
        Click(d, IDCANCEL);
    }));
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(kStringHelpNotAvailable));
}

TEST_F(FiltersProgramTest, ZigZagAndQuakeFromTheMenuUndoAndReplay)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = Open(90, 40);
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);

    struct Case {
        QString item;
        std::string caption;
        std::uint32_t command;
        int typed;
        std::uint16_t subOperation;
        std::function<int(const Pixels&, int p, int x, int y, int c)> rule;
    };
    const Case cases[] = {
        {"&ZigZag...", "ZigZag", kCmdZigZag, 100, 7,
         [](const Pixels& in, int p, int x, int y, int c) {
             const int s = std::abs(y % p - p / 2);
             return static_cast<int>(x < s ? in.at(0, y, c) : in.at(x - s, y, c));
         }},
        {"&Quake...", "Quake", kCmdQuake, 90, 6,
         [](const Pixels& in, int p, int x, int y, int c) {
             return x < in.w - p ? (in.at(x, y, c) + in.at(x + p, y, c)) >> 1 : static_cast<int>(in.at(x, y, c));
         }},
    };
    for (const Case& c : cases) {
        const std::string what = c.caption;
        EXPECT_TRUE(ImageDocumentCommandEnabled(*doc_, c.command)) << what;
        ASSERT_TRUE(RunAnswering(c.item, c.command, c.caption, [&](PDialog* d) {
            Type(d, kAmountValue, std::to_string(c.typed));
            Click(d, IDOK);
        })) << what;
        const int p = ScaledOnSmallImage(c.typed);
        ASSERT_GT(p, 1) << what;
        Pixels want = before;
        for (int y = 0; y < before.h; ++y)
            for (int x = 0; x < before.w; ++x)
                for (int k = 0; k < 3; ++k)
                    want.at(x, y, k) = static_cast<std::uint8_t>(c.rule(before, p, x, y, k));
        const Pixels after = Read(image);
        EXPECT_TRUE(after == want) << what;

        // The journal holds the value as typed, and replays to the same image.
        const JournalEntry* e = image->journal->Last();
        ASSERT_NE(e, nullptr) << what;
        EXPECT_EQ(e->category, kJournalFilter) << what;
        EXPECT_EQ(e->subOperation, c.subOperation) << what;
        ASSERT_EQ(e->length, 2) << what;
        EXPECT_EQ(std::to_integer<int>(e->Payload()[0]) | std::to_integer<int>(e->Payload()[1]) << 8, c.typed) << what;
        const std::vector<std::byte> payload(e->Payload(), e->Payload() + e->length);
        const std::int16_t parameter = e->parameter;

        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
        EXPECT_TRUE(Read(image) == before) << what << ": undo gives the exact pixels back";
        ASSERT_EQ(ReplayOperation(image, parameter, kJournalFilter, c.subOperation, payload), kStatusOk) << what;
        EXPECT_TRUE(Read(image) == want) << what << ": the replay";
        Rect16 changed;
        ASSERT_EQ(UndoStepVersion(image, &changed, kUndoCommandUndo), kStatusOk);
        EXPECT_TRUE(Read(image) == before) << what;
    }
}

// Edge-replicated pixel of a channel.
int Clamped(const Pixels& in, int x, int y, int c)
{
    return in.at(std::clamp(x, 0, in.w - 1), std::clamp(y, 0, in.h - 1), c);
}

// The Sobel gradient magnitude times a gain, channel by channel.
Pixels SobelMagnitude(const Pixels& in, int gain)
{
    Pixels out = in;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int c = 0; c < 3; ++c) {
                const auto p = [&](int dx, int dy) { return Clamped(in, x + dx, y + dy, c); };
                const int gy = (p(-1, -1) + 2 * p(0, -1) + p(1, -1)) - (p(-1, 1) + 2 * p(0, 1) + p(1, 1));
                const int gx = (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1)) - (p(1, -1) + 2 * p(1, 0) + p(1, 1));
                out.at(x, y, c) = static_cast<std::uint8_t>(std::clamp((std::abs(gx) + std::abs(gy)) * gain, 0, 255));
            }
    return out;
}

// The emboss: two taps of the window, their difference times the gain (in
// 1/128) plus the bias.
Pixels Emboss(const Pixels& in, int size, int gain, int bias, int row1, int column1, int row2, int column2)
{
    Pixels out = in;
    const int half = size / 2;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int p1 = Clamped(in, x - half + column1, y - half + row1, c);
                const int p2 = Clamped(in, x - half + column2, y - half + row2, c);
                out.at(x, y, c) = static_cast<std::uint8_t>(std::clamp(((p1 - p2) * gain >> 7) + bias, 0, 255));
            }
    return out;
}

// Find Edges Lightly and Strongly and Emboss from the Effects menu: each
// changes the pixels as its kernel says, each differs from the others, and
// Undo gives the picture back.
TEST_F(FiltersProgramTest, EmbossAndTheTwoFindEdgesFromTheMenuFollowTheirKernels)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = Open(60, 40);
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    const auto pick = [&](const QString& item) {
        QAction* action = ItemOf(MenuAt({"Effe&cts"}), item);
        ASSERT_NE(action, nullptr) << item.toStdString();
        ASSERT_TRUE(action->isEnabled()) << item.toStdString();
        action->trigger();
        Pump();
    };
    const auto undo = [&](const std::string& what) {
        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
        EXPECT_TRUE(Read(image) == before) << what << ": undo gives the picture back";
    };

    pick("Find Edges &Lightly");
    const Pixels light = Read(image);
    EXPECT_TRUE(light == SobelMagnitude(before, 2)) << "lightly: the gradient magnitude times 2";
    undo("lightly");
    pick("Find Edges Strongl&y");
    const Pixels strong = Read(image);
    EXPECT_TRUE(strong == SobelMagnitude(before, 5)) << "strongly: times 5";
    EXPECT_FALSE(strong == light);
    undo("strongly");

    // Emboss with its dialog's values: size 3, gain 100 %, bias 50 %, 135 degrees.
    ASSERT_TRUE(RunAnswering("Em&boss...", 32811, "Emboss", [](PDialog* d) {
        Type(d, 8194, "3");
        Type(d, 8195, "100");
        Type(d, 8196, "50");
        Type(d, 8197, "135");
        Click(d, IDOK);
    }));
    SnappedLine taps;
    SnapAngleToSteps(&taps, 3, 100, 50, 135);
    const Pixels embossed = Read(image);
    EXPECT_FALSE(embossed == before) << "OK changes the pixels";
    EXPECT_TRUE(embossed == Emboss(before, taps.n, taps.strength, taps.amount, taps.startRow, taps.startColumn,
                                   taps.endRow, taps.endColumn))
        << "the emboss of the two taps at 135 degrees";
    EXPECT_FALSE(embossed == light);
    EXPECT_FALSE(embossed == strong);
    EXPECT_NE(image->modified, 0) << "the image is marked modified";
    undo("emboss");
}

// The 5 x 5 matrix dialog answered as a user types it: every coefficient,
// the divisor and the offset reach the kernel, whose pixels are
// (sum of weight x pixel) / divisor + offset, clamped; a kernel with nothing
// outside its middle 3 x 3 is run as that 3 x 3.
TEST_F(FiltersProgramTest, TheMatrixDialogAppliesTheWeightsDivisorAndOffsetTyped)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // Ramps 0..255 across (blue the other way, so that the file stays a
    // colour one), the same on every row.
    const std::string path = files.path() + "/ramp.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 256, 6, [](int x, int) {
        const auto v = static_cast<std::uint8_t>(x);
        return Rgb8{v, v, static_cast<std::uint8_t>(255 - v)};
    }));
    app_ = &Start({path});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc_, nullptr);
    ImageRecord* image = doc_->Image();
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    ASSERT_EQ(before.at(200, 0, 0), 200);

    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> weights;  // (place in the 5 x 5 grid, weight); the others 0
        int divisor, offset;
        // The value from the pixels two to the left, here and two to the right.
        std::function<int(int left, int here, int right)> want;
    };
    const Case cases[] = {
        {"identity, offset 50", {{12, 1}}, 1, 50, [](int, int v, int) { return std::min(255, v + 50); }},
        {"identity, offset -30", {{12, 1}}, 1, -30, [](int, int v, int) { return std::max(0, v - 30); }},
        {"twice over 4, offset 10", {{12, 2}}, 4, 10, [](int, int v, int) { return v * 2 / 4 + 10; }},
        {"the pixel two to the left", {{10, 1}}, 1, 0, [](int l, int, int) { return l; }},
        {"both ends of the middle row, less the middle", {{10, 3}, {14, 1}, {12, -1}}, 3, 20,
         [](int l, int v, int r) { return std::clamp((3 * l + r - v) / 3 + 20, 0, 255); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialog is titled as the item that opens it.
        ASSERT_TRUE(RunAnswering("Matri&x 5 x 5...", 32956, "Matrix 5 x 5", [&](PDialog* d) {
            for (int i = 0; i < 25; ++i) {
                int w = 0;
                for (const auto& [place, weight] : c.weights)
                    if (place == i)
                        w = weight;
                Type(d, kParamFirst + i, std::to_string(w));
            }
            Type(d, kMatrixDivisor, std::to_string(c.divisor));
            Type(d, kMatrixOffset, std::to_string(c.offset));
            Click(d, IDOK);
        }));
        const Pixels after = Read(image);
        int wrong = 0;
        for (int x = 2; x < 254; ++x)
            for (int y = 0; y < 6; ++y)
                for (int ch = 0; ch < 3; ++ch)
                    wrong += after.at(x, y, ch) !=
                             c.want(before.at(x - 2, y, ch), before.at(x, y, ch), before.at(x + 2, y, ch));
        EXPECT_EQ(wrong, 0) << "2 became " << int(after.at(2, 0, 0)) << ", 200 became " << int(after.at(200, 0, 0));
        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
        ASSERT_TRUE(Read(image) == before);
    }
}

// The emboss dialog checks its values as the other dialogs do: a gain out of
// its range is refused on OK with the range message, the dialog stays with
// the text as typed, and nothing is applied until a value in range is given.
TEST_F(FiltersProgramTest, TheEmbossDialogRefusesAGainOutOfRangeKeepingTheTypedValue)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = Open(30, 20);
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    bool stillOpen = false;
    std::string keptText;
    Pixels whileOpen;
    ASSERT_TRUE(RunAnswering("Em&boss...", 32811, "Emboss", [&](PDialog* d) {
        Type(d, 8195, "300");
        Click(d, IDOK);
        stillOpen = d->isVisible();
        keptText = Text(d, 8195);
        whileOpen = Read(image);
        Type(d, 8195, "80");
        Click(d, IDOK);
    }));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(keptText, "300");
    EXPECT_TRUE(whileOpen == before) << "nothing applied while the value was refused";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "300 is out of range: enter a value from 1 to 100.");
    EXPECT_FALSE(Read(image) == before) << "the value in range was applied";
}

// The unsharp mask as its dialog is answered: the radius scaled to the
// picture (25 on a picture under 256 pixels a side is 2: weights 32, 4 over
// 136), the blur by rows and then by columns with the ends repeated, and each
// byte pushed away from its blur by (100 - a) / (2a - 100), a = 100 - 49 x
// amount / 100: about half the difference at amount 50, 24.5 times at 100.
TEST_F(FiltersProgramTest, TheUnsharpMaskFollowsItsAmountRadiusAndThreshold)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = Open(60, 40);
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    const auto blurLine = [](const std::vector<int>& in) {
        const int n = static_cast<int>(in.size());
        std::vector<int> out(in.size());
        for (int x = 0; x < n; ++x) {
            const auto at = [&](int i) { return in[static_cast<std::size_t>(std::clamp(i, 0, n - 1))]; };
            out[static_cast<std::size_t>(x)] =
                (64 * at(x) + 32 * (at(x - 1) + at(x + 1)) + 4 * (at(x - 2) + at(x + 2))) / 136;
        }
        return out;
    };
    const auto model = [&](int amount, int threshold) {
        Pixels blurred = before;
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < blurred.h; ++y) {
                std::vector<int> line;
                for (int x = 0; x < blurred.w; ++x)
                    line.push_back(blurred.at(x, y, c));
                const std::vector<int> b = blurLine(line);
                for (int x = 0; x < blurred.w; ++x)
                    blurred.at(x, y, c) = static_cast<std::uint8_t>(b[static_cast<std::size_t>(x)]);
            }
            for (int x = 0; x < blurred.w; ++x) {
                std::vector<int> line;
                for (int y = 0; y < blurred.h; ++y)
                    line.push_back(blurred.at(x, y, c));
                const std::vector<int> b = blurLine(line);
                for (int y = 0; y < blurred.h; ++y)
                    blurred.at(x, y, c) = static_cast<std::uint8_t>(b[static_cast<std::size_t>(y)]);
            }
        }
        const int a = 100 - 49 * amount / 100;
        Pixels out = before;
        for (std::size_t i = 0; i < out.px.size(); ++i) {
            const int o = before.px[i], b = blurred.px[i];
            if (std::abs(b - o) > threshold)
                out.px[i] = static_cast<std::uint8_t>(std::clamp((a * o - (100 - a) * b) / (2 * a - 100), 0, 255));
        }
        return out;
    };
    const auto change = [&](const Pixels& p) {
        double sum = 0;
        for (std::size_t i = 0; i < p.px.size(); ++i)
            sum += std::abs(p.px[i] - before.px[i]);
        return sum / static_cast<double>(p.px.size());
    };
    std::map<int, double> changed;
    for (const auto& [amount, threshold] : {std::pair{50, 0}, std::pair{100, 0}, std::pair{100, 40}}) {
        SCOPED_TRACE(amount);
        ASSERT_TRUE(RunAnswering("&Unsharp Mask...", 32818, "Unsharp Mask", [&](PDialog* d) {
            Type(d, 1187, std::to_string(amount));
            Type(d, 1188, "25");
            Type(d, 1189, std::to_string(threshold));
            Click(d, IDOK);
        }));
        const Pixels after = Read(image);
        EXPECT_TRUE(after == model(amount, threshold));
        if (threshold == 0)
            changed[amount] = change(after);
        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
        ASSERT_TRUE(Read(image) == before);
    }
    EXPECT_GT(changed[50], 1.0) << "amount 50 sharpens visibly";
    EXPECT_GT(changed[100], 10 * changed[50]) << "amount 100 is the strongest by far";
}

TEST_F(FiltersProgramTest, MoireCleanUpFromTheMenuSmoothsRecordsAndUndoes)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // A screen-like pattern of small steps beside a hard edge.
    const std::string path = files.path() + "/screen.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 60, 40, [](int x, int y) {
        // Blue a step apart keeps the file a colour one.
        const auto v = static_cast<std::uint8_t>(x < 30 ? 100 + 2 * ((x + y) & 1) : 240);
        return Rgb8{v, v, static_cast<std::uint8_t>(v - 20)};
    }));
    app_ = &Start({path});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc_, nullptr);
    ImageRecord* image = doc_->Image();
    ASSERT_NE(image, nullptr);
    image->journal->Init();
    image->journal->SetImage(image);
    const Pixels before = Read(image);

    QAction* action = ItemOf(MenuAt({"Effe&cts"}), "Remove Moi&re");
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    Pump();
    const Pixels after = Read(image);
    for (int y = 2; y < 38; ++y) {
        for (int x = 2; x < 26; ++x)
            ASSERT_EQ(after.at(x, y, 0), 101) << x << "," << y << ": the fine steps melt";
        ASSERT_EQ(after.at(45, y, 1), 240) << "the flat side stays";
    }
    const JournalEntry* e = image->journal->Last();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->category, kJournalCleanup);
    EXPECT_EQ(e->subOperation, 3);
    EXPECT_EQ(std::to_integer<int>(e->Payload()[0]), kMoireCommandStrength);
    EXPECT_NE(doc_->title().find('*'), std::string::npos) << "the cleaned image is unsaved";
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_TRUE(Read(image) == before);
    // The replay reaches the clean-up through the wiring.
    const std::vector<std::byte> payload(e->Payload(), e->Payload() + e->length);
    ASSERT_EQ(ReplayOperation(image, e->parameter, kJournalCleanup, 3, payload), kStatusOk);
    EXPECT_TRUE(Read(image) == after);
}

}  // namespace
}  // namespace image_view_program

}  // namespace filters_test
