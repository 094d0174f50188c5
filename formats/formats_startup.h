#pragma once
// The file formats the program reads and writes, registered with the reader
// and writer dispatchers, and what their readers reach in this library: the
// PackBits decoder and the JPEG reader of TIFF strips, and the previews stored
// in TIFF files.

// Run once at start-up, before any file is read.
void FileFormatsStartup();
