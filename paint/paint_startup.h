#pragma once
// How the painting engine starts with the application: the paint tools'
// resource library and the tool manager's records, and the release of its
// shared buffers when the application's services go. What it reaches above it (the views' repaint,
// the main frame's tool bar and panels) are the ports of paint/ports.h.

class ResourceLibrary;

// The tool manager's start-up (the application's toolManagerStartup): keeps
// the resource library for the paint dialogs and messages, sets up the tool
// manager's records, and has the services free the brush buffers, the point list and the paper
// texture when they go.
void PaintEngineStartup(const ResourceLibrary* library);
