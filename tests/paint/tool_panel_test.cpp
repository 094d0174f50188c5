/*
 * Drives tool panels against a fake host that logs the templates shown, the window locks and the
 * size queries, while an in-memory profile holds the stored settings. Each panel keeps working
 * through the host it was built with, so a test changes the layout, the lock result or the profile
 * between calls and reads the effect from the logs. Two hooks report which tool became current and
 * how often one was finished. A test puts stored text into the profile before building the panel
 * that should start from it, or calls LoadSettings afterwards.
 */
#include "paint/tool_panel.h"
#include "paint/drawing_panels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/profile.h"
#include "services/app_services.h"

namespace tool_panel_test {

namespace {

struct FakeHost : ToolPanelHost {
    int OptionBarLayout() const override { return layout; }
    void ShowPanelTemplate(std::uint32_t templateId) override { shown.push_back(templateId); }
    bool LockWindowUpdates(bool lock) override
    {
        // The request is logged before the result is known, so a refused lock still shows up as
        // true in the log.
        locks.push_back(lock);
        return lockWorks;
    }
    bool PanelTemplateUnits(std::uint32_t templateId, int& cx, int& cy) const override
    {
        ++sizeQueries;
        // Only 1565, the floating template of the Retouch panel, has a size. Another id fails and
        // leaves cx and cy untouched, which is how a test gets a panel of unknown size.
        if (templateId != 1565)
            return false;
        cx = 100;
        cy = 20;
        return true;
    }
    Profile* ToolProfile() const override { return profile; }

    int layout = 0;
    bool lockWorks = true;
    std::vector<std::uint32_t> shown;
    std::vector<bool> locks;
    // Mutable because the query is const in the interface. Failed queries are counted too.
    mutable int sizeQueries = 0;
    Profile* profile = nullptr;
};

class ToolPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the test body builds a panel, since stored settings are reached through
        // ToolProfile().
        host.profile = &profile;
        // Both hooks capture the fixture and would dangle once it is gone, hence the reset in
        // TearDown.
        SetToolPanelHooks({[this](std::int16_t kind, std::int16_t bitmap, int record) {
                               current.push_back({kind, bitmap, record});
                           },
                           [this] { ++finished; }});
    }
    void TearDown() override { ResetToolPanelsForTests(); }

    // Builds a single-preset panel whose docked, alternate and floating templates are 617, 631 and
    // 1565. With kind 35, bitmap 77 and brush record 4, its activation reports {35, 77, 4}.
    CToolPanel Retouch(ToolPanelHost* h)
    {
        return CToolPanel(ToolPanelClass::Retouch, 35, 0, {617, 631, 1565}, 4, 33006, 77, "ContrastBrush", "0 20 75",
                          20500, h);
    }

    struct Current {
        int kind;
        int bitmap;
        int record;
        friend bool operator==(const Current&, const Current&) = default;
    };
    MemoryProfile profile;
    FakeHost host;
    std::vector<Current> current;
    int finished = 0;
};

