/*
 * Runs the start-up once, compares the kernels then found in the effect layer's shared registry,
 * and ends with the resets.
 */
#include "operations/operations_startup.h"

#include <gtest/gtest.h>

#include "document/operation_layer.h"
#include "document/edit_commands.h"
#include "operations/effect_layer.h"
#include "operations/neighbourhood.h"

namespace operations_startup_test {

namespace {

// The engines' start-up gives the effect layer its kernels.
TEST(OperationsStartupTest, EngineStartGivesTheEffectsTheirKernels)
{
    OperationsStartup();

    // The neighbourhood filters.
    EXPECT_EQ(EffectRegisteredKernel(kEffectMatrix), &ConvolveMatrix);
    // A failed EXPECT, unlike an ASSERT, carries on, so the resets at the end still run.
    EXPECT_EQ(EffectRegisteredKernel(kEffectSobel), &SobelEffect);
    EXPECT_EQ(EffectRegisteredKernel(kEffectEmboss), &EmbossEffect);
    // Any registered kernel passes here; the checks above each demand one particular function.
    EXPECT_NE(EffectRegisteredKernel(kEffectBlurShape), nullptr);
    OperationResetForTests();
    EffectLayerResetForTests();
    EditResetForTests();
}

}  // namespace

}  // namespace operations_startup_test
