#pragma once
// Reading the binary PNM pictures that independent tools write (scanimage,
// netpbm), for comparing them with the program's pixels.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// A picture read from a binary PNM: P4 (a set bit is black), P5 or P6.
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
    if (p.kind != '4')
        (void)word();
    in.get();
    const std::size_t row = p.kind == '4' ? (static_cast<std::size_t>(p.w) + 7) / 8
                            : p.kind == '5' ? static_cast<std::size_t>(p.w)
                                            : static_cast<std::size_t>(p.w) * 3;
    p.data.resize(row * static_cast<std::size_t>(p.h));
    in.read(reinterpret_cast<char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
    if (!in)
        return {};
    return p;
}

