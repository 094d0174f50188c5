/*
 * Holds the core's one set of ports, built on first use.
 */
#include "core/ports.h"

CorePorts& CoreLayer()
{
    static CorePorts ports;
    return ports;
}
