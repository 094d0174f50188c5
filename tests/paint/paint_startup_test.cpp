/*
 * Checks that the paint tools are joined correctly to the application services and to the frame.
 * The fixture fills the global hook tables with callbacks into itself; one test then runs
 * start-up, a journalled stroke and shut-down while counting memory blocks, and the other follows
 * a tool from button press to panel and back. Nearly everything touched is global, so the clean-up
 * after each test matters as much as the set-up.
 */
#include "paint/paint_startup.h"

#include <gtest/gtest.h>

#include <array>

#include <vector>

#include "document/operation_layer.h"
#include "paint/brush_setup.h"
#include "paint/point_list.h"
#include "paint/stroke_engine.h"
#include "paint/tool_manager.h"
#include "paint/tool_panel.h"
#include "platform/memory_block.h"
#include "platform/resource_library.h"
#include "core/option_record.h"
#include "services/app_services.h"
#include "services/ports.h"
#include "paint/ports.h"

namespace paint_startup_test {

namespace {

class PaintStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OptionsInitDefaults();
        ToolManagerResetForTests();
        // As the program's wiring joins it to the application and the frame
        // (the panels reach the tool manager directly).
        AppSubsystems().toolManagerStartup = [this] { PaintEngineStartup(&library); };
        Paint().pressToolButton = [this](std::int16_t kind) { pressed.push_back(kind); };
        Paint().reactivateCurrentBar = [this] {
            if (shown)
                shown->Activate();
        };
        // The cast yields null both when nothing is shown and when the shown palette is not a tool
        // panel.
        Paint().currentPanel = [this] { return dynamic_cast<CToolPanel*>(shown); };
    }
    void TearDown() override
    {
        // The hooks in this table and in Paint() capture the fixture, so both are emptied before
        // it is destroyed; a later call would otherwise reach a dead object.
        AppSubsystems() = {};
        ToolManagerResetForTests();
        ResetToolPanelsForTests();
        PointListRelease();
        BrushSetupResetForTests();
        StrokeEngineResetForTests();
        Paint() = {};
    }

    ResourceLibrary library;
    std::vector<std::int16_t> pressed;
    // Borrowed, not owned: a test points it at a panel on its own stack.
    PaletteTool* shown = nullptr;
};

TEST_F(PaintStartupTest, StartUpRegistersThePaintToolsAndShutDownFreesThePointList)
{
    const std::size_t blocksBefore = BlockCount();
    {
        // The inner scope makes the services' destructor run before the last block count is taken.
        HVAppServices services;
        ASSERT_TRUE(AppSubsystems().toolManagerStartup);
        AppSubsystems().toolManagerStartup();
        EXPECT_EQ(BrushSharedSetting(), 64);
        EXPECT_EQ(PaintResourceLibrary(), &library);
        EXPECT_EQ(CurrentToolKind(), kNoTool);
        EXPECT_EQ(ToolBrushRecord(kBrushRecordEraser)->width, 16);

        // The brush set-up is the tool manager's: a painting tool gets its tip.
        ToolActivatePanel(kToolBrush, 5, kBrushRecordBrush);
        EXPECT_EQ(BrushCurrent(), ToolBrushRecord(kBrushRecordBrush));
        ASSERT_NE(BrushTipBuffer(), nullptr);
        EXPECT_EQ(ToolBrushRecord(kBrushRecordBrush)->tip, BrushTipBuffer());

        // The stroke engine records through the shared point list and scales
        // with the journal's brush scaler.
        StrokeJournalBegin(3, 4);
        EXPECT_TRUE(PointListIsLocked());
        StrokeJournalAdd(5, 6);
        EXPECT_EQ(PointListPoints().size(), 2u);
        EXPECT_EQ(StrokeJournalFinish(nullptr, 0, kToolBrush, std::array<std::byte, kBrushSettingsBytes>{}), kStatusOk);
        EXPECT_FALSE(PointListIsLocked());
        ASSERT_TRUE(StrokeBrushScaler());
        EXPECT_EQ(StrokeBrushScaler()(nullptr, 50, 64), JournalScaleBrushFor(nullptr, 50, 64));

        // One block more than at the start remains after the unlock. Shutdown has to bring the
        // count back, and the brush tip must be gone with it.
        ASSERT_NE(PointListLock(), nullptr);
        PointListUnlock();
        EXPECT_EQ(BlockCount(), blocksBefore + 1);
        services.Shutdown();
        EXPECT_EQ(BlockCount(), blocksBefore);
        EXPECT_EQ(BrushTipBuffer(), nullptr);
    }
    // The services' own end runs the release again without harm.
    EXPECT_EQ(BlockCount(), blocksBefore);
}

TEST_F(PaintStartupTest, TheToolManagerReachesTheFrameAndThePanelsReachTheToolManager)
{
    CToolPanel brush(ToolPanelClass::Brush, kToolBrush, 20019, {614, 630, 1548}, kBrushRecordBrush, 33014, 5,
                     nullptr, nullptr, 20509, nullptr);
    // Gives 1 and reaches the frame's hook while the brush is not the current tool; once Activate
    // has made it current, the same press gives 0.
    EXPECT_EQ(ToolPressButton(kToolBrush), 1);
    EXPECT_EQ(pressed, (std::vector<std::int16_t>{kToolBrush}));
    brush.Activate();
    EXPECT_EQ(CurrentToolKind(), kToolBrush);
    EXPECT_EQ(CurrentBrushParams(), ToolBrushRecord(kBrushRecordBrush));
    EXPECT_EQ(ToolPressButton(kToolBrush), 0);

    // A finished handle tool gives the bar's panel back its tool.
    shown = &brush;
    Paint().handleTool31Finish = [](ViewContext*, int) {};
    // Finishing the handle tool leads through the fixture's frame hooks to the shown panel, which
    // restores the brush and bitmap 5, the number passed to its constructor.
    ToolSetCurrent(kToolHandle31, 0, nullptr);
    ToolFinishCurrent(nullptr);
    EXPECT_EQ(CurrentToolKind(), kToolBrush);
    EXPECT_EQ(CurrentToolBitmap(), 5);
}

}  // namespace

}  // namespace paint_startup_test
