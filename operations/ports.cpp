/*
 * Holds the process's one set of ports, constructed at the first call.
 */
#include "operations/ports.h"

OperationsPorts& OperationsLayer()
{
    static OperationsPorts ports;
    return ports;
}
