// The separation dialogs and the effect parameter dialogs, driven as a user
// would: what they show, what OK writes (print record, option record, the
// separation tables, the kept parameters, the apply routine's call) and what
// Cancel leaves alone.
#include "operations/ui/option_dialogs.h"

#include "tests/dialogs/support/shell_dialogs.h"

#include <cstring>
#include <vector>

#include "document/image_record.h"
#include "document/image_record.h"
#include "operations/effect_layer.h"
#include "paint/line_stepper.h"
#include "platform/memory_block.h"
#include "platform/memory_block.h"
#include "core/print_options.h"
#include "store/separation.h"
#include "tests/support/test_scope.h"

namespace option_dialogs_test {

namespace {

// One call of the apply routine: the effect it was asked for and its parameter block, read as
// 16-bit words.
struct Applied {
    std::int16_t id = 0;
    std::vector<std::int16_t> words;
};
// The calls in the order they came. SetUp empties the list, and tests that run several dialogs in
// a loop and count calls empty it again before each pass.
std::vector<Applied> g_applied;
// What RecordApply answers. Tests set it to an unusual value to see that the dialog's run hands
// the apply routine's status back unchanged.
Status g_applyAnswer = 0;

// Passed to OptionDialogs243Run in place of an effect. The span only views the caller's memory, so
// the words are copied out; the tests read them after the dialog is gone.
Status RecordApply(std::int16_t id, std::span<const std::byte> block)
{
    Applied a;
    a.id = id;
    // Two bytes make a word: a block of 56 bytes gives 28 words, and an odd last byte would be
    // dropped. The memcpy below uses the rounded size, so it cannot write past the vector.
    a.words.resize(block.size() / 2);
    std::memcpy(a.words.data(), block.data(), a.words.size() * 2);
    g_applied.push_back(a);
    return g_applyAnswer;
}

// Passes the four entered values through and ends the block with the fixed marks 1, 2, 3. A block
// that carries these marks has gone through the hook.
void FakeSnap(EmbossParams& block, std::int16_t size, std::int16_t gain, std::int16_t bias, std::int16_t angle)
{
    block = {size, gain, bias, angle, 1, 2, 3};
}

// The print record, the separation tables, the kept parameters and the hooks are global, so they
// are reset both before and after each test; otherwise a value entered in one test would be the
// starting value of the next.
class OptionDialogsTest : public ShellDialogTest {
protected:
    void SetUp() override
    {
        ShellDialogTest::SetUp();
        PrintOptionsReset();
        OptionDialogsResetForTests();
        OptionDialogHooks hooks;
        hooks.snapAngleToSteps = FakeSnap;
        OptionDialogsSetHooks(hooks);
        g_applied.clear();
        g_applyAnswer = 0;
        PrintOptionRecord& r = *PrintOptionsGet();
        // The starting values that the tests expect to see in the dialogs: under colour removal
        // with 80 and 250 here, ink set 0 with a tone percent of 10 on the next line.
        PrintSetSeparationValues(r, kBlackUcr35, 80, 250);
        PrintSetSeparationMode(r, 0, 10);
        // Built last, from the finished record. A test that later finds other values in the tables
        // knows that the dialog has rebuilt them.
        EXPECT_EQ(BuildSeparationTables(r), kStatusOk);
    }
    void TearDown() override
    {
        // What this fixture set up goes first and the shell's own TearDown runs last, the reverse
        // of SetUp.
        OptionDialogsResetForTests();
        SeparationTablesFree();
        PrintOptionsReset();
        ShellDialogTest::TearDown();
    }

