#pragma once
// How the image operations join the application: when the engines start, the
// effect layer takes its place in the journal's replay table, so projects
// replay their filters and adjustments.

// Registers the effect layer, the adjustment preview, the blur, the unsharp
// mask, the neighbourhood filters and the mode conversions. Run with the
// engines' start-up, after the recorder's.
void OperationsStartup();