// The defaults set the shape a stored value must have: how many numbers, and whether text follows
// them. A stored value that fills this shape comes back with single spaces, so "  -3   4 " gives
// "-3 4"; otherwise the whole default is used, never a blend of the two.
TEST(ToolSettingsValueTest, KeepsSoundNumbersAndFallsBackOtherwise)
{
    struct Case {
        const char* stored;
        const char* defaults;
        const char* want;
    };
    // The last two rows want seven numbers and a text. Seven stored numbers without the text still
    // fall back as a whole, so the stored second number 1 is lost with the rest.
    const Case cases[] = {
        {"1 2", "0 0", "1 2"},
        {"  -3   4 ", "0 0", "-3 4"},
        {"5", "0 0", "0 0"},             // one number for two fields: the default, not a stale mix
        {"1 2 3", "0 0", "1 2"},         // more than the panel has: the panel's count
        {"abc", "7", "7"},
        {"", "0 20 75", "0 20 75"},
        {"99999999999", "0", "0"},       // does not fit 32 bits
        {"-2147483648", "0", "-2147483648"},
        {"18 1 0 0 0 0 1 Arial", "18 0 0 0 0 0 1 Times New Roman", "18 1 0 0 0 0 1 Arial"},
        {"18 1 0 0 0 0 1", "18 0 0 0 0 0 1 Times New Roman", "18 0 0 0 0 0 1 Times New Roman"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolSettingsValue(c.stored, c.defaults), c.want) << '"' << c.stored << '"';
}

TEST_F(ToolPanelTest, IdentityAndTemplatesFromTheConstructor)
{
    // Setting name and defaults are null here. The panel still counts one preset, so index 0 stays
    // valid.
    CToolPanel panel(ToolPanelClass::Kind18, 18, 0, {609, 0, 0}, kNoBrushRecord, 32996, 2, nullptr, nullptr, 20530,
                     &host);
    EXPECT_STREQ(panel.GetClassName(), "CToolPanelKind18");
    EXPECT_EQ(panel.GetToolKind(), 18);
    EXPECT_EQ(panel.GetCommandId(), 32996u);
    EXPECT_EQ(panel.GetBitmap(), 2);
    EXPECT_EQ(panel.GetHelpId(), 20530u);
    EXPECT_EQ(panel.GetBrushRecord(), kNoBrushRecord);
    // Templates given as 0 are the docked one.
    EXPECT_EQ(panel.GetTemplates().alternate, 609u);
    EXPECT_EQ(panel.GetTemplates().floating, 609u);
    EXPECT_EQ(panel.PresetCount(), 1);
    EXPECT_EQ(panel.SettingsValue(0), "");
}

TEST_F(ToolPanelTest, ActivationShowsTheTemplateOfTheLayoutAndMakesTheToolCurrent)
{
    CToolPanel panel = Retouch(&host);
    panel.Activate();
    EXPECT_TRUE(panel.IsActive());
    EXPECT_EQ(current, (std::vector<Current>{{35, 77, 4}}));
    panel.Deactivate();
    EXPECT_FALSE(panel.IsActive());
    EXPECT_EQ(finished, 1);
    // The layout is read at activation, not kept from construction: the same panel shows 617 under
    // layout 0 and 631 under layout 1.
    host.layout = 1;
    panel.Activate();
    EXPECT_EQ(host.shown, (std::vector<std::uint32_t>{617, 631}));
}

TEST_F(ToolPanelTest, OrientationChangeRebuildsOnceWithTheFloatingTemplate)
{
    CToolPanel panel = Retouch(&host);
    panel.Activate();
    panel.BeginLayoutChange(0);  // already docked: nothing, no lock
    EXPECT_FALSE(panel.LayoutChangePending());
    EXPECT_TRUE(host.locks.empty());
    panel.EndLayoutChange();
    EXPECT_EQ(host.shown.size(), 1u);

    // host.layout is still 0, so the new template follows from the argument and not from the host.
    // A change to 1 shows the floating 1565, whereas a plain activation in layout 1 shows the
    // alternate 631.
    panel.BeginLayoutChange(1);
    EXPECT_TRUE(panel.LayoutChangePending());
    EXPECT_EQ(host.locks, (std::vector<bool>{true}));
    panel.EndLayoutChange();
    EXPECT_FALSE(panel.LayoutChangePending());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(host.shown, (std::vector<std::uint32_t>{617, 1565}));
    EXPECT_EQ(host.locks, (std::vector<bool>{true, false}));
    panel.EndLayoutChange();  // nothing pending
    EXPECT_EQ(host.shown.size(), 2u);

    // A lock that was not taken is not released.
    host.lockWorks = false;
    host.locks.clear();
    panel.BeginLayoutChange(0);
    panel.EndLayoutChange();
    // One true and no false: the refused lock was asked for but not released. The rebuild does not
    // depend on the lock, as the docked 617 is shown again.
    EXPECT_EQ(host.locks, (std::vector<bool>{true}));
    EXPECT_EQ(host.shown.back(), 617u);
}

TEST_F(ToolPanelTest, FloatingSizeComesFromTheTemplateOnce)
{
    CToolPanel panel = Retouch(&host);
    EXPECT_EQ(panel.GetWidth(), 150);   // 100 units * 6 / 4
    EXPECT_EQ(panel.GetHeight(), 32);   // 20 units * 13 / 8, truncated
    // Width and height share one query, because a size once found is kept.
    EXPECT_EQ(host.sizeQueries, 1);
    // The host does not know template 1549, so both getters return 0 and each asks anew: 1 earlier
    // query + 2 = 3.
    CToolPanel missing(ToolPanelClass::Bucket, 5, 0, {615, 621, 1549}, kNoBrushRecord, 33025, 19, "Bucket", "0 0",
                       20521, &host);
    EXPECT_EQ(missing.GetWidth(), 0);
    EXPECT_EQ(missing.GetHeight(), 0);
    EXPECT_EQ(host.sizeQueries, 3);  // asked again while unknown
}

TEST_F(ToolPanelTest, PresetPanelsLoadAndSaveOneValuePerPreset)
{
    profile.writeString(kToolSettingsSection, "Line1", "1 3 4 20");
    profile.writeString(kToolSettingsSection, "Line0", "7");  // too few numbers
    // The defaults hold one line per preset. Two lines make two presets, the final line break adds
    // no third, and each key is the setting name followed by the index.
    CToolPanel line(ToolPanelClass::Line, 83, 20077, {1544, 1545, 1569}, 3, 33032, 21, "Line",
                    "0 0 2 10\n0 0 2 10\n", 20526, &host);
    ASSERT_EQ(line.PresetCount(), 2);
    EXPECT_EQ(line.PresetKey(0), "Line0");
    EXPECT_EQ(line.SettingsValue(0), "0 0 2 10");
    EXPECT_EQ(line.SettingsValue(1), "1 3 4 20");

    // Only preset 0 changes. Saving must leave Line1 with the value loaded for it.
    line.SetSettingsValue(0, "1 1 5 30");
    line.SaveSettings();
    EXPECT_EQ(profile.getString(kToolSettingsSection, "Line0", ""), "1 1 5 30");
    EXPECT_EQ(profile.getString(kToolSettingsSection, "Line1", ""), "1 3 4 20");

    // A single-value panel keeps its value under the key itself.
    profile.writeString(kToolSettingsSection, "ContrastBrush", "1 30 60");
    CToolPanel contrast = Retouch(&host);
    EXPECT_EQ(contrast.PresetKey(0), "ContrastBrush");
    EXPECT_EQ(contrast.SettingsValue(0), "1 30 60");
}

TEST_F(ToolPanelTest, LoadingAndSavingAnActivePanelLeavesItActive)
{
    CToolPanel panel = Retouch(&host);
    panel.Activate();
    profile.writeString(kToolSettingsSection, "ContrastBrush", "2 40 80");
    // Loading into an active panel finishes the tool and activates it again, so finished becomes 1
    // and a second template is shown. Saving does the same and brings finished to 2.
    panel.LoadSettings();
    EXPECT_EQ(panel.SettingsValue(0), "2 40 80");
    EXPECT_TRUE(panel.IsActive());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(host.shown.size(), 2u);
    panel.SaveSettings();
    EXPECT_TRUE(panel.IsActive());
    EXPECT_EQ(finished, 2);

    // Without a profile nothing is read or written, and nothing deactivates.
    host.profile = nullptr;
    panel.SaveSettings();
    EXPECT_EQ(finished, 2);
}

TEST_F(ToolPanelTest, ShapeFlagsAndSidesStartFromTheSettings)
{
    // Of the four numbers the first two are the shape flags and the fourth is the side count, so
    // "1 0 2 3" starts with flags 1 and 0 and 3 sides.
    CRegPolyToolPanel poly(ToolPanelClass::RegPoly, 81, 0, {1542, 1543, 1554}, 3, 33030, 21, "RegPoly", "1 0 2 3",
                           20524, &host);
    EXPECT_EQ(poly.GetFirstShapeFlag(), 1);
    EXPECT_EQ(poly.GetSecondShapeFlag(), 0);
    EXPECT_EQ(poly.GetSides(), 3);
    poly.SetSides(10);
    EXPECT_EQ(poly.GetSides(), 10);
    // 11 and 2 are out of range and ignored rather than clamped; a clamped 2 would have moved the
    // count away from 10.
    poly.SetSides(11);
    poly.SetSides(2);
    EXPECT_EQ(poly.GetSides(), 10);

    profile.writeString(kToolSettingsSection, "RegPoly", "0 1 2 7");
    CRegPolyToolPanel stored(ToolPanelClass::RegPoly, 81, 0, {1542, 1543, 1554}, 3, 33030, 21, "RegPoly",
                             "1 0 2 3", 20524, &host);
    EXPECT_EQ(stored.GetFirstShapeFlag(), 0);
    EXPECT_EQ(stored.GetSecondShapeFlag(), 1);
    EXPECT_EQ(stored.GetSides(), 7);
}

struct PromptServices : HVAppServices {
    void ShowStatusId(std::uint32_t id) override { prompts.push_back(id); }
    std::vector<std::uint32_t> prompts;
};

TEST_F(ToolPanelTest, NotifyHostShowsTheCommandPrompt)
{
    // The object is not handed to the panel: constructing it is enough for prompts to reach it, so
    // it must be alive when NotifyHost runs.
    PromptServices services;
    CToolPanel panel = Retouch(&host);
    panel.NotifyHost(0);
    panel.NotifyHost(1);
    // Just one of the two codes yields a prompt, and its id is the panel's command id.
    EXPECT_EQ(services.prompts, (std::vector<std::uint32_t>{33006}));
}

}  // namespace

}  // namespace tool_panel_test
