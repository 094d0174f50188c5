#include "platform/qt/status_bar.h"

#include <QPainter>
#include <QProgressBar>

#include <algorithm>

#include "platform/dc.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/surface_image.h"
#include "platform/strings.h"

namespace {

std::string FirstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

}  // namespace

StatusBar::StatusBar(CommandRouter* router, QWidget* parent) : QStatusBar(parent), router_(router)
{
    setSizeGripEnabled(false);
    panes_.push_back(Pane{StatusPane{0, 0, true}, {}});
    idleToken_ = IdleScheduler::Instance().AddUpdatePass([this] { UpdateCmdUI(); });
}

StatusBar::~StatusBar()
{
    IdleScheduler::Instance().RemoveUpdatePass(idleToken_);
    if (StatusSinkCurrent() == this)
        StatusSinkSetCurrent(nullptr);
}

void StatusBar::SetPanes(std::vector<StatusPane> panes)
{
    panes_.clear();
    for (auto& p : panes)
        panes_.push_back(Pane{p, {}});
    update();
}

bool StatusBar::SetPaneText(int index, std::string_view text, bool now)
{
    if (index < 0 || index >= PaneCount())
        return false;
    auto& pane = panes_[static_cast<std::size_t>(index)];
    if (pane.text == text)
        return true;
    pane.text = std::string(text);
    if (now)
        repaint(ItemRect(index));
    else
        update(ItemRect(index));
    return true;
}

std::string StatusBar::PaneText(int index) const
{
    return index >= 0 && index < PaneCount() ? panes_[static_cast<std::size_t>(index)].text : std::string();
}

QRect StatusBar::ItemRect(int index) const
{
    if (index < 0 || index >= PaneCount())
        return {};
    // Fixed panes take their widths from the right; the stretching pane gets
    // the rest (never less than nothing).
    int fixed = 0;
    int stretchers = 0;
    for (auto& p : panes_) {
        if (p.info.stretch)
            ++stretchers;
        else
            fixed += p.info.width;
    }
    int gaps = kGap * (PaneCount() - 1);
    int room = std::max(0, width() - 2 * kBorder - gaps - fixed);
    int x = kBorder;
    for (int i = 0; i < PaneCount(); ++i) {
        const auto& p = panes_[static_cast<std::size_t>(i)];
        int w = p.info.stretch ? room / std::max(1, stretchers) : p.info.width;
        if (i == index)
            return QRect(x, kBorder, w, std::max(0, height() - 2 * kBorder));
        x += w + kGap;
    }
    return {};
}

void StatusBar::SetIdleText(std::string text)
{
    idleText_ = std::move(text);
    SetPaneText(0, idleText_, false);
}

void StatusBar::ShowPrompt(std::uint32_t id)
{
    SetPaneText(0, id == 0 ? idleText_ : CommandPrompt(id), true);
    if (id == 0 && idleShown_)
        idleShown_();
}

void StatusBar::show(std::uint32_t, std::string_view text)
{
    SetPaneText(0, FirstLine(text), true);
    if (text.empty() && idleShown_)
        idleShown_();
}

void StatusBar::UpdateCmdUI()
{
    if (!router_)
        return;
    for (int i = 0; i < PaneCount(); ++i) {
        std::uint32_t id = panes_[static_cast<std::size_t>(i)].info.id;
        if (id == 0)
            continue;
        CmdUI ui(id);
        ui.Enable(false);
        ui.ResetChanges();
        router_->DoUpdate(ui, false);
        std::string text = ui.text() ? *ui.text() : (ui.enabled() ? LoadResString(id) : std::string());
        SetPaneText(i, text, false);
    }
}

QProgressBar* StatusBar::Progress(const QRect& rect)
{
    if (!progress_) {
        progress_ = new QProgressBar(this);
        progress_->setRange(0, 100);
        progress_->setTextVisible(false);
    }
    progress_->setGeometry(rect);
    // Shown again for a new run, the bar starts empty: until the run's first
    // step it would show where the last run left it.
    progress_->setValue(0);
    progress_->show();
    return progress_;
}

void StatusBar::SetAfterPaint(std::function<void(Dc& dc)> hook)
{
    afterPaint_ = std::move(hook);
    update();
}

void StatusBar::paintEvent(QPaintEvent*)
{
    if (surface_.Width() != width() || surface_.Height() != height())
        if (surface_.Create(width(), height()) != kStatusOk)
            return;
    {
        QPainter painter(&surface_.impl().image);
        PaintPanes(painter);
    }
    if (afterPaint_) {
        Dc dc(&surface_);
        afterPaint_(dc);
    }
    QPainter screen(this);
    screen.drawImage(0, 0, SurfaceImage(surface_));
}

void StatusBar::PaintPanes(QPainter& painter)
{
    // The bar's own font, which its height is made for (the surface's
    // painter would take the application's).
    painter.setFont(font());
    painter.fillRect(rect(), QColor(192, 192, 192));
    for (int i = 0; i < PaneCount(); ++i) {
        QRect r = ItemRect(i);
        if (r.isEmpty())
            continue;
        // Sunken: shadow on the top and left, highlight on the bottom and right.
        painter.setPen(QColor(128, 128, 128));
        painter.drawLine(r.left(), r.top(), r.right(), r.top());
        painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
        painter.setPen(QColor(255, 255, 255));
        painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
        painter.setPen(Qt::black);
        painter.drawText(r.adjusted(2, 1, -2, -1), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         QString::fromStdString(panes_[static_cast<std::size_t>(i)].text));
    }
}

void StatusBar::resizeEvent(QResizeEvent* event)
{
    QStatusBar::resizeEvent(event);
    update();
}

QSize StatusBar::sizeHint() const
{
    return QSize(QStatusBar::sizeHint().width(), fontMetrics().height() + 2 * kBorder + 4);
}

QSize StatusBar::minimumSizeHint() const
{
    return QSize(QStatusBar::minimumSizeHint().width(), sizeHint().height());
}
