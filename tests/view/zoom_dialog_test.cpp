// The zoom dialog on its real template, driven on Qt's offscreen platform:
// what it starts from, OK applying the chosen ratio, Cancel, and factors
// outside 1..16 refused.

#include "view/zoom_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "dialogs/dialog.h"
#include "document/image_record.h"
#include "platform/messages.h"
#include "platform/qt/pdialog.h"
#include "platform/resource_library.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "core/ui_state.h"
#include "view/zoom.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/test_scope.h"
#include "view/ports.h"

namespace zoom_dialog_test {

namespace {

// One library serves all tests in the program. It is opened on first use, and every later call
// tries again as long as it is closed.
ResourceLibrary& Library()
{
    static ResourceLibrary library;
    // A library that failed to open stays closed, and the tests that ask it
    // for a dialog fail on their own checks.
    if (!library.isOpen())
        (void)library.open(std::string(VISTRL_BINARY_DIR) + "/ROVAVID.DLL");
    return library;
}

using namespace dialog_probe;

// Counts the image-changed calls. It is global because the hook is a plain function with no access
// to the fixture; SetUp sets it back to 0.
int g_changes = 0;
void CountChange(ViewContext*) { ++g_changes; }

class ZoomDialogTest : public ::testing::Test {
protected:
    static constexpr const char* kTitle = "Zoom Tester";

    void SetUp() override
    {
        InstallWindowSurfaces();
        ASSERT_TRUE(Library().isOpen());
        Library().installAsStringSource();
        DlgReset();
        UiReset();
        UiInit(0, kTitle, "/tmp");
        DlgInit(&Library(), kTitle);
        DlgSetBackgroundMode(0);
        ZoomResetForTests();
        auto& hooks = ViewLayer().zoom;
        // Hooks belong to the view layer and outlive a test, so they are all cleared before the
        // two needed here are set.
        hooks = {};
        hooks.imageChanged = CountChange;
        hooks.screenWidth = [] { return 800; };
        g_changes = 0;
        image_ = ImageRecord{};
        image_.width = 400;
        image_.height = 300;
        view_ = ViewContext{};
        // The view points into the fixture, so image_ has to live as long as view_ is used.
        view_.image = &image_;
        view_.frame = Rect16{0, 0, 200, 100};
        // At 1:1 the client size equals the image's 400 by 300, which makes the sizes expected
        // after a zoom easy to derive.
        view_.zoomNumerator = 1;
        view_.zoomDenominator = 1;
        view_.clientWidth = 400;
        view_.clientHeight = 300;
        view_.visible = Rect16{100, 100, 300, 200};
    }
    void TearDown() override
    {
        // Closes whatever dialogs a failed test left open, while the dialog records still exist.
        // The handle passed to DlgClose is the slot plus 0x10000, so slot 2 is closed as 0x10002.
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (DlgGetRecord(static_cast<DialogHandle>(slot)))
                DlgClose(0x10000u + static_cast<DialogHandle>(slot));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZoomResetForTests();
        DlgReset();
        UiReset();
        ResetWindowsForTests();
    }

    // Runs script once the modal run shows the dialog; a dialog the script
    // leaves open is cancelled, so the run cannot hang.
    std::int16_t Run(std::function<void(PDialog*)> script)
    {
        // ZoomDialog does not return until the dialog closes, so the script is queued beforehand
        // and runs from the event loop of the modal run.
        QTimer::singleShot(0, TestScope(), [script] {
            PDialog* d = ShownDialog("Zoom");
            EXPECT_NE(d, nullptr) << "the zoom dialog is not shown";
            if (d)
                script(d);
            // Queued only after the script has run, so it cannot cancel too early. The QPointer
            // turns null if the dialog has been deleted by then, and a dialog that is closed but
            // not yet deleted is not visible.
            QTimer::singleShot(0, TestScope(), [dialog = QPointer<PDialog>(d)] {
                if (dialog && dialog->isVisible())
                    QTest::keyClick(dialog, Qt::Key_Escape);
            });
        });
        return ZoomDialog(&view_);
    }

