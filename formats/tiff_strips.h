#pragma once
// The TIFF strip reader: opens one image directory of a file, reads its strip
// layout, and delivers decoded rows on request. Uncompressed strips are read
// in place; LZW strips are decoded whole into one cached strip buffer;
// PackBits and CCITT strips are decoded as a stream of rows, and a single-strip
// image keeps a restart point every 32 rows so that reading back does not
// mean decoding from the start.
//
// Each reader holds its own TiffStrips (the open directory, its buffered
// stream, whose bit reversal serves FillOrder 2, and its decoders), so that
// several files can be read at once; the forms without one share a default.

#include <cstddef>
#include <cstdint>

class CFileStream;
struct TiffStrips;

// A strip reader of its own, or null when memory is short; Delete releases
// what it holds.
TiffStrips* TiffStripsNew();
void TiffStripsDelete(TiffStrips* strips);

// Rows between two restart points of a single-strip stream.
constexpr std::uint32_t kTiffRestartInterval = 32;

// Delivers rowCount rows from firstRow of the directory (kind, page) into
// destination, opening it first when another file or directory is open.
// Answers the rows delivered (cut at the last row), or 0 on any failure.
std::uint32_t TiffStripReader(TiffStrips& strips, CFileStream* file, std::uint16_t kind, std::uint32_t firstRow,
                              std::uint32_t rowCount, std::uint8_t* destination, std::size_t destinationBytes,
                              int page);
std::uint32_t TiffStripReader(CFileStream* file, std::uint16_t kind, std::uint32_t firstRow, std::uint32_t rowCount,
                              std::uint8_t* destination, std::size_t destinationBytes, int page);
// The bytes of one decoded row of the directory (kind, page) of file when
// that directory is the open one, else 0: a caller whose rows lie at that
// stride can take many rows in one call.
std::uint32_t TiffStripRowBytes(const TiffStrips& strips, const CFileStream* file, std::uint16_t kind, int page);
// Releases the codecs' buffer, and the open state when it belongs to file:
// 1 when file was the open file, else 0.
int TiffStripClose(TiffStrips& strips, CFileStream* file);
int TiffStripClose(CFileStream* file);

// Decodes CCITT modified Huffman rows (one-dimensional, each row starting on a
// byte boundary) of `width` pixels into `bytes` bytes of rows bytesPerRow long,
// from the codecs' buffered reader; with eol, each row is followed by an
// end-of-line code. 0, -1 for a failed source or bad data, -2 when the
// destination is full.
int CcittDecodeRows(std::uint8_t* destination, std::uint32_t width, std::uint32_t bytesPerRow, std::size_t bytes,
                    bool eol);
// Skips the end-of-line code at the start of a Group 3 strip: 0, or -1.
int CcittSkipEol();

// Tests: restart points recorded so far for the open single-strip stream
// (0 for an entry not yet known), and the rows decoded since it opened.
std::uint32_t TiffStripRestartEntry(std::uint32_t index);
std::uint32_t TiffStripRowsDecoded();
void TiffStripResetForTests();
