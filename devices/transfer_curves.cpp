#include "devices/transfer_curves.h"

#include <algorithm>

#include "core/option_record.h"

TransferCurve TransferLinearCurve()
{
    TransferCurve curve{};
    for (int i = 0; i < kTransferPoints; ++i)
        curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 10);
    return curve;
}

void TransferEdit::SetCurve(const TransferCurve& curve)
{
    TransferCurve clamped = curve;
    for (std::uint8_t& v : clamped)
        v = std::min<std::uint8_t>(v, kTransferPercentMaximum);
    if (linked)
        curves.fill(clamped);
    else
        curves[static_cast<std::size_t>(std::clamp(plate, 0, kPlateCount - 1))] = clamped;
}

void TransferEdit::MakeLinear() { SetCurve(TransferLinearCurve()); }

void TransferEdit::SetLinked(bool on)
{
    linked = on;
    if (on)
        curves.fill(curves[static_cast<std::size_t>(std::clamp(plate, 0, kPlateCount - 1))]);
}

bool& TransferLinkedFlag()
{
    static bool linked = false;
    return linked;
}

TransferCurves TransferCurvesStored() { return PrintOptionsGet()->transfer_curves; }

bool TransferApplyStored() { return PrintOptionsGet()->apply_transfer != 0; }

void TransferCurvesStore(const TransferCurves& curves, bool apply)
{
    PrintOptionRecord& r = *PrintOptionsGet();
    OptionRecord& o = *OptionsGet();
    r.transfer_curves = curves;
    o.transferTables = curves;
    r.apply_transfer = apply ? 1 : 0;
    if (apply)
        o.printFlags |= kPrintFlagApplyTransfer;
    else
        o.printFlags &= ~kPrintFlagApplyTransfer;
}
