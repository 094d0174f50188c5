/*
 * Runs the neighbourhood filters' registration first, then that of the filter kernels.
 */
#include "operations/operations_startup.h"

#include "operations/filter_kernels.h"
#include "operations/neighbourhood.h"

void OperationsStartup()
{
    NeighbourRegister();
    FilterKernelsRegister();
}
