#pragma once
// The selection builder: turns what a selection tool collected in the shared
// point list into the image's selection mask (the magic wand's flood fill of
// similar colours from the clicked point, or the inside of the outline of a
// rectangle, ellipse, polygon or lasso), soft-edged and feathered as the
// tool's settings say, and combined with the selection already there. Also the
// colour-based commands that grow or trim the selection by its colours or
// select every pixel of them.
//
// The caller opens the undo version and merges a floating piece first; with a
// piece still present the builder changes nothing.

#include <cstdint>

#include "platform/resource_table.h"
#include "platform/status.h"

struct ImageRecord;

// How the new selection meets the old one.
constexpr std::int16_t kCombineNew = 1;        // replaces it
constexpr std::int16_t kCombineAdd = 2;        // the larger of old and new
constexpr std::int16_t kCombineSubtract = 4;   // the smaller of old and 255 - new
constexpr std::int16_t kCombineIntersect = 20; // the smaller of old and new

// The colour commands.
constexpr int kSelGrowByColour = 5087;
constexpr int kSelTrimByColour = 5088;
constexpr int kSelSimilarColours = 5089;

// Progress texts.
constexpr std::uint32_t kTextBuildShape = 5254;
constexpr std::uint32_t kTextBuildEllipse = 5255;
constexpr std::uint32_t kTextBuildPolygon = 5256;
constexpr std::uint32_t kTextBuildLasso = 5257;
constexpr std::uint32_t kTextBuildWand = 5258;
constexpr std::uint32_t kTextBuildFeather = rid::str::kProgressFeather;

// Builds the new selection of tool kind from the point list (kinds 2, 3, 4,
// 13, 14, 15) and combines it by type; trim non-zero trims the result by its
// edge colours. 0, -7001 (the mask unchanged), or the blur's status.
Status ConvertImageModeCommand(ImageRecord* image, std::int16_t channelCode, std::int16_t type, std::int16_t kind,
                               std::int32_t trim);
// One of the colour commands on the current selection.
Status ConvertImageType(ImageRecord* image, std::int16_t channelCode, int command);
