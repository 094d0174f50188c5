/*
 * Averages or samples blocks of source rows into one output row at a time. Begin sizes the buffers
 * and clears earlier state, then each Add folds one row into the current block and answers true on
 * the block's last row. A later Add may overwrite that output, so Row() must be used first.
 */
#include "formats/row_reducer.h"

#include <algorithm>
#include <new>

bool RowReducer::Begin(std::uint32_t width, std::uint32_t height, int bytesPerPixel, int factor, bool pick)
{
    *this = RowReducer{};
    if (width == 0 || height == 0 || bytesPerPixel < 1 || bytesPerPixel > 4 || factor < 1 ||
        factor > kRowReducerMaxFactor)
        return false;
    width_ = width;
    height_ = height;
    bpp_ = bytesPerPixel;
    factor_ = static_cast<std::uint32_t>(factor);
    pick_ = pick;
    // Rounded up so a partial last block still gets a pixel: width 10 at factor 4 gives 13 / 4 =
    // 3.
    outWidth_ = (width + factor_ - 1) / factor_;
    outHeight_ = (height + factor_ - 1) / factor_;
    const std::size_t bytes = std::size_t{outWidth_} * static_cast<std::size_t>(bpp_);
    try {
        sums_.assign(pick ? 0 : bytes, 0u);
        out_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        *this = RowReducer{};
        return false;
    }
    return true;
}

std::uint32_t RowReducer::BlockRows(std::uint32_t r) const
{
    // Needs r below outHeight_, or the unsigned subtraction wraps. Height 10, factor 4, r 2 leaves
    // 2 rows.
    return std::min(factor_, height_ - r * factor_);
}

bool RowReducer::Add(const std::uint8_t* row)
{
    if (!row || sourceRow_ >= height_)
        return false;
    const std::uint32_t inBlock = sourceRow_ - outRow_ * factor_;
    const std::uint32_t rows = BlockRows(outRow_);
    const std::size_t bpp = static_cast<std::size_t>(bpp_);
    if (pick_) {
        // A short last block may lack the usual middle row, so its last row serves: factor 4 with
        // 2 rows takes row 1.
        if (inBlock == std::min(factor_ / 2, rows - 1)) {
            for (std::uint32_t ox = 0; ox < outWidth_; ++ox) {
                const std::uint32_t left = ox * factor_;
                const std::uint32_t x = left + std::min(factor_ / 2, width_ - left - 1);
                std::copy_n(row + x * bpp, bpp, out_.data() + ox * bpp);
            }
        }
    } else {
        // One pass along the row: the block boundary is counted, not divided.
        std::uint32_t* sum = sums_.data();
        std::uint32_t left = factor_;
        const std::uint8_t* p = row;
        for (std::uint32_t x = 0; x < width_; ++x) {
            for (std::size_t k = 0; k < bpp; ++k)
                sum[k] += p[k];
            p += bpp;
            if (--left == 0) {
                sum += bpp;
                left = factor_;
            }
        }
    }
    ++sourceRow_;
    if (inBlock + 1 < rows)
        return false;
    if (!pick_) {
        for (std::uint32_t ox = 0; ox < outWidth_; ++ox) {
            const std::uint32_t columns = std::min(factor_, width_ - ox * factor_);
            const std::uint32_t n = columns * rows;
            for (std::size_t k = 0; k < bpp; ++k) {
                std::uint32_t& s = sums_[ox * bpp + k];
                // Adding n / 2 rounds to nearest; even at factor 4096 the total, 4286578688, fits
                // 32 bits.
                out_[ox * bpp + k] = static_cast<std::uint8_t>((s + n / 2) / n);
                // Cleared here because the next block adds onto the same sums.
                s = 0;
            }
        }
    }
    completed_ = outRow_++;
    return true;
}
