#include "operations/selection_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document/edit_commands.h"
#include "document/journal.h"
#include "effects_fixture.h"
#include "paint/point_list.h"
#include "paint/selection_tool_settings.h"

namespace selection_builder_test {

namespace {

class SelectionBuilderTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        SelToolResetSettings();
    }
    void TearDown() override
    {
        DocumentEngine().edit = {};
        SelToolResetSettings();
        PointListRelease();
        EffectsTest::TearDown();
    }

    // The shared point list holds the points, as a tracker leaves it.
    static void Points(const std::vector<Point16>& points)
    {
        ASSERT_TRUE(PointListReset());
        for (const Point16& p : points)
            ASSERT_EQ(PointListAdd(p), kStatusOk);
    }

    // A grey image whose pixels the function gives.
    ImageRecord* Grey(int width, int height, const std::function<std::uint8_t(int, int)>& value)
    {
        ImageRecord* r = Make(Kind::kGrey, width, height);
        if (!r)
            return nullptr;
        Picture p = Blank(Kind::kGrey, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p.at(x, y, 0) = value(x, y);
        Write(r->buffers[0], p);
        return r;
    }

    // An image with no selection, as Select None leaves it.
    static void NoSelection(ImageRecord* r)
    {
        ASSERT_EQ(SelectionCommand(r, kSelectAll), kStatusOk);
        ProgressUpdate(kProgressEnd, 0);
        ASSERT_NE(SelectionEnsureMask(r), 0u);
        SelectionDeactivate(r);
    }

    static std::vector<std::uint8_t> Mask(const ImageRecord* r) { return PlaneBytes(r->buffers[0], 7); }

    // Pixels whose mask is 128 or more count as selected, as for the border;
    // mismatches are counted against the expected set, the first one named.
    static int Mismatches(const ImageRecord* r, const std::function<bool(int, int)>& selected, std::string* first,
                          int threshold = 128)
    {
        const std::vector<std::uint8_t> m = Mask(r);
        int bad = 0;
        for (int y = 0; y < r->buffers[0].height; ++y)
            for (int x = 0; x < r->buffers[0].width; ++x)
                if ((m[static_cast<std::size_t>(y) * r->buffers[0].width + x] >= threshold) != selected(x, y) && bad++ == 0)
                    *first = std::to_string(x) + "," + std::to_string(y) + " is " +
                             std::to_string(m[static_cast<std::size_t>(y) * r->buffers[0].width + x]);
        return bad;
    }
};

// A rectangle, a polygon and a lasso's outline, each drawn as a new selection:
// the pixels inside the outline and on it are selected, wholly, none outside,
// and the selection's rectangle is the outline's bounds.
TEST_F(SelectionBuilderTest, AShapeSelectsWhatItsOutlineEncloses)
{
    struct Case {
        const char* what;
        std::int16_t kind;
        std::vector<Point16> points;
        std::function<bool(int, int)> inside;
        Rect16 bounds;
    };
    const Case cases[] = {
        {"rectangle", 2, {{10, 5}, {29, 5}, {29, 19}, {10, 19}},
         [](int x, int y) { return x >= 10 && x <= 29 && y >= 5 && y <= 19; }, Rect16{10, 5, 30, 20}},
        {"triangle", 3, {{4, 4}, {24, 4}, {4, 24}},
         [](int x, int y) { return x >= 4 && y >= 4 && x + y <= 28; }, Rect16{4, 4, 25, 25}},
        {"lasso beyond the image's corner", 15, {{30, 20}, {50, 20}, {50, 40}, {30, 40}},
         [](int x, int y) { return x >= 30 && y >= 20; }, Rect16{30, 20, 40, 30}},
    };
    // Hard edges here; the smoothed ones below.
    for (int kind : {2, 3, 15})
        SelToolSetModeFlag(kind, 0);
    for (const Case& c : cases) {
        ImageRecord* r = MakePatterned(Kind::kRgb, 40, 30);
        ASSERT_NE(r, nullptr);
        NoSelection(r);
        Points(c.points);
        ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeRgb, kCombineNew, c.kind, 0), kStatusOk) << c.what;
        std::string first;
        EXPECT_EQ(Mismatches(r, c.inside, &first), 0) << c.what << ": " << first;
        // A hard edge is selected whole, as the inside is: what is moved,
        // flipped or filled takes its outline pixels at full strength.
        EXPECT_EQ(Mismatches(r, c.inside, &first, 255), 0) << c.what << ": " << first;
        const Rect16 b = r->buffers[0].bounds;
        EXPECT_EQ((std::vector<int>{b.left, b.top, b.right, b.bottom}),
                  (std::vector<int>{c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom}))
            << c.what;
        EXPECT_TRUE(HasSelection(r)) << c.what;
        // Inside the outline the mask is full, outside it empty.
        EXPECT_EQ(Mask(r)[std::size_t{12} * 40 + 12], c.kind == 15 ? 0 : 255) << c.what;
        EXPECT_EQ(Mask(r)[std::size_t{25} * 40 + 35], c.kind == 15 ? 255 : 0) << c.what;
        EXPECT_EQ(Mask(r)[static_cast<std::size_t>(c.bounds.top - 1) * 40 + static_cast<std::size_t>(c.bounds.left)], 0) << c.what;
    }
}

