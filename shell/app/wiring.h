#pragma once
// The one place where the program is put together: see wiring.cpp.

#include <string>
#include <vector>

// Fills every port of every layer, in start-up order. Called once, first
// thing in main().
void WireProgram();

// The ports that stay empty because what fills them is not built yet, sorted.
const std::vector<std::string>& UnbuiltPorts();

// Once start-up has run: a debug build says on stderr which ports are empty
// without being listed as unbuilt, and which listed ones are filled. With
// VISTRL_PORT_REPORT naming a file (the program's own test), writes there one
// line per port: "empty", "filled" or "unbuilt" and its name.
void CheckPortsAfterStartup();
