#pragma once
// The operation recorder's start-up: the journal replays of the edit and
// floating-piece commands, the text objects' undo hook and their painting over the
// image in every view. The document layer cannot reach the tools, so the
// entries are handed in from here when the application starts its engines.

// Run with the engines' start-up, before the image operations' start-up.
void RecorderStartup();
