#pragma once
// Cursor pictures by number from the resource library: the PNG of each cursor
// resource decoded for the cursor service (platform/cursors.h).

class ResourceLibrary;

// Makes the library the source of cursor pictures (not owned; it must outlive
// its use). Null removes the source.
void InstallResourceCursors(const ResourceLibrary* library);
