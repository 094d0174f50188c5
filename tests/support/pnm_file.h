#pragma once
// Reading the binary PNM pictures that independent tools write (scanimage,
// netpbm), for comparing them with the program's pixels.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// A picture read from a binary PNM: P4 (a set bit is black), P5 or P6; the
// samples of a 16-bit one are brought to 8 bits.
struct Pnm {
    char kind = 0;
    int w = 0, h = 0;
    std::vector<std::uint8_t> data;
};

inline Pnm ReadPnm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    auto word = [&in]() {
        std::string w;
        while (in >> w && w[0] == '#') {
            std::string rest;
            std::getline(in, rest);
        }
        return w;
    };
    Pnm p;
    const std::string magic = word();
    if (magic.size() != 2 || magic[0] != 'P')
        return {};
    p.kind = magic[1];
    p.w = std::atoi(word().c_str());
    p.h = std::atoi(word().c_str());
    const int maximum = p.kind != '4' ? std::atoi(word().c_str()) : 1;
    in.get();
    const std::size_t row = p.kind == '4' ? (static_cast<std::size_t>(p.w) + 7) / 8
                            : p.kind == '5' ? static_cast<std::size_t>(p.w)
                                            : static_cast<std::size_t>(p.w) * 3;
    p.data.resize(row * static_cast<std::size_t>(p.h));
    if (maximum > 255) {
        // Two bytes a sample, the most significant first: its 8-bit value is
        // that byte.
        std::vector<std::uint8_t> wide(p.data.size() * 2);
        in.read(reinterpret_cast<char*>(wide.data()), static_cast<std::streamsize>(wide.size()));
        for (std::size_t i = 0; i < p.data.size(); ++i)
            p.data[i] = wide[2 * i];
    } else {
        in.read(reinterpret_cast<char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
    }
    if (!in)
        return {};
    return p;
}

