#include "platform/qt/pdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QProgressBar>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QFontMetricsF>
#include <QSlider>
#include <QToolButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

#include "platform/dc.h"
#include "platform/dialog_units.h"
#include "platform/font_table.h"
#include "platform/qt/menus.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/push_button.h"
#include "platform/qt/multi_edit.h"
#include "platform/qt/surface_image.h"
#include "platform/surface.h"
#include "platform/system_info.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_ops.h"

namespace {

// The width an up-down control takes beside its buddy when the template gives none.
constexpr int kUpDownDefaultWidth = 16;
// The classic control defaults.
constexpr int kDefaultRangeMax = 100;
constexpr int kDefaultTrackbarPage = 20;
constexpr int kUpDownDefaultMin = 100;  // the up arrow counts down until a range is set
constexpr int kUpDownDefaultMax = 0;

QString ToQ(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A label with an access letter ("&x") and a control after it to take the
// focus shows its text through the toolkit's access keys (the x underlined,
// "&&" as one "&"); any other label drops the marks the same way, with no
// letter underlined.
QString StaticDisplayText(std::string_view text, bool noPrefix)
{
    QString t = ToQ(text);
    if (noPrefix)
        return t;
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == '&' && i + 1 < t.size()) {
            out += t[++i];
            continue;
        }
        if (t[i] != '&')
            out += t[i];
    }
    return out;
}

Rect16 ToRect16(const QRect& r)
{
    auto c = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    return Rect16{c(r.left()), c(r.top()), c(r.left() + r.width()), c(r.top() + r.height())};
}

// --- the control widgets ---------------------------------------------------------

class PLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void(std::uint16_t)> notify;
    // Only digits (and the editing keys) are typed; any other character beeps.
    bool digitsOnly = false;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        const QString typed = e->text();
        const bool character = !typed.isEmpty() && typed.at(0).isPrint() &&
                               !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (digitsOnly && character && !(typed.size() == 1 && typed.at(0) >= '0' && typed.at(0) <= '9')) {
            MessageBeep();
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        if (notify)
            notify(EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QLineEdit::focusOutEvent(e);
        if (notify)
            notify(EN_KILLFOCUS);
    }
};

// The combo-box style whose list is always shown under its edit box.
constexpr std::uint32_t kComboSimple = 0x1;

// The templates are laid out for characters of kDialogBaseX pixels on average,
// measured as the dialog base units are (the 52 Latin letters), and lines of
// kDialogBaseY pixels, ascent and descent together: a label of one line is
// that tall. The machine's font for the template's face is often wider or
// taller and would clip every label (across, or its underscores and
// descenders below), so it is taken a pixel smaller until its letters fit
// both ways, but never below three quarters of its size.
QFont FitDialogFont(QFont font)
{
    static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int nominal = font.pixelSize();
    if (nominal <= 0)
        return font;
    for (int size = nominal; size >= (nominal * 3 + 3) / 4; --size) {
        font.setPixelSize(size);
        const QFontMetricsF metrics(font);
        const double average = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
        if (average <= kDialogBaseX && metrics.ascent() + metrics.descent() <= kDialogBaseY)
            break;
    }
    return font;
}

// Check boxes and radio buttons of these styles check themselves when clicked.
bool IsAutoButtonStyle(std::uint32_t type)
{
    return type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}

// The classic colours of a dialog: its face, and the grey of disabled text,
// which the toolkit's own palette draws too close to the face to be read.
QPalette DialogPalette(QPalette palette)
{
    const auto colour = [](ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); };
    const QColor face = colour(GetSysColor(COLOR_BTNFACE));
    const QColor grey = colour(GetSysColor(COLOR_GRAYTEXT));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, face);
        palette.setColor(group, QPalette::Button, face);
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grey);
    return palette;
}

// A check box or radio button with the push-like style looks like a push
// button that stays in while checked; it has no mark beside its text, so the
// text gets the whole width of the control.
void PaintPushLike(QAbstractButton* button)
{
    QStylePainter painter(button);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.features = QStyleOptionButton::None;
    if (button->isDown())
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    if (button->isChecked())
        option.state |= QStyle::State_On;
    painter.drawControl(QStyle::CE_PushButton, option);
}

// False while a long operation pumps for another window than the one holding
// the control: a click the toolkit makes then (PDialog::Notify) changes
// nothing, not even the mark of a box that checks itself.
bool ServedNow(QWidget* control)
{
    const PWindow* owner = PWindow::ForWidget(control);
    return PumpServes(owner ? owner->hwnd() : kNoWindow);
}

// A check box that toggles itself only when the template says automatic.
class PCheckBox : public QCheckBox {
public:
    PCheckBox(const QString& text, QWidget* parent, bool automatic, bool pushLike)
        : QCheckBox(text, parent), automatic_(automatic), pushLike_(pushLike)
    {
    }

protected:
    void nextCheckState() override
    {
        if (automatic_ && ServedNow(this))
            QCheckBox::nextCheckState();
    }
    void paintEvent(QPaintEvent* event) override
    {
        if (pushLike_)
            PaintPushLike(this);
        else
            QCheckBox::paintEvent(event);
    }
    bool hitButton(const QPoint& pos) const override { return pushLike_ ? rect().contains(pos) : QCheckBox::hitButton(pos); }

private:
    bool automatic_;
    bool pushLike_;
};

// A radio button: automatic ones check themselves (never uncheck) and clear the
// others of their group through the dialog; the others leave it to the program.
class PRadioButton : public QRadioButton {
public:
    PRadioButton(const QString& text, QWidget* parent, bool automatic, bool pushLike)
        : QRadioButton(text, parent), automatic_(automatic), pushLike_(pushLike)
    {
        setAutoExclusive(false);
    }
    std::function<void()> onAutoCheck;

protected:
    void nextCheckState() override
    {
        if (!automatic_ || !ServedNow(this))
            return;
        setChecked(true);
        if (onAutoCheck)
            onAutoCheck();
    }
    void paintEvent(QPaintEvent* event) override
    {
        if (pushLike_)
            PaintPushLike(this);
        else
            QRadioButton::paintEvent(event);
    }
    bool hitButton(const QPoint& pos) const override
    {
        return pushLike_ ? rect().contains(pos) : QRadioButton::hitButton(pos);
    }

private:
    bool automatic_;
    bool pushLike_;
};

// A button its owner draws: each paint hands a context on a picture of the
// button to the dialog's procedure, then shows the picture.
class POwnerDrawButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    std::function<void(const DrawItemInfo&, Dc&)> draw;
    int controlId = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (width() < 1 || height() < 1)
            return;
        Surface picture(width(), height());
        if (picture.IsNull())
            return;
        ColorRef face = GetSysColor(COLOR_BTNFACE);
        picture.Fill(face);
        DrawItemInfo info;
        info.controlId = static_cast<std::uint32_t>(controlId);
        info.rect = Rect16{0, 0, static_cast<std::int16_t>(width()), static_cast<std::int16_t>(height())};
        if (isDown())
            info.state |= ODS_SELECTED;
        if (hasFocus())
            info.state |= ODS_FOCUS;
        if (!isEnabled())
            info.state |= ODS_DISABLED;
        if (draw) {
            Dc dc(&picture);
            draw(info, dc);
        }
        QPainter p(this);
        p.drawImage(0, 0, SurfaceImage(picture));
    }
    QSize sizeHint() const override { return size(); }
};

// The area of a user item: the dialog's own paint and mouse messages serve
// it. One that the template makes a Tab stop (a colour swatch) takes the
// keyboard too: it shows the focus around what the dialog drew, and Space
// presses it as a click in its middle does, except on a grid of choices
// (UIS_GRID), whose choice the keys move instead.
class PUserItem : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        // A frame in the selection colour, two pixels wide, as a focused
        // field shows it (the style's own focus rectangle is a pale dotted
        // line, lost against a coloured swatch), with a line of the fields'
        // background inside it, so that it shows on a swatch of the
        // selection colour too.
        QPainter p(this);
        p.setBrush(Qt::NoBrush);
        const auto ring = [&](const QColor& colour, int inset, int width) {
            QPen pen(colour, width);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            const double edge = inset + width / 2.0;
            p.drawRect(QRectF(rect()).adjusted(edge, edge, -edge, -edge));
        };
        ring(palette().color(QPalette::Active, QPalette::Highlight), 0, kFocusFrameWidth);
        ring(palette().color(QPalette::Active, QPalette::Base), kFocusFrameWidth, 1);
    }
    static constexpr int kFocusFrameWidth = 2;
    void focusInEvent(QFocusEvent* e) override
    {
        QWidget::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QWidget::focusOutEvent(e);
        update();
    }
};

// The grey of a side label's first, shadowed, pass.
constexpr QRgb kSideLabelShadow = qRgb(96, 96, 96);

