#pragma once
// The dialog window over Qt: a layer window built from a dialog template, with
// one Qt widget per template control (platform/dialog_box.h has the rules).

#include <memory>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog_box.h"
#include "platform/qt/pwindow.h"
#include "platform/resource_library.h"

class QAbstractButton;

class QEventLoop;

class PDialog : public PWindow {
    Q_OBJECT
public:
    enum class Kind {
        PushButton,
        DefPushButton,
        OwnerDrawButton,
        CheckBox,
        RadioButton,
        GroupBox,
        Edit,
        MultiEdit,  // ES_MULTILINE
        ComboBox,
        ListBox,
        Static,
        Icon,
        Frame,
        UserItem,
        ScrollBar,
        Trackbar,
        UpDown,
        Progress,
        Unknown,  // a class the layer does not know: an empty placeholder
    };

    struct Control {
        int id = 0;
        Kind kind = Kind::Unknown;
        std::uint32_t style = 0;
        int group = 0;  // WS_GROUP starts a new group; counts in template order
        QPointer<QWidget> widget;
        std::string text;  // the text as the program set it (statics show it without "&")
    };

    // Builds the dialog and its controls; InitDialog is not sent yet.
    PDialog(const DialogTemplate& dialog, Hwnd owner, WindowProc proc, bool dialogKeys);
    ~PDialog() override;

    static PDialog* FromHwnd(Hwnd hwnd);

    // Sends InitDialog and applies its default focus.
    void Initialise();
    // Runs the nested loop until EndDialog; answers the result.
    int RunModal();
    void End(int result);
    bool modal() const { return modal_; }

    const Control* FindControl(int id) const;
    Control* FindControl(int id);
    const std::vector<Control>& controls() const { return controls_; }
    // No control takes the keyboard (labels and drawn items only).
    bool NothingToType() const;
    int defaultButtonId() const;
    // Makes the push button the default one, the one that was a plain push
    // button again; false when the id names no push button.
    bool SetDefaultButton(int id);

    // Sets a control's text as the program does (edits notify EN_UPDATE, EN_CHANGE).
    bool SetControlText(int id, std::string_view text);
    std::string ControlText(int id) const;

    // Messages to the procedure.
    void Notify(int id, std::uint16_t code);
    // A button's click, as the toolkit reports it, told to the procedure
    // unless the button can no longer be clicked.
    void ButtonClicked(QAbstractButton* button, int id);
    void NotifyScroll(const Control& control, std::uint16_t code, int position);

    // The up-down arrows: one step toward the maximum (up) or the minimum.
    void StepUpDown(int id, bool up);

    // A control Tab stops at now: marked as a stop, enabled and shown.
    bool IsTabStop(const Control& c) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::intptr_t Procedure(const Msg& msg);
    void BuildControl(const DialogControl& c, int group);
    // `receiver`: the widget the key was typed into.
    bool HandleDialogKey(QKeyEvent* event, const QWidget* receiver);
    void PressEnter();
    // Space on a user item that takes the keyboard.
    void PressUserItem(const Control& c);
    void MoveInGroup(int delta);
    void AutoRadioClicked(int id);
    void RadioCheckChanged(int id, bool on);
    void PlaceUpDowns();
    // A label's access key moves the focus to the control after it.
    void BindLabelAccessKeys();
    void FocusAfter(std::size_t index);
    bool TakesFocus(const Control& c) const;
    // Tab and Shift+Tab in a modeless dialog: the next (or previous) stop
    // after the control holding `from`, round the dialog's own controls.
    void MoveTab(const QWidget* from, bool forward);

    WindowProc proc_;
    std::vector<Control> controls_;
    bool dialogKeys_ = false;
    bool modal_ = false;
    bool ended_ = false;
    // Notifications are not sent (the box is going).
    bool muted_ = false;
    int result_ = 0;
    Hwnd owner_ = kNoWindow;
    QEventLoop* loop_ = nullptr;
    std::shared_ptr<int> resultSink_;  // the running modal loop's result
};
