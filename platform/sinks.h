#pragma once
// Where engine code sends what the user must see: message boxes, the status
// text and the progress of long operations. Each is an interface with one
// process-wide current instance; the user-interface layer installs the real
// ones, tests install the recording fakes of tests/support/fake_sinks.h.
//
// With nothing installed every call is a quiet no-op: a message box answers
// its default button, a cancel test answers "not cancelled".

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

// ---- message boxes ---------------------------------------------------------

// The buttons of a box, in the order they stand.
enum class MessageButtons : std::uint8_t {
    kOk,                // OK
    kOkCancel,          // OK, Cancel
    kAbortRetryIgnore,  // Abort, Retry, Ignore
    kYesNoCancel,       // Yes, No, Cancel
    kYesNo,             // Yes, No
    kRetryCancel,       // Retry, Cancel
};

enum class MessageIcon : std::uint8_t { kNone, kError, kQuestion, kWarning, kInformation };

// The button the user pressed; the numbers are the ones the program's callers
// compare with. kAnswerNone: no box was shown.
enum MessageAnswer : int {
    kAnswerNone = 0,
    kAnswerOk = 1,
    kAnswerCancel = 2,
    kAnswerAbort = 3,
    kAnswerRetry = 4,
    kAnswerIgnore = 5,
    kAnswerYes = 6,
    kAnswerNo = 7,
};

struct MessageRequest {
    // An empty caption asks for the application title.
    std::string caption;
    std::string text;
    MessageButtons buttons = MessageButtons::kOk;
    MessageIcon icon = MessageIcon::kNone;
    // Index of the default button among the buttons (0 the first); Esc and
    // the close box answer Cancel where there is one.
    int defaultButton = 0;
    // Help topic of the box's Help button; 0: no Help button.
    std::uint32_t helpId = 0;
};

// The answer of the button at index among the buttons of a box; the first
// button's answer for an index out of range.
MessageAnswer MessageButtonAnswer(MessageButtons buttons, int index);

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows the box modally and answers the pressed button.
    virtual MessageAnswer show(const MessageRequest& request) = 0;
};

// Installs the current sink (not owned; nullptr removes it) and answers the
// one installed before.
MessageSink* MessageSinkSetCurrent(MessageSink* sink);
MessageSink* MessageSinkCurrent();

// Shows a box; with no sink installed, answers the default button.
MessageAnswer MessageShow(const MessageRequest& request);
MessageAnswer MessageShowText(std::string_view caption, std::string_view text,
                              MessageButtons buttons = MessageButtons::kOk);

// The box for a failure: the text whose number is the code's magnitude
// followed by " (detail)", an OK button, the application title as caption and
// the error icon. Nothing is shown (kAnswerNone) when either code is
// kStatusCancelled, since that failure was reported already or the user
// cancelled, nor for a code that is not a failure (0 or above).
MessageAnswer MessageShowStatus(Status code, Status detail);
inline MessageAnswer MessageShowStatus(Status code) { return MessageShowStatus(code, code); }

// The text MessageShowStatus shows.
std::string MessageStatusText(Status code, Status detail);

// ---- status text -------------------------------------------------------------

class StatusSink {
public:
    virtual ~StatusSink() = default;
    // Shows the status text; stringId is the number it was loaded from, 0 for
    // a text given directly. An empty text clears the status.
    virtual void show(std::uint32_t stringId, std::string_view text) = 0;
};

StatusSink* StatusSinkSetCurrent(StatusSink* sink);
StatusSink* StatusSinkCurrent();

// Shows the text with this number (id 0 and a missing text show an empty
// status). With no sink installed, nothing happens.
void StatusShowId(std::uint32_t stringId);
void StatusShowText(std::string_view text);
void StatusClear();

// ---- progress ----------------------------------------------------------------

// The display of a long operation's progress and the user's means to cancel
// it. The stage bookkeeping of nested operations lives above this interface;
// a sink only sees one run from begin to end with an overall percent.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void begin() = 0;
    // percent: 0..100 of the whole run.
    virtual void step(int percent) = 0;
    // Lets the user act (pumps the interface) and answers whether the user
    // has asked to cancel. Once true, stays true until the next begin.
    virtual bool cancelRequested() = 0;
    virtual void end() = 0;
};

ProgressSink* ProgressSinkSetCurrent(ProgressSink* sink);
ProgressSink* ProgressSinkCurrent();

// With no sink installed these do nothing and the run is never cancelled.
// The percent is clamped to 0..100 before it reaches the sink.
void ProgressSinkBegin();
void ProgressSinkStep(int percent);
bool ProgressSinkCancelRequested();
void ProgressSinkEnd();