// A static text that asks its dialog for its background before painting. A
// side label (SS_VERTICAL) draws its text itself, up the control.
class PStatic : public QLabel {
public:
    using QLabel::QLabel;
    std::function<std::intptr_t()> askColour;
    bool vertical = false;
    // Alt and the label's letter: the dialog moves the focus on.
    std::function<void()> onAccessKey;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Shortcut && onAccessKey) {
            onAccessKey();
            return true;
        }
        return QLabel::event(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        std::intptr_t answer = askColour ? askColour() : 0;
        ColorRef c = answer > 0 ? static_cast<ColorRef>(answer - 1) : GetSysColor(COLOR_BTNFACE);
        {
            QPainter p(this);
            p.fillRect(rect(), QColor(RedOf(c), GreenOf(c), BlueOf(c)));
        }
        if (!vertical) {
            QLabel::paintEvent(e);
            return;
        }
        // Turned a quarter anticlockwise about the bottom-left corner, the
        // text reads upward; x then runs up the control and y across it.
        QPainter p(this);
        p.setFont(font());
        p.translate(0, height());
        p.rotate(-90);
        const QRect along(0, 0, height() - 1, width() - 1);
        // A label bound to a control holds its access marks; none is shown up the side.
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | (buddy() ? Qt::TextHideMnemonic : 0);
        p.setPen(isEnabled() ? QColor(kSideLabelShadow) : palette().color(QPalette::Disabled, QPalette::WindowText));
        p.drawText(along, flags, text());
        if (isEnabled()) {
            // A pixel right and down on the screen is one down the text and one across.
            p.setPen(palette().color(QPalette::Active, QPalette::WindowText));
            p.drawText(along.translated(-1, 1), flags, text());
        }
    }
};

// Draws one entry of an owner-drawn list through the owner: a picture of the
// entry's rectangle is handed over with its state, then shown.
using OwnerDraw = std::function<void(DrawItemInfo& info, Dc& dc)>;

void PaintOwnerDrawn(QPainter& painter, const QRect& area, DrawItemInfo info, const OwnerDraw& draw)
{
    if (area.width() < 1 || area.height() < 1 || !draw)
        return;
    Surface picture(area.width(), area.height());
    if (picture.IsNull())
        return;
    picture.Fill(GetSysColor(COLOR_WINDOW));
    info.rect = Rect16{0, 0, static_cast<std::int16_t>(area.width()), static_cast<std::int16_t>(area.height())};
    {
        Dc dc(&picture);
        draw(info, dc);
    }
    painter.drawImage(area.topLeft(), SurfaceImage(picture));
}

class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(QObject* parent, int controlId, OwnerDraw draw, std::function<int()> height)
        : QStyledItemDelegate(parent), controlId_(controlId), draw_(std::move(draw)), height_(std::move(height))
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        DrawItemInfo info;
        info.controlId = static_cast<std::uint32_t>(controlId_);
        info.itemId = index.row();
        info.itemData = static_cast<std::intptr_t>(index.data(Qt::UserRole).toLongLong());
        if (option.state & QStyle::State_Selected)
            info.state |= ODS_SELECTED;
        if (option.state & QStyle::State_HasFocus)
            info.state |= ODS_FOCUS;
        PaintOwnerDrawn(*painter, option.rect, info, draw_);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), height_());
    }

private:
    int controlId_;
    OwnerDraw draw_;
    std::function<int()> height_;
};

class PComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onCloseUp;
    OwnerDraw ownerDraw;  // set for owner-drawn combo boxes
    int controlId = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!ownerDraw) {
            QComboBox::paintEvent(e);
            return;
        }
        // The frame and arrow from the style, the face from the owner.
        QPainter painter(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        opt.currentText.clear();
        opt.currentIcon = QIcon();
        style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &painter, this);
        QRect face = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        DrawItemInfo info;
        info.controlId = static_cast<std::uint32_t>(controlId);
        info.itemId = currentIndex();
        info.itemData = currentIndex() >= 0 ? static_cast<std::intptr_t>(itemData(currentIndex()).toLongLong()) : 0;
        info.state = ODS_COMBOBOXEDIT;
        if (hasFocus())
            info.state |= ODS_FOCUS | ODS_SELECTED;
        if (!isEnabled())
            info.state |= ODS_DISABLED;
        PaintOwnerDrawn(painter, face, info, ownerDraw);
    }

public:
    void hidePopup() override
    {
        bool wasOpen = view() && view()->isVisible();
        QComboBox::hidePopup();
        if (wasOpen && onCloseUp)
            onCloseUp();
    }
};

// Scroll bars and trackbars report line and page steps, thumb tracking, the
// thumb's final position and the end of every press, as the classic controls did.
template <typename Base> class PRanged : public Base {
public:
    PRanged(Qt::Orientation o, QWidget* parent) : Base(o, parent)
    {
        QObject::connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
            std::uint16_t code;
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
            case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
            case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
            case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
            case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
            default: return;
            }
            Send(code);
        });
        QObject::connect(this, &QAbstractSlider::sliderReleased, this, [this] {
            Send(SB_THUMBPOSITION);
            Send(SB_ENDSCROLL);
            endSent_ = true;
        });
    }
    std::function<void(std::uint16_t code, int position)> notify;
    std::vector<int> ticks;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        pressed_ = true;
        Base::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        endSent_ = false;
        Base::mouseReleaseEvent(e);
        if (pressed_ && !endSent_ && e->button() == Qt::LeftButton)
            Send(SB_ENDSCROLL);
        pressed_ = false;
    }
    // Left goes toward the minimum and Right toward the maximum, Home and End
    // to the ends. Up and Page Up move the thumb up: on a scroll bar, or an
    // upright trackbar whose minimum is at the top, toward the minimum; on a
    // level trackbar, where a user means more by them, toward the maximum.
    void keyPressEvent(QKeyEvent* e) override
    {
        const bool upRaises = std::is_same_v<Base, QSlider> && this->orientation() == Qt::Horizontal;
        const auto up = upRaises ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub;
        const auto down = upRaises ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd;
        const auto pageUp = upRaises ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub;
        const auto pageDown = upRaises ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd;
        QAbstractSlider::SliderAction action;
        switch (e->key()) {
        case Qt::Key_Left: action = QAbstractSlider::SliderSingleStepSub; break;
        case Qt::Key_Right: action = QAbstractSlider::SliderSingleStepAdd; break;
        case Qt::Key_Up: action = up; break;
        case Qt::Key_Down: action = down; break;
        case Qt::Key_PageUp: action = pageUp; break;
        case Qt::Key_PageDown: action = pageDown; break;
        case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
        case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
        default: Base::keyPressEvent(e); return;
        }
        this->triggerAction(action);
        e->accept();
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        Base::keyReleaseEvent(e);
        switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (!e->isAutoRepeat())
                Send(SB_ENDSCROLL);
            break;
        default:
            break;
        }
    }

private:
    // The position after the action: the value follows only after the signal.
    void Send(std::uint16_t code)
    {
        if (notify)
            notify(code, this->sliderPosition());
    }
    bool pressed_ = false;
    bool endSent_ = false;
};

using PScrollBar = PRanged<QScrollBar>;
using PTrackbar = PRanged<QSlider>;

// Two arrows bound to a buddy edit.
class PUpDown : public QWidget {
public:
    PUpDown(QWidget* parent, bool horizontal) : QWidget(parent)
    {
        up_ = new QToolButton(this);
        down_ = new QToolButton(this);
        up_->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
        down_->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
        for (QToolButton* b : {up_, down_}) {
            b->setAutoRepeat(true);
            b->setFocusPolicy(Qt::NoFocus);
        }
        QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                        : static_cast<QBoxLayout*>(new QVBoxLayout(this));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (horizontal) {
            layout->addWidget(down_);
            layout->addWidget(up_);
        } else {
            layout->addWidget(up_);
            layout->addWidget(down_);
        }
        QObject::connect(up_, &QToolButton::clicked, this, [this] {
            if (step)
                step(true);
        });
        QObject::connect(down_, &QToolButton::clicked, this, [this] {
            if (step)
                step(false);
        });
    }
    QToolButton* up_;
    QToolButton* down_;
    std::function<void(bool up)> step;
    int minimum = kUpDownDefaultMin;
    int maximum = kUpDownDefaultMax;
    int position = 0;
    int buddy = 0;
    bool wrap = false;
    bool setBuddyInt = false;
};

PDialog::Kind KindOf(const DialogControl& c)
{
    const std::string cls = Lower(c.className);
    if (cls == "button") {
        switch (c.style & BS_TYPEMASK) {
        case BS_DEFPUSHBUTTON: return PDialog::Kind::DefPushButton;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return PDialog::Kind::CheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return PDialog::Kind::RadioButton;
        case BS_GROUPBOX: return PDialog::Kind::GroupBox;
        case BS_OWNERDRAW: return PDialog::Kind::OwnerDrawButton;
        default: return PDialog::Kind::PushButton;
        }
    }
    if (cls == "edit")
        return (c.style & ES_MULTILINE) ? PDialog::Kind::MultiEdit : PDialog::Kind::Edit;
    if (cls == "combobox")
        return PDialog::Kind::ComboBox;
    if (cls == "listbox")
        return PDialog::Kind::ListBox;
    if (cls == "static") {
        std::uint32_t t = c.style & SS_TYPEMASK;
        if (t == SS_ICON)
            return PDialog::Kind::Icon;
        if (t <= SS_RIGHT || t == 0xB /* SS_SIMPLE */ || t == 0xC /* SS_LEFTNOWORDWRAP */)
            return PDialog::Kind::Static;
        return PDialog::Kind::Frame;
    }
    if (cls == "scrollbar")
        return PDialog::Kind::ScrollBar;
    if (cls == "msctls_trackbar32")
        return PDialog::Kind::Trackbar;
    if (cls == "msctls_updown32")
        return PDialog::Kind::UpDown;
    if (cls == "msctls_progress32")
        return PDialog::Kind::Progress;
    if (cls == "useritem")
        return PDialog::Kind::UserItem;
    return PDialog::Kind::Unknown;
}

