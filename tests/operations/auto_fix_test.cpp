// The automatic fixes on pictures made here: the levels table and the
// colour maps against models written out in the tests, each step's pixels,
// version and journal entry, a tilted photograph on white straightened and a
// photograph on white cropped to itself, and the sequence taking back every
// step it applied.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/auto_fix.h"
#include "operations/edge_slope.h"
#include "operations/filter_kernels.h"
#include "operations/histogram.h"
#include "operations/image_transform.h"
#include "operations/sharpen_soften.h"
#include "paint/colour_convert.h"
#include "tests/operations/effects_fixture.h"

namespace auto_fix_test {

namespace {

using Table = std::array<std::uint8_t, 256>;

// Bins that are not listed stay zero, and a bin listed twice keeps its last count.
Histogram Counts(std::initializer_list<std::pair<int, std::uint32_t>> bins)
{
    Histogram h{};
    for (const auto& [bin, n] : bins)
        h[static_cast<std::size_t>(bin)] = n;
    return h;
}

TEST(AutoLevelsTableTest, CentresThenStretchesTheUsedRange)
{
    // Used range 50..150: the shift is 127 - 100 = 27, the range becomes 77..177.
    const Histogram h = Counts({{50, 3}, {90, 1}, {150, 2}});
    // Each pair is an input level and its expected output. With both halves on, 100 moves to 127
    // and then to 50 * 255 / 100 = 127, while 149 gives 99 * 255 / 100 = 252. Centring alone
    // clamps at the top: 228 + 27 is exactly 255, and 240 + 27 is held there. Levels outside the
    // used range go to the ends when stretching.
    const struct {
        const char* name;
        bool centre, stretch;
        std::vector<std::pair<int, int>> want;  // k, t[k]
    } cases[] = {
        {"both", true, true, {{0, 0}, {50, 0}, {100, (127 - 77) * 255 / 100}, {149, (176 - 77) * 255 / 100}, {150, 255}, {255, 255}}},
        {"centre only", true, false, {{0, 27}, {50, 77}, {150, 177}, {228, 255}, {240, 255}}},
        {"stretch only", false, true, {{49, 0}, {50, 0}, {100, 50 * 255 / 100}, {150, 255}}},
        {"neither", false, false, {{0, 0}, {77, 77}, {255, 255}}},
    };
    for (const auto& c : cases) {
        Table t{};
        ASSERT_TRUE(AutoLevelsTable(h, c.centre, c.stretch, &t)) << c.name;
        for (const auto& [k, v] : c.want)
            EXPECT_EQ(t[static_cast<std::size_t>(k)], v) << c.name << " k=" << k;
        // A table that ever fell would swap the order of two tones, which the listed points alone
        // might miss.
        EXPECT_TRUE(std::is_sorted(t.begin(), t.end())) << c.name;
    }
}

TEST(AutoLevelsTableTest, OneToneIsOnlyCentredAndNothingIsIdentity)
{
    // A picture of one tone has no range to stretch (no division by zero).
    Table t{};
    // The tone 40 moves to the middle, a shift of 127 - 40 = 87. So 0 becomes 87, and 200 would be
    // 287 but is clamped to 255.
    ASSERT_TRUE(AutoLevelsTable(Counts({{40, 9}}), true, true, &t));
    EXPECT_EQ(t[40], 127);
    EXPECT_EQ(t[0], 87);
    EXPECT_EQ(t[200], 255);

    // An empty histogram is refused, yet the output must still be overwritten with the identity.
    // The table holds the centred values from the call above, so a function that returned without
    // writing would fail the loop.
    EXPECT_FALSE(AutoLevelsTable(Histogram{}, true, true, &t));
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(t[static_cast<std::size_t>(k)], k);
}

TEST(AutoColourMapsTest, EachSectorAndTheSaturationsAreSpread)
{
    std::array<std::uint32_t, kAutoHueBins> hue{};
    std::array<std::uint32_t, kAutoPercentBins> sat{};
    // Sector 0 uses hues 10..40, sector 2 only 130, sector 5 300..359.
    hue[10] = hue[25] = hue[40] = 1;
    // A sector with a single used hue has no width to spread, so 130 is expected to stay at 130,
    // just as a hue in an empty sector does.
    hue[130] = 4;
    hue[300] = hue[359] = 1;
    sat[20] = sat[60] = 1;
    const AutoColourMaps m = AutoColourMapsFrom(hue, sat);
    // Each 60-degree sector is stretched inside its own bounds: the lowest used hue goes to the
    // sector's start and the highest to its last degree. In sector 0, hue 25 becomes 15 * 59 / 30
    // = 29 and hue 39 becomes 57. Unused hues beyond the ends clamp, so 9 gives 0. Entry 360 is
    // the same point on the circle as 0 and maps there.
    const struct {
        int from, to;
    } hues[] = {{0, 0}, {9, 0}, {10, 0}, {25, 15 * 59 / 30}, {39, 29 * 59 / 30}, {40, 59}, {59, 59},
                {60, 60}, {100, 100}, {130, 130}, {300, 300}, {330, 300 + 30 * 59 / 59}, {359, 359}, {360, 0}};
    for (const auto& c : hues)
        EXPECT_EQ(m.hue[static_cast<std::size_t>(c.from)], c.to) << "hue " << c.from;
    // The used range 20..60 is spread over 0..100, so 40 gives 20 * 100 / 40 = 50. Values below 20
    // clamp to 0 and values above 60 to 100.
    const struct {
        int from, to;
    } sats[] = {{0, 0}, {19, 0}, {20, 0}, {40, 50}, {60, 100}, {61, 100}, {100, 100}};
    for (const auto& c : sats)
        EXPECT_EQ(m.saturation[static_cast<std::size_t>(c.from)], c.to) << "saturation " << c.from;

    // One saturation only: the saturations stay as they are.
    std::array<std::uint32_t, kAutoPercentBins> one{};
    one[33] = 7;
    const AutoColourMaps same = AutoColourMapsFrom(hue, one);
    for (int x = 0; x < kAutoPercentBins; ++x)
        EXPECT_EQ(same.saturation[static_cast<std::size_t>(x)], x);
}

TEST(AutoColourMapsTest, TheRecordRoundTripsAndADamagedOneIsRefused)
{
    std::array<std::uint32_t, kAutoHueBins> hue{};
    std::array<std::uint32_t, kAutoPercentBins> sat{};
    // Two hues in one sector and two saturations make both maps differ from the identity, so the
    // round trip compares real content and not just default tables.
    hue[70] = hue[100] = sat[10] = sat[90] = 1;
    const AutoColourMaps m = AutoColourMapsFrom(hue, sat);
    std::vector<std::byte> payload = AutoColourPayload(m);
    ASSERT_EQ(payload.size(), kAutoColourPayloadBytes);
    AutoColourMaps back;
    ASSERT_TRUE(AutoColourMapsFromPayload(payload, &back));
    EXPECT_EQ(back.hue, m.hue);
    EXPECT_EQ(back.saturation, m.saturation);

    EXPECT_FALSE(AutoColourMapsFromPayload(std::span(payload).first(payload.size() - 1), &back)) << "short";
    std::vector<std::byte> offCircle = payload;
    // Hues take two bytes each, so this is the second byte of entry 5. As the high byte of a
    // little-endian value, 0x7F makes the hue at least 32512.
    offCircle[2 * 5 + 1] = std::byte{0x7F};
    EXPECT_FALSE(AutoColourMapsFromPayload(offCircle, &back)) << "a hue off the circle";
    std::vector<std::byte> overFull = payload;
    // The offset skips the hue half of the record, two bytes for each hue, and lands among the
    // saturations, where 100 is the largest accepted value.
    overFull[2 * kAutoHueBins + 3] = std::byte{101};
    EXPECT_FALSE(AutoColourMapsFromPayload(overFull, &back)) << "a saturation above 100";
}

TEST(AutoContentEdgesTest, TheFirstAndLastMarkedColumnOfEveryRow)
{
    // Any nonzero value marks a pixel, so 1 and 3 count as much as 255. The third row has marks at
    // columns 0 and 4 with a gap between them; just the outermost two matter. A row with one mark
    // reports the same column on both sides, and an empty row reports kEdgeNoContent on both.
    const std::vector<std::uint8_t> mask = {
        0, 0, 0,   0, 0,  //
        0, 9, 255, 0, 0,  //
        255, 0, 0, 0, 1,  //
        0, 0, 0,   3, 0,  //
    };
    std::vector<std::int16_t> left, right;
    AutoContentEdges(mask, 5, 4, &left, &right);
    EXPECT_EQ(left, (std::vector<std::int16_t>{kEdgeNoContent, 1, 0, 3}));
    EXPECT_EQ(right, (std::vector<std::int16_t>{kEdgeNoContent, 2, 4, 3}));
}

// Adds to the effects fixture what the automatic steps need: a journal for each picture made
// through MakeFrom, the replay hooks, and message texts that carry their number. The step flags
// live outside the fixture, so they are reset before and after each test.
class AutoFixTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        AutoFixResetForTests();
        FilterKernelsRegister();
        WireEffectReplay();
        // ReplayOperation reaches the transform and colour code through these hooks, so the tests
        // that replay a journal entry depend on them being set here.
        DocumentEngine().operation.replayTransform = [](ImageRecord* image, std::int16_t parameter, PayloadSpan p) {
            return ReplayTransform(image, parameter, p);
        };
        DocumentEngine().operation.replayAutoColour = &AutoColourReplay;
        // Every text names its own id, which lets a test recognise a message by number, as in
        // "text 16019", without depending on its wording.
        SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
            return "text " + std::to_string(id);
        });
    }
    void TearDown() override
    {
        // The records hold plain pointers into journals_. They are cleared before the journals are
        // destroyed, so that the base class does not tear down records with dangling pointers.
        for (ImageRecord* r : made_)
            r->journal = nullptr;
        journals_.clear();
        AutoFixResetForTests();
        EffectsTest::TearDown();
    }

    // The fixture owns the journal and the record merely points to it. The pointer stays valid as
    // the vector grows, because the journal itself is on the heap and just its unique_ptr moves.
    void Journal_(ImageRecord* r)
    {
        auto j = std::make_unique<Journal>();
        j->Init();
        j->SetImage(r);
        r->journal = j.get();
        journals_.push_back(std::move(j));
    }

    // Makes a picture whose pixels come from a function of the position, then gives it a mask
    // plane filled with 255 and a journal. The pixels are written directly into the base buffer
    // before the journal exists, so the tests start with an empty journal. Returns null when the
    // record cannot be made, which callers must check.
    ImageRecord* MakeFrom(Kind kind, int w, int h, const std::function<std::array<int, 3>(int, int)>& colour)
    {
        ImageRecord* r = Make(kind, w, h);
        if (!r)
            return nullptr;
        Picture p = Blank(kind, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto c = colour(x, y);
                // A grey picture takes the first value alone; a channel beyond the third would
                // repeat the third value.
                for (int k = 0; k < p.channels; ++k)
                    p.at(x, y, k) = static_cast<std::uint8_t>(c[static_cast<std::size_t>(std::min(k, 2))]);
            }
        Write(r->buffers[0], p);
        WriteMask(r->buffers[0], std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 255));
        Journal_(r);
        return r;
    }

    // A dark photograph (a pattern of greys 20..80) on a white bed, turned
    // by the angle (degrees, clockwise on the screen) about the bed's centre.
    ImageRecord* TiltedPhoto(int w, int h, int pw, int ph, double degrees)
    {
        const double a = degrees * 3.14159265358979 / 180, cx = w / 2.0, cy = h / 2.0;
        // Works backwards from the bed: the centre of each bed pixel is rotated by the opposite
        // angle into the photograph's own axes, where the test for inside is a plain rectangle.
        // This leaves no holes and gives hard edges without blended pixels. The grey pattern
        // depends on the bed position, so it does not turn with the outline.
        return MakeFrom(Kind::kRgb, w, h, [=](int x, int y) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
            if (std::abs(u) < pw / 2.0 && std::abs(v) < ph / 2.0) {
                const int g = 20 + (x * 7 + y * 3) % 60;
                return std::array<int, 3>{g, g + 5, g};
            }
            return std::array<int, 3>{250, 250, 250};
        });
    }

    // Counts the versions by undoing until nothing is left, then steps forward the same number of
    // times (command 0), so the picture ends where it began. A failing undo step also ends the
    // count.
    static int Versions(ImageRecord* r)
    {
        int n = 0;
        Rect16 changed{};
        while (UndoCanUndo(r) && UndoStepVersion(r, &changed, kUndoCommandUndo) == kStatusOk)
            ++n;
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(UndoStepVersion(r, &changed, 0), kStatusOk);
        return n;
    }

    std::vector<std::unique_ptr<Journal>> journals_;
};

