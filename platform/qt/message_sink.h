#pragma once
// The message-box sink of the running program: MessageShow (platform/sinks.h)
// reaches a real box through QtMessageBox, owned by the main window. A box
// with only an OK button (a message, not a question) also writes its text on
// stderr, after its caption.

#include <string>

#include "platform/qt/message_box.h"
#include "platform/sinks.h"

class QtMessageSink : public MessageSink {
public:
    // appTitle captions the boxes that ask for no caption of their own.
    explicit QtMessageSink(std::string appTitle) : appTitle_(std::move(appTitle)) {}

    MessageAnswer show(const MessageRequest& request) override;

    // The box a request stands for, owned by `owner`.
    MessageBoxRequest ToBoxRequest(const MessageRequest& request, Hwnd owner) const;

private:
    std::string appTitle_;
    QtMessageBox box_;
};