    // These helpers are static so that scripts without a capture can call them; they need nothing
    // from the fixture object.
    static std::string Text(PDialog* d, int id) { return GetDlgItemText(d->hwnd(), id); }
    static void Type(PDialog* d, int id, const std::string& text) { Retype(ControlOf<QLineEdit>(d, id), text); }
    static void Press(PDialog* d, int id) { QTest::mouseClick(ControlOf<QPushButton>(d, id), Qt::LeftButton); }
    // Moves a combo's selection with the arrow keys, as a user would.
    static void Choose(PDialog* d, int id, int index)
    {
        QComboBox* combo = ControlOf<QComboBox>(d, id);
        ASSERT_NE(combo, nullptr);
        combo->setFocus();
        // The index is read again after every key, so a move from 0 to 3 passes through 1 and 2,
        // and the dialog sees those changes too. The index must exist in the list: the selection
        // stops at either end, and the loop would then never finish.
        while (combo->currentIndex() < index)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > index)
            QTest::keyClick(combo, Qt::Key_Up);
    }
};

// ---- black generation ----

TEST_F(OptionDialogsTest, BlackGenerationShowsTheRecordAndOkStoresMirrorsAndRebuilds)
{
    // The script runs while the modal dialog is open; the second lambda opens it and returns only
    // when it has closed, so the checks below see the final state.
    WhileShown(
        "Separation",
        [](PDialog* d) {
            QComboBox* combo = ControlOf<QComboBox>(d, kSeparationBlackGeneration);
            ASSERT_NE(combo, nullptr);
            EXPECT_EQ(combo->count(), 5);
            EXPECT_EQ(combo->currentIndex(), kBlackUcr35);
            EXPECT_EQ(combo->itemText(4).toStdString(), LoadResString(304));
            EXPECT_EQ(Text(d, kSeparationBlackStrength), "80");
            EXPECT_EQ(Text(d, kSeparationThirdValue), "250");
            Choose(d, kSeparationBlackGeneration, kBlackGcr);
            Type(d, kSeparationBlackStrength, "55");
            // 300 is the highest value this field takes, so the upper limit itself is shown to be
            // accepted.
            Type(d, kSeparationThirdValue, "300");
            Press(d, IDOK);
        },
        [] {
            SeparationDialogRun();
            return 0;
        });
    const PrintOptionRecord& r = *PrintOptionsGet();
    EXPECT_EQ(r.black_generation, kBlackGcr);
    EXPECT_EQ(r.black_strength, 55);
    EXPECT_EQ(r.third_separation_value, 300);
    // The option record mirrors the three values in the order generation, strength, third value.
    EXPECT_EQ(OptionsGet()->separationValues, (std::array<std::int16_t, 3>{kBlackGcr, 55, 300}));
    // SetUp built the tables with kBlackUcr35, so this value can only come from a second build
    // made by OK.
    EXPECT_EQ(SeparationTablesGet().black_generation, kBlackGcr);
    EXPECT_EQ(DlgOpenCount(), 0);
}

TEST_F(OptionDialogsTest, CancelAndOutOfRangeValuesWriteNothing)
{
    // Copies, not references: the dialog writes to these same global records, and a reference
    // would be compared with itself.
    const PrintOptionRecord before = *PrintOptionsGet();
    const auto optionsBefore = OptionsGet()->separationValues;
    struct Case {
        int id;
        const char* text;
        const char* message;
    };
    // The first three texts lie one step outside the limits 50 to 100 and 200 to 300. The last
    // case has no message: it types nothing and only cancels after the combo has been changed.
    for (const Case& c : {Case{kSeparationBlackStrength, "49", "49 is out of range: enter a value from 50 to 100."},
             Case{kSeparationBlackStrength, "101", "101 is out of range: enter a value from 50 to 100."},
             Case{kSeparationThirdValue, "199", "199 is out of range: enter a value from 200 to 300."},
             Case{kSeparationThirdValue, "", nullptr}}) {
        SCOPED_TRACE(c.text);
        // The list grows with each refusal, so it is emptied for each case; the count of exactly
        // one below depends on it.
        messages_.shown.clear();
        bool stillOpen = false;
        WhileShown(
            "Separation",
            [&](PDialog* d) {
                // Changed in every case, so that a refused OK which stored the valid fields before
                // finding the bad one would show up in black_generation.
                Choose(d, kSeparationBlackGeneration, kBlackNone);
                if (c.message) {
                    Type(d, c.id, c.text);
                    Press(d, IDOK);
                    stillOpen = ShownDialog("Separation") != nullptr;
                }
                // Needed after a refusal as well: the dialog is still open then, and the modal run
                // returns only when it closes.
                Press(d, IDCANCEL);
            },
            [] {
                SeparationDialogRun();
                return 0;
            });
        if (c.message) {
            EXPECT_TRUE(stillOpen);
            ASSERT_EQ(messages_.shown.size(), 1u);
            EXPECT_EQ(messages_.shown[0].text, c.message);
        }
        EXPECT_EQ(PrintOptionsGet()->black_generation, before.black_generation);
        EXPECT_EQ(PrintOptionsGet()->black_strength, before.black_strength);
        EXPECT_EQ(PrintOptionsGet()->third_separation_value, before.third_separation_value);
        EXPECT_EQ(OptionsGet()->separationValues, optionsBefore);
    }
}

// ---- ink set and impurities ----

TEST_F(OptionDialogsTest, OkInTheInkSetDialogStoresItAndSetsItsPresetImpurities)
{
    // Impurities entered earlier give way to the preset of the ink set chosen.
    PrintOptionsGet()->impurities = {1, 1, 1, 1, 1, 1};
    WhileShown(
        "Ink Set",
        [](PDialog* d) {
            EXPECT_EQ(ControlOf<QComboBox>(d, kInkSetCombo)->currentIndex(), 0);
            EXPECT_EQ(Text(d, kInkSetTonePercent), "10");
            // The arrow keys pass entries 1 and 2 on the way. The preset expected below is that of
            // entry 3, the one selected when OK is pressed.
            Choose(d, kInkSetCombo, 3);
            Type(d, kInkSetTonePercent, "-40");
            Press(d, IDOK);
        },
        [] {
            InkSetDialogRun();
            return 0;
        });
    const PrintOptionRecord& r = *PrintOptionsGet();
    EXPECT_EQ(r.ink_set, 3);
    EXPECT_EQ(r.tone_percent, -40);
    const std::array<std::int16_t, 6> preset3 = {8, 1, 40, 2, 32, 25};
    EXPECT_EQ(r.impurities, preset3);
    // The preset goes to the option record as well as to the print record, so the two agree after
    // OK.
    EXPECT_EQ(OptionsGet()->separationDialogValues, preset3);
    EXPECT_EQ(SeparationTablesGet().a, 8);
}

TEST_F(OptionDialogsTest, ANegativeInkSetOpensOnTheSecondEntryAndCancelKeepsIt)
{
    PrintOptionsGet()->ink_set = -1;
    const auto impurities = PrintOptionsGet()->impurities;
    // No combo reports -5, as an empty selection is -1, so a script that never ran cannot pass for
    // a result.
    int shown = -5;
    WhileShown(
        "Ink Set",
        [&](PDialog* d) {
            shown = ControlOf<QComboBox>(d, kInkSetCombo)->currentIndex();
            Type(d, kInkSetTonePercent, "20");
            Press(d, IDCANCEL);
        },
        [] {
            InkSetDialogRun();
            return 0;
        });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(PrintOptionsGet()->ink_set, -1);
    EXPECT_EQ(PrintOptionsGet()->tone_percent, 10);
    EXPECT_EQ(PrintOptionsGet()->impurities, impurities);
}

// Two modal runs are nested here. The last arrow key reaches the custom entry, the impurities
// dialog opens and runs inside that key press, and only after its OK does control come back to
// Choose and to the outer script.
TEST_F(OptionDialogsTest, TheCustomEntryOpensTheImpuritiesAndClosesTheInkSetDialogUnstored)
{
    bool inkSetGone = false;
    std::vector<std::string> shownImpurities;
    WhileShown(
        "Ink Set",
        [&](PDialog* d) {
            Type(d, kInkSetTonePercent, "30");
            // The impurities dialog runs inside the change of the combo.
            QTimer::singleShot(0, TestScope(), [&] {
                PDialog* imp = ShownDialog("Ink Impurities");
                // A failed ASSERT leaves only this lambda; the rest of the test still runs.
                ASSERT_NE(imp, nullptr);
                for (int i = 0; i < 6; ++i)
                    shownImpurities.push_back(Text(imp, kInkImpurityFirst + i));
                // Six different values, so that a mix-up of two fields would be noticed. The last
                // one, 100, is the upper limit.
                const char* values[] = {"12", "3", "30", "4", "40", "100"};
                for (int i = 0; i < 6; ++i)
                    Type(imp, kInkImpurityFirst + i, values[i]);
                Press(imp, IDOK);
            });
            Choose(d, kInkSetCombo, kInkSetCustom);
            // Closed at once, not waiting for an OK or Cancel of its own.
            inkSetGone = DlgOpenCount() == 0;
        },
        [] {
            InkSetDialogRun();
            return 0;
        });
    EXPECT_TRUE(inkSetGone);
    // The inner dialog opens with the impurities already in the print record, not with blank
    // fields.
    EXPECT_EQ(shownImpurities, (std::vector<std::string>{"10", "0", "33", "5", "45", "10"}));
    const PrintOptionRecord& r = *PrintOptionsGet();
    const std::array<std::int16_t, 6> entered = {12, 3, 30, 4, 40, 100};
    EXPECT_EQ(r.impurities, entered);
    EXPECT_EQ(OptionsGet()->separationDialogValues, entered);
    // Neither the ink set nor the tone correction of the closed dialog.
    EXPECT_EQ(r.ink_set, 0);
    // The 30 typed before the custom entry was chosen is lost with the ink set dialog, and the 10
    // from SetUp stays.
    EXPECT_EQ(r.tone_percent, 10);
    EXPECT_EQ(SeparationTablesGet().a, 12);
    EXPECT_EQ(DlgOpenCount(), 0);
}

TEST_F(OptionDialogsTest, ImpuritiesAbove100AreRefusedAndCancelKeepsTheOldOnes)
{
    const auto before = PrintOptionsGet()->impurities;
    bool stillOpen = false;
    WhileShown(
        "Ink Impurities",
        [&](PDialog* d) {
            // The sixth and last field, one above its limit, with the first five left valid: the
            // check has to reach the end of the row.
            Type(d, kInkImpurityFirst + 5, "101");
            Press(d, IDOK);
            stillOpen = ShownDialog("Ink Impurities") != nullptr;
            Press(d, IDCANCEL);
        },
        [] {
            InkImpuritiesDialogRun();
            return 0;
        });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "101 is out of range: enter a value from 0 to 100.");
    EXPECT_EQ(PrintOptionsGet()->impurities, before);
}

