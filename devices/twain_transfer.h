#pragma once
// Scanner transfers: the Acquire command enables the manager's default source
// for buffered memory transfers; each image the source then reports ready is
// built row by row in a fresh image record and opened as a new image
// document through the application services, one after another while images
// are pending. The source stays enabled with its dialog for further scans
// until it asks to be closed (twain_control).
//
// While one image is set up, the image store's page limit is lowered by the
// pages of the transfer buffer, and put back when the image is drained.

#include <cstdint>

#include "platform/status.h"
#include "platform/twain.h"

// Command 32772: enables the source for a memory transfer.
void TwainAcquireCommand();
// 1 when the source is enabled for a memory transfer, 0 after a failure (its
// message shown, everything opened closed again).
int TwainAcquireMemory();

// Installs the memory-transfer loop as the transfer-ready routine, with a
// close routine that does nothing.
void TwainSetDefaultCallbacks();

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
