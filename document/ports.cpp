/*
 * Builds the shared port set on the first DocumentEngine call.
 */
#include "document/ports.h"

DocumentPorts& DocumentEngine()
{
    static DocumentPorts ports;
    return ports;
}