TEST_F(AutoFixTest, LevelsStretchesALowContrastPictureInOneVersionWithItsJournalEntry)
{
    for (Kind kind : {Kind::kGrey, Kind::kRgb}) {
        // Greys 100..150 only.
        ImageRecord* r = MakeFrom(kind, 40, 30, [](int x, int y) {
            // The sum x + 2y runs from 0 to 97, so all 51 levels from 100 to 150 occur and the
            // used range is exactly the one the model assumes.
            const int v = 100 + (x + 2 * y) % 51;
            return std::array<int, 3>{v, v, v};
        });
        ASSERT_NE(r, nullptr);
        const Picture before = Read(r->buffers[0]);
        ASSERT_TRUE(AutoLevels(r, CodeOf(kind))) << KindName(kind);

        // The model: shift 127 - 125 = 2, then 102..152 over 0..255.
        Picture want = before;
        // The model needs no clamping, because its input stays in range: 100 gives 0, 125 gives 25
        // * 255 / 50 = 127 and 150 gives 255.
        for (std::uint8_t& b : want.bytes)
            b = static_cast<std::uint8_t>((b + 2 - 102) * 255 / 50);
        const Picture after = Read(r->buffers[0]);
        EXPECT_EQ(Diff(after, want), "") << KindName(kind);
        EXPECT_EQ(r->modified, 1);

        ASSERT_EQ(r->journal->Count(), 1);
        EXPECT_EQ(r->journal->Last()->category, kJournalAdjust);
        EXPECT_EQ(r->journal->Last()->subOperation, 1);
        Rect16 changed{};
        ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
        EXPECT_EQ(Diff(Read(r->buffers[0]), before), "") << "undone";
        EXPECT_FALSE(UndoCanUndo(r)) << "one version";

        // The entry replays to the same picture.
        const JournalEntry* e = r->journal->Last();
        ASSERT_EQ(ReplayOperation(r, e->parameter, e->category, e->subOperation, PayloadSpan(e->Payload(), e->length)),
                  kStatusOk);
        EXPECT_EQ(Diff(Read(r->buffers[0]), want), "") << "replayed";
    }
}

