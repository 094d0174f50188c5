#pragma once
// What the contact sheets' model calls in the layers above it: the dialog
// that lists the Photo CD discs found when there are several. The program's
// wiring file (shell/app/wiring.cpp) fills these ports.

#include <string>
#include <vector>

#include "platform/port.h"

struct CatalogPorts {
    // The user picks one of the discs by its serial number: its index, or
    // -1 for Cancel.
    Port<int(const std::vector<std::string>& serials)> chooseDisc{"Catalog.chooseDisc"};
};

// The one set of these ports in the process.
CatalogPorts& CatalogEngine();
