/*
 * Keeps the single port set, built on the first call.
 */
#include "tools/ports.h"

ToolsPorts& ToolsLayer()
{
    static ToolsPorts ports;
    return ports;
}
