#pragma once
// The automatic fixes: straighten a photograph whose edges are tilted, crop
// to the picture on its lighter background, centre the brightness and
// stretch the contrast, stretch the hues and saturation, sharpen, and an
// unsharp mask. Each step that changes the image leaves exactly one undo
// version and one journal entry, so that Undo, Redo and a replay of the
// journal follow it. The sequence keeps which steps are enabled (for the
// process) and which left a version in the current run, so that a cancel
// takes back exactly those.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/resource_table.h"
#include "platform/status.h"

struct ImageRecord;

// The steps in the order the sequence runs them (the check boxes 1609..1615).
enum AutoFixStep : int {
    kAutoStraighten = 0,
    kAutoCrop,
    kAutoBrightness,
    kAutoContrast,
    kAutoColour,
    kAutoSharpen,
    kAutoUnsharp,
    kAutoStepCount,
};
constexpr int kAutoFixFirstBox = 1609;

constexpr std::uint32_t kTextStraighten = rid::str::kProgressRotate;
constexpr std::uint32_t kTextAutoCrop = rid::str::kProgressAutoCrop;
constexpr std::uint32_t kTextAutoColour = rid::str::kProgressTables;
constexpr std::uint32_t kTextAutoSharpen = rid::str::kProgressAutoSharpen;
constexpr std::uint32_t kTextAutoUnsharp = rid::str::kProgressUnsharpMask;

// The sharpen step works only on pictures wider and higher than this.
constexpr int kAutoSharpenMinSide = 100;
// The unsharp mask of the last step.
constexpr std::int16_t kAutoUnsharpAmount = 50;
constexpr std::int16_t kAutoUnsharpRadius = 25;
constexpr std::int16_t kAutoUnsharpThreshold = 0;

// The journal record of the colour stretch: its hue and saturation maps.
constexpr std::uint16_t kAutoColourSubOperation = 2;
constexpr int kAutoHueBins = 361;
constexpr int kAutoPercentBins = 101;
constexpr std::size_t kAutoColourPayloadBytes = kAutoHueBins * 2 + kAutoPercentBins;

struct AutoColourMaps {
    std::array<std::int16_t, kAutoHueBins> hue{};
    std::array<std::uint8_t, kAutoPercentBins> saturation{};
};

// ---- the pure parts ------------------------------------------------------------

// The levels table from a grey histogram: centre the used range on 127,
// then stretch it over 0..255. False (identity table) for an empty histogram.
bool AutoLevelsTable(std::span<const std::uint32_t, 256> histogram, bool centre, bool stretch, std::array<std::uint8_t, 256>* table);
// The colour stretch's maps from the hue (0..360) and saturation (0..100)
// counts: each 60-degree sector of hues spread over the whole sector, the
// saturations over 0..100.
AutoColourMaps AutoColourMapsFrom(std::span<const std::uint32_t, kAutoHueBins> hue,
                                  std::span<const std::uint32_t, kAutoPercentBins> saturation);
// The maps as recorded, and back (false when the payload is damaged).
std::vector<std::byte> AutoColourPayload(const AutoColourMaps& maps);
bool AutoColourMapsFromPayload(std::span<const std::byte> payload, AutoColourMaps* maps);
// The leftmost and rightmost content column of every row of a content mask
// (kEdgeNoContent where a row has none).
void AutoContentEdges(std::span<const std::uint8_t> mask, int width, int height, std::vector<std::int16_t>* left,
                      std::vector<std::int16_t>* right);

// ---- the steps -----------------------------------------------------------------
// Each takes the image and the view's channel code and answers whether it
// left a version. Out of the sequence each shows its own messages; inside it
// (AutoFixSetSilent) they show none.

bool AutoStraighten(ImageRecord* image, std::uint16_t code);
bool AutoCropBounds(ImageRecord* image, std::uint16_t code);
// Brightness centring and contrast stretch; out of the sequence always both.
bool AutoLevels(ImageRecord* image, std::uint16_t code);
bool AutoColorBalance(ImageRecord* image, std::uint16_t code);
bool AutoSharpen(ImageRecord* image, std::uint16_t code);
bool AutoUnsharp(ImageRecord* image, std::uint16_t code);

// A recorded colour stretch applied again (the journal's replay).
Status AutoColourReplay(ImageRecord* image, std::int16_t parameter, std::span<const std::byte> payload);

// ---- the sequence --------------------------------------------------------------

// The enabled steps for an image: every step on first use, the colour
// stretch only for images of 24 bits or more.
void AutoFixPrepare(const ImageRecord* image);
bool AutoFixEnabled(int step);
void AutoFixSetEnabled(int step, bool enabled);
bool AutoFixApplied(int step);
void AutoFixSetSilent(bool silent);
bool AutoFixSilent();
// The number of parts of the run: the enabled steps, the levels pair as one.
int AutoFixPartCount();
// Runs the enabled steps in order, each recorded as applied when it left a
// version; progress after each. 0, or kProgressCancelled when the user
// cancelled (the applied steps are then already taken back).
Status AutoFixRunSteps(ImageRecord* image, std::uint16_t code);
// Steps the image back once for every applied step, newest first, and
// clears the applied flags.
void AutoFixUndoApplied(ImageRecord* image);

void AutoFixResetForTests();