// With the smoothing flag a slanted edge takes values between selected and
// not; the pixels well inside stay full.
TEST_F(SelectionBuilderTest, SmoothingSoftensSlantedEdges)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 40, 40);
    ASSERT_NE(r, nullptr);
    NoSelection(r);
    Points({{2, 2}, {30, 2}, {2, 30}});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineNew, 3, 0), kStatusOk);
    const std::vector<std::uint8_t> m = Mask(r);
    int partial = 0;
    for (int x = 4; x < 28; ++x) {
        const int edge = m[static_cast<std::size_t>(32 - x) * 40 + static_cast<std::size_t>(x)];
        partial += edge > 0 && edge < 250;
    }
    EXPECT_GT(partial, 12) << "the hypotenuse is soft";
    EXPECT_EQ(m[std::size_t{8} * 40 + 8], 255);
    EXPECT_EQ(m[std::size_t{30} * 40 + 30], 0);
}

TEST_F(SelectionBuilderTest, APlainNewRectangleKeepsTheRectangleFormAndAnEdgeWidthFeathersIt)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 60, 40);
    ASSERT_NE(r, nullptr);
    NoSelection(r);
    Points({{20, 10}, {39, 10}, {39, 29}, {20, 29}});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineNew, 2, 0), kStatusOk);
    EXPECT_EQ(SelectionMaskKind(r), 1) << "the marquee is the rectangle itself";

    // An edge width of 4 (a 60 x 40 image keeps sizes as they are... scaled
    // by the small-image rule: 64 x 128 x w / 102400) blurs the edge.
    SelToolRecord s{};
    SelToolGetSettings(&s, 2);
    s[kSelBoxEdge] = 50;
    SelToolSetSettings(s, 2);
    ASSERT_EQ(SelWidthScaled(r, 50), 4);
    Points({{20, 10}, {39, 10}, {39, 29}, {20, 29}});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineNew, 2, 0), kStatusOk);
    EXPECT_EQ(SelectionMaskKind(r), 0) << "a soft edge needs the outline of the mask";
    const std::vector<std::uint8_t> m = Mask(r);
    auto at = [&](int x, int y) { return int(m[static_cast<std::size_t>(y) * 60 + x]); };
    EXPECT_EQ(at(30, 20), 255) << "the middle stays selected";
    EXPECT_GT(at(20, 20), 40);
    EXPECT_LT(at(20, 20), 215) << "the edge is soft";
    EXPECT_GT(at(18, 20), 0) << "the softness reaches outside the outline";
    EXPECT_EQ(at(5, 20), 0) << "but not beyond the edge width";
    EXPECT_EQ(r->buffers[0].bounds.left, 16);
    EXPECT_EQ(r->buffers[0].bounds.right, 44);
}

