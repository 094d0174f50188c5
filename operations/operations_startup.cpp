#include "operations/operations_startup.h"

#include <utility>

#include "operations/blur_dialogs.h"
#include "operations/effect_layer.h"
#include "operations/gaussian_blur.h"
#include "shell/services/subsystem_hooks.h"

void InstallOperations()
{
    auto previous = std::move(AppSubsystems().recorderStartup);
    AppSubsystems().recorderStartup = [previous = std::move(previous)] {
        if (previous)
            previous();
        EffectLayerRegister();
        BlurRegister();
        BlurDialogsRegister();
    };
}
