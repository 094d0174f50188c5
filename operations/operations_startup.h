#pragma once
// How the image operations join the application: when the engines start, the
// effect layer takes its place in the journal's replay table, so projects
// replay their filters and adjustments.

// Adds the operations' start-up to AppSubsystems().recorderStartup, after
// whatever start-up is already there.
void InstallOperations();
