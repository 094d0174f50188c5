/*
 * A module describing one filter named PLUGIN_NAME (a compile definition),
 * whose entry does nothing: the plug-in scan's tests copy several of them
 * into one folder to see the order of the list.
 */
#include <stdint.h>
#include <string.h>

#include "devices/plugin_module.h"

#define EXPORT __attribute__((visibility("default")))

static uint8_t pipl[128];
static VistrlPluginResource resource;

static uint32_t Property(uint32_t at, const char* key, const void* data, uint32_t length)
{
    static const uint8_t vendor[4] = {'M', 'I', 'B', '8'};
    memcpy(pipl + at, vendor, 4);
    pipl[at + 4] = (uint8_t)key[3];
    pipl[at + 5] = (uint8_t)key[2];
    pipl[at + 6] = (uint8_t)key[1];
    pipl[at + 7] = (uint8_t)key[0];
    memset(pipl + at + 8, 0, 4);
    pipl[at + 12] = (uint8_t)length;
    memset(pipl + at + 13, 0, 3);
    memcpy(pipl + at + 16, data, length);
    return at + 16 + length;
}

EXPORT const VistrlPluginResource* VistrlPluginResources(uint32_t abiVersion, uint32_t* count)
{
    static const uint8_t kind[4] = {'M', 'F', 'B', '8'};
    uint8_t name[16];
    uint32_t at = 10;
    if (abiVersion != VISTRL_PLUGIN_ABI_VERSION)
        return NULL;
    memset(pipl, 0, sizeof pipl);
    pipl[6] = 3;
    name[0] = (uint8_t)strlen(PLUGIN_NAME);
    memcpy(name + 1, PLUGIN_NAME, name[0]);
    at = Property(at, "kind", kind, 4);
    at = Property(at, "name", name, 1u + name[0]);
    at = Property(at, "wx86", "NamedEntry", 11);
    memcpy(resource.type, "PiPL", 5);
    resource.id = 16000;
    resource.data = pipl;
    resource.size = at;
    *count = 1;
    return &resource;
}

EXPORT void NamedEntry(int16_t selector, void* block, intptr_t* data, int16_t* result)
{
    (void)selector;
    (void)block;
    (void)data;
    *result = 0;
}