TEST_F(AutoFixTest, ColourStretchMapsEveryPixelThroughTheHueAndSaturationMaps)
{
    // A reddish cast: hues 0..20 only, saturations 30..60 or so.
    ImageRecord* r = MakeFrom(Kind::kRgb, 48, 32, [](int x, int y) {
        return std::array<int, 3>{150 + x % 40, 120 + y % 20, 100 + (x + y) % 10};
    });
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);

    // The model: count, map, convert back, written out here.
    std::array<std::uint32_t, kAutoHueBins> hue{};
    std::array<std::uint32_t, kAutoPercentBins> sat{};
    // The first pass only counts, since the maps depend on the hues and saturations of the whole
    // picture. The second pass then maps each pixel.
    for (int i = 0; i < before.width * before.height; ++i) {
        std::int16_t h, s, v;
        ColorRgbToHsbDisplay(before.bytes[3 * i], before.bytes[3 * i + 1], before.bytes[3 * i + 2], &h, &s, &v);
        // The conversion can report red as 360 as well as 0. Both go into bin 0, here and in the
        // lookup below, so that one colour is not split between the two ends of the table.
        ++hue[static_cast<std::size_t>(h == 360 ? 0 : h)];
        ++sat[static_cast<std::size_t>(s)];
    }
    const AutoColourMaps maps = AutoColourMapsFrom(hue, sat);
    Picture want = before;
    for (int i = 0; i < want.width * want.height; ++i) {
        std::int16_t h, s, v;
        ColorRgbToHsbDisplay(before.bytes[3 * i], before.bytes[3 * i + 1], before.bytes[3 * i + 2], &h, &s, &v);
        // Brightness goes back unchanged; hue and saturation alone pass through the maps.
        ColorHsbDisplayToRgb(maps.hue[static_cast<std::size_t>(h == 360 ? 0 : h)], maps.saturation[static_cast<std::size_t>(s)],
                             v, &want.bytes[3 * i], &want.bytes[3 * i + 1], &want.bytes[3 * i + 2]);
    }
    // Guards the test itself: if the maps left these colours alone, a step that did nothing would
    // pass the comparison below.
    ASSERT_NE(Diff(want, before), "") << "the model changes the picture";

    ASSERT_TRUE(AutoColorBalance(r, kChannelCodeRgb));
    EXPECT_EQ(Diff(Read(r->buffers[0]), want), "");
    ASSERT_EQ(r->journal->Count(), 1);
    const JournalEntry* e = r->journal->Last();
    EXPECT_EQ(e->category, kJournalAdjust);
    EXPECT_EQ(e->subOperation, kAutoColourSubOperation);

    // Undo, then the entry replays to the same pixels.
    Rect16 changed{};
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Diff(Read(r->buffers[0]), before), "");
    ASSERT_EQ(ReplayOperation(r, e->parameter, e->category, e->subOperation, PayloadSpan(e->Payload(), e->length)),
              kStatusOk);
    EXPECT_EQ(Diff(Read(r->buffers[0]), want), "") << "replayed";
    // A damaged record changes nothing.
    std::vector<std::byte> shortened(e->Payload(), e->Payload() + e->length - 1);
    EXPECT_EQ(AutoColourReplay(r, 0, shortened), kReplayStatusDamaged);
}

