#include "platform/drop_target.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>

#include "platform/qt/pwindow.h"

namespace {

std::int16_t Clamp16(double value)
{
    return static_cast<std::int16_t>(std::clamp(static_cast<int>(value), -32768, 32767));
}

// The filter's name among the widget's children (it has no meta-object of
// its own to be found by).
const QString kFilterName = QStringLiteral("vistrl-drop-target");

// Lives as a child of the window's widget, so it goes with the window.
class DropTargetFilter final : public QObject {
public:
    DropTargetFilter(QWidget* widget, DropTargetHandlers handlers)
        : QObject(widget), widget_(widget), handlers_(std::move(handlers))
    {
        setObjectName(kFilterName);
        widget->installEventFilter(this);
        widget->setAcceptDrops(true);
    }
    // Before it goes while the window stays.
    void Release()
    {
        widget_->removeEventFilter(this);
        widget_->setAcceptDrops(false);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != widget_)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            Answer(*drag, AnswerAt(drag->position()));
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QPointF at = drop->position();
            DropAnswer answer = AnswerAt(at);
            if (answer == DropAnswer::kTake && !(handlers_.drop && handlers_.drop(PointOf(at))))
                answer = DropAnswer::kRefuse;
            Answer(*drop, answer);
            return true;
        }
        default:
            return false;
        }
    }

private:
    static Point16 PointOf(QPointF at) { return Point16{Clamp16(at.x()), Clamp16(at.y())}; }
    DropAnswer AnswerAt(QPointF at) const
    {
        return handlers_.over ? handlers_.over(PointOf(at)) : DropAnswer::kPass;
    }
    // A refusal is accepted with no action, so that the event does not go
    // on to the windows behind this one.
    static void Answer(QDropEvent& event, DropAnswer answer)
    {
        if (answer == DropAnswer::kPass) {
            event.ignore();
            return;
        }
        event.setDropAction(answer == DropAnswer::kTake ? Qt::CopyAction : Qt::IgnoreAction);
        event.accept();
    }

    QWidget* widget_;
    DropTargetHandlers handlers_;
};

DropTargetFilter* FilterOf(QWidget* widget)
{
    QObject* found = widget ? widget->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly) : nullptr;
    return static_cast<DropTargetFilter*>(found);
}

}  // namespace

bool RegisterDropTarget(Hwnd window, DropTargetHandlers handlers)
{
    QWidget* widget = PWindow::FromHwnd(window);
    if (!widget)
        return false;
    RevokeDropTarget(window);
    new DropTargetFilter(widget, std::move(handlers));
    return true;
}

void RevokeDropTarget(Hwnd window)
{
    if (DropTargetFilter* filter = FilterOf(PWindow::FromHwnd(window))) {
        filter->Release();
        delete filter;
    }
}
