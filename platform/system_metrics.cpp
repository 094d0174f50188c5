#include "platform/system_metrics.h"

#include <array>

namespace {

// Classic values at 96 dots per inch with the classic window style: they are
// what the program's layouts were measured against.
constexpr int kDefaultScreenWidth = 1024;
constexpr int kDefaultScreenHeight = 768;

struct State {
    std::array<int, kSystemMetricCount> metrics{};
    std::array<ColorRef, kSysColorCount> colors{};
    bool initialised = false;
} state;

void Defaults()
{
    auto& m = state.metrics;
    m.fill(0);
    m[SM_CXSCREEN] = kDefaultScreenWidth;
    m[SM_CYSCREEN] = kDefaultScreenHeight;
    m[SM_CXVSCROLL] = 16;
    m[SM_CYHSCROLL] = 16;
    m[SM_CYCAPTION] = 19;
    m[SM_CXBORDER] = 1;
    m[SM_CYBORDER] = 1;
    m[SM_CXDLGFRAME] = 3;
    m[SM_CYDLGFRAME] = 3;
    m[SM_CYVTHUMB] = 16;
    m[SM_CXHTHUMB] = 16;
    m[SM_CXICON] = 32;
    m[SM_CYICON] = 32;
    m[SM_CXCURSOR] = 32;
    m[SM_CYCURSOR] = 32;
    m[SM_CYMENU] = 19;
    m[SM_CXFULLSCREEN] = kDefaultScreenWidth;
    m[SM_CYFULLSCREEN] = kDefaultScreenHeight - 19;
    m[SM_MOUSEPRESENT] = 1;
    m[SM_CYVSCROLL] = 16;
    m[SM_CXHSCROLL] = 16;
    m[SM_CXMIN] = 112;
    m[SM_CYMIN] = 27;
    m[SM_CXSIZE] = 18;
    m[SM_CYSIZE] = 18;
    m[SM_CXFRAME] = 4;
    m[SM_CYFRAME] = 4;
    m[SM_CXMINTRACK] = 112;
    m[SM_CYMINTRACK] = 27;
    m[SM_CXDOUBLECLK] = 4;
    m[SM_CYDOUBLECLK] = 4;
    m[SM_CXEDGE] = 2;
    m[SM_CYEDGE] = 2;
    m[SM_CXSMICON] = 16;
    m[SM_CYSMICON] = 16;
    m[SM_CYSMCAPTION] = 15;
    m[SM_CXSMSIZE] = 12;
    m[SM_CYSMSIZE] = 14;
    m[SM_CXMAXIMIZED] = kDefaultScreenWidth + 8;
    m[SM_CYMAXIMIZED] = kDefaultScreenHeight + 8;
    m[SM_CXDRAG] = 4;
    m[SM_CYDRAG] = 4;

    auto& c = state.colors;
    c[COLOR_SCROLLBAR] = Rgb(192, 192, 192);
    c[COLOR_BACKGROUND] = Rgb(0, 128, 128);
    c[COLOR_ACTIVECAPTION] = Rgb(0, 0, 128);
    c[COLOR_INACTIVECAPTION] = Rgb(128, 128, 128);
    c[COLOR_MENU] = Rgb(192, 192, 192);
    c[COLOR_WINDOW] = Rgb(255, 255, 255);
    c[COLOR_WINDOWFRAME] = Rgb(0, 0, 0);
    c[COLOR_MENUTEXT] = Rgb(0, 0, 0);
    c[COLOR_WINDOWTEXT] = Rgb(0, 0, 0);
    c[COLOR_CAPTIONTEXT] = Rgb(255, 255, 255);
    c[COLOR_ACTIVEBORDER] = Rgb(192, 192, 192);
    c[COLOR_INACTIVEBORDER] = Rgb(192, 192, 192);
    c[COLOR_APPWORKSPACE] = Rgb(128, 128, 128);
    c[COLOR_HIGHLIGHT] = Rgb(0, 0, 128);
    c[COLOR_HIGHLIGHTTEXT] = Rgb(255, 255, 255);
    c[COLOR_BTNFACE] = Rgb(192, 192, 192);
    c[COLOR_BTNSHADOW] = Rgb(128, 128, 128);
    c[COLOR_GRAYTEXT] = Rgb(128, 128, 128);
    c[COLOR_BTNTEXT] = Rgb(0, 0, 0);
    c[COLOR_INACTIVECAPTIONTEXT] = Rgb(192, 192, 192);
    c[COLOR_BTNHIGHLIGHT] = Rgb(255, 255, 255);
    c[COLOR_3DDKSHADOW] = Rgb(0, 0, 0);
    c[COLOR_3DLIGHT] = Rgb(192, 192, 192);
    c[COLOR_INFOTEXT] = Rgb(0, 0, 0);
    c[COLOR_INFOBK] = Rgb(255, 255, 225);
    state.initialised = true;
}

void Ensure()
{
    if (!state.initialised)
        Defaults();
}

}  // namespace

int GetSystemMetrics(int index)
{
    Ensure();
    if (index < 0 || index >= kSystemMetricCount)
        return 0;
    return state.metrics[static_cast<std::size_t>(index)];
}

void SetSystemMetric(int index, int value)
{
    Ensure();
    if (index >= 0 && index < kSystemMetricCount)
        state.metrics[static_cast<std::size_t>(index)] = value;
}

ColorRef GetSysColor(int index)
{
    Ensure();
    if (index < 0 || index >= kSysColorCount)
        return 0;
    return state.colors[static_cast<std::size_t>(index)];
}

void SetSysColor(int index, ColorRef color)
{
    Ensure();
    if (index >= 0 && index < kSysColorCount)
        state.colors[static_cast<std::size_t>(index)] = color;
}

void ResetSystemMetricsAndColors() { Defaults(); }
