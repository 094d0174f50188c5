#pragma once
// The program's whole runs that the peers benchmark measures beside the peer
// tools: each is a process of its own (the `peers_program` executable,
// peers_program_main.cpp), so that it pays what the program pays and no
// more, as the peers' commands do.
//   peers_program <spill folder> convert <tiff> <bmp>
//   peers_program <spill folder> pipeline <tiff> <tiff>
//   peers_program <spill folder> read <tiff>
// and the whole runs of the multi-core cases, each with the number of
// workers last (0: one per core, as the program's default setting):
//   peers_program <spill folder> blur <tiff> <tiff> <radius> <workers>
//   peers_program <spill folder> resize <tiff> <tiff> <scale in 1/256> <workers>
//   peers_program <spill folder> lzw <tiff> <tiff> <workers>
//   peers_program <spill folder> jpegread <jpeg> <workers>
//   peers_program <spill folder> jpegwrite <tiff> <jpeg> <workers>
// The blur runs as the program's effect does: into a new version of the
// image, the old one kept for undo. The TIFFs written are uncompressed but
// for lzw's; the JPEG is written at quality 90.
// The answer is 0, or the step that failed.

#include "document/image_record.h"
#include "store/rotate_scale.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kChannels = 3;
// The store's plane masks: the three colour planes, and with the mask plane.
inline constexpr std::uint8_t kRgb = 0x07;
inline constexpr std::uint8_t kRgbAndMask = 0x87;

// The 3 x 3 sharpening matrix of the program's "sharpen more": (24 c - the
// eight neighbours) / 16.
inline constexpr int kSharpenCentre = 24;
inline constexpr int kSharpenRing = -1;
inline constexpr int kSharpenDivisor = 16;

// The everyday pipeline: a 5000 x 5000 source, its border of 100 cropped,
// scaled to 90 % in 1/256 (230.4 rounded down), sharpened, written as LZW.
inline constexpr int kPipelineSide = 5000;
inline constexpr int kPipelineCrop = 100;
inline constexpr int kPipelineCropped = kPipelineSide - 2 * kPipelineCrop;
inline constexpr std::int32_t kPipelineScale = kPixScaleOne * 9 / 10;
inline constexpr int kPipelineScaled = kPipelineCropped * kPipelineScale / kPixScaleOne;
inline constexpr std::uint32_t kTiffLzwFlags = 0x40 | 0x100;

// The matrix effect's block for the sharpening: size 3, a word unused, the
// divisor, nine weights.
std::array<std::byte, 24> SharpenBlock();

// The store started as the program starts it, spilling into folder.
bool StartProgramStore(const std::string& folder);

// Writes the record's image as an LZW TIFF to out: 0 or a failure.
int WriteLzw(ImageRecord* r, const std::string& out);

// The runs: 0, or the step that failed.
int ConvertProgram(const std::string& folder, const std::string& in, const std::string& out);
int PipelineProgram(const std::string& folder, const std::string& in, const std::string& out);
int ReadProgram(const std::string& folder, const std::string& in);
int BlurProgram(const std::string& folder, const std::string& in, const std::string& out, int radius);
int ResizeProgram(const std::string& folder, const std::string& in, const std::string& out, int scale);
int LzwProgram(const std::string& folder, const std::string& in, const std::string& out);
int JpegReadProgram(const std::string& folder, const std::string& in);
int JpegWriteProgram(const std::string& folder, const std::string& in, const std::string& out);
inline constexpr int kJpegQuality = 90;
