/*
 * Gives callers one shared, writable hook table.
 */
#include "services/subsystem_hooks.h"

AppSubsystemHooks& AppSubsystems()
{
    // Built on first call, with every entry empty.
    static AppSubsystemHooks hooks;
    return hooks;
}
