#pragma once
// The options dialog of the painting tools: for a tool kind and that tool's
// brush record it shows the kind's template (strength, opacity, layer mode and
// the kind's own settings), and OK writes the choices into the record and into
// the packed brush words of the option record, then has the brush rebuilt.
// Cancel changes nothing.

#include <cstdint>

#include "dialogs/dialog.h"

struct BrushParams;

// Controls of the templates.
constexpr int kPaintOptStrengthSlider = 438;
constexpr int kPaintOptStrength = 439;
constexpr int kPaintOptOpacitySlider = 440;
constexpr int kPaintOptOpacity = 441;
constexpr int kPaintOptLayerNone = 442;
constexpr int kPaintOptLayerSmaller = 443;
constexpr int kPaintOptLayerLarger = 444;
constexpr int kPaintOptFirstOwn = 445;  // each kind's own controls from here
constexpr int kPaintOptFadeSlider = 445;
constexpr int kPaintOptFade = 446;
constexpr int kPaintOptColorize = 448;
constexpr int kPaintOptFlowSlider = 447;
constexpr int kPaintOptFlow = 448;
constexpr int kPaintOptContinuous = 445;
constexpr int kPaintOptWhileMoving = 446;
constexpr int kPaintOptStampSpacing = 445;
constexpr int kPaintOptStampSample = 446;
constexpr int kPaintOptStampTile = 447;
constexpr int kPaintOptStampWhiteout = 448;
constexpr int kPaintOptSpacingSlider = 449;
constexpr int kPaintOptSpacing = 455;
constexpr int kPaintOptSpacingLabel = 456;
constexpr int kPaintOptSpacingUnit = 457;
constexpr int kPaintOptEffectFirst = 445;
constexpr int kPaintOptEffectLast = 454;

// The option record's value that hides the strength settings.
constexpr std::int16_t kPaintOptionsSimplified = 5302;

// The template of a kind, 0 for a kind without a dialog (given the option
// record's paint-options value).
std::int16_t PaintToolOptionsTemplate(std::int16_t kind, std::int16_t optionsMode);

// The airbrush's flow rate (10..100 dabs a second) shown for a flow interval
// in milliseconds, and the interval a rate gives back.
int PaintFlowRateOfInterval(int interval);
int PaintFlowIntervalOfRate(int rate);

// Runs the dialog for the kind on the record (nothing for a kind without one).
void PaintToolOptions(std::int16_t kind, BrushParams* brush);

// The open dialog, 0 when none (tests drive it).
DialogHandle PaintToolOptionsHandle();
void PaintToolOptionsResetForTests();
