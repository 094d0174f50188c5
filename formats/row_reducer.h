#pragma once
// Reduces a picture by a whole factor in both directions while its rows
// arrive, top row first, so that a small copy of a large picture is made
// without ever holding the large one: only one row of sums and one output
// row are kept. Each output pixel is the mean of the factor x factor block
// of source pixels it covers (the blocks of the last column and the last row
// may be smaller); pixels that are palette indexes instead take the block's
// middle pixel, as a mean of indexes would name an unrelated colour.

#include <cstdint>
#include <vector>

// The largest factor: a block's sum of bytes still fits 32 bits.
constexpr int kRowReducerMaxFactor = 4096;

class RowReducer {
public:
    // Starts a picture of width x height pixels of bytesPerPixel (1..4)
    // interleaved bytes. False when the numbers make no picture or memory is
    // short; the reducer then takes no rows.
    bool Begin(std::uint32_t width, std::uint32_t height, int bytesPerPixel, int factor, bool pick);

    std::uint32_t OutWidth() const { return outWidth_; }
    std::uint32_t OutHeight() const { return outHeight_; }

    // Takes the next source row (width x bytesPerPixel bytes). True when it
    // completed an output row: Row() holds it and RowIndex() is its number.
    bool Add(const std::uint8_t* row);
    const std::uint8_t* Row() const { return out_.data(); }
    std::uint32_t RowIndex() const { return completed_; }

private:
    // Rows of source pixels in output row r's block.
    std::uint32_t BlockRows(std::uint32_t r) const;

    std::uint32_t width_ = 0, height_ = 0;
    std::uint32_t outWidth_ = 0, outHeight_ = 0;
    int bpp_ = 0;
    std::uint32_t factor_ = 1;
    bool pick_ = false;
    std::uint32_t sourceRow_ = 0;  // rows taken so far
    std::uint32_t outRow_ = 0;     // the output row the taken rows build
    std::uint32_t completed_ = 0;  // the output row last completed
    std::vector<std::uint32_t> sums_;
    std::vector<std::uint8_t> out_;
};
