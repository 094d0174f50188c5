#pragma once
// Windows metafiles written record by record, for the metafile tests and the
// fuzzer's seeds.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "formats/wmf_player.h"

class WmfBuilder {
public:
    // One record: its function and parameter words, in file order.
    WmfBuilder& Record(std::uint16_t function, std::initializer_list<int> params)
    {
        return Record(function, std::vector<int>(params));
    }
    WmfBuilder& Record(std::uint16_t function, const std::vector<int>& params)
    {
        Put32(records_, static_cast<std::uint32_t>(3 + params.size()));
        largest_ = std::max(largest_, static_cast<std::uint32_t>(3 + params.size()));
        Put16(records_, function);
        for (int p : params)
            Put16(records_, static_cast<std::uint16_t>(p));
        return *this;
    }
    // A record whose size field says sizeWords whatever follows.
    WmfBuilder& RawRecord(std::uint32_t sizeWords, std::uint16_t function, std::initializer_list<int> params)
    {
        Put32(records_, sizeWords);
        Put16(records_, function);
        for (int p : params)
            Put16(records_, static_cast<std::uint16_t>(p));
        return *this;
    }
    // Text as its parameter words: the bytes, padded to a whole word.
    static std::vector<int> TextWords(std::string_view text)
    {
        std::vector<int> words;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int lo = static_cast<unsigned char>(text[i]);
            const int hi = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            words.push_back(lo | (hi << 8));
        }
        return words;
    }
    // Colour words of red, green, blue.
    static std::vector<int> Colour(int r, int g, int b) { return {r | (g << 8), b}; }

    // Bytes as the parameter words of a record, padded to a whole word.
    static std::vector<int> Words(const std::vector<std::uint8_t>& bytes)
    {
        std::vector<int> words;
        for (std::size_t i = 0; i < bytes.size(); i += 2)
            words.push_back(bytes[i] | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8));
        return words;
    }

    // A packed picture stored bottom row first. dots holds width x height
    // 0xRRGGBB values top row first; at 1 and 8 bits they are indices into
    // colours (0xRRGGBB too).
    static std::vector<std::uint8_t> PackedDib(int width, int height, int bitCount,
                                               const std::vector<std::uint32_t>& colours,
                                               const std::vector<std::uint32_t>& dots, std::uint32_t compression = 0)
    {
        std::vector<std::uint8_t> b;
        Put32(b, 40);
        Put32(b, static_cast<std::uint32_t>(width));
        Put32(b, static_cast<std::uint32_t>(height));
        Put16(b, 1);
        Put16(b, static_cast<std::uint32_t>(bitCount));
        Put32(b, compression);
        Put32(b, 0);
        Put32(b, 2834);
        Put32(b, 2834);
        Put32(b, static_cast<std::uint32_t>(colours.size()));
        Put32(b, 0);
        for (std::uint32_t c : colours) {
            b.push_back(static_cast<std::uint8_t>(c));
            b.push_back(static_cast<std::uint8_t>(c >> 8));
            b.push_back(static_cast<std::uint8_t>(c >> 16));
            b.push_back(0);
        }
        const int rowBytes = ((width * bitCount + 31) / 32) * 4;
        for (int y = height - 1; y >= 0; --y) {
            std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes), 0);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t d = dots[static_cast<std::size_t>(y * width + x)];
                if (bitCount == 1)
                    row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>((d & 1) << (7 - x % 8));
                else if (bitCount == 8)
                    row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(d);
                else
                    for (int k = 0; k < 3; ++k)
                        row[static_cast<std::size_t>(x * 3 + k)] = static_cast<std::uint8_t>(d >> (8 * k));
            }
            b.insert(b.end(), row.begin(), row.end());
        }
        return b;
    }

    // An old device bitmap of one bit a dot: its 10-byte header, padding
    // bytes (the pattern brush record has 22 before its rows), then rows of
    // rowBytes, top row first.
    static std::vector<std::uint8_t> OldBitmap(int width, int height, int rowBytes,
                                               const std::vector<std::uint8_t>& rows, std::size_t padding = 0)
    {
        std::vector<std::uint8_t> b;
        Put16(b, 0);
        Put16(b, static_cast<std::uint32_t>(width));
        Put16(b, static_cast<std::uint32_t>(height));
        Put16(b, static_cast<std::uint32_t>(rowBytes));
        b.push_back(1);  // planes
        b.push_back(1);  // bits a dot
        b.insert(b.end(), padding, 0);
        b.insert(b.end(), rows.begin(), rows.end());
        return b;
    }

    WmfBuilder& Placeable(int left, int top, int right, int bottom, int unitsPerInch)
    {
        placeable_ = {left, top, right, bottom, unitsPerInch};
        hasPlaceable_ = true;
        return *this;
    }
    WmfBuilder& Objects(std::uint16_t count)
    {
        objects_ = count;
        return *this;
    }

    std::vector<std::uint8_t> Build(bool endRecord = true) const
    {
        std::vector<std::uint8_t> out;
        if (hasPlaceable_) {
            Put32(out, kWmfPlaceableKey);
            Put16(out, 0);
            std::uint16_t sum = 0xCDD7 ^ 0x9AC6;
            for (int v : placeable_) {
                Put16(out, static_cast<std::uint16_t>(v));
                sum ^= static_cast<std::uint16_t>(v);
            }
            Put32(out, 0);
            Put16(out, sum);
        }
        std::vector<std::uint8_t> body = records_;
        if (endRecord) {
            Put32(body, 3);
            Put16(body, 0);
        }
        Put16(out, 1);    // in memory
        Put16(out, 9);    // header words
        Put16(out, 0x300);
        Put32(out, static_cast<std::uint32_t>((18 + body.size()) / 2));
        Put16(out, objects_);
        Put32(out, largest_);
        Put16(out, 0);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    static void Put16(std::vector<std::uint8_t>& b, std::uint32_t v)
    {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void Put32(std::vector<std::uint8_t>& b, std::uint32_t v)
    {
        Put16(b, v);
        Put16(b, v >> 16);
    }

    std::vector<std::uint8_t> records_;
    std::array<int, 5> placeable_{};
    bool hasPlaceable_ = false;
    std::uint16_t objects_ = 16;
    std::uint32_t largest_ = 3;
};
