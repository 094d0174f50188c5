#pragma once
// A window that inverts, for the drag trackers' tests: it keeps the shapes
// on its screen, and drawing one that is there takes it off again.

#include <algorithm>
#include <functional>
#include <vector>

#include "tools/drag_tracker.h"
#include "tools/ports.h"

// A window that inverts: drawing a shape that is on the screen removes it.
class FakeFeedbackSurface final : public DragFeedbackSurface {
public:
    struct Shape {
        char kind;
        int a, b, c, d;
        int pen;
        bool operator==(const Shape&) const = default;
    };

    FakeFeedbackSurface() : previous_(ToolsLayer().shapes.dragFeedback.Get())
    {
        ToolsLayer().shapes.dragFeedback = [this]() -> DragFeedbackSurface* { return this; };
    }
    ~FakeFeedbackSurface() override { ToolsLayer().shapes.dragFeedback = previous_; }
    FakeFeedbackSurface(const FakeFeedbackSurface&) = delete;
    FakeFeedbackSurface& operator=(const FakeFeedbackSurface&) = delete;

    void XorLine(ViewContext*, int x0, int y0, int x1, int y1, int pen) override { Toggle({'L', x0, y0, x1, y1, pen}); }
    void XorRectangle(ViewContext*, int l, int t, int r, int b, int pen) override { Toggle({'R', l, t, r, b, pen}); }
    void XorEllipse(ViewContext*, int l, int t, int r, int b, int pen) override { Toggle({'E', l, t, r, b, pen}); }
    void XorRoundRect(ViewContext*, int l, int t, int r, int b, int, int, int pen) override
    {
        Toggle({'Q', l, t, r, b, pen});
    }

    void Toggle(const Shape& s)
    {
        ++draws;
        auto it = std::find(onScreen.begin(), onScreen.end(), s);
        if (it != onScreen.end())
            onScreen.erase(it);
        else
            onScreen.push_back(s);
    }

    std::vector<Shape> onScreen;
    int draws = 0;

private:
    std::function<DragFeedbackSurface*()> previous_;
};
