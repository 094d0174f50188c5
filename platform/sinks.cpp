#include "platform/sinks.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <utility>

#include "platform/strings.h"

namespace {

struct State {
    MessageSink* message = nullptr;
    StatusSink* status = nullptr;
    ProgressSink* progress = nullptr;
} state;

std::span<const MessageAnswer> AnswersOf(MessageButtons buttons)
{
    static constexpr MessageAnswer kOk[] = {kAnswerOk};
    static constexpr MessageAnswer kOkCancel[] = {kAnswerOk, kAnswerCancel};
    static constexpr MessageAnswer kAbortRetryIgnore[] = {kAnswerAbort, kAnswerRetry, kAnswerIgnore};
    static constexpr MessageAnswer kYesNoCancel[] = {kAnswerYes, kAnswerNo, kAnswerCancel};
    static constexpr MessageAnswer kYesNo[] = {kAnswerYes, kAnswerNo};
    static constexpr MessageAnswer kRetryCancel[] = {kAnswerRetry, kAnswerCancel};
    switch (buttons) {
    case MessageButtons::kOk: return kOk;
    case MessageButtons::kOkCancel: return kOkCancel;
    case MessageButtons::kAbortRetryIgnore: return kAbortRetryIgnore;
    case MessageButtons::kYesNoCancel: return kYesNoCancel;
    case MessageButtons::kYesNo: return kYesNo;
    case MessageButtons::kRetryCancel: return kRetryCancel;
    }
    return kOk;
}

}  // namespace

MessageAnswer MessageButtonAnswer(MessageButtons buttons, int index)
{
    const auto answers = AnswersOf(buttons);
    if (index < 0 || static_cast<std::size_t>(index) >= answers.size())
        return answers[0];
    return answers[static_cast<std::size_t>(index)];
}

MessageSink* MessageSinkSetCurrent(MessageSink* sink) { return std::exchange(state.message, sink); }
MessageSink* MessageSinkCurrent() { return state.message; }

MessageAnswer MessageShow(const MessageRequest& request)
{
    if (!state.message)
        return MessageButtonAnswer(request.buttons, request.defaultButton);
    return state.message->show(request);
}

MessageAnswer MessageShowText(std::string_view caption, std::string_view text, MessageButtons buttons)
{
    MessageRequest request;
    request.caption = std::string(caption);
    request.text = std::string(text);
    request.buttons = buttons;
    return MessageShow(request);
}

std::string MessageStatusText(Status code, Status detail)
{
    const auto magnitude = static_cast<std::uint32_t>(std::abs(static_cast<int>(code)));
    return LoadResString(magnitude) + " (" + std::to_string(detail) + ")";
}

MessageAnswer MessageShowStatus(Status code, Status detail)
{
    if (code >= 0 || code == kStatusCancelled || detail == kStatusCancelled)
        return kAnswerNone;
    MessageRequest request;
    request.text = MessageStatusText(code, detail);
    request.icon = MessageIcon::kError;
    return MessageShow(request);
}

StatusSink* StatusSinkSetCurrent(StatusSink* sink) { return std::exchange(state.status, sink); }
StatusSink* StatusSinkCurrent() { return state.status; }

void StatusShowId(std::uint32_t stringId)
{
    if (state.status)
        state.status->show(stringId, stringId == 0 ? std::string() : LoadResString(stringId));
}

void StatusShowText(std::string_view text)
{
    if (state.status)
        state.status->show(0, text);
}

void StatusClear() { StatusShowText(std::string_view()); }

ProgressSink* ProgressSinkSetCurrent(ProgressSink* sink) { return std::exchange(state.progress, sink); }
ProgressSink* ProgressSinkCurrent() { return state.progress; }

void ProgressSinkBegin()
{
    if (state.progress)
        state.progress->begin();
}

void ProgressSinkStep(int percent)
{
    if (state.progress)
        state.progress->step(std::clamp(percent, 0, 100));
}

bool ProgressSinkCancelRequested() { return state.progress && state.progress->cancelRequested(); }

void ProgressSinkEnd()
{
    if (state.progress)
        state.progress->end();
}