TEST_F(AutoFixTest, ColourStretchLeavesAGreyPictureAlone)
{
    ImageRecord* r = MakeFrom(Kind::kGrey, 20, 20, [](int x, int) { return std::array<int, 3>{x * 5, 0, 0}; });
    ASSERT_NE(r, nullptr);
    // The refusal has to come without side effects: neither a version to undo nor a journal entry
    // may remain.
    EXPECT_FALSE(AutoColorBalance(r, kChannelCodeOne));
    EXPECT_FALSE(UndoCanUndo(r));
    EXPECT_EQ(r->journal->Count(), 0);
}

TEST_F(AutoFixTest, SharpenSharpensLargePicturesAndRefusesSmallOnesWithItsMessage)
{
    auto pattern = [](int x, int y) {
        const int v = ((x / 4 + y / 4) % 2) ? 90 : 160;
        return std::array<int, 3>{v, v + 10, v - 10};
    };
    ImageRecord* r = MakeFrom(Kind::kRgb, 120, 110, pattern);
    // A second, identical picture gets the ordinary sharpen effect with the setting 20. Equal
    // results show that the automatic step is that effect with a fixed strength.
    ImageRecord* model = MakeFrom(Kind::kRgb, 120, 110, pattern);
    ASSERT_TRUE(r && model);
    FakeMessageSink boxes;
    ASSERT_TRUE(AutoSharpen(r, kChannelCodeRgb));
    ASSERT_EQ(Dispatch(model->buffers[0], kChannelCodeRgb, false, kEffectSharpenSoften, SharpenSoftenBlock(20)),
              kStatusOk);
    const Picture got = Read(r->buffers[0]), want = Read(model->buffers[0]);
    EXPECT_EQ(Diff(got, want), "");
    // Sharpening moves an edge's sides apart.
    EXPECT_GT(got.at(3, 2, 0), 160) << "the light side of an edge gets lighter";
    EXPECT_LT(got.at(4, 2, 0), 90) << "the dark side gets darker";
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_EQ(r->journal->Count(), 1);
    EXPECT_EQ(r->journal->Last()->category, kJournalFilter);
    EXPECT_EQ(r->journal->Last()->subOperation, 13);

    // A side of 100 is too short whichever side it is, although the other is 400; the 120 x 110
    // picture above was accepted.
    for (auto [w, h] : {std::pair{100, 400}, std::pair{400, 100}}) {
        ImageRecord* small = MakeFrom(Kind::kRgb, w, h, pattern);
        ASSERT_NE(small, nullptr);
        const Picture before = Read(small->buffers[0]);
        // The sink keeps all messages over both sizes, so each round compares with the count
        // before its own call.
        const std::size_t shown = boxes.shown.size();
        EXPECT_FALSE(AutoSharpen(small, kChannelCodeRgb)) << w << "x" << h;
        ASSERT_EQ(boxes.shown.size(), shown + 1);
        EXPECT_EQ(boxes.shown.back().text, "text 16021");
        EXPECT_FALSE(UndoCanUndo(small));
        EXPECT_EQ(Diff(Read(small->buffers[0]), before), "");
        EXPECT_EQ(small->journal->Count(), 0);
    }
}

