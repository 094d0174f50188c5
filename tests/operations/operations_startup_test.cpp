#include "operations/operations_startup.h"

#include <gtest/gtest.h>

#include "document/operation_layer.h"
#include "document/edit_commands.h"
#include "operations/effect_layer.h"
#include "operations/neighbourhood.h"
#include "operations/tone_preview.h"
#include "view/display_rows.h"

namespace {

// Without the effect layer in the replay table, every filter entry of a
// project fails as "no operation" when the project is opened.
TEST(OperationsStartupTest, EngineStartPutsTheEffectLayerIntoTheReplayTable)
{
    OperationResetForTests();
    EXPECT_EQ(OperationGetHooks().runEffect, nullptr);

    OperationsStartup();

    EXPECT_NE(OperationGetHooks().runEffect, nullptr);
    EXPECT_NE(OperationGetHooks().clearPendingFilterCode, nullptr);
    // The adjustment preview reaches the display's palette and repaints.
    EXPECT_NE(ToneGetViewHooks().paletteCopy, nullptr);
    EXPECT_NE(ToneGetViewHooks().bandDraw, nullptr);
    EXPECT_EQ(DisplayGetRowHooks().applyToneTables, &ApplyToneTablesRows);
    ToneSetViewHooks({});
    DisplaySetRowHooks({});
    // The blur, the unsharp mask, their dialogs' values and the feather.
    EXPECT_NE(EffectGetHooks().gaussianBlurRun, nullptr);
    EXPECT_NE(EffectGetHooks().unsharpMaskRun, nullptr);
    EXPECT_NE(EffectGetHooks().gaussianBlurDialogValue, nullptr);
    EXPECT_NE(EffectGetHooks().unsharpMaskDialogValues, nullptr);
    EXPECT_NE(EditGetHooks().feather, nullptr);
    // The neighbourhood filters.
    EXPECT_EQ(EffectRegisteredKernel(kEffectMatrix), &ConvolveMatrix);
    EXPECT_EQ(EffectRegisteredKernel(kEffectSobel), &SobelEffect);
    EXPECT_EQ(EffectRegisteredKernel(kEffectEmboss), &EmbossEffect);
    EXPECT_NE(EffectRegisteredKernel(kEffectBlurShape), nullptr);
    OperationResetForTests();
    EffectLayerResetForTests();
    EditResetForTests();
}

}  // namespace
