#pragma once
// A push button that shows the keyboard's focus inside its face, as the
// toolkit's style shows it on other controls: the style draws the default
// button with the same frame as a focused one, so the focus on OK (or Scan),
// the usual default, would not show.

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>

class PPushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        if (!hasFocus())
            return;
        QStylePainter painter(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = palette().color(QPalette::Button);
        const int inset = std::max(2, style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 1);
        focus.rect = rect().adjusted(inset, inset, -inset, -inset);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
};
