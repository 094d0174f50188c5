#pragma once
// Message boxes over QMessageBox. A small interface of its own: the program's
// message-box sink adapts to it, and tests of other modules use the sink's fake.
//
// The answer is the classic button id (IDOK, IDCANCEL, IDYES, IDNO, IDRETRY,
// IDABORT, IDIGNORE);
// Esc and the close box answer the Cancel button where there is one, else the
// only button (OK) or No.

#include <QMessageBox>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages.h"

struct MessageBoxRequest {
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
    enum class Icon { None, Stop, Question, Exclamation, Information };

    Hwnd owner = kNoWindow;  // the window the box is modal for; kNoWindow: the program
    std::string text;        // UTF-8
    std::string caption;     // UTF-8; the program passes its title
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    int defaultButton = 0;   // 0 first, 1 second, 2 third
};

class QtMessageBox {
public:
    // Runs the box modally and answers the button id.
    int Show(const MessageBoxRequest& request);

    // The box as Show would run it, for inspection.
    static std::unique_ptr<QMessageBox> Build(const MessageBoxRequest& request);
    // The id a pressed button of a box built from `request` stands for.
    static int AnswerOf(const QMessageBox& box, QAbstractButton* clicked);
};
