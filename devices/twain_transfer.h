#pragma once
// Scanner transfers: the Acquire command enables the manager's default source
// for buffered memory transfers, or, while the application's acquire-to-file
// setting is on and the source writes a format the application takes, for
// file transfers. In a memory transfer each image the source reports ready is
// built row by row in a fresh image record and opened as a new image
// document through the application services; in a file transfer the source
// writes each image to the file the application names, which is then opened
// as a document. Images are taken one after another while any are pending.
// The source stays enabled with its dialog for further scans until it asks
// to be closed (twain_control).
//
// While one image is set up, the image store's page limit is lowered by the
// pages of the transfer buffer, and put back when the image is drained.

#include <cstdint>

#include "platform/status.h"
#include "platform/twain.h"

#include <span>

#include "devices/twain_control.h"

// Command 32772: enables the source for a file or a memory transfer.
void TwainAcquireCommand();
// 1 when the source is enabled for a memory transfer, 0 after a failure (its
// message shown, everything opened closed again).
int TwainAcquireMemory();
// 1 when the source is enabled to write files of the format code (0 TIFF,
// 7 BMP, 11 JPEG; any other code asks for TIFF), 0 after a failure (its
// message shown, everything opened closed again).
int TwainAcquireToFile(std::int16_t formatCode);

// The format codes a scanner writes files in, in the order they are asked.
inline constexpr std::int16_t kTwainFileFormats[] = {0, 11, 7};
// Opens the manager's default source and asks whether it takes file
// transfers; when it does and codes is given, lists in codes (room for
// three) and *count which of the format codes it writes. Everything set on
// the source is put back and the source and manager are closed again.
bool TwainListFileFormats(int* count, std::int16_t* codes);

// Installs a transfer-ready and close pair; null installs the memory-transfer
// loop with a close routine that does nothing.
void TwainSetCallbacks(const TwainCallbacks* pair);
void TwainSetDefaultCallbacks();
// The file-transfer pair: the file-transfer loop and a close routine that
// does nothing.
TwainCallbacks TwainFileCallbacks();

// The file-transfer loop (the file pair's transfer-ready routine): 0 when the
// source has no more images, else the local status that ended it (shown).
Status TwainFileTransferLoop();

// The memory-transfer loop (the default transfer-ready routine): 0 when the
// source has no more images, else the status that ended it.
Status TwainMemoryTransferLoop();

// Image setup arithmetic: the bits per pixel of the image made for a source's
// image, its image type, the row bytes of the transfer buffer and the buffer
// size (the largest multiple of the row bytes not above 65536, lowered to the
// source's preferred size when that is smaller; 0 when a row does not fit).
int TwainImageBits(const TW_IMAGEINFO& info, const TW_PALETTE8* palette);
std::int16_t TwainImageType(int bits);
std::uint32_t TwainRowBytes(int bits, std::int32_t width);
std::uint32_t TwainBufferSize(std::uint32_t rowBytes, std::uint32_t preferred);

// Forgets the transfer state of a test (frees an image being built).
void TwainTransferResetForTests();
