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
