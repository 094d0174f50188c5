#pragma once
// The image files a scanner source writes in a file transfer: TIFF, BMP or
// JFIF, made from the rows of one scan as they arrive, top row first. The
// file is written under a temporary name beside the target and renamed over
// it only once it is whole, so a scan that fails or is cancelled halfway
// leaves the target as it was.
//
// Rows come as the scanner library hands them over: line art one bit a pixel
// with a set bit for black, grey one byte a pixel, RGB three bytes a pixel.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/twain.h"

enum class ScanPixels { kLineArt, kGrey, kRgb };

struct ScanFileLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    ScanPixels pixels = ScanPixels::kGrey;
    int dpi = 0;  // 0: none recorded
};

// Bytes of one row as it is handed to WriteRow.
std::size_t ScanRowBytes(const ScanFileLayout& layout);

class ScanFileWriter {
public:
    ScanFileWriter();
    ~ScanFileWriter();
    ScanFileWriter(const ScanFileWriter&) = delete;
    ScanFileWriter& operator=(const ScanFileWriter&) = delete;

    // Starts the file for path in a format TWFF_TIFF, TWFF_BMP or TWFF_JFIF
    // (JFIF keeps line art as grey). EINVAL for another format or a layout
    // without pixels; otherwise the error of making the temporary file.
    FileError Begin(const std::string& path, TW_UINT16 format, const ScanFileLayout& layout);
    // The next row, ScanRowBytes bytes; rows past the height are refused.
    FileError WriteRow(const std::uint8_t* row);
    // With every row written: completes the file and renames it over the
    // target. Fewer rows than the height fail with EIO and leave the target
    // untouched.
    FileError Finish();
    // Drops the temporary file; the target stays as it was.
    void Abandon();

private:
    struct Jpeg;
    FileError WriteTiffDirectory();
    FileError WriteBmpHeader();

    std::string target_;
    std::string temp_;
    File file_;
    TW_UINT16 format_ = TWFF_TIFF;
    ScanFileLayout layout_;
    std::int32_t rows_ = 0;
    std::unique_ptr<std::uint8_t[]> scratch_;
    std::unique_ptr<Jpeg> jpeg_;
};