// ---- parameter dialogs ----

TEST_F(OptionDialogsTest, UnknownKindsShowNothing)
{
    // Called without a script, since no dialog opens and the run returns at once. The answer is 0,
    // which differs from the 1 that a cancelled dialog gives.
    for (int kind : {0, 7, -1}) {
        EXPECT_EQ(OptionDialogs243Run(kind, RecordApply), 0);
        EXPECT_EQ(DlgOpenCount(), 0);
    }
    EXPECT_TRUE(g_applied.empty());
}

TEST_F(OptionDialogsTest, AmountDialogsKeepTheirValueAndApplyTheirEffect)
{
    struct Case {
        int kind;
        const char* caption;
        std::int16_t effect;
        // A pointer to member, so that one loop can check the field that belongs to each dialog.
        std::int16_t OptionDialogKept::*kept;
    };
    for (const Case& c : {Case{kDialogMosaic, "Mosaic", kEffectMosaic, &OptionDialogKept::mosaic},
             Case{kDialogZigZag, "ZigZag", kEffectZigZag, &OptionDialogKept::zigzag},
             Case{kDialogQuake, "Quake", kEffectQuake, &OptionDialogKept::quake}}) {
        SCOPED_TRACE(c.caption);
        g_applied.clear();
        // Neither 0 nor the 1 of a cancel, so the check of st can only pass if the apply routine's
        // answer came through.
        g_applyAnswer = 77;
        std::string first;
        const Status st = WhileShown(
            c.caption,
            [&](PDialog* d) {
                first = Text(d, kAmountValue);
                Type(d, kAmountValue, "35");
                Press(d, IDOK);
            },
            [&] { return OptionDialogs243Run(c.kind, RecordApply); });
        // Each of the three dialogs starts at 50 even though the one before it was left at 35, so
        // their values are kept apart.
        EXPECT_EQ(first, "50");
        EXPECT_EQ(st, 77);
        ASSERT_EQ(g_applied.size(), 1u);
        EXPECT_EQ(g_applied[0].id, c.effect);
        EXPECT_EQ(g_applied[0].words, std::vector<std::int16_t>{35});
        EXPECT_EQ(OptionDialogsKept().*(c.kept), 35);
        // The next opening shows the kept value.
        std::string second;
        // The second run is cancelled: it shows the 35 that was kept and answers 1.
        EXPECT_EQ(WhileShown(
                      c.caption,
                      [&](PDialog* d) {
                          second = Text(d, kAmountValue);
                          Press(d, IDCANCEL);
                      },
                      [&] { return OptionDialogs243Run(c.kind, RecordApply); }),
                  1) << "cancel";
        EXPECT_EQ(second, "35");
    }
}