TEST_F(AutoFixTest, CropCutsAPhotographOnWhiteToItsRectangle)
{
    // The photograph: (40, 24) to (140, 104) on a 200 x 150 bed.
    auto photo = [](int x, int y) {
        if (x >= 40 && x < 140 && y >= 24 && y < 104) {
            const int g = 30 + (x * 3 + y * 5) % 50;
            return std::array<int, 3>{g, g + 20, g + 10};
        }
        return std::array<int, 3>{248, 248, 248};
    };
    ImageRecord* r = MakeFrom(Kind::kRgb, 200, 150, photo);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    ASSERT_TRUE(AutoCropBounds(r, kChannelCodeRgb));
    ASSERT_EQ(r->width, 100);
    ASSERT_EQ(r->height, 80);
    // The expected picture is the original shifted by the photograph's corner (40, 24), so a crop
    // of the right size that is off by one pixel still fails.
    Picture want = Blank(Kind::kRgb, 100, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            for (int k = 0; k < 3; ++k)
                want.at(x, y, k) = before.at(x + 40, y + 24, k);
    EXPECT_EQ(Diff(Read(r->buffers[0]), want), "");
    EXPECT_EQ(r->modified, 1);
    EXPECT_FALSE(HasSelection(r)) << "the mask plane was made whole again";
    ASSERT_EQ(r->journal->Count(), 1);
    EXPECT_EQ(r->journal->Last()->category, kJournalTransform);

    Rect16 changed{};
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(r->width, 200);
    EXPECT_EQ(Diff(Read(r->buffers[0]), before), "");

    // A picture that is all photograph has nothing to cut away.
    ImageRecord* full = MakeFrom(Kind::kRgb, 64, 48, [](int x, int y) {
        return std::array<int, 3>{(x * 3) % 90, (y * 5) % 90, 40};
    });
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(AutoCropBounds(full, kChannelCodeRgb));
    EXPECT_FALSE(UndoCanUndo(full));
}

TEST_F(AutoFixTest, AStepRefusesAnImageWithASelection)
{
    ImageRecord* r = TiltedPhoto(200, 200, 100, 80, 3);
    ASSERT_NE(r, nullptr);
    // The tilt of 3 degrees on a white bed gives both steps work to do, so the refusal can be put
    // down to the selection. It is silent, unlike the message shown when no tilt is found.
    Select(r, std::vector<std::uint8_t>(200 * 200, 255));
    FakeMessageSink boxes;
    EXPECT_FALSE(AutoStraighten(r, kChannelCodeRgb));
    EXPECT_FALSE(AutoCropBounds(r, kChannelCodeRgb));
    EXPECT_FALSE(UndoCanUndo(r));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(AutoFixTest, StraightenTurnsATiltedPhotographUpright)
{
    for (double degrees : {3.0, -4.0}) {
        ImageRecord* r = TiltedPhoto(320, 300, 180, 150, degrees);
        ASSERT_NE(r, nullptr);
        FakeMessageSink boxes;
        ASSERT_TRUE(AutoStraighten(r, kChannelCodeRgb)) << degrees;
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_GT(r->width, 320) << "the canvas is enlarged to the turned picture";
        ASSERT_EQ(r->journal->Count(), 1);
        const JournalEntry* e = r->journal->Last();
        ASSERT_EQ(e->category, kJournalTransform);
        // The length is checked before bytes 40 and 41 are read. They hold the angle in tenths of
        // a degree as a signed little-endian 16-bit value, and the cast restores the sign: a tilt
        // of 3 degrees should give a magnitude near 30. The comparison drops the sign and allows
        // 0.3 degrees.
        ASSERT_EQ(e->length, kTransformPayloadBytes);
        const int angle = static_cast<std::int16_t>(std::to_integer<int>(e->Payload()[40]) |
                                                    std::to_integer<int>(e->Payload()[41]) << 8);
        EXPECT_NEAR(std::abs(angle), std::abs(degrees) * 10, 3) << degrees;

        // Turned upright, the picture has no tilt left to find.
        EXPECT_FALSE(AutoStraighten(r, kChannelCodeRgb)) << degrees;
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "text 16019");
        EXPECT_EQ(r->journal->Count(), 1);
    }
}

TEST_F(AutoFixTest, AnUprightPhotographIsNotTurnedAndSaysSoOnlyWhenAlone)
{
    ImageRecord* r = TiltedPhoto(240, 200, 120, 100, 0);
    ASSERT_NE(r, nullptr);
    FakeMessageSink boxes;
    EXPECT_FALSE(AutoStraighten(r, kChannelCodeRgb));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "text 16019");
    EXPECT_FALSE(UndoCanUndo(r)) << "no version";

    // The sequence sets this flag so that a step with nothing to do does not interrupt the run.
    // The message count stays at the 1 from the call above.
    AutoFixSetSilent(true);
    EXPECT_FALSE(AutoStraighten(r, kChannelCodeRgb));
    AutoFixSetSilent(false);
    EXPECT_EQ(boxes.shown.size(), 1u) << "nothing shown inside the sequence";
}

