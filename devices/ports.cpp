/*
 * Builds the shared ports on first call, so static initialization order doesn't matter.
 */
#include "devices/ports.h"

DevicesPorts& DevicesLayer()
{
    static DevicesPorts ports;
    return ports;
}