TEST_F(OptionDialogsTest, AnAmountOfZeroActsAsCancelAndCancelAppliesNothing)
{
    // The first pass presses OK with 0, the second cancels a valid 20. Both must answer 1 and
    // leave the kept amount at 50, so the 0 is not remembered either.
    for (bool zero : {true, false}) {
        const Status st = WhileShown(
            "Mosaic",
            [&](PDialog* d) {
                Type(d, kAmountValue, zero ? "0" : "20");
                Press(d, zero ? IDOK : IDCANCEL);
            },
            [] { return OptionDialogs243Run(kDialogMosaic, RecordApply); });
        EXPECT_EQ(st, 1);
        EXPECT_EQ(OptionDialogsKept().mosaic, 50);
        EXPECT_EQ(DlgOpenCount(), 0);
    }
    EXPECT_TRUE(g_applied.empty());
}

TEST_F(OptionDialogsTest, TheMatrixStartsSharpeningAndOkHandsOverTheWholeBlock)
{
    std::vector<std::string> shown;
    const Status st = WhileShown(
        "Matrix 5 x 5",
        [&](PDialog* d) {
            // The 25 weights have consecutive ids. Number 12 is the centre of the 5 x 5 square,
            // and 7, 11, 13 and 17 are its four direct neighbours.
            for (int i = 0; i < 25; ++i)
                shown.push_back(Text(d, kParamFirst + i));
            EXPECT_EQ(Text(d, kMatrixDivisor), "8");
            EXPECT_EQ(Text(d, kMatrixOffset), "0");
            // The first and the last weight, the divisor and the offset are set to the ends of
            // their ranges, which must be accepted.
            Type(d, kParamFirst + 0, "-127");
            Type(d, kParamFirst + 24, "127");
            Type(d, kMatrixDivisor, "511");
            Type(d, kMatrixOffset, "-255");
            Press(d, IDOK);
        },
        [] { return OptionDialogs243Run(kDialogMatrix, RecordApply); });
    EXPECT_EQ(st, kStatusOk);
    std::vector<std::string> start(25, "0");
    // The weights add up to 12 - 4 = 8, the same as the starting divisor, so an even area keeps
    // its brightness.
    start[12] = "12";
    for (int i : {7, 11, 13, 17})
        start[static_cast<std::size_t>(i)] = "-1";
    EXPECT_EQ(shown, start);
    ASSERT_EQ(g_applied.size(), 1u);
    EXPECT_EQ(g_applied[0].id, kEffectMatrix);
    ASSERT_EQ(g_applied[0].words.size(), 28u);  // size, offset, divisor, 25 weights
    EXPECT_EQ(g_applied[0].words[0], 5);
    EXPECT_EQ(g_applied[0].words[1], -255);
    // The offset stands before the divisor in the block. Weight i is word 3 + i, so the last one,
    // number 24, is word 27.
    EXPECT_EQ(g_applied[0].words[2], 511);
    EXPECT_EQ(g_applied[0].words[3], -127);
    // Weights that were not typed over go into the block with their starting values.
    EXPECT_EQ(g_applied[0].words[3 + 12], 12);
    EXPECT_EQ(g_applied[0].words[3 + 7], -1);
    EXPECT_EQ(g_applied[0].words[27], 127);
    // The journal takes a 5 x 5 block at its full length.
    const auto bytes = std::as_bytes(std::span(g_applied[0].words));
    // 28 words of 2 bytes each make 56.
    EXPECT_EQ(EffectJournalRecordFor(kEffectMatrix, bytes).length, 56);
}

