#include "catalog/ports.h"

CatalogPorts& CatalogEngine()
{
    static CatalogPorts ports;
    return ports;
}