    ZoomRatio Ratio() const { return {view_.zoomNumerator, view_.zoomDenominator}; }

    ImageRecord image_{};
    ViewContext view_{};
};

TEST_F(ZoomDialogTest, StartsFromTheViewsRatio)
{
    // The side of the ratio that is not 1 picks the button and the value: 3:1 enlarges by 3, 1:4
    // reduces by 4. With bit 0x4000 in the mode, 2:5 is not shown and the dialog starts at enlarge
    // by 1.
    struct Case {
        std::int16_t num, den;
        std::uint16_t mode;
        int checked;
        const char* value;
    } cases[] = {
        {3, 1, 135, kZoomItemEnlarge, "3"},
        {1, 4, 135, kZoomItemReduce, "4"},
        {2, 5, 0x4000 | 135, kZoomItemEnlarge, "1"},
    };
    for (const Case& c : cases) {
        view_.zoomNumerator = c.num;
        view_.zoomDenominator = c.den;
        view_.displayMode = c.mode;
        // Starts false, so a dialog that never appears fails the check below.
        bool checked = false;
        std::string value;
        Run([&](PDialog* d) {
            checked = Checked(d, c.checked);
            value = Text(d, kZoomItemValue);
        });
        EXPECT_TRUE(checked) << c.num << ":" << c.den;
        EXPECT_EQ(value, c.value) << c.num << ":" << c.den;
    }
    // The scripts only look, and Run then presses Escape, so no ratio was applied in any case.
    EXPECT_EQ(g_changes, 0);
}

TEST_F(ZoomDialogTest, OkAppliesTheChosenRatio)
{
    // Picks the direction first, then the factor, then OK: reduce with 3 means 1:3.
    Run([](PDialog* d) {
        Click(d, kZoomItemReduce);
        Type(d, kZoomItemValue, "3");
        Click(d, IDOK);
    });
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 3}));
    EXPECT_EQ(ZoomGetDialogRatio(), (ZoomRatio{1, 3}));
    // 400 / 3 is 133.3, cut to 133.
    EXPECT_EQ(view_.clientWidth, 133);
    EXPECT_EQ(g_changes, 1);

    // The view now stands at 1:3, so the second run also has to switch the direction back to
    // enlarge.
    Run([](PDialog* d) {
        Click(d, kZoomItemEnlarge);
        Type(d, kZoomItemValue, "6");
        Click(d, IDOK);
    });
    EXPECT_EQ(Ratio(), (ZoomRatio{6, 1}));
    // 400 * 6 is 2400: the client width is not limited to the 800 the screen hook reports.
    EXPECT_EQ(view_.clientWidth, 2400);
    EXPECT_EQ(g_changes, 2);
}

TEST_F(ZoomDialogTest, CancelAndFactorsOutsideTheRangeChangeNothing)
{
    // 8 is a valid factor, so only Cancel keeps it from being applied.
    Run([](PDialog* d) {
        Type(d, kZoomItemValue, "8");
        Click(d, IDCANCEL);
    });
    // 0 and 17 lie directly outside the accepted range at either end; 99 is well beyond it.
    for (const char* typed : {"0", "17", "99"}) {
        Run([typed](PDialog* d) {
            Type(d, kZoomItemValue, typed);
            Click(d, IDOK);
        });
    }
    EXPECT_EQ(Ratio(), (ZoomRatio{1, 1}));
    // The ratio the dialog remembers must stay as it was too, not just the view's.
    EXPECT_EQ(ZoomGetDialogRatio(), (ZoomRatio{1, 1}));
    EXPECT_EQ(g_changes, 0);
}

// No script is queued here, so a dialog that did open would have nothing to close it.
TEST_F(ZoomDialogTest, WithoutAViewNothingRuns) { EXPECT_EQ(ZoomDialogIfView(nullptr), 0); }

}  // namespace

}  // namespace zoom_dialog_test
