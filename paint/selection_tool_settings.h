#pragma once
// The settings of the selection tools, kept while the program runs (never
// stored): a record of 16-bit words per tool kind, and the widths of the
// feather and border commands. The outline trackers, the selection builder,
// the bucket fill, the selection panel and the journal read and change them.
//
// Records, word by word:
// - kinds 2 and 14 (one record each): mode (0 free, 1 fixed ratio, 2 fixed
//   size), ratio width and height (hundredths), fixed width and height,
//   edge width, smoothing flag;
// - kinds 3 and 15 (one record each): constrain, alternate, edge width,
//   smoothing flag;
// - kinds 4 and 13 (one record shared): the tolerances below and above the
//   seed value of channels 1, 2 and 3, edge width, smoothing flag, similar
//   flag.

#include <array>
#include <cstdint>

struct ImageRecord;
struct SelToolSettings;

using SelToolRecord = std::array<std::int16_t, 9>;

// Tool kinds with a record.
constexpr int kSelKindRectangle = 2;
constexpr int kSelKindPolygon = 3;
constexpr int kSelKindWandShared = 4;
constexpr int kSelKindWand = 13;
constexpr int kSelKindEllipse = 14;
constexpr int kSelKindLasso = 15;

// Modes of the box tools.
constexpr std::int16_t kSelBoxModeFree = 0;
constexpr std::int16_t kSelBoxModeRatio = 1;
constexpr std::int16_t kSelBoxModeSize = 2;

// Word indexes of the records.
constexpr int kSelBoxMode = 0;
constexpr int kSelBoxRatioWidth = 1;
constexpr int kSelBoxRatioHeight = 2;
constexpr int kSelBoxFixedWidth = 3;
constexpr int kSelBoxFixedHeight = 4;
constexpr int kSelBoxEdge = 5;
constexpr int kSelBoxSmooth = 6;
constexpr int kSelOutlineConstrain = 0;
constexpr int kSelOutlineAlternate = 1;
constexpr int kSelOutlineEdge = 2;
constexpr int kSelOutlineSmooth = 3;
constexpr int kSelWandEdge = 6;
constexpr int kSelWandSmooth = 7;
constexpr int kSelWandSimilar = 8;

// Limits of the words the dialogs edit.
constexpr int kSelToleranceMax = 255;
constexpr int kSelEdgeWidthMax = 100;
constexpr int kSelWidthMin = 1;
constexpr int kSelWidthMax = 100;
constexpr int kSelBoxSizeMin = 1;
constexpr int kSelBoxSizeMax = 10000;

// Words of a kind's record (0 for kinds without one).
int SelToolWordCount(int kind);
// Copies the kind's record (words it has not are left as they are).
void SelToolGetSettings(SelToolRecord* out, int kind);
// The same with the edge width scaled to the image's size.
void SelToolGetScaledSettings(const ImageRecord* image, SelToolRecord* out, int kind);
// Stores a whole record back (kinds without a record: nothing).
void SelToolSetSettings(const SelToolRecord& record, int kind);
// The smoothing flag of the kind's record.
void SelToolSetModeFlag(int kind, int value);
// All six tolerances of the wand.
void SelWandSetTolerance(int kind, int value);
// The Shift key: a box tool's fixed 1:1 ratio while it is down (Shift up
// gives back the mode and ratio it replaced), an outline tool's constrain
// word.
void SelToolSetConstrain(int kind, int flag);
// The alternate word of the outline tools (0 for other kinds).
void SelToolSetAuxValue(int kind, int value);
int SelToolGetAuxValue(int kind);

// The four words a selection step keeps in the journal, and back: for the
// box and outline tools the edge width and smoothing flag; for the wand its
// edge width, smoothing and similar flags in the first word and its six
// tolerances a pair (below in the low byte) a word.
void SelToolGetJournalSettings(SelToolSettings* out, int kind);
void SelToolSetJournalSettings(const SelToolSettings& settings, int kind);

// The feather and border widths (1..100), and a width scaled to the image.
int SelFeatherGet();
void SelFeatherSet(int width);
int SelBorderGet();
void SelBorderSet(int width);
int SelWidthScaled(const ImageRecord* image, int width);

// Tests: every value back to its start.
void SelToolResetSettings();
