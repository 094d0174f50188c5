#pragma once
// The status bar: panes laid out from the right with fixed widths, one pane
// that takes what is left, each drawn sunken with its text; pane 0 shows the
// prompts of menu items and tool buttons and the program's status texts.
// Indicator panes (a non-zero id) show the string of their id while the
// command-update pass enables them, and nothing otherwise.

#include <QStatusBar>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/commands.h"
#include "platform/sinks.h"
#include "platform/surface.h"

class Dc;
class QPainter;
class QProgressBar;

struct StatusPane {
    std::uint32_t id = 0;   // 0: a plain text pane
    int width = 0;          // text width in pixels
    bool stretch = false;   // takes the width the fixed panes leave
};

class StatusBar : public QStatusBar, public StatusSink {
    Q_OBJECT
public:
    // Border around the panes and gap between them.
    static constexpr int kBorder = 2;
    static constexpr int kGap = 2;

    explicit StatusBar(CommandRouter* router = nullptr, QWidget* parent = nullptr);
    ~StatusBar() override;

    void SetPanes(std::vector<StatusPane> panes);
    int PaneCount() const { return static_cast<int>(panes_.size()); }
    // Sets a pane's text; with update the bar is repainted at once.
    bool SetPaneText(int index, std::string_view text, bool update = true);
    std::string PaneText(int index) const;
    // The pane's rectangle in the bar (empty for a bad index).
    QRect ItemRect(int index) const;

    // Pane 0's text when nothing is prompted (the program's idle text).
    void SetIdleText(std::string text);
    // The prompt of a command (the text before its prompt string's line break),
    // or the idle text for id 0.
    void ShowPrompt(std::uint32_t id);
    // The status texts of the engines (StatusSink): pane 0, first line only.
    void show(std::uint32_t stringId, std::string_view text) override;

    // Called after pane 0 went back to the idle text or was emptied.
    void SetIdleShownHandler(std::function<void()> handler) { idleShown_ = std::move(handler); }

    // The idle update of the indicator panes.
    void UpdateCmdUI();
    // A progress control placed over a rectangle of the bar (made on first use),
    // shown empty.
    QProgressBar* Progress(const QRect& rect);
    // Called after the panes are painted, with a device context over the bar
    // in its own coordinates (pictures drawn over a pane).
    void SetAfterPaint(std::function<void(Dc& dc)> hook);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // As tall as a line of the bar's font in a sunken pane, at least: the
    // main window's layout gives a status bar no more than this, and a
    // lower one cut off what goes below the letters' line (underscores).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void PaintPanes(QPainter& painter);

    struct Pane {
        StatusPane info;
        std::string text;
    };
    CommandRouter* router_;
    std::vector<Pane> panes_;
    std::string idleText_;
    QProgressBar* progress_ = nullptr;
    std::function<void(Dc&)> afterPaint_;
    std::function<void()> idleShown_;
    Surface surface_;  // the bar is drawn here first, then copied to the screen
    int idleToken_ = 0;
};