TEST_F(OptionDialogsTest, MatrixLimitsAreEnforced)
{
    struct Case {
        int id;
        const char* text;
        const char* message;
    };
    // Each text is one step past a limit. The divisor starts at 1, so 0 is refused before any
    // effect could divide by it.
    for (const Case& c : {Case{kParamFirst + 3, "128", "128 is out of range: enter a value from -127 to 127."},
             Case{kMatrixDivisor, "0", "0 is out of range: enter a value from 1 to 511."},
             Case{kMatrixOffset, "256", "256 is out of range: enter a value from -255 to 255."}}) {
        SCOPED_TRACE(c.text);
        messages_.shown.clear();
        const Status st = WhileShown(
            "Matrix 5 x 5",
            [&](PDialog* d) {
                Type(d, c.id, c.text);
                Press(d, IDOK);
                // The refusal leaves the dialog open; this closes it, which is why st is 1.
                Press(d, IDCANCEL);
            },
            [] { return OptionDialogs243Run(kDialogMatrix, RecordApply); });
        EXPECT_EQ(st, 1);
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(messages_.shown[0].text, c.message);
    }
    EXPECT_TRUE(g_applied.empty());
    // Neither the refused entries nor the cancels have changed what the dialog keeps.
    EXPECT_EQ(OptionDialogsKept().matrix.divisor, 8);
}