bool IsRadioKind(const PDialog::Control& c) { return c.kind == PDialog::Kind::RadioButton; }

bool IsPush(const PDialog::Control& c)
{
    return c.kind == PDialog::Kind::PushButton || c.kind == PDialog::Kind::DefPushButton ||
           c.kind == PDialog::Kind::OwnerDrawButton;
}

}  // namespace

// --- the dialog ---------------------------------------------------------------------

PDialog::PDialog(const DialogTemplate& dialog, Hwnd owner, WindowProc proc, bool dialogKeys)
    : PWindow([this](const Msg& m) { return Procedure(m); }, kNoWindow, Qt::Dialog),
      proc_(std::move(proc)),
      dialogKeys_(dialogKeys),
      owner_(owner)
{
    // The owner is a Qt parent only, so the dialog stays above it; in the window
    // table the dialog stands alone, so disabling the owner never blocks it.
    QWidget* ownerWidget = PWindow::FromHwnd(owner);
    Qt::WindowFlags flags = (dialog.exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Dialog;
    if ((dialog.style & WS_CAPTION) != WS_CAPTION)
        flags |= Qt::FramelessWindowHint;
    else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (dialog.style & WS_SYSMENU)
            flags |= Qt::WindowCloseButtonHint;
    }
    setParent(ownerWidget ? ownerWidget->window() : nullptr, flags);
    // The dialog takes the keys its controls leave, but is no Tab stop of its
    // own: there it would show no focus, and a key would act on nothing seen.
    setFocusPolicy(Qt::ClickFocus);
    setWindowTitle(ToQ(dialog.caption));
    setPalette(DialogPalette(palette()));
    if (dialog.font.present && dialog.font.pointSize > 0) {
        QFont f(QString::fromUtf8(FontFamilyFor(dialog.font.face).data()));
        // Points at 96 dots per inch, as the layout's base assumes.
        f.setPixelSize(MulDivRound(dialog.font.pointSize, 96, 72));
        if (dialog.font.weight >= 700)
            f.setBold(true);
        f.setItalic(dialog.font.italic);
        setFont(FitDialogFont(f));
    }

    const Rect16 client = MapDialogRect(0, 0, dialog.rect.width, dialog.rect.height);
    resize(client.Width(), client.Height());
    SetClientSize(hwnd(), client.Width(), client.Height());

    int group = 0;
    for (const DialogControl& c : dialog.controls) {
        if (c.style & WS_GROUP)
            ++group;
        BuildControl(c, group);
    }
    PlaceUpDowns();
    BindLabelAccessKeys();

    // Placement: centred when asked or when there is nothing to be placed on,
    // else at the template's point in the owner's client area.
    const Rect16 at = MapDialogRect(dialog.rect.x, dialog.rect.y, 0, 0);
    if ((dialog.style & DS_CENTER) || !ownerWidget) {
        QRect area = ownerWidget ? ownerWidget->window()->frameGeometry()
                                 : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                     : QRect(0, 0, 640, 480));
        move(area.center() - QPoint(width() / 2, height() / 2));
    } else {
        move(ownerWidget->mapToGlobal(QPoint(at.left, at.top)));
    }
}

PDialog::~PDialog()
{
    // Deleted as a widget (with its parent, or replaced in a dock bar): the
    // window must go while this is still a dialog, or its Destroy message
    // would reach the dialog's procedure from the base destructor.
    if (hwnd() != kNoWindow)
        DestroyWindow(hwnd());
}

PDialog* PDialog::FromHwnd(Hwnd hwnd) { return qobject_cast<PDialog*>(PWindow::FromHwnd(hwnd)); }

