#pragma once
// The display's start-up and shut-down with the application: the screen
// palette and the converters start before the image store and stop at
// shut-down, and the shell's palette rebuild is handed the display's own.

// Prepares the screen palette and the converters, builds the palette for no
// view and registers the palette rebuild with the shell.
void DisplayStartup();
// Withdraws the palette rebuild and frees the palette, the converters and
// the pattern samples.
void DisplayShutdown();