TEST_F(OptionDialogsTest, EmbossKeepsItsFourValuesAndHandsOverTheSnappedBlock)
{
    std::vector<std::string> shown;
    // A negative status this time: it must come back from the run as it is.
    g_applyAnswer = -7001;
    const Status st = WhileShown(
        "Emboss",
        [&](PDialog* d) {
            for (int i = 0; i < 4; ++i)
                shown.push_back(Text(d, kParamFirst + i));
            // Only the first and the last field are changed; the 100 and 50 between them must go
            // over as they were shown.
            Type(d, kParamFirst + 0, "7");
            Type(d, kParamFirst + 3, "-180");
            Press(d, IDOK);
        },
        [] { return OptionDialogs243Run(kDialogEmboss, RecordApply); });
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "100", "50", "135"}));
    EXPECT_EQ(st, -7001);
    ASSERT_EQ(g_applied.size(), 1u);
    EXPECT_EQ(g_applied[0].id, kEffectEmboss);
    EXPECT_EQ(g_applied[0].words, (std::vector<std::int16_t>{7, 100, 50, -180, 1, 2, 3}));
    // Only the four entered values are kept, without the three added by the snapping, and they are
    // kept although the apply routine answered -7001.
    EXPECT_EQ(OptionDialogsKept().emboss, (std::array<std::int16_t, 4>{7, 100, 50, -180}));
}

// The program leaves the seam empty: the taps come from the painting
// engine's line snapping, as the gallery's emboss takes them.
TEST_F(OptionDialogsTest, EmbossInTheProgramTakesThePaintingEnginesTaps)
{
    OptionDialogsSetHooks({});
    const Status st = WhileShown(
        "Emboss", [](PDialog* d) { Press(d, IDOK); }, [] { return OptionDialogs243Run(kDialogEmboss, RecordApply); });
    EXPECT_EQ(st, kStatusOk);
    ASSERT_EQ(g_applied.size(), 1u);
    EXPECT_EQ(g_applied[0].id, kEffectEmboss);
    SnappedLine taps;
    // The same four values the dialog opens with, so the block it handed over can be compared word
    // by word with a direct call.
    SnapAngleToSteps(&taps, 3, 100, 50, 135);
    EXPECT_EQ(g_applied[0].words, (std::vector<std::int16_t>{taps.n, taps.strength, taps.amount, taps.startRow,
                                                             taps.startColumn, taps.endRow, taps.endColumn}));
    EXPECT_EQ(taps.n, 3);
    // Row * 3 + column gives each cell of a 3 x 3 grid its own number, for example 6 for row 2,
    // column 0. Different numbers mean that the two ends lie in different cells.
    EXPECT_NE(taps.startRow * 3 + taps.startColumn, taps.endRow * 3 + taps.endColumn) << "a line, not a point";
}

