#pragma once
// The file formats the program reads and writes, registered with the reader
// and writer dispatchers, and what their readers reach elsewhere: the
// PackBits decoder of TIFF strips, the previews stored in TIFF files and the
// resource library's pictures that stand in for a missing preview.

void InstallFileFormats();
