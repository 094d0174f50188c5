/*
 * Stands in for the display that text objects draw and measure on, and keeps the calls in public
 * vectors and counters for a test to read afterwards. It installs itself when constructed and puts
 * the previous surface back when destroyed, so several of them must be destroyed in the reverse of
 * their creation order. The public switches decide what the calls answer; nothing is really drawn.
 */
#pragma once
// A display for the text objects that records what they ask of it. Fonts
// have simple, exact metrics: a line is |height| pixels high, a character
// |height| / 2 wide; faces with "Mono" in their name are fixed-pitch.

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/text_object.h"

class FakeTextSurface final : public TextObjectSurface {
public:
    struct Drawn {
        ViewContext* view;
        LogFont font;
        std::string text;
        Rect16 rect;
        unsigned format;
        ColorRef colour;
    };
    struct Merged {
        ViewContext* view;
        Rect16 box;
    };
    struct Xor {
        Rect16 rect;
        int flags;
        int pen;
        bool operator==(const Xor&) const = default;
    };

    FakeTextSurface() { previous_ = TextObjectsSetSurface(this); }
    ~FakeTextSurface() override { TextObjectsSetSurface(previous_); }
    // A copy would put the previous surface back a second time when destroyed, so copying is ruled
    // out.
    FakeTextSurface(const FakeTextSurface&) = delete;
    FakeTextSurface& operator=(const FakeTextSurface&) = delete;

    int DisplayDpiY() override { return dpi; }
    bool FontMetrics(const LogFont& font, TextMetrics* metrics) override
    {
        // The request is recorded before the failure switch is looked at, so a test sees which
        // fonts were asked for even when the call fails.
        fonts.push_back(font);
        if (failFonts)
            return false;
        // Font heights may be negative. A height of -20 gives a metric height of 22, an average
        // width of 10 and a maximum width of 20.
        const int h = std::abs(font.height);
        metrics->height = h + 2;
        metrics->externalLeading = 1;
        metrics->aveCharWidth = h / 2;
        metrics->maxCharWidth = h;
        metrics->fixedPitch = font.face.find("Mono") != std::string::npos;
        return true;
    }
    bool MeasureText(const LogFont& font, std::string_view text, Rect16* rect, unsigned format) override
    {
        measured.push_back(format);
        if (failFonts)
            return false;
        int lines = 1;
        for (char c : text)
            lines += c == '\n';
        // Only the bottom is changed. Two lines at height -20 from top 5 end at 45. Empty text
        // counts as one line, and a trailing newline adds another.
        rect->bottom = static_cast<std::int16_t>(rect->top + lines * std::abs(font.height));
        return true;
    }
    bool DrawMerged(ViewContext* view, const CTextObject& object) override
    {
        // The call is recorded whether or not it then claims to have drawn.
        merged.push_back({view, object.box});
        return drawsMerged;
    }
    bool DrawText(ViewContext* view, const LogFont& font, std::string_view text, const Rect16& windowRect,
                  unsigned format, ColorRef colour) override
    {
        // Unlike the two measuring calls, a failed draw leaves no record, so the list holds only
        // successful draws.
        if (failFonts)
            return false;
        // The text is copied because the view passed in may not outlive the call.
        drawn.push_back({view, font, std::string(text), windowRect, format, colour});
        return true;
    }
    void XorRectangle(ViewContext*, int left, int top, int right, int bottom, int flags, int penWidth) override
    {
        xors.push_back({Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                               static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)},
                        flags, penWidth});
    }
    void BandDraw(ViewContext*, const Rect16& windowRect) override
    {
        bands.push_back(windowRect);
        // Both lists grow together, so entry i here is the mode in force for band i.
        bandModes.push_back(bandMode);
    }
    int BandModeSwap(int mode) override
    {
        // The old mode is handed back so that the caller can restore it later.
        const int before = bandMode;
        bandMode = mode;
        return before;
    }
    void InvalidateAll(ViewContext*) override { ++invalidated; }

    int dpi = 96;
    bool failFonts = false;
    // Whether DrawMerged draws (a view with a window) or declines (a page).
    bool drawsMerged = false;
    int bandMode = 1;
    int invalidated = 0;
    std::vector<LogFont> fonts;
    std::vector<unsigned> measured;
    std::vector<Drawn> drawn;
    std::vector<Merged> merged;
    std::vector<Xor> xors;
    std::vector<Rect16> bands;
    std::vector<int> bandModes;

private:
    TextObjectSurface* previous_ = nullptr;
};