// The wand on an image of two colours selects exactly the region of the
// clicked colour; with the smoothing flag off its mask is hard.
TEST_F(SelectionBuilderTest, TheWandSelectsTheConnectedRegionOfTheClickedColour)
{
    // A dark ring around a light square, and a second light square apart.
    auto light = [](int x, int y) { return (x >= 8 && x < 20 && y >= 8 && y < 20) || (x >= 30 && y >= 30); };
    for (bool smooth : {false, true}) {
        ImageRecord* r = Grey(40, 36, [&](int x, int y) { return light(x, y) ? std::uint8_t{200} : std::uint8_t{50}; });
        ASSERT_NE(r, nullptr);
        NoSelection(r);
        SelToolSetModeFlag(13, smooth ? 1 : 0);
        Points({{12, 12}});
        ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineNew, 13, 0), kStatusOk);
        std::string first;
        EXPECT_EQ(Mismatches(r, [](int x, int y) { return x >= 8 && x < 20 && y >= 8 && y < 20; }, &first, 1), 0)
            << "smooth " << smooth << ": " << first;
        const std::vector<std::uint8_t> m = Mask(r);
        EXPECT_EQ(m[std::size_t{14} * 40 + 14], 255);
        EXPECT_EQ(m[std::size_t{8} * 40 + 14], smooth ? 191 : 255) << "the edge pixel";
        EXPECT_EQ(r->buffers[0].bounds.left, 8);
        EXPECT_EQ(r->buffers[0].bounds.bottom, 20);
    }
}

TEST_F(SelectionBuilderTest, TheWandsTolerancesBoundTheAcceptedValues)
{
    // A ramp: the value is the column.
    ImageRecord* r = Grey(256, 4, [](int x, int) { return static_cast<std::uint8_t>(x); });
    ASSERT_NE(r, nullptr);
    SelToolSetModeFlag(13, 0);
    struct Case {
        int below, above, click, first, last;
    };
    const Case cases[] = {{32, 32, 100, 68, 132}, {0, 10, 250, 250, 255}, {5, 0, 2, 0, 2}, {0, 0, 77, 77, 77}};
    for (const Case& c : cases) {
        NoSelection(r);
        SelToolRecord s{};
        SelToolGetSettings(&s, 13);
        s[0] = static_cast<std::int16_t>(c.below);
        s[1] = static_cast<std::int16_t>(c.above);
        SelToolSetSettings(s, 13);
        Points({{static_cast<std::int16_t>(c.click), 1}});
        ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineNew, 13, 0), kStatusOk);
        std::string first;
        EXPECT_EQ(Mismatches(r, [&](int x, int) { return x >= c.first && x <= c.last; }, &first), 0)
            << c.click << ": " << first;
    }
}

