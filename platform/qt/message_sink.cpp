#include "platform/qt/message_sink.h"

#include <cstdio>

#include "platform/window.h"

namespace {

MessageBoxRequest::Buttons ButtonsOf(MessageButtons b)
{
    using B = MessageBoxRequest::Buttons;
    switch (b) {
    case MessageButtons::kOk: return B::Ok;
    case MessageButtons::kOkCancel: return B::OkCancel;
    case MessageButtons::kAbortRetryIgnore: return B::AbortRetryIgnore;
    case MessageButtons::kYesNoCancel: return B::YesNoCancel;
    case MessageButtons::kYesNo: return B::YesNo;
    case MessageButtons::kRetryCancel: return B::RetryCancel;
    }
    return B::Ok;
}

MessageBoxRequest::Icon IconOf(MessageIcon i)
{
    using I = MessageBoxRequest::Icon;
    switch (i) {
    case MessageIcon::kNone: return I::None;
    case MessageIcon::kError: return I::Stop;
    case MessageIcon::kQuestion: return I::Question;
    case MessageIcon::kWarning: return I::Exclamation;
    case MessageIcon::kInformation: return I::Information;
    }
    return I::None;
}

}  // namespace

MessageBoxRequest QtMessageSink::ToBoxRequest(const MessageRequest& request, Hwnd owner) const
{
    MessageBoxRequest box;
    box.owner = owner;
    box.text = request.text;
    box.caption = request.caption.empty() ? appTitle_ : request.caption;
    box.buttons = ButtonsOf(request.buttons);
    box.icon = IconOf(request.icon);
    box.defaultButton = request.defaultButton;
    return box;
}

MessageAnswer QtMessageSink::show(const MessageRequest& request)
{
    // A message that only tells (no question) is also written on stderr: a
    // start that cannot go on says why to whoever started the program from a
    // terminal or a script, and a box that cannot be seen still leaves a trace.
    if (request.buttons == MessageButtons::kOk) {
        const std::string caption = request.caption.empty() ? appTitle_ : request.caption;
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), request.text.c_str());
        std::fflush(stderr);
    }
    // The box takes the mouse, as the window system gives it to the window it
    // makes active: a capture kept by the window whose press or release led
    // here would take every click meant for the box.
    (void)ReleaseCapture();
    int id = box_.Show(ToBoxRequest(request, GetMainWindow()));
    // The box's ids are the answers' numbers.
    return static_cast<MessageAnswer>(id);
}