TEST_F(AutoFixTest, TheSequenceRunsTheEnabledStepsAndTheirUndoGivesBackThePicture)
{
    // Room for the six versions of the run.
    StorageLimits roomy;
    roomy.maximumKB = 96 * 48;
    roomy.spillMinimumKB = 64 * 1024;
    // The store is started with these limits before the picture is made, so the picture and all
    // versions of the run are kept under them.
    ASSERT_EQ(Start(roomy), kStatusOk);
    ImageRecord* r = TiltedPhoto(320, 300, 180, 150, 3);
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    AutoFixPrepare(r);
    for (int k = 0; k < kAutoStepCount; ++k)
        EXPECT_TRUE(AutoFixEnabled(k)) << k;
    EXPECT_EQ(AutoFixPartCount(), 6) << "the levels pair is one part";
    FakeMessageSink boxes;
    ASSERT_EQ(AutoFixRunSteps(r, kChannelCodeRgb), kStatusOk);
    EXPECT_FALSE(AutoFixSilent());
    for (int k : {kAutoStraighten, kAutoCrop, kAutoBrightness, kAutoColour, kAutoSharpen, kAutoUnsharp})
        EXPECT_TRUE(AutoFixApplied(k)) << k;
    // Brightness and contrast run as one levels step, and its version is booked under brightness.
    // Marking contrast too would make the undo count a version that does not exist.
    EXPECT_FALSE(AutoFixApplied(kAutoContrast)) << "the pair left one version, recorded once";
    // Versions steps forward again after counting, so the six versions are still applied when
    // AutoFixUndoApplied runs below.
    EXPECT_EQ(Versions(r), 6);
    EXPECT_EQ(r->journal->Count(), 6);
    EXPECT_TRUE(boxes.shown.empty());

    AutoFixUndoApplied(r);
    EXPECT_EQ(r->width, 320);
    EXPECT_EQ(r->height, 300);
    EXPECT_EQ(Diff(Read(r->buffers[0]), before), "");
    EXPECT_FALSE(UndoCanUndo(r));
    for (int k = 0; k < kAutoStepCount; ++k)
        EXPECT_FALSE(AutoFixApplied(k)) << k;
    // Taking back the steps does not remove their journal entries; they stay in the list and are
    // marked as undone.
    for (const JournalEntry* e = r->journal->First(); e; e = e->next)
        EXPECT_TRUE(e->IsUndone());
}

