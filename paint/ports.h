#pragma once
// What the painting engine calls in the layers above it. The program's wiring
// file (shell/app/wiring.cpp) fills these ports.

#include <cstdint>
#include <string_view>

#include "platform/port.h"

struct ViewContext;

struct PaintPorts {
    // The colour picker dialog on an RGB slot and an ink slot (four bytes
    // each); result(rgb, inks, accepted) when it closes. 1 when it opened.
    Port<int(std::uint8_t* rgb, std::uint8_t* inks, int inksFirst,
             void (*result)(std::uint8_t* rgb, std::uint8_t* inks, int accepted), std::uint32_t owner)>
        colourPicker{"Paint.colourPicker"};
    // The paint colour swatch shows the option record's colours again.
    Port<void()> paintColoursRefresh{"Paint.paintColoursRefresh"};
    // The text tool's settings go to the text objects: with no view to the
    // defaults for new text, with a view to the selected object of its image.
    Port<void(ViewContext* view, int bold, int italic, int underline, int alignment, std::string_view face,
              int size)>
        textSettings{"Paint.textSettings"};
};

// The one set of these ports in the process.
PaintPorts& Paint();
