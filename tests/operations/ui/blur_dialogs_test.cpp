// The Gaussian blur and unsharp-mask dialogs on the real templates, driven on
// Qt's offscreen platform: their first and remembered values, Cancel, the
// refusal of values outside the ranges, a radius of 0, and OK running the
// effect on the image through the view's command.

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "dialogs/dialog.h"
#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/ui/blur_dialogs.h"
#include "operations/gaussian_blur.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/resource_library.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "core/ui_state.h"
#include "tests/operations/effects_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/test_scope.h"

namespace blur_dialogs_test {

namespace {

// The operations' tests have no main of their own: the application the
// dialogs need is made before the first test and deleted after the last, so
// that Qt gives back what it holds.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = new PApplication(argc_, argv_);
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[17] = "operations_tests";
    char* argv_[2] = {name_, nullptr};
    PApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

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

void Press(PDialog* d, std::uint32_t id)
{
    auto* button = Control<QPushButton>(d, static_cast<int>(id));
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

struct Commands {
    int count = 0;
    ViewContext* view = nullptr;
    std::int16_t operation = 0;
    ImageRecord* record = nullptr;  // run the command on it when set
    Status status = 0;
};
Commands commands;

void FakeViewCommand(ViewContext* view, std::int16_t operation)
{
    ++commands.count;
    commands.view = view;
    commands.operation = operation;
    if (commands.record)
        commands.status = ApplyFilterCommand(commands.record, kChannelCodeRgb, operation);
}

class BlurDialogsTest : public EffectsTest {
protected:
    static constexpr const char* kTitle = "Blur Tester";

    void SetUp() override
    {
        EffectsTest::SetUp();
        InitPlatformQt();
        InstallWindowSurfaces();
        ASSERT_TRUE(Library().isOpen());
        Library().installAsStringSource();
        DlgReset();
        UiReset();
        UiInit(0, kTitle, "/tmp");
        DlgInit(&Library(), kTitle);
        DlgSetBackgroundMode(0);
        BlurDialogsResetForTests();
        BlurResetForTests();
        OperationsLayer().effect.viewCoreCommand = &FakeViewCommand;
        commands = Commands{};
    }
    void TearDown() override
    {
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (DlgGetRecord(static_cast<DialogHandle>(slot)))
                DlgClose(0x10000u + static_cast<DialogHandle>(slot));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BlurDialogsResetForTests();
        DlgReset();
        UiReset();
        ResetWindowsForTests();
        delete journal_;
        journal_ = nullptr;
        EffectsTest::TearDown();
    }

    // Runs script on the dialog once the modal run shows it; a dialog the
    // script leaves open is cancelled, so the run cannot hang.
    std::int16_t WhileShown(const std::string& caption, std::function<void(PDialog*)> script,
                            std::function<std::int16_t()> run)
    {
        QTimer::singleShot(0, TestScope(), [caption, script] {
            PDialog* d = ShownDialog(caption);
            EXPECT_NE(d, nullptr) << caption << " is not shown";
            if (d)
                script(d);
            QTimer::singleShot(0, TestScope(), [dialog = QPointer<PDialog>(d)] {
                if (dialog && dialog->isVisible())
                    QTest::keyClick(dialog, Qt::Key_Escape);
            });
        });
        return run();
    }

    std::int16_t Blur(std::function<void(PDialog*)> script)
    {
        return WhileShown("Gaussian Blur", std::move(script), [this] { return GaussianBlurDialog(&view_); });
    }
    std::int16_t Unsharp(std::function<void(PDialog*)> script)
    {
        return WhileShown("Unsharp Mask", std::move(script), [this] { return UnsharpMaskDialog(&view_); });
    }

    ViewContext view_{};
    Journal* journal_ = nullptr;
};

TEST_F(BlurDialogsTest, TheBlurDialogRemembersItsRadiusAndCancelKeepsIt)
{
    std::string shown;
    Blur([&](PDialog* d) {
        shown = Text(d, kBlurDialogRadius);
        Type(d, kBlurDialogRadius, "40");
        Press(d, IDOK);
    });
    EXPECT_EQ(shown, "25");
    EXPECT_EQ(GaussianBlurDialogValue(), 40);
    EXPECT_EQ(commands.count, 1);
    EXPECT_EQ(commands.operation, kOpGaussianBlur);
    EXPECT_EQ(commands.view, &view_);

    Blur([&](PDialog* d) {
        shown = Text(d, kBlurDialogRadius);
        Type(d, kBlurDialogRadius, "7");
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(shown, "40");
    EXPECT_EQ(GaussianBlurDialogValue(), 40);
    EXPECT_EQ(commands.count, 1);
    EXPECT_EQ(DlgOpenCount(), 0);
}

TEST_F(BlurDialogsTest, OutOfRangeValuesAreRefusedAndARadiusOfZeroRunsNothing)
{
    bool stillShown = false;
    Blur([&](PDialog* d) {
        Type(d, kBlurDialogRadius, "101");
        Press(d, IDOK);
        stillShown = d->isVisible();
        Type(d, kBlurDialogRadius, "0");
        Press(d, IDOK);
    });
    EXPECT_TRUE(stillShown) << "101 is refused";
    EXPECT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(GaussianBlurDialogValue(), 0);
    EXPECT_EQ(commands.count, 0);

    // The unsharp dialog: amount from 1, threshold up to 255.
    messages_.shown.clear();
    int refusals = 0;
    Unsharp([&](PDialog* d) {
        Type(d, kUnsharpDialogAmount, "0");
        Press(d, IDOK);
        refusals += d->isVisible();
        Type(d, kUnsharpDialogAmount, "1");
        Type(d, kUnsharpDialogThreshold, "256");
        Press(d, IDOK);
        refusals += d->isVisible();
        Type(d, kUnsharpDialogThreshold, "255");
        Type(d, kUnsharpDialogRadius, "0");
        Press(d, IDOK);
    });
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(messages_.shown.size(), 2u);
    std::int16_t amount = 0, radius = -1, threshold = 0;
    UnsharpMaskDialogValues(&amount, &radius, &threshold);
    EXPECT_EQ(amount, 1);
    EXPECT_EQ(radius, 0);
    EXPECT_EQ(threshold, 255);
    EXPECT_EQ(commands.count, 0) << "a radius of 0 closes without running";
}

// OK sends the command; the effect layer takes the values from the dialog and
// runs the unsharp mask on the image, recorded as entered.
TEST_F(BlurDialogsTest, UnsharpOkRunsTheEffectWithTheValuesInTheirOrder)
{
    WireEffectReplay();
    OperationsLayer().effect.gaussianBlurDialogValue = &GaussianBlurDialogValue;
    OperationsLayer().effect.unsharpMaskDialogValues = &UnsharpMaskDialogValues;
    ImageRecord* r = MakePatterned(Kind::kRgb, 64, 48, 5);
    ASSERT_NE(r, nullptr);
    journal_ = new Journal();
    journal_->Init();
    journal_->SetImage(r);
    r->journal = journal_;
    const Picture before = Read(r->buffers[0]);
    commands.record = r;
    std::string shown;
    Unsharp([&](PDialog* d) {
        shown = Text(d, kUnsharpDialogAmount) + " " + Text(d, kUnsharpDialogRadius) + " " +
                Text(d, kUnsharpDialogThreshold);
        Type(d, kUnsharpDialogAmount, "80");
        Type(d, kUnsharpDialogRadius, "30");
        Type(d, kUnsharpDialogThreshold, "2");
        Press(d, IDOK);
    });
    EXPECT_EQ(shown, "50 25 0");
    EXPECT_EQ(commands.operation, kOpUnsharpMask);
    EXPECT_EQ(commands.status, kStatusOk);
    EXPECT_FALSE(Read(r->buffers[0]).bytes == before.bytes);
    ASSERT_EQ(journal_->Count(), 1);
    const auto* p = reinterpret_cast<const std::uint8_t*>(journal_->Last()->Payload());
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + journal_->Last()->length), (std::vector<std::uint8_t>{80, 0, 30, 0, 2, 0}));
    std::int16_t amount = 0, radius = 0, threshold = 0;
    UnsharpMaskDialogValues(&amount, &radius, &threshold);
    EXPECT_EQ(amount, 80);
    EXPECT_EQ(radius, 30);
    EXPECT_EQ(threshold, 2);
    r->journal = nullptr;
}

}  // namespace

}  // namespace blur_dialogs_test