TEST_F(OptionDialogsTest, AddNoiseLevelsFollowTheButtonAndTheButtonIsKept)
{
    // The dialog starts on the low button, so the order high, medium, low makes each pass choose a
    // button other than the one already checked.
    const std::pair<int, std::int16_t> cases[] = {{kNoiseHigh, 64}, {kNoiseMedium, 32}, {kNoiseLow, 16}};
    int previous = kNoiseLow;
    for (const auto& [button, level] : cases) {
        SCOPED_TRACE(button);
        g_applied.clear();
        bool previousChecked = false;
        const Status st = WhileShown(
            "Add Noise",
            [&](PDialog* d) {
                // Read before the click, because checking one radio button of a group unchecks the
                // others.
                previousChecked = ControlOf<QRadioButton>(d, previous)->isChecked();
                Click(ControlOf<QRadioButton>(d, button));
                Press(d, IDOK);
            },
            [] { return OptionDialogs243Run(kDialogAddNoise, RecordApply); });
        EXPECT_EQ(st, kStatusOk);
        EXPECT_TRUE(previousChecked);
        ASSERT_EQ(g_applied.size(), 1u);
        EXPECT_EQ(g_applied[0].id, kEffectAddNoise);
        EXPECT_EQ(g_applied[0].words, std::vector<std::int16_t>{level});
        // The id of the button is kept, not the level that was handed over.
        EXPECT_EQ(OptionDialogsKept().noiseButton, button);
        previous = button;
    }
}

// ---- preview box ----

int g_renders = 0;
Rect16 g_renderSource, g_renderDestination;
// When set, FakeRender answers 0 in place of a block, which stands for a render that failed.
bool g_renderFails = false;
// Notes what it was asked to render and returns a real block, so that BlockCount shows whether the
// box frees it. The contents of the block are left unset.
BlockHandle FakeRender(const ImageBuffer&, const Rect16& source, const Rect16& destination, int flag)
{
    ++g_renders;
    g_renderSource = source;
    g_renderDestination = destination;
    EXPECT_EQ(flag, 1);
    if (g_renderFails)
        return 0;
    // Three bytes for each pixel. The destination starts at 0, 0, so right and bottom are its
    // width and height: 100 x 50 needs 15000 bytes.
    return BlockAlloc(std::size_t(destination.right) * destination.bottom * 3, 0);
}

class PreviewBoxTest : public OptionDialogsTest {
protected:
    void SetUp() override
    {
        OptionDialogsTest::SetUp();
        // Starts from empty hooks, so the fake snapping set by the base fixture is not in force in
        // these tests.
        OptionDialogHooks hooks;
        hooks.renderRegion32 = FakeRender;
        OptionDialogsSetHooks(hooks);
        g_renders = 0;
        g_renderFails = false;
    }
    // Describes a 24-bit picture without giving it any pixels, which is enough because FakeRender
    // does not look at the buffer. Sizes must fit in 16 signed bits for the bounds.
    static ImageBuffer Buffer(int width, int height)
    {
        ImageBuffer b{};
        b.depth = 24;
        b.width = static_cast<std::uint16_t>(width);
        b.height = static_cast<std::uint16_t>(height);
        b.bounds = Rect16{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
        return b;
    }
    // The casts are required: braces do not accept an int for a 16-bit field without them.
    static Rect16 R(int left, int top, int right, int bottom)
    {
        return Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
            static_cast<std::int16_t>(bottom)};
    }
};

