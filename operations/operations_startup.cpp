#include "operations/operations_startup.h"

#include "operations/neighbourhood.h"

void OperationsStartup()
{
    NeighbourRegister();
}
