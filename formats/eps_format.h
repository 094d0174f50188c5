#pragma once
// Encapsulated PostScript: the writer of format 3 (EPS) and format 9 (a DCS
// set: a master file and four plate files), and the reader of format 3 for
// the files this writer makes.
//
// The writer builds every piece of text from numbered PostScript text blocks
// (printf formats) and follows the header with the image as hexadecimal or
// binary data lines: one line of packed bits for 1-bit images, one grey line
// for grey images, red, green and blue lines then a grey line for colour and
// indexed images, cyan, magenta, yellow and black lines then a grey line for
// CMYK images. The "%ImageData" comment describes the data; the data starts
// right after the line that begins with its token, "beginimage".
//
// The reader does not interpret PostScript: it finds the first line, the
// bounding box, the image data comment and the token line, then takes the
// data lines. A DOS binary header (C5 D0 D3 C6) is skipped. 75 dpi.

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/reader_dispatch.h"

class CFileStream;

constexpr int kPsTextBlocks = 105;
constexpr std::uint16_t kEpsResolution = 75;
// Lines of at most this many characters; longer text continues as the next line.
constexpr int kEpsLineChars = 250;
constexpr int kEpsCommentSearchLines = 20;
constexpr int kEpsTokenSearchLines = 240;
constexpr int kEpsHexBytesPerLine = 40;
constexpr std::uint32_t kEpsBinaryHeaderBytes = 30;
constexpr std::uint32_t kEpsFlagBinary = 0x01;
constexpr std::uint32_t kDcsFlagCompositeGrey = 0x1000;
constexpr std::uint32_t kDcsFlagCompositeCmyk = 0x2000;

// Output kinds of one write.
constexpr int kEpsKindBits = 1;
constexpr int kEpsKindGrey = 2;
constexpr int kEpsKindRgb = 4;
constexpr int kEpsKindCmyk = 8;
constexpr int kEpsKindDcsPlates = 16;
constexpr int kEpsKindDcsGrey = 32;
constexpr int kEpsKindDcsCmyk = 64;

// The text of block i (0..104), a printf format; empty for blocks nothing uses.
std::string_view PsStr(int i);

// The name as it may stand in a PostScript string or a comment line: control
// characters become "_", and within a string parentheses and backslashes are
// escaped.
std::string EpsSafeName(std::string_view name, bool inString);

// The writer's callbacks (EPS and DCS) and the reader's (EPS).
FormatCallbacks EpsWriterCallbacks();
FormatCallbacks EpsReaderCallbacks();

// Registers the EPS reader and the EPS and DCS writers.
void EpsRegister();

// 1 with out filled (its first word 1) when the file is an EPS file this
// reader reads, else 0.
int EpsProbe(CFileStream* file, ImageBuffer* out);