TEST_F(PreviewBoxTest, ASmallBufferIsCentredInTheItemAndALargeOneKeepsItsBounds)
{
    struct Case {
        int width, height;
        Rect16 draw;
    };
    // The item is 300 x 200 inside, so a 100 x 50 picture starts at (300 - 100) / 2 = 100 and (200
    // - 50) / 2 = 75. For 101 x 51 the halves 99.5 and 74.5 are cut to 99 and 74. The 400 x 300
    // picture is neither moved nor clipped.
    for (const Case& c : {Case{100, 50, R(100, 75, 200, 125)}, Case{400, 300, R(0, 0, 400, 300)},
             Case{300, 200, R(0, 0, 300, 200)}, Case{101, 51, R(99, 74, 200, 125)}}) {
        SCOPED_TRACE(c.width);
        const ImageBuffer buffer = Buffer(c.width, c.height);
        PreviewBox box;
        box.buffer = &buffer;
        box.itemRect = R(1, 1, 301, 201);  // a 302 x 202 item inside its border
        box.bounds = buffer.bounds;
        PreviewBoxRender(&box);
        EXPECT_EQ(box.drawRect, c.draw);
        ASSERT_NE(box.pixels, 0u);
        EXPECT_EQ(g_renderSource, R(0, 0, c.width, c.height));
        // The destination has the size of drawRect but starts at 0, 0: the pixels hold the picture
        // alone, without the margin around it.
        EXPECT_EQ(g_renderDestination, R(0, 0, c.draw.right - c.draw.left, c.draw.bottom - c.draw.top));
        PreviewBoxFree(&box);
        EXPECT_EQ(box.pixels, 0u);
    }
}

TEST_F(PreviewBoxTest, RenderingAgainFreesTheOldPixelsAndAFailedRenderLeavesNone)
{
    // Other blocks may already exist at this point, so only the difference from this count is
    // checked.
    const std::size_t blocks = BlockCount();
    const ImageBuffer buffer = Buffer(10, 10);
    PreviewBox box;
    box.buffer = &buffer;
    box.itemRect = R(1, 1, 51, 51);
    box.bounds = buffer.bounds;
    PreviewBoxRender(&box);
    PreviewBoxRender(&box);
    // Two renders, but only one block more than before: the second one freed the pixels of the
    // first.
    EXPECT_EQ(BlockCount(), blocks + 1);
    g_renderFails = true;
    PreviewBoxRender(&box);
    EXPECT_EQ(box.pixels, 0u);
    // The old block is gone even though the render that should have replaced it failed, so no
    // outdated picture stays behind.
    EXPECT_EQ(BlockCount(), blocks);
    PreviewBoxPaint(&box);  // nothing to show
    // Three calls of PreviewBoxRender and no fourth: painting an empty box does not start a
    // render.
    EXPECT_EQ(g_renders, 3);
}

TEST_F(PreviewBoxTest, InitTakesTheItemInsideItsBorderAndRenders)
{
    const ImageBuffer buffer = Buffer(20, 10);
    Rect16 item, inner, draw;
    // The first amount's place, wider than the picture, serves as the box.
    constexpr int kBoxItem = 8194;
    // Static, so that the callback below can use it without a capture. It gets its value only when
    // DlgCreate returns.
    static DialogHandle h = 0;
    h = DlgCreate(0, kAddNoiseTemplate,
                  [] { DlgAddUserItem(h, kBoxItem, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });
    // The upper 16 bits of a handle tell the kind of dialog.
    ASSERT_EQ(h >> 16, kDlgKindRecorded);
    WhileShown(
        "Add Noise",
        [&](PDialog*) {
            PreviewBox box;
            PreviewBoxInit(&box, h, kBoxItem, &buffer);
            // Asked for while the dialog is open. The rectangles are copied out here because the
            // box and the dialog are gone when they are compared.
            ASSERT_EQ(DlgGetItemRect(h, kBoxItem, item), kStatusOk);
            inner = box.itemRect;
            draw = box.drawRect;
            EXPECT_NE(box.pixels, 0u);
            PreviewBoxPaint(&box);
            PreviewBoxFree(&box);
            // The script ends the modal run itself, after the box has been freed.
            DlgClose(h);
        },
        [&] { return DlgRunModal(h, kAddNoiseTemplate, 0, 1); });
    EXPECT_EQ(inner, R(item.left + 1, item.top + 1, item.right - 1, item.bottom - 1));
    const int innerWidth = inner.right - inner.left;
    // The picture is 20 wide and is centred only in a wider space; without this the margin checked
    // below would mean nothing.
    ASSERT_GT(innerWidth, 20);
    EXPECT_EQ(draw.left, (innerWidth - 20) / 2);
    EXPECT_EQ(draw.right - draw.left, 20);
    // The one render is the one made by PreviewBoxInit; PreviewBoxPaint used its pixels and added
    // none.
    EXPECT_EQ(g_renders, 1);
}

}  // namespace

}  // namespace option_dialogs_test