// Add and subtract meet the old selection; subtracting a feathered shape
// leaves a soft hole.
TEST_F(SelectionBuilderTest, AddAndSubtractCombineWithTheOldSelection)
{
    ImageRecord* r = Grey(50, 30, [](int x, int) { return x < 25 ? std::uint8_t{10} : std::uint8_t{240}; });
    ASSERT_NE(r, nullptr);
    NoSelection(r);
    SelToolSetModeFlag(13, 0);
    SelToolSetModeFlag(2, 0);
    Points({{2, 2}, {9, 2}, {9, 9}, {2, 9}});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineNew, 2, 0), kStatusOk);
    Points({{40, 20}});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineAdd, 13, 0), kStatusOk);
    std::string first;
    EXPECT_EQ(Mismatches(r, [](int x, int y) { return x >= 25 || (x >= 2 && x <= 9 && y >= 2 && y <= 9); }, &first),
              0)
        << "added: " << first;
    EXPECT_EQ(r->buffers[0].bounds.left, 2);
    EXPECT_EQ(r->buffers[0].bounds.right, 50);

    Points({{30, 5}, {44, 5}, {44, 24}, {30, 24}});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineSubtract, 2, 0), kStatusOk);
    EXPECT_EQ(Mismatches(r,
                         [](int x, int y) {
                             return (x >= 25 && !(x >= 30 && x <= 44 && y >= 5 && y <= 24)) ||
                                    (x >= 2 && x <= 9 && y >= 2 && y <= 9);
                         },
                         &first),
              0)
        << "subtracted: " << first;

    SelToolRecord s{};
    SelToolGetSettings(&s, 15);
    s[kSelOutlineEdge] = 50;
    SelToolSetSettings(s, 15);
    NoSelection(r);
    ASSERT_EQ(SelectionEnsureMask(r) != 0, true);
    SelectionReset(r);
    Points({{15, 10}, {34, 10}, {34, 19}, {15, 19}});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineSubtract, 15, 0), kStatusOk);
    const std::vector<std::uint8_t> m = Mask(r);
    auto at = [&](int x, int y) { return int(m[static_cast<std::size_t>(y) * 50 + x]); };
    EXPECT_LE(at(24, 15), 1) << "the hole's middle";
    EXPECT_GT(at(15, 15), 0);
    EXPECT_LT(at(15, 15), 255) << "its edge is soft";
    EXPECT_EQ(at(2, 2), 255) << "far from the hole the selection stays";
}

// Select similar colours takes every pixel of the selection's colours, also
// apart from it; grow adds the connected pixels of those colours; trim drops
// selected pixels of the edge's colours connected to the edge.
TEST_F(SelectionBuilderTest, TheColourCommandsFollowTheSelectionsColours)
{
    // Red blobs on blue: two red squares apart, one blue stripe through the first.
    auto colour = [](int x, int y) -> std::array<std::uint8_t, 3> {
        const bool red = (x >= 4 && x < 14 && y >= 4 && y < 14) || (x >= 24 && x < 30 && y >= 20 && y < 26);
        return red ? std::array<std::uint8_t, 3>{255, 0, 0} : std::array<std::uint8_t, 3>{0, 0, 255};
    };
    ImageRecord* r = Make(Kind::kRgb, 36, 30);
    ASSERT_NE(r, nullptr);
    Picture p = Blank(Kind::kRgb, 36, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 36; ++x)
            for (int k = 0; k < 3; ++k)
                p.at(x, y, k) = colour(x, y)[k];
    Write(r->buffers[0], p);
    SelToolSetModeFlag(2, 0);
    auto selectSmall = [&] {
        NoSelection(r);
        Points({{6, 6}, {9, 6}, {9, 9}, {6, 9}});
        ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeRgb, kCombineNew, 2, 0), kStatusOk);
    };
    auto isRed = [&](int x, int y) { return colour(x, y)[0] == 255; };
    std::string first;

    selectSmall();
    ASSERT_EQ(ConvertImageType(r, kChannelCodeRgb, kSelSimilarColours), kStatusOk);
    EXPECT_EQ(Mismatches(r, isRed, &first), 0) << "similar: " << first;

    selectSmall();
    ASSERT_EQ(ConvertImageType(r, kChannelCodeRgb, kSelGrowByColour), kStatusOk);
    EXPECT_EQ(Mismatches(r, [](int x, int y) { return x >= 4 && x < 14 && y >= 4 && y < 14; }, &first), 0)
        << "grow: " << first;
    EXPECT_EQ(r->buffers[0].bounds.left, 4);
    EXPECT_EQ(r->buffers[0].bounds.right, 14);

    // A selection of blue round the second red square: its edge is all blue,
    // so the blue leaves and the red it enclosed stays.
    NoSelection(r);
    Points({{20, 16}, {33, 16}, {33, 29}, {20, 29}});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeRgb, kCombineNew, 2, 0), kStatusOk);
    ASSERT_EQ(ConvertImageType(r, kChannelCodeRgb, kSelTrimByColour), kStatusOk);
    EXPECT_EQ(Mismatches(r, [](int x, int y) { return x >= 24 && x < 30 && y >= 20 && y < 26; }, &first), 0)
        << "trim: " << first;
}