void PDialog::BuildControl(const DialogControl& c, int group)
{
    Control ctl;
    ctl.id = c.id;
    ctl.kind = KindOf(c);
    ctl.style = c.style;
    ctl.group = group;
    ctl.text = c.text;
    const Rect16 r = MapDialogRect(c.rect.x, c.rect.y, c.rect.width, c.rect.height);
    const int id = c.id;
    QWidget* w = nullptr;
    const QString text = ToQ(c.text);
    switch (ctl.kind) {
    case Kind::PushButton:
    case Kind::DefPushButton: {
        auto* b = new PPushButton(text, this);
        b->setAutoDefault(false);
        b->setDefault(ctl.kind == Kind::DefPushButton);
        connect(b, &QPushButton::clicked, this, [this, id, b] { ButtonClicked(b, id); });
        w = b;
        break;
    }
    case Kind::OwnerDrawButton: {
        auto* b = new POwnerDrawButton(this);
        b->controlId = id;
        b->draw = [this](const DrawItemInfo& info, Dc& dc) {
            if (hwnd() == kNoWindow)
                return;
            Msg m = MakeMsg(MsgKind::DrawItem, info.controlId);
            m.dc = &dc;
            m.drawItem = &info;
            m.rect = info.rect;
            SendMsg(hwnd(), m);
        };
        connect(b, &QAbstractButton::clicked, this, [this, id, b] { ButtonClicked(b, id); });
        w = b;
        break;
    }
    case Kind::CheckBox: {
        std::uint32_t t = c.style & BS_TYPEMASK;
        auto* b = new PCheckBox(text, this, t == BS_AUTOCHECKBOX || t == BS_AUTO3STATE, (c.style & BS_PUSHLIKE) != 0);
        b->setTristate(t == BS_3STATE || t == BS_AUTO3STATE);
        connect(b, &QCheckBox::clicked, this, [this, id, b] { ButtonClicked(b, id); });
        w = b;
        break;
    }
    case Kind::RadioButton: {
        auto* b = new PRadioButton(text, this, (c.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON, (c.style & BS_PUSHLIKE) != 0);
        b->onAutoCheck = [this, id] { AutoRadioClicked(id); };
        connect(b, &QRadioButton::clicked, this, [this, id, b] { ButtonClicked(b, id); });
        connect(b, &QAbstractButton::toggled, this, [this, id](bool on) { RadioCheckChanged(id, on); });
        w = b;
        break;
    }
    case Kind::GroupBox: {
        auto* g = new QGroupBox(text, this);
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = g;
        break;
    }
    case Kind::Edit: {
        auto* e = new PLineEdit(text, this);
        if (c.style & ES_PASSWORD)
            e->setEchoMode(QLineEdit::Password);
        e->setReadOnly(c.style & ES_READONLY);
        if (c.style & ES_NUMBER)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        if (c.style & ES_RIGHT)
            e->setAlignment(Qt::AlignRight);
        else if (c.style & ES_CENTER)
            e->setAlignment(Qt::AlignHCenter);
        e->setFrame(c.style & WS_BORDER);
        e->notify = [this, id](std::uint16_t code) { Notify(id, code); };
        connect(e, &QLineEdit::textChanged, this, [this, id] {
            Notify(id, EN_UPDATE);
            Notify(id, EN_CHANGE);
        });
        w = e;
        break;
    }
    case Kind::MultiEdit: {
        auto* e = new PMultiEdit(c.style, this);
        e->SetText(c.text);
        e->notify = [this, id](std::uint16_t code) { Notify(id, code); };
        w = e;
        break;
    }
    case Kind::ComboBox: {
        auto* cb = new PComboBox(this);
        cb->setEditable((c.style & 0x3) == CBS_DROPDOWN);
        if (cb->isEditable()) {
            // The text is what the user typed: the toolkit would complete it
            // to an item that begins with it (a folder's subfolder, say) and
            // add it to the list at Return; the system's box does neither.
            cb->setCompleter(nullptr);
            cb->setInsertPolicy(QComboBox::NoInsert);
        }
        if (c.style & CBS_OWNERDRAWFIXED) {
            cb->controlId = id;
            cb->ownerDraw = [this](DrawItemInfo& info, Dc& dc) {
                if (hwnd() == kNoWindow)
                    return;
                Msg m = MakeMsg(MsgKind::DrawItem, info.controlId);
                m.dc = &dc;
                m.drawItem = &info;
                m.rect = info.rect;
                SendMsg(hwnd(), m);
            };
            // Asked once, when first needed, as the fixed kind was.
            auto height = std::make_shared<int>(0);
            auto measure = [this, id, height]() -> int {
                if (*height <= 0) {
                    MeasureItemInfo info;
                    info.controlId = static_cast<std::uint32_t>(id);
                    info.itemHeight = fontMetrics().height();
                    Msg m = MakeMsg(MsgKind::MeasureItem, static_cast<std::uint32_t>(id));
                    m.measureItem = &info;
                    if (hwnd() != kNoWindow)
                        SendMsg(hwnd(), m);
                    *height = std::max(1, info.itemHeight);
                }
                return *height;
            };
            cb->setItemDelegate(new OwnerDrawDelegate(cb, id, cb->ownerDraw, measure));
        }
        cb->onCloseUp = [this, id] { Notify(id, CBN_CLOSEUP); };
        connect(cb, &QComboBox::activated, this, [this, id] { Notify(id, CBN_SELCHANGE); });
        w = cb;
        break;
    }
    case Kind::ListBox: {
        auto* lb = new QListWidget(this);
        const bool notify = c.style & LBS_NOTIFY;
        // After the selection has moved, so that a procedure reading the
        // selection on LBN_SELCHANGE finds the new one.
        connect(lb, &QListWidget::itemSelectionChanged, this, [this, id, notify] {
            if (notify)
                Notify(id, LBN_SELCHANGE);
        });
        connect(lb, &QListWidget::itemDoubleClicked, this, [this, id, notify] {
            if (notify)
                Notify(id, LBN_DBLCLK);
        });
        w = lb;
        break;
    }
    case Kind::Static: {
        auto* l = new PStatic(StaticDisplayText(c.text, c.style & SS_NOPREFIX), this);
        l->askColour = [this, id]() -> std::intptr_t {
            return hwnd() == kNoWindow ? 0 : SendMsg(hwnd(), MakeMsg(MsgKind::CtlColorStatic, static_cast<std::uint32_t>(id)));
        };
        std::uint32_t t = c.style & SS_TYPEMASK;
        Qt::Alignment h = t == SS_CENTER ? Qt::AlignHCenter : t == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
        l->setAlignment(h | Qt::AlignTop);
        l->setWordWrap(t <= SS_RIGHT);
        l->vertical = (c.style & SS_VERTICAL) != 0;
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = l;
        break;
    }
    case Kind::Frame: {
        auto* f = new QFrame(this);
        std::uint32_t t = c.style & SS_TYPEMASK;
        if (t >= SS_ETCHEDHORZ) {
            f->setFrameShape(t == SS_ETCHEDHORZ ? QFrame::HLine : t == SS_ETCHEDFRAME ? QFrame::Box : QFrame::VLine);
            f->setFrameShadow(QFrame::Sunken);
        } else {
            f->setFrameShape(QFrame::Box);
        }
        f->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = f;
        break;
    }
    case Kind::UserItem: {
        w = new PUserItem(this);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setAttribute(Qt::WA_NoSystemBackground);
        break;
    }
    case Kind::Icon:
    case Kind::Unknown: {
        // Keeps only the rectangle: the dialog's own Paint and mouse messages
        // serve the area.
        w = new QWidget(this);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setAttribute(Qt::WA_NoSystemBackground);
        break;
    }
    case Kind::ScrollBar: {
        auto* s = new PScrollBar((c.style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, this);
        s->setRange(0, kDefaultRangeMax);
        s->notify = [this, id](std::uint16_t code, int pos) {
            if (const Control* me = FindControl(id))
                NotifyScroll(*me, code, pos);
        };
        w = s;
        break;
    }
    case Kind::Trackbar: {
        const bool vertical = c.style & TBS_VERT;
        auto* s = new PTrackbar(vertical ? Qt::Vertical : Qt::Horizontal, this);
        s->setRange(0, kDefaultRangeMax);
        s->setPageStep(kDefaultTrackbarPage);
        // The minimum is at the top of an upright trackbar.
        s->setInvertedAppearance(vertical);
        if (c.style & TBS_NOTICKS)
            s->setTickPosition(QSlider::NoTicks);
        else if (c.style & TBS_BOTH)
            s->setTickPosition(QSlider::TicksBothSides);
        else
            s->setTickPosition((c.style & TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow);
        if (c.style & TBS_AUTOTICKS)
            s->setTickInterval(1);
        s->notify = [this, id](std::uint16_t code, int pos) {
            if (const Control* me = FindControl(id))
                NotifyScroll(*me, code, pos);
        };
        w = s;
        break;
    }
    case Kind::UpDown: {
        auto* u = new PUpDown(this, c.style & UDS_HORZ);
        u->wrap = c.style & UDS_WRAP;
        u->setBuddyInt = c.style & UDS_SETBUDDYINT;
        if ((c.style & UDS_AUTOBUDDY) && !controls_.empty())
            u->buddy = controls_.back().id;
        u->step = [this, id](bool up) { StepUpDown(id, up); };
        w = u;
        break;
    }
    case Kind::Progress: {
        auto* p = new QProgressBar(this);
        p->setRange(0, kDefaultRangeMax);
        p->setValue(0);
        p->setTextVisible(false);
        w = p;
        break;
    }
    }
    int height = r.Height();
    // A drop-down combo box's template height includes its dropped list; the
    // closed box is only as tall as its face.
    if (ctl.kind == Kind::ComboBox && (c.style & 0x3) != kComboSimple)
        height = std::min(height, w->sizeHint().height());
    w->setGeometry(r.left, r.top, r.Width(), height);
    w->setProperty(kControlIdProperty, static_cast<qlonglong>(c.id));
    // The bar update leaves alone the buttons that check themselves, as it
    // does edits, lists and sliders; only the others wait for a handler.
    if (ctl.kind == Kind::PushButton || ctl.kind == Kind::DefPushButton || ctl.kind == Kind::OwnerDrawButton ||
        ((ctl.kind == Kind::CheckBox || ctl.kind == Kind::RadioButton) &&
         !IsAutoButtonStyle(c.style & BS_TYPEMASK)))
        w->setProperty(kNeedsHandlerProperty, true);
    const bool takesFocus = ctl.kind == Kind::PushButton || ctl.kind == Kind::DefPushButton ||
                            ctl.kind == Kind::OwnerDrawButton ||
                            ctl.kind == Kind::CheckBox || ctl.kind == Kind::RadioButton || ctl.kind == Kind::Edit ||
                            ctl.kind == Kind::MultiEdit ||
                            ctl.kind == Kind::ComboBox || ctl.kind == Kind::ListBox ||
                            ctl.kind == Kind::ScrollBar || ctl.kind == Kind::Trackbar ||
                            (ctl.kind == Kind::UserItem && (c.style & WS_TABSTOP));
    if (!takesFocus)
        w->setFocusPolicy(Qt::NoFocus);
    else
        w->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (c.style & WS_DISABLED)
        w->setEnabled(false);
    if (!(c.style & WS_VISIBLE))
        w->hide();
    w->installEventFilter(this);
    if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->lineEdit())
        cb->lineEdit()->installEventFilter(this);
    ctl.widget = w;
    controls_.push_back(std::move(ctl));
}

bool PDialog::TakesFocus(const Control& c) const
{
    return c.widget && c.widget->focusPolicy() != Qt::NoFocus && c.kind != Kind::Static && c.kind != Kind::GroupBox;
}

bool PDialog::NothingToType() const
{
    return std::none_of(controls_.begin(), controls_.end(), [this](const Control& c) { return TakesFocus(c); });
}

void PDialog::BindLabelAccessKeys()
{
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        Control& label = controls_[i];
        if (label.kind != Kind::Static || (label.style & (SS_NOPREFIX | SS_VERTICAL)) || !label.widget)
            continue;
        auto* l = static_cast<PStatic*>(label.widget.data());
        // The toolkit shows the letter and hears its key only for a label
        // with a partner; the focus then goes where the key finds it.
        const auto next = std::find_if(controls_.begin() + static_cast<std::ptrdiff_t>(i) + 1, controls_.end(),
                                       [this](const Control& c) { return TakesFocus(c); });
        if (next == controls_.end())
            continue;
        l->setBuddy(next->widget);
        l->setText(ToQ(label.text));
        l->onAccessKey = [this, i] { FocusAfter(i); };
    }
}

void PDialog::showEvent(QShowEvent* event)
{
    // A dialog is worked with the keyboard: where its focus is shows from
    // the start, on its first stop, not only after the first Tab. (The style
    // draws the focus of buttons and choices only in a window that the
    // keyboard has moved in.)
    if (isWindow())
        setAttribute(Qt::WA_KeyboardFocusChange);
    PWindow::showEvent(event);
}

void PDialog::FocusAfter(std::size_t index)
{
    // The first control after the label that can take the focus now: one
    // greyed or hidden since is passed over, as the keyboard passes it.
    for (std::size_t k = index + 1; k < controls_.size(); ++k) {
        const Control& c = controls_[k];
        if (TakesFocus(c) && c.widget->isEnabled() && c.widget->isVisibleTo(this)) {
            c.widget->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

bool PDialog::IsTabStop(const Control& c) const
{
    return c.widget && (c.style & WS_TABSTOP) && c.widget->focusPolicy() != Qt::NoFocus && c.widget->isEnabled() &&
           c.widget->isVisibleTo(this);
}

void PDialog::MoveTab(const QWidget* from, bool forward)
{
    const int n = static_cast<int>(controls_.size());
    if (n == 0)
        return;
    // The control holding the focus (a combo box for its edit); from none,
    // the first stop forward or the last one back.
    int at = forward ? -1 : n;
    for (int i = 0; i < n; ++i) {
        const QWidget* w = controls_[static_cast<std::size_t>(i)].widget;
        if (w && from && (w == from || w->isAncestorOf(from)))
            at = i;
    }
    const Control* leaving = at >= 0 && at < n ? &controls_[static_cast<std::size_t>(at)] : nullptr;
    for (int k = 1; k <= n; ++k) {
        const int i = ((at + (forward ? k : -k)) % n + n) % n;
        const Control& c = controls_[static_cast<std::size_t>(i)];
        if (!IsTabStop(c))
            continue;
        // Leaving a group of choices, Tab does not stop at another of them.
        if (leaving && IsRadioKind(*leaving) && IsRadioKind(c) && c.group == leaving->group)
            continue;
        QWidget* target = c.widget;
        // A group of choices is entered at the one chosen.
        if (IsRadioKind(c))
            for (const Control& other : controls_)
                if (IsRadioKind(other) && other.group == c.group && other.widget && other.widget->isEnabled() &&
                    other.widget->isVisibleTo(this) && static_cast<QAbstractButton*>(other.widget.data())->isChecked())
                    target = other.widget;
        target->setFocus(Qt::TabFocusReason);
        return;
    }
}

void PDialog::PlaceUpDowns()
{
    for (Control& c : controls_) {
        if (c.kind != Kind::UpDown || !c.widget)
            continue;
        auto* u = static_cast<PUpDown*>(c.widget.data());
        const Control* buddy = FindControl(u->buddy);
        if (!buddy || !buddy->widget || !(c.style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)))
            continue;
        // The arrows sit inside the buddy's old rectangle, which gives up their width.
        QRect b = buddy->widget->geometry();
        int w = c.widget->width() > 0 ? c.widget->width() : kUpDownDefaultWidth;
        if (c.style & UDS_ALIGNRIGHT) {
            c.widget->setGeometry(b.right() + 1 - w, b.top(), w, b.height());
            buddy->widget->setGeometry(b.left(), b.top(), std::max(0, b.width() - w), b.height());
        } else {
            c.widget->setGeometry(b.left(), b.top(), w, b.height());
            buddy->widget->setGeometry(b.left() + w, b.top(), std::max(0, b.width() - w), b.height());
        }
    }
}

const PDialog::Control* PDialog::FindControl(int id) const
{
    for (const Control& c : controls_)
        if (c.id == id && c.widget)
            return &c;
    return nullptr;
}

PDialog::Control* PDialog::FindControl(int id)
{
    return const_cast<Control*>(static_cast<const PDialog*>(this)->FindControl(id));
}

int PDialog::defaultButtonId() const
{
    for (const Control& c : controls_)
        if (c.kind == Kind::DefPushButton)
            return c.id;
    return 0;
}

bool PDialog::SetDefaultButton(int id)
{
    Control* chosen = FindControl(id);
    if (!chosen || (chosen->kind != Kind::PushButton && chosen->kind != Kind::DefPushButton))
        return false;
    for (Control& c : controls_)
        if (c.kind == Kind::DefPushButton && c.widget) {
            c.kind = Kind::PushButton;
            static_cast<QPushButton*>(c.widget.data())->setDefault(false);
        }
    chosen->kind = Kind::DefPushButton;
    static_cast<QPushButton*>(chosen->widget.data())->setDefault(true);
    return true;
}

void PDialog::ButtonClicked(QAbstractButton* button, int id)
{
    // An access key clicks its button a moment after the key, from a timer:
    // the button may have been disabled or hidden meanwhile (a run button
    // whose work the key's Return started), and such a button starts nothing.
    if (!button->isEnabled() || !button->isVisibleTo(this))
        return;
    Notify(id, BN_CLICKED);
}

void PDialog::Notify(int id, std::uint16_t code)
{
    if (hwnd() == kNoWindow || muted_)
        return;
    // While a long operation pumps, a click on a button of a dialog the pump
    // does not serve starts nothing: keys, presses and shortcuts are refused
    // before they arrive, but a click can still come from the toolkit itself
    // (an access key's delayed click, the release of a press made before the
    // work began), and a dialog's run button clicked so would start its work
    // again inside the running one.
    if (code == BN_CLICKED && !PumpServes(hwnd()))
        return;
    Msg m = MakeCommand(static_cast<std::uint32_t>(id), code);
    SendMsg(hwnd(), m);
}

void PDialog::NotifyScroll(const Control& control, std::uint16_t code, int position)
{
    if (hwnd() == kNoWindow)
        return;
    bool vertical = control.kind == Kind::ScrollBar ? (control.style & SBS_VERT) : (control.style & TBS_VERT);
    Msg m = MakeMsg(vertical ? MsgKind::VScroll : MsgKind::HScroll, static_cast<std::uint32_t>(control.id), code);
    m.value = position;
    SendMsg(hwnd(), m);
}

bool PDialog::SetControlText(int id, std::string_view text)
{
    Control* c = FindControl(id);
    if (!c)
        return false;
    c->text = std::string(text);
    QWidget* w = c->widget;
    const QString q = ToQ(text);
    switch (c->kind) {
    case Kind::Edit: {
        auto* e = static_cast<QLineEdit*>(w);
        {
            QSignalBlocker block(e);
            e->setText(q);
        }
        // Setting the text notifies as typing does, even when it did not change.
        Notify(id, EN_UPDATE);
        Notify(id, EN_CHANGE);
        return true;
    }
    case Kind::MultiEdit:
        static_cast<PMultiEdit*>(w)->SetText(text);
        Notify(id, EN_UPDATE);
        Notify(id, EN_CHANGE);
        return true;
    case Kind::ComboBox: {
        auto* cb = static_cast<QComboBox*>(w);
        if (cb->isEditable()) {
            QSignalBlocker block(cb);
            cb->setEditText(q);
        }
        return true;
    }
    case Kind::Static: {
        auto* label = static_cast<QLabel*>(w);
        // A label bound to a control keeps its marks for the toolkit to show.
        label->setText(label->buddy() ? q : StaticDisplayText(text, c->style & SS_NOPREFIX));
        return true;
    }
    case Kind::GroupBox: static_cast<QGroupBox*>(w)->setTitle(q); return true;
    case Kind::PushButton:
    case Kind::DefPushButton:
    case Kind::CheckBox:
    case Kind::RadioButton: static_cast<QAbstractButton*>(w)->setText(q); return true;
    default: return true;
    }
}

std::string PDialog::ControlText(int id) const
{
    const Control* c = FindControl(id);
    if (!c)
        return {};
    switch (c->kind) {
    case Kind::Edit: return static_cast<QLineEdit*>(c->widget.data())->text().toStdString();
    case Kind::MultiEdit: return static_cast<PMultiEdit*>(c->widget.data())->Text();
    case Kind::ComboBox: return static_cast<QComboBox*>(c->widget.data())->currentText().toStdString();
    case Kind::PushButton:
    case Kind::DefPushButton:
    case Kind::CheckBox:
    case Kind::RadioButton: return static_cast<QAbstractButton*>(c->widget.data())->text().toStdString();
    case Kind::GroupBox: return static_cast<QGroupBox*>(c->widget.data())->title().toStdString();
    default: return c->text;
    }
}

void PDialog::StepUpDown(int id, bool up)
{
    Control* c = FindControl(id);
    if (!c || c->kind != Kind::UpDown)
        return;
    auto* u = static_cast<PUpDown*>(c->widget.data());
    int lo = std::min(u->minimum, u->maximum), hi = std::max(u->minimum, u->maximum);
    // The buddy's text is the position when it holds a number.
    if (u->setBuddyInt) {
        bool ok = false;
        int v = GetDlgItemInt(hwnd(), u->buddy, &ok);
        if (ok)
            u->position = std::clamp(v, lo, hi);
    }
    int dir = (u->maximum >= u->minimum) == up ? 1 : -1;
    int next = u->position + dir;
    if (next < lo || next > hi)
        next = u->wrap ? (next < lo ? hi : lo) : std::clamp(next, lo, hi);
    // At the end of the range the arrows do nothing, not even rewrite the buddy.
    if (next == u->position)
        return;
    u->position = next;
    if (u->setBuddyInt && u->buddy != 0)
        SetControlText(u->buddy, std::to_string(next));
}

void PDialog::AutoRadioClicked(int id)
{
    const Control* me = FindControl(id);
    if (!me)
        return;
    for (Control& c : controls_)
        if (IsRadioKind(c) && c.group == me->group && c.id != id && c.widget)
            static_cast<QAbstractButton*>(c.widget.data())->setChecked(false);
}

void PDialog::RadioCheckChanged(int id, bool on)
{
    // The Tab stop of a group of choices is the one chosen, as a radio
    // button's check moves it: Tab enters the group there, and Space on it
    // changes nothing.
    Control* me = FindControl(id);
    if (!me || !IsRadioKind(*me) || !me->widget)
        return;
    const auto setStop = [](Control& c, bool stop) {
        c.style = stop ? (c.style | WS_TABSTOP) : (c.style & ~std::uint32_t{WS_TABSTOP});
        c.widget->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    };
    setStop(*me, on);
    if (on)
        for (Control& c : controls_)
            if (&c != me && IsRadioKind(c) && c.group == me->group && c.widget)
                setStop(c, false);
}

void PDialog::Initialise()
{
    // The dialog's own procedure may set the focus; a non-zero answer asks for
    // the first tab stop.
    std::intptr_t r = SendMsg(hwnd(), MakeMsg(MsgKind::InitDialog));
    if (r != 0) {
        auto stops = DlgTabStops(hwnd());
        if (!stops.empty())
            SetDlgItemFocus(hwnd(), stops.front());
    }
}

int PDialog::RunModal()
{
    modal_ = true;
    dialogKeys_ = true;
    setWindowModality(Qt::ApplicationModal);
    const bool disabledOwner = owner_ != kNoWindow && IsWindowEnabled(owner_);
    if (disabledOwner)
        EnableWindow(owner_, false);
    // The procedure may destroy its own window while the loop runs; the widget
    // may then be gone when the loop returns.
    QPointer<PDialog> self(this);
    // The result lives beside the loop, not in the dialog, so it survives a
    // dialog destroyed while the loop runs.
    auto result = std::make_shared<int>(result_);
    resultSink_ = result;
    // A dialog destroyed by its own InitDialog has nothing left to run.
    if (!ended_ && hwnd() != kNoWindow) {
        show();
        raise();
        activateWindow();
        QEventLoop loop;
        loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        if (self)
            loop_ = nullptr;
    }
    if (disabledOwner && IsWindow(owner_))
        EnableWindow(owner_, true);
    if (!self) {
        AnsweredDialogGone(nullptr);
        return *result;
    }
    resultSink_.reset();
    if (hwnd() != kNoWindow)
        DestroyWindow(hwnd());
    AnsweredDialogGone(this);
    return *result;
}

void PDialog::End(int result)
{
    result_ = result;
    if (resultSink_)
        *resultSink_ = result;
    ended_ = true;
    if (loop_) {
        // The answer's work often runs before the loop returns (the handler
        // of OK does it): the box goes now and lets go of the keyboard, and
        // what is typed meanwhile waits and goes where the keyboard goes
        // next, not to a box that is no longer there.
        DialogAnswered(this);
        {
            // Its controls losing the keyboard is no news to an answered box.
            const bool muted = muted_;
            muted_ = true;
            hide();
            muted_ = muted;
        }
        loop_->quit();
    } else if (!modal_) {
        hide();
    }
}

std::intptr_t PDialog::Procedure(const Msg& msg)
{
    if (msg.kind == MsgKind::Destroy && loop_) {
        ended_ = true;
        loop_->quit();
    }
    std::intptr_t r = proc_ ? proc_(msg) : 0;
    if (r != 0 || hwnd() == kNoWindow)
        return r;
    switch (msg.kind) {
    case MsgKind::SysCommand:
        if (msg.id == SC_CLOSE)
            SendMsg(hwnd(), MakeMsg(MsgKind::Close));
        return 0;
    case MsgKind::Close: {
        if (const Control* cancel = FindControl(static_cast<int>(IDCANCEL)); cancel && !cancel->widget->isEnabled()) {
            MessageBeep();
            return 0;
        }
        Notify(static_cast<int>(IDCANCEL), BN_CLICKED);
        return 0;
    }
    case MsgKind::EraseBkgnd:
        if (msg.dc) {
            msg.dc->FillRect(msg.rect, SolidBrush(GetSysColor(COLOR_BTNFACE)));
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void PDialog::PressEnter()
{
    int id = 0;
    QWidget* focus = focusWidget();
    for (const Control& c : controls_)
        if (IsPush(c) && c.widget == focus)
            id = c.id;
    if (id == 0)
        id = defaultButtonId();
    if (id == 0)
        id = static_cast<int>(IDOK);
    if (const Control* c = FindControl(id); c && !c->widget->isEnabled()) {
        MessageBeep();
        return;
    }
    Notify(id, BN_CLICKED);
}

void PDialog::MoveInGroup(int delta)
{
    QWidget* focus = focusWidget();
    auto it = std::find_if(controls_.begin(), controls_.end(), [focus](const Control& c) { return c.widget == focus; });
    if (it == controls_.end() || !IsRadioKind(*it))
        return;
    const int group = it->group;
    const int n = static_cast<int>(controls_.size());
    int i = static_cast<int>(it - controls_.begin());
    for (int k = 0; k < n; ++k) {
        i = (i + delta + n) % n;
        Control& c = controls_[static_cast<std::size_t>(i)];
        if (c.group != group)
            continue;
        if (!IsRadioKind(c) || !c.widget->isEnabled() || !c.widget->isVisibleTo(this))
            continue;
        c.widget->setFocus(Qt::TabFocusReason);
        // Moving onto an automatic radio button presses it.
        if ((c.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            static_cast<QAbstractButton*>(c.widget.data())->click();
        return;
    }
}

bool PDialog::HandleDialogKey(QKeyEvent* e, const QWidget* receiver)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (dialogKeys_) {
            PressEnter();
            return true;
        }
        return false;
    case Qt::Key_Escape:
        if (dialogKeys_) {
            Notify(static_cast<int>(IDCANCEL), BN_CLICKED);
            return true;
        }
        return false;
    case Qt::Key_F1:
        // Asks the dialog for its help wherever the focus is, as its own key.
        if (hwnd() != kNoWindow)
            SendMsg(hwnd(), MakeMsg(MsgKind::KeyDown, VK_F1));
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // A modal dialog is a window of its own, and the toolkit's order of
        // its widgets is the template's. A modeless one may sit in a bar of
        // the main window, where that order would lead out of the bar into
        // the frame: Tab goes round its own controls instead.
        if (dialogKeys_)
            return false;
        if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            MoveTab(receiver, e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Space: {
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        QWidget* focus = focusWidget();
        for (const Control& c : controls_)
            if (c.widget == focus && c.kind == Kind::UserItem && !(c.style & UIS_GRID) && hwnd() != kNoWindow) {
                PressUserItem(c);
                return true;
            }
        return false;
    }
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right: {
        if (!dialogKeys_)
            return false;
        QWidget* focus = focusWidget();
        for (const Control& c : controls_)
            if (c.widget == focus && IsRadioKind(c)) {
                MoveInGroup(e->key() == Qt::Key_Up || e->key() == Qt::Key_Left ? -1 : 1);
                return true;
            }
        return false;
    }
    default:
        return false;
    }
}

void PDialog::PressUserItem(const Control& c)
{
    // A press and a release in the middle of the item, as the mouse makes
    // them: the dialog's procedure finds the item under the point.
    const QRect area = c.widget->geometry();
    Msg m;
    m.pt = Point16{static_cast<std::int16_t>(area.center().x()), static_cast<std::int16_t>(area.center().y())};
    m.kind = MsgKind::LButtonDown;
    m.keyFlags = MK_LBUTTON;
    const QPointer<PDialog> alive(this);
    const Hwnd window = hwnd();
    SendMsg(window, m);
    if (!alive || !IsWindow(window))
        return;
    m.kind = MsgKind::LButtonUp;
    m.keyFlags = 0;
    SendMsg(window, m);
}

bool PDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // A multi-line edit that wants Enter takes it for a line break.
        if (auto* multi = qobject_cast<PMultiEdit*>(watched);
            multi && multi->wantReturn() && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter))
            return PWindow::eventFilter(watched, event);
        if (HandleDialogKey(ke, static_cast<QWidget*>(watched)))
            return true;
        if (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down) {
            for (const Control& c : controls_) {
                if (c.kind != Kind::UpDown || !(c.style & UDS_ARROWKEYS) || !c.widget)
                    continue;
                const Control* buddy = FindControl(static_cast<PUpDown*>(c.widget.data())->buddy);
                if (buddy && buddy->widget == watched) {
                    StepUpDown(c.id, ke->key() == Qt::Key_Up);
                    return true;
                }
            }
        }
    }
    return PWindow::eventFilter(watched, event);
}

void PDialog::keyPressEvent(QKeyEvent* event)
{
    if (HandleDialogKey(event, this)) {
        event->accept();
        return;
    }
    PWindow::keyPressEvent(event);
}

// --- the calls by handle -------------------------------------------------------------

namespace {

PDialog::Control* Item(Hwnd dialog, int id)
{
    PDialog* d = PDialog::FromHwnd(dialog);
    return d ? d->FindControl(id) : nullptr;
}

template <typename W> W* ItemAs(Hwnd dialog, int id)
{
    PDialog::Control* c = Item(dialog, id);
    return c ? dynamic_cast<W*>(c->widget.data()) : nullptr;
}

PDialog* Build(const DialogTemplate& dialog, Hwnd owner, WindowProc proc, bool dialogKeys)
{
    auto* d = new PDialog(dialog, owner, std::move(proc), dialogKeys);
    if (d->hwnd() == kNoWindow) {
        delete d;
        return nullptr;
    }
    return d;
}

}  // namespace

Hwnd CreateDialogIndirect(const DialogTemplate& dialog, Hwnd owner, WindowProc proc, bool dialogKeys)
{
    PDialog* d = Build(dialog, owner, std::move(proc), dialogKeys);
    if (!d)
        return kNoWindow;
    Hwnd h = d->hwnd();
    // A window of its own with nothing to type into (the colour palette, the
    // pixel readout) is a tool beside the main window: a click in it must
    // leave the keyboard with the main window, or the main window's
    // shortcuts go dead and a box opened next may never get the focus back
    // from it. It takes no focus, from the toolkit nor from the window manager.
    if (d->isWindow() && d->NothingToType())
        d->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    d->Initialise();
    if (IsWindow(h) && (dialog.style & WS_VISIBLE))
        d->show();
    return h;
}

Status CreateDialogFromLibrary(const ResourceLibrary& library, std::uint32_t id, Hwnd owner, WindowProc proc,
                               Hwnd& dialog, bool dialogKeys)
{
    dialog = kNoWindow;
    DialogTemplate t;
    if (Status s = library.dialogTemplate(id, t); s != kStatusOk)
        return s;
    dialog = CreateDialogIndirect(t, owner, std::move(proc), dialogKeys);
    return dialog == kNoWindow ? kStatusNoMemory : kStatusOk;
}

int DialogBoxIndirect(const DialogTemplate& dialog, Hwnd owner, WindowProc proc)
{
    PDialog* d = Build(dialog, owner, std::move(proc), true);
    if (!d)
        return kDialogFailed;
    QPointer<PDialog> guard(d);
    d->Initialise();
    if (!guard)
        return kDialogFailed;
    return d->RunModal();
}

int DialogBoxFromLibrary(const ResourceLibrary& library, std::uint32_t id, Hwnd owner, WindowProc proc)
{
    DialogTemplate t;
    if (library.dialogTemplate(id, t) != kStatusOk)
        return kDialogFailed;
    return DialogBoxIndirect(t, owner, std::move(proc));
}

bool EndDialog(Hwnd dialog, int result)
{
    PDialog* d = PDialog::FromHwnd(dialog);
    if (!d)
        return false;
    d->End(result);
    return true;
}

bool IsDialogWindow(Hwnd hwnd) { return PDialog::FromHwnd(hwnd) != nullptr; }

bool HasDlgItem(Hwnd dialog, int id) { return Item(dialog, id) != nullptr; }

Rect16 GetDlgItemRect(Hwnd dialog, int id)
{
    PDialog::Control* c = Item(dialog, id);
    return c ? ToRect16(c->widget->geometry()) : Rect16{};
}

bool MoveDlgItem(Hwnd dialog, int id, const Rect16& rect)
{
    PDialog::Control* c = Item(dialog, id);
    if (!c)
        return false;
    Rect16 r = rect;
    r.Normalize();
    c->widget->setGeometry(r.left, r.top, r.Width(), r.Height());
    return true;
}

bool SetDlgItemText(Hwnd dialog, int id, std::string_view text)
{
    PDialog* d = PDialog::FromHwnd(dialog);
    return d && d->SetControlText(id, text);
}

std::string GetDlgItemText(Hwnd dialog, int id)
{
    PDialog* d = PDialog::FromHwnd(dialog);
    return d ? d->ControlText(id) : std::string();
}

bool SetDlgItemInt(Hwnd dialog, int id, int value) { return SetDlgItemText(dialog, id, std::to_string(value)); }

int GetDlgItemInt(Hwnd dialog, int id, bool* ok)
{
    if (ok)
        *ok = false;
    if (!HasDlgItem(dialog, id))
        return 0;
    std::string t = GetDlgItemText(dialog, id);
    auto first = t.find_first_not_of(" \t");
    auto last = t.find_last_not_of(" \t");
    if (first == std::string::npos)
        return 0;
    const char* b = t.data() + first;
    const char* e = t.data() + last + 1;
    if (*b == '+')
        ++b;
    int v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e)
        return 0;
    if (ok)
        *ok = true;
    return v;
}

bool CheckDlgButton(Hwnd dialog, int id, int state)
{
    auto* b = ItemAs<QAbstractButton>(dialog, id);
    if (!b)
        return false;
    if (auto* box = qobject_cast<QCheckBox*>(b); box && state == BST_INDETERMINATE) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        return true;
    }
    if (!b->isCheckable())
        b->setCheckable(true);
    b->setChecked(state != BST_UNCHECKED);
    return true;
}

int IsDlgButtonChecked(Hwnd dialog, int id)
{
    auto* b = ItemAs<QAbstractButton>(dialog, id);
    if (!b)
        return BST_UNCHECKED;
    if (auto* box = qobject_cast<QCheckBox*>(b); box && box->checkState() == Qt::PartiallyChecked)
        return BST_INDETERMINATE;
    return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

bool CheckRadioButton(Hwnd dialog, int first, int last, int check)
{
    PDialog* d = PDialog::FromHwnd(dialog);
    if (!d)
        return false;
    for (const PDialog::Control& c : d->controls())
        if (c.id >= first && c.id <= last && c.widget)
            if (auto* b = qobject_cast<QAbstractButton*>(c.widget.data()))
                b->setChecked(c.id == check);
    return true;
}

bool EnableDlgItem(Hwnd dialog, int id, bool enable)
{
    PDialog::Control* c = Item(dialog, id);
    if (!c)
        return false;
    c->widget->setEnabled(enable);
    return true;
}

bool IsDlgItemEnabled(Hwnd dialog, int id)
{
    PDialog::Control* c = Item(dialog, id);
    return c && c->widget->isEnabled();
}

bool ShowDlgItem(Hwnd dialog, int id, bool show)
{
    PDialog::Control* c = Item(dialog, id);
    if (!c)
        return false;
    c->widget->setVisible(show);
    return true;
}

bool IsDlgItemVisible(Hwnd dialog, int id)
{
    PDialog* d = PDialog::FromHwnd(dialog);
    PDialog::Control* c = Item(dialog, id);
    return c && c->widget->isVisibleTo(d);
}

bool SetDlgItemFocus(Hwnd dialog, int id)
{
    PDialog::Control* c = Item(dialog, id);
    if (!c)
        return false;
    c->widget->setFocus(Qt::OtherFocusReason);
    return true;
}

int GetDlgFocusId(Hwnd dialog)
{
    PDialog* d = PDialog::FromHwnd(dialog);
    if (!d)
        return 0;
    QWidget* focus = d->focusWidget();
    for (const PDialog::Control& c : d->controls())
        if (c.widget && (c.widget == focus || c.widget->isAncestorOf(focus)))
            return c.id;
    return 0;
}

bool IsDlgItemTextTyped(Hwnd dialog, int id)
{
    // The toolkit's own flag: set by an edit the user makes, cleared when
    // the program sets the text.
    const auto* e = ItemAs<QLineEdit>(dialog, id);
    return e && e->isModified();
}

bool SelectDlgItemText(Hwnd dialog, int id, int start, int end)
{
    if (auto* multi = ItemAs<PMultiEdit>(dialog, id)) {
        multi->Select(start, end);
        return true;
    }
    auto* e = ItemAs<QLineEdit>(dialog, id);
    if (!e)
        return false;
    const int len = static_cast<int>(e->text().size());
    start = std::clamp(start, 0, len);
    end = end < 0 ? len : std::clamp(end, start, len);
    e->setSelection(start, end - start);
    return true;
}

bool GetDlgItemSelection(Hwnd dialog, int id, int* start, int* end)
{
    if (auto* multi = ItemAs<PMultiEdit>(dialog, id)) {
        multi->Selection(start, end);
        return true;
    }
    auto* e = ItemAs<QLineEdit>(dialog, id);
    if (!e)
        return false;
    const int s = e->hasSelectedText() ? static_cast<int>(e->selectionStart()) : e->cursorPosition();
    if (start)
        *start = s;
    if (end)
        *end = s + static_cast<int>(e->selectedText().size());
    return true;
}

int GetDlgItemLineCount(Hwnd dialog, int id)
{
    auto* multi = ItemAs<PMultiEdit>(dialog, id);
    return multi ? multi->LineCount() : 0;
}

bool SetDlgItemSoftBreaks(Hwnd dialog, int id, bool on)
{
    auto* multi = ItemAs<PMultiEdit>(dialog, id);
    if (!multi)
        return false;
    multi->SetSoftBreaks(on);
    return true;
}

bool LimitDlgItemText(Hwnd dialog, int id, int characters)
{
    if (auto* multi = ItemAs<PMultiEdit>(dialog, id)) {
        multi->SetLimit(characters);
        return true;
    }
    auto* e = ItemAs<QLineEdit>(dialog, id);
    if (!e)
        return false;
    e->setMaxLength(characters > 0 ? characters : 32767);
    return true;
}

bool SetDlgItemDigitsOnly(Hwnd dialog, int id)
{
    auto* e = ItemAs<PLineEdit>(dialog, id);
    if (!e)
        return false;
    e->digitsOnly = true;
    // What is pasted or set from elsewhere takes digits only too.
    if (!e->validator())
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    return true;
}

bool SetDlgItemFont(Hwnd dialog, int id, std::string_view face, int pixelHeight, int weight)
{
    PDialog::Control* c = Item(dialog, id);
    if (!c)
        return false;
    QFont f(QString::fromUtf8(FontFamilyFor(face).data()));
    f.setPixelSize(std::max(1, pixelHeight));
    f.setBold(weight >= 700);
    c->widget->setFont(f);
    return true;
}

bool SetDlgItemVertical(Hwnd dialog, int id, bool vertical)
{
    PDialog::Control* c = Item(dialog, id);
    auto* label = c ? dynamic_cast<PStatic*>(c->widget.data()) : nullptr;
    if (!label)
        return false;
    label->vertical = vertical;
    c->style = vertical ? (c->style | SS_VERTICAL) : (c->style & ~SS_VERTICAL);
    label->update();
    return true;
}

bool IsDlgItemVertical(Hwnd dialog, int id)
{
    PDialog::Control* c = Item(dialog, id);
    auto* label = c ? dynamic_cast<PStatic*>(c->widget.data()) : nullptr;
    return label && label->vertical;
}

int GetDefaultButtonId(Hwnd dialog)
{
    PDialog* d = PDialog::FromHwnd(dialog);
    return d ? d->defaultButtonId() : 0;
}

bool SetDefaultButton(Hwnd dialog, int id)
{
    PDialog* d = PDialog::FromHwnd(dialog);
    return d && d->SetDefaultButton(id);
}

std::vector<int> DlgTabStops(Hwnd dialog)
{
    std::vector<int> out;
    PDialog* d = PDialog::FromHwnd(dialog);
    if (!d)
        return out;
    for (const PDialog::Control& c : d->controls())
        if (d->IsTabStop(c))
            out.push_back(c.id);
    return out;
}

// --- combo and list boxes -----------------------------------------------------------------

bool ComboBoxControl::Exists() const { return ItemAs<QComboBox>(dialog_, id_) != nullptr; }

int ComboBoxControl::AddString(std::string_view text, std::intptr_t data)
{
    auto* cb = ItemAs<QComboBox>(dialog_, id_);
    if (!cb)
        return -1;
    QSignalBlocker block(cb);
    cb->addItem(ToQ(text), QVariant::fromValue<qlonglong>(data));
    // A drop-down list starts with nothing chosen, as the classic one did.
    if (cb->count() == 1 && !cb->isEditable())
        cb->setCurrentIndex(-1);
    return cb->count() - 1;
}

void ComboBoxControl::ResetContent()
{
    if (auto* cb = ItemAs<QComboBox>(dialog_, id_)) {
        QSignalBlocker block(cb);
        cb->clear();
    }
}

int ComboBoxControl::Count() const
{
    auto* cb = ItemAs<QComboBox>(dialog_, id_);
    return cb ? cb->count() : 0;
}

int ComboBoxControl::GetCurSel() const
{
    auto* cb = ItemAs<QComboBox>(dialog_, id_);
    return cb ? cb->currentIndex() : -1;
}

bool ComboBoxControl::SetCurSel(int index)
{
    auto* cb = ItemAs<QComboBox>(dialog_, id_);
    if (!cb || index < -1 || index >= cb->count())
        return false;
    QSignalBlocker block(cb);
    cb->setCurrentIndex(index);
    return true;
}

std::string ComboBoxControl::GetText(int index) const
{
    auto* cb = ItemAs<QComboBox>(dialog_, id_);
    return cb && index >= 0 && index < cb->count() ? cb->itemText(index).toStdString() : std::string();
}

std::intptr_t ComboBoxControl::GetItemData(int index) const
{
    auto* cb = ItemAs<QComboBox>(dialog_, id_);
    return cb && index >= 0 && index < cb->count() ? static_cast<std::intptr_t>(cb->itemData(index).toLongLong()) : 0;
}

bool ComboBoxControl::SetItemData(int index, std::intptr_t data)
{
    auto* cb = ItemAs<QComboBox>(dialog_, id_);
    if (!cb || index < 0 || index >= cb->count())
        return false;
    cb->setItemData(index, QVariant::fromValue<qlonglong>(data));
    return true;
}

bool ListBoxControl::Exists() const { return ItemAs<QListWidget>(dialog_, id_) != nullptr; }

int ListBoxControl::AddString(std::string_view text, std::intptr_t data)
{
    auto* lb = ItemAs<QListWidget>(dialog_, id_);
    if (!lb)
        return -1;
    QSignalBlocker block(lb);
    auto* item = new QListWidgetItem(ToQ(text), lb);
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(data));
    return lb->count() - 1;
}

void ListBoxControl::ResetContent()
{
    if (auto* lb = ItemAs<QListWidget>(dialog_, id_)) {
        QSignalBlocker block(lb);
        lb->clear();
    }
}

int ListBoxControl::Count() const
{
    auto* lb = ItemAs<QListWidget>(dialog_, id_);
    return lb ? lb->count() : 0;
}

int ListBoxControl::GetCurSel() const
{
    auto* lb = ItemAs<QListWidget>(dialog_, id_);
    if (!lb)
        return -1;
    auto* item = lb->currentItem();
    return item && item->isSelected() ? lb->currentRow() : -1;
}

bool ListBoxControl::SetCurSel(int index)
{
    auto* lb = ItemAs<QListWidget>(dialog_, id_);
    if (!lb || index < -1 || index >= lb->count())
        return false;
    QSignalBlocker block(lb);
    if (index < 0) {
        lb->clearSelection();
        lb->setCurrentRow(-1);
    } else {
        lb->setCurrentRow(index);
    }
    return true;
}

std::string ListBoxControl::GetText(int index) const
{
    auto* lb = ItemAs<QListWidget>(dialog_, id_);
    return lb && index >= 0 && index < lb->count() ? lb->item(index)->text().toStdString() : std::string();
}

std::intptr_t ListBoxControl::GetItemData(int index) const
{
    auto* lb = ItemAs<QListWidget>(dialog_, id_);
    return lb && index >= 0 && index < lb->count()
               ? static_cast<std::intptr_t>(lb->item(index)->data(Qt::UserRole).toLongLong())
               : 0;
}

// --- ranges ---------------------------------------------------------------------------------

namespace {

QAbstractSlider* RangedOf(Hwnd dialog, int id) { return ItemAs<QAbstractSlider>(dialog, id); }

std::vector<int>* TicksOf(Hwnd dialog, int id)
{
    auto* t = ItemAs<PTrackbar>(dialog, id);
    return t ? &t->ticks : nullptr;
}

}  // namespace

bool RangeControl::Exists() const { return RangedOf(dialog_, id_) != nullptr; }

void RangeControl::SetRange(int minimum, int maximum)
{
    if (auto* s = RangedOf(dialog_, id_)) {
        QSignalBlocker block(s);
        s->setRange(minimum, std::max(minimum, maximum));
    }
}

int RangeControl::Minimum() const
{
    auto* s = RangedOf(dialog_, id_);
    return s ? s->minimum() : 0;
}

int RangeControl::Maximum() const
{
    auto* s = RangedOf(dialog_, id_);
    return s ? s->maximum() : 0;
}

void RangeControl::SetPos(int position)
{
    if (auto* s = RangedOf(dialog_, id_)) {
        QSignalBlocker block(s);
        s->setValue(position);
        s->setSliderPosition(s->value());
    }
}

int RangeControl::GetPos() const
{
    auto* s = RangedOf(dialog_, id_);
    return s ? s->sliderPosition() : 0;
}

void RangeControl::SetLineSize(int step)
{
    if (auto* s = RangedOf(dialog_, id_))
        s->setSingleStep(std::max(1, step));
}

void RangeControl::SetPageSize(int step)
{
    if (auto* s = RangedOf(dialog_, id_))
        s->setPageStep(std::max(1, step));
}

int RangeControl::LineSize() const
{
    auto* s = RangedOf(dialog_, id_);
    return s ? s->singleStep() : 0;
}

int RangeControl::PageSize() const
{
    auto* s = RangedOf(dialog_, id_);
    return s ? s->pageStep() : 0;
}

void RangeControl::ClearTicks()
{
    if (auto* t = ItemAs<PTrackbar>(dialog_, id_)) {
        t->ticks.clear();
        if (t->tickPosition() != QSlider::NoTicks)
            t->setTickInterval(0);
    }
}

void RangeControl::SetTick(int position)
{
    auto* t = ItemAs<PTrackbar>(dialog_, id_);
    if (!t || position <= t->minimum() || position >= t->maximum())
        return;
    auto& ticks = t->ticks;
    if (std::find(ticks.begin(), ticks.end(), position) == ticks.end())
        ticks.insert(std::upper_bound(ticks.begin(), ticks.end(), position), position);
    // Qt draws evenly spaced ticks only: the spacing of the first tick from the start.
    if (t->tickPosition() != QSlider::NoTicks)
        t->setTickInterval(ticks.front() - t->minimum());
}

std::vector<int> RangeControl::Ticks() const
{
    auto* ticks = TicksOf(dialog_, id_);
    return ticks ? *ticks : std::vector<int>{};
}

bool UpDownControl::Exists() const { return ItemAs<PUpDown>(dialog_, id_) != nullptr; }

void UpDownControl::SetRange(int minimum, int maximum)
{
    if (auto* u = ItemAs<PUpDown>(dialog_, id_)) {
        u->minimum = minimum;
        u->maximum = maximum;
        u->position = std::clamp(u->position, std::min(minimum, maximum), std::max(minimum, maximum));
    }
}

int UpDownControl::Minimum() const
{
    auto* u = ItemAs<PUpDown>(dialog_, id_);
    return u ? u->minimum : 0;
}

int UpDownControl::Maximum() const
{
    auto* u = ItemAs<PUpDown>(dialog_, id_);
    return u ? u->maximum : 0;
}

void UpDownControl::SetPos(int position)
{
    auto* u = ItemAs<PUpDown>(dialog_, id_);
    if (!u)
        return;
    u->position = std::clamp(position, std::min(u->minimum, u->maximum), std::max(u->minimum, u->maximum));
    if (u->setBuddyInt && u->buddy != 0)
        SetDlgItemText(dialog_, u->buddy, std::to_string(u->position));
}

int UpDownControl::GetPos() const
{
    auto* u = ItemAs<PUpDown>(dialog_, id_);
    return u ? u->position : 0;
}

int UpDownControl::BuddyId() const
{
    auto* u = ItemAs<PUpDown>(dialog_, id_);
    return u ? u->buddy : 0;
}

bool ProgressControl::Exists() const { return ItemAs<QProgressBar>(dialog_, id_) != nullptr; }

void ProgressControl::SetRange(int minimum, int maximum)
{
    if (auto* p = ItemAs<QProgressBar>(dialog_, id_))
        p->setRange(minimum, std::max(minimum, maximum));
}

void ProgressControl::SetPos(int position)
{
    if (auto* p = ItemAs<QProgressBar>(dialog_, id_))
        p->setValue(std::clamp(position, p->minimum(), p->maximum()));
}

int ProgressControl::GetPos() const
{
    auto* p = ItemAs<QProgressBar>(dialog_, id_);
    return p ? p->value() : 0;
}
