#pragma once
// How the display reaches the application: the screen palette and the
// converters start before the image store and stop at shut-down through the
// application's subsystem hooks, and the shell's palette rebuild is handed
// the display's own.

// Fills the display entries of AppSubsystems(). Start-up prepares the screen
// palette and the converters, builds the palette for no view and registers
// the palette rebuild with the shell; shut-down frees them and withdraws it.
void DisplayRegisterSubsystem();
