#pragma once
// The paper texture: a small grey image that the paper grain of the brush
// tips and the texture tools read. It is loaded once from "paper.pcx" in the
// program's folder; the texture dialog may read another file over it.

#include <cstdint>
#include <string>

// The texture holds at most this many pixels, one byte each.
constexpr int kPaperTextureBytes = 16384;
// Its size until a file has been read.
constexpr int kPaperTextureDefaultSide = 128;
// How strongly the start-up texture shows, in percent.
constexpr int kPaperTextureStartPercent = 25;
constexpr const char* kPaperTextureFile = "paper.pcx";

// Loads the start-up texture once and hands its grain to the brushes. 1,
// also when the file is missing (the texture is then flat 0, 128 x 128); 0
// only when the block cannot be had.
int LoadPaperTexture();
// Reads an 8-bit image file of at most kPaperTextureBytes pixels into the
// texture: each byte becomes byte (or 255 - byte with invert) x percent /
// 100; with transpose, rows and columns swap. 1 when read; 0 when the file
// does not open or read, or its image is not 8-bit or too large (the texture
// is then unchanged).
int PaperTextureRead(const std::string& path, int percent, int invert, int transpose);
// The texture: width, height, pixels; false before the block exists.
bool PaperTextureGet(int* width, int* height, const std::uint8_t** pixels);
// Shut-down: frees the block.
void FreePaperTexture();
