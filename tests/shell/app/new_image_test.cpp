// File > New Image in the running program: the range message of a size or
// resolution typed out of range, in every unit the dialog offers.

#include <QLineEdit>

#include <regex>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "platform/qt/pdialog.h"
#include "core/units.h"
#include "services/app_services.h"
#include "shell/new_image_dialog.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"

namespace new_image_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using namespace dialog_probe;

class NewImageProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        units_ = HVAppServices::GetDefaultUnits();
    }
    void TearDown() override
    {
        HVAppServices::SetDefaultUnits(units_);
        ProgramFixture::TearDown();
        // The dialog keeps the values of its last OK for the next opening.
        NewImageResetForTests();
    }

    // Opens File > New Image, runs the script on it and cancels what it
    // leaves open; false when the dialog did not show.
    bool Answer(const std::function<void(PDialog*)>& script)
    {
        return RunAnswering("New Image", script, [this] { EXPECT_TRUE(App()->router().Dispatch(ID_FILE_NEW)); });
    }

    UnitCode units_ = kUnitPixels;
};

int Decimals(const std::string& figure)
{
    const std::size_t point = figure.find_first_of(".,");
    return point == std::string::npos ? 0 : static_cast<int>(figure.size() - point - 1);
}

// Both ends of every range message are written alike, in every unit: as
// many decimals each, however far apart their sizes are.
TEST_F(NewImageProgramTest, BothEndsOfARangeMessageHaveTheSameDecimals)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    const std::regex message("99999 is out of range: enter a value from (\\S+) to (\\S+)\\.");
    for (const UnitCode unit : {kUnitInches, kUnitCentimetres, kUnitPoints, kUnitPicas, kUnitPixels}) {
        HVAppServices::SetDefaultUnits(unit);
        for (const int field : {kNewImageWidth, kNewImageHeight, kNewImageResolutionX, kNewImageResolutionY}) {
            SCOPED_TRACE(std::to_string(unit) + " field " + std::to_string(field));
            messages.shown.clear();
            ASSERT_TRUE(Answer([&](PDialog* d) {
                Type(d, field, "99999");
                Click(d, IDOK);
                Click(d, IDCANCEL);
            }));
            ASSERT_EQ(messages.shown.size(), 1u);
            std::smatch m;
            ASSERT_TRUE(std::regex_match(messages.shown[0].text, m, message)) << messages.shown[0].text;
            EXPECT_EQ(Decimals(m[1]), Decimals(m[2])) << messages.shown[0].text;
            EXPECT_LT(std::stod(m[1]), std::stod(m[2]));
        }
    }
}

// In centimetres the resolution runs from 1 to 2400 pixels per inch: the
// message names 0.40 to 944.88 pixels per centimetre, rounded inward, and
// both figures typed are taken; 944.88 is also how 2400 per inch shows, and
// is taken as 2400.
TEST_F(NewImageProgramTest, TheResolutionRangeInCentimetresIsNamedByFiguresItTakes)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    HVAppServices::SetDefaultUnits(kUnitCentimetres);
    bool taken = false;
    ASSERT_TRUE(Answer([&](PDialog* d) {
        Type(d, kNewImageResolutionX, "99999");
        Click(d, IDOK);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "99999 is out of range: enter a value from 0.40 to 944.88.");
        messages.shown.clear();
        Type(d, kNewImageResolutionX, "0.40");
        Type(d, kNewImageResolutionY, "944.88");
        Click(d, IDOK);
        taken = messages.shown.empty();
    }));
    EXPECT_TRUE(taken) << (messages.shown.empty() ? "" : messages.shown[0].text);
    const NewImageSettings& s = NewImageGetSettings();
    EXPECT_EQ(s.resolutionX, 1);
    EXPECT_EQ(s.resolutionY, 2400);
}

}  // namespace
}  // namespace image_view_program

}  // namespace new_image_test
