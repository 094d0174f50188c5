#pragma once
// Transfer curves of the print options: for each ink plate, the output
// percent at inputs 0, 10, ... 100 %, edited on a working copy that is kept
// only when the user accepts it. With the plates linked, every change to one
// curve is made to all four. The values are kept in the print option record
// and in the option record's print block; the print path does not apply them.

#include <array>

#include "core/print_options.h"

constexpr int kTransferPercentMaximum = 100;
using TransferCurves = std::array<TransferCurve, kPlateCount>;

// 0, 10, 20, ... 100.
TransferCurve TransferLinearCurve();

// The curves being edited and the plate shown.
struct TransferEdit {
    TransferCurves curves{};
    int plate = kPlateBlack;
    bool linked = false;

    // Takes the curve of the plate shown (values above 100 are 100); with
    // the plates linked, all four take it.
    void SetCurve(const TransferCurve& curve);
    // The plate shown becomes linear (with linked plates, all four).
    void MakeLinear();
    // Linking copies the shown plate's curve to all four.
    void SetLinked(bool on);
};

// The plates are linked in the dialog: remembered while the program runs.
bool& TransferLinkedFlag();

// The curves and the apply flag of the print option record.
TransferCurves TransferCurvesStored();
bool TransferApplyStored();
// Stores them in the print option record and the option record's print block.
void TransferCurvesStore(const TransferCurves& curves, bool apply);
