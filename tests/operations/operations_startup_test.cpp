#include "operations/operations_startup.h"

#include <gtest/gtest.h>

#include "document/operation_layer.h"
#include "document/edit_commands.h"
#include "operations/effect_layer.h"
#include "operations/neighbourhood.h"
#include "operations/tone_preview.h"
#include "view/display_rows.h"

namespace {

// The engines' start-up gives the adjustment preview the display and the
// effect layer its kernels.
TEST(OperationsStartupTest, EngineStartGivesThePreviewItsDisplayAndTheEffectsTheirKernels)
{
    OperationsStartup();

    // The adjustment preview reaches the display's palette and repaints.
    EXPECT_NE(ToneGetViewHooks().paletteCopy, nullptr);
    EXPECT_NE(ToneGetViewHooks().bandDraw, nullptr);
    ToneSetViewHooks({});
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
