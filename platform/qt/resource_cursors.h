#pragma once
// Cursor pictures by number from the resource library: the PNG of each cursor
// resource decoded for the cursor service (platform/cursors.h).

class ResourceLibrary;

// Makes the library the source of cursor pictures (not owned; it must outlive
// its use). Null removes the source. This is how the platform layer chooses
// where its cursor service takes pictures from; it is not a port and calls
// nothing above the platform layer.
void InstallResourceCursors(const ResourceLibrary* library);