// A wand step goes into the journal with its point and the wand's settings
// of the time; replayed on the image at twice the size, it selects the same
// region there, and the user's settings of now come back afterwards.
TEST_F(SelectionBuilderTest, AWandStepReplaysFromTheJournalWithItsOwnSettings)
{
    EditPorts& edit = DocumentEngine().edit;
    edit.selectionTool = &ConvertImageModeCommand;
    edit.toolGetSettings = &SelToolGetJournalSettings;
    edit.toolSetSettings = &SelToolSetJournalSettings;
    edit.pointListLock = [] { return PointListLock() != nullptr; };
    edit.pointListUnlock = &PointListUnlock;
    edit.pointListCount = [] { return static_cast<int>(PointListPoints().size()); };
    edit.pointListAt = [](int i) { return PointListPoints()[static_cast<std::size_t>(i)]; };
    edit.pointListReset = [] { (void)PointListReset(); };
    edit.pointListAdd = [](Point16 p) { (void)PointListAdd(p); };

    // Three bands of grey, 100, 130 and 170: a tolerance of 40 above reaches
    // the middle band from the first, not the last.
    auto band = [](int x, int width) { return x < width / 3 ? 100 : x < 2 * width / 3 ? 130 : 170; };
    ImageRecord* small = Grey(60, 20, [&](int x, int) { return static_cast<std::uint8_t>(band(x, 60)); });
    ASSERT_NE(small, nullptr);
    NoSelection(small);
    Journal journal;
    journal.SetImage(small);
    small->journal = &journal;
    const SelToolRecord recorded{0, 40, 0, 0, 0, 0, 0, 0, 0};
    SelToolSetSettings(recorded, 13);
    Points({{5, 5}});
    ASSERT_EQ(SelectionApplyTool(small, kChannelCodeOne, kCombineNew, 13, 0), kStatusOk);
    std::string first;
    EXPECT_EQ(Mismatches(small, [](int x, int) { return x < 40; }, &first), 0) << first;
    ASSERT_EQ(journal.Count(), 1);
    const std::vector<std::byte> payload(journal.Last()->Payload(), journal.Last()->Payload() + journal.Last()->length);
    small->journal = nullptr;

    const SelToolRecord mine{3, 3, 3, 3, 3, 3, 0, 1, 0};
    SelToolSetSettings(mine, 13);
    ImageRecord* big = Grey(120, 40, [&](int x, int) { return static_cast<std::uint8_t>(band(x, 120)); });
    ASSERT_NE(big, nullptr);
    NoSelection(big);
    journal.SetImage(big);
    big->journal = &journal;
    ASSERT_EQ(ReplaySelectionOp(big, kChannelCodeOne, journal.Last()->subOperation, payload), kStatusOk);
    EXPECT_EQ(Mismatches(big, [](int x, int) { return x < 80; }, &first), 0) << first;
    SelToolRecord now{};
    SelToolGetSettings(&now, 13);
    EXPECT_EQ(now, mine);
    big->journal = nullptr;
    journal.DeleteAll();
}

TEST_F(SelectionBuilderTest, WithAFloatingPieceOrWithoutPointsNothingChanges)
{
    ImageRecord* r = MakePatterned(Kind::kGrey, 20, 20);
    ASSERT_NE(r, nullptr);
    NoSelection(r);
    const std::vector<std::uint8_t> before = Mask(r);
    Points({});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineAdd, 15, 0), kStatusOk);
    EXPECT_EQ(Mask(r), before);
    Points({{100, 100}});
    ASSERT_EQ(ConvertImageModeCommand(r, kChannelCodeOne, kCombineAdd, 13, 0), kStatusOk);
    EXPECT_EQ(Mask(r), before) << "a click outside the image";
}

}  // namespace

}  // namespace selection_builder_test
