/*
 * Builds the port set on first call, so static initialisers elsewhere can already fill it.
 */
#include "services/ports.h"

AppSubsystemPorts& AppSubsystems()
{
    static AppSubsystemPorts ports;
    return ports;
}