TEST_F(AutoFixTest, AStepThatFindsNothingLeavesNoVersionAndCancelTakesBackOnlyTheOthers)
{
    // Upright: straighten and crop (all photograph) leave nothing; the levels do.
    ImageRecord* r = MakeFrom(Kind::kGrey, 60, 50, [](int x, int y) {
        const int v = 90 + (x + y) % 40;
        return std::array<int, 3>{v, v, v};
    });
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    AutoFixPrepare(r);
    EXPECT_FALSE(AutoFixEnabled(kAutoColour)) << "a grey picture offers no colour stretch";
    AutoFixSetEnabled(kAutoSharpen, false);
    AutoFixSetEnabled(kAutoUnsharp, false);
    FakeMessageSink boxes;
    ASSERT_EQ(AutoFixRunSteps(r, kChannelCodeOne), kStatusOk);
    EXPECT_FALSE(AutoFixApplied(kAutoStraighten));
    EXPECT_FALSE(AutoFixApplied(kAutoCrop));
    EXPECT_TRUE(AutoFixApplied(kAutoBrightness));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(Versions(r), 1);
    AutoFixUndoApplied(r);
    EXPECT_EQ(Diff(Read(r->buffers[0]), before), "");
    EXPECT_FALSE(UndoCanUndo(r));

    // Alone afterwards, straightening says again that it found nothing.
    EXPECT_FALSE(AutoStraighten(r, kChannelCodeOne));
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(AutoFixTest, InsideTheSequenceTheLevelsStepDoesOnlyTheCheckedHalf)
{
    auto low = [](int x, int y) {
        const int v = 40 + (x + 2 * y) % 31;  // 40..70
        return std::array<int, 3>{v, v, v};
    };
    const struct {
        bool centre, stretch;
        // The expected values of the tones 40 and 70. Centring alone shifts by 127 - 55 = 72,
        // giving 112 and 142; stretching alone sends the two ends to 0 and 255.
        int at40, at70;
    } cases[] = {{true, false, 112, 142}, {false, true, 0, 255}};
    for (const auto& c : cases) {
        AutoFixResetForTests();
        ImageRecord* r = MakeFrom(Kind::kGrey, 40, 30, low);
        ASSERT_NE(r, nullptr);
        AutoFixPrepare(r);
        // All steps are switched off first, so the picture can show the effect of the one half
        // under test and nothing else.
        for (int k = 0; k < kAutoStepCount; ++k)
            AutoFixSetEnabled(k, false);
        AutoFixSetEnabled(kAutoBrightness, c.centre);
        AutoFixSetEnabled(kAutoContrast, c.stretch);
        ASSERT_EQ(AutoFixRunSteps(r, kChannelCodeOne), kStatusOk);
        EXPECT_TRUE(AutoFixApplied(c.centre ? kAutoBrightness : kAutoContrast));
        const Picture after = Read(r->buffers[0]);
        // Pixel (0, 0) holds 40 and pixel (30, 0) holds 40 + 30 = 70, the two ends of the used
        // range.
        EXPECT_EQ(after.at(0, 0, 0), c.at40) << c.centre;
        EXPECT_EQ(after.at(30, 0, 0), c.at70) << c.centre;
    }
}

TEST_F(AutoFixTest, ACancelDuringTheRunTakesBackWhatRan)
{
    ImageRecord* r = MakeFrom(Kind::kRgb, 120, 110, [](int x, int y) {
        const int v = 80 + (x * 3 + y) % 60;
        return std::array<int, 3>{v + 20, v, v - 10};
    });
    ASSERT_NE(r, nullptr);
    const Picture before = Read(r->buffers[0]);
    AutoFixPrepare(r);
    FakeMessageSink boxes;
    FakeProgressSink progress;
    // The third cancel test is the one after the levels.
    progress.cancelAfterTests(2);
    EXPECT_EQ(AutoFixRunSteps(r, kChannelCodeRgb), kProgressCancelled);
    // The silence must be lifted on the cancelled path too, or later steps run alone would stay
    // mute.
    EXPECT_FALSE(AutoFixSilent());
    EXPECT_EQ(Diff(Read(r->buffers[0]), before), "");
    EXPECT_FALSE(UndoCanUndo(r));
    for (int k = 0; k < kAutoStepCount; ++k)
        EXPECT_FALSE(AutoFixApplied(k)) << k;
}

TEST_F(AutoFixTest, TheContentAnalysisHandsTheScanTheBaseBufferAndAThreshold)
{
    ImageRecord* r = TiltedPhoto(160, 120, 80, 60, 0);
    ASSERT_NE(r, nullptr);
    int calls = 0;
    std::uint32_t threshold = 0;
    ASSERT_EQ(HistogramOfSelection(r,
                                   [&](const ImageBuffer& b, std::uint32_t t) {
                                       ++calls;
                                       threshold = t;
                                       EXPECT_EQ(b.storeHandle, r->buffers[0].storeHandle);
                                       return kStatusOk;
                                   }),
              kStatusOk);
    EXPECT_EQ(calls, 1);
    // The bed's grey is 250: the high point, less 32.
    EXPECT_EQ(threshold & 0xFF, 250u - 32u);
    // A failing scan's status comes back.
    EXPECT_EQ(HistogramOfSelection(r, [](const ImageBuffer&, std::uint32_t) { return kStatusNoMemory; }),
              kStatusNoMemory);
}

}  // namespace

}  // namespace auto_fix_test
