#include "platform/device_caps.h"

#include "platform/dc.h"
#include "platform/surface.h"

namespace {

constexpr int kTrueColorDepth = 32;
constexpr int kPaletteDepth = 8;

struct DeviceCapsState {
    int screenDepth = kTrueColorDepth;
};

DeviceCapsState& State()
{
    static DeviceCapsState state;
    return state;
}

}  // namespace

int GetDeviceCaps(const Dc& dc, int index)
{
    const bool mono = dc.Target() && dc.Target()->IsMonochrome();
    const int depth = mono ? 1 : State().screenDepth;
    const bool palette = !mono && depth == kPaletteDepth;
    switch (index) {
    case BITSPIXEL: return depth;
    case PLANES: return 1;
    case NUMCOLORS: return mono ? 2 : palette ? 20 : -1;
    case SIZEPALETTE: return palette ? 256 : 0;
    case RASTERCAPS:
        return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHDIB | (palette ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY: return kLogicalDpi;
    default: return 0;
    }
}

void SetReportedScreenDepth(int bits)
{
    if (bits == kTrueColorDepth || bits == kPaletteDepth)
        State().screenDepth = bits;
}

int ReportedScreenDepth() { return State().screenDepth; }

int RealizePalette(Dc&) { return 0; }

void DeviceCapsReset() { State() = DeviceCapsState{}; }
