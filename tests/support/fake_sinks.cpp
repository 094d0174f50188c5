/*
 * Each constructor swaps the new fake in as the current sink and keeps the one it displaced, which
 * the destructor hands back; fakes of one kind must therefore be destroyed in the reverse order of
 * their making. Calls that reach a fake are appended to its public vector, and the two answers it
 * gives, to a message box and to a cancel test, are set up by the test beforehand.
 */
#include "tests/support/fake_sinks.h"

#include <algorithm>

FakeMessageSink::FakeMessageSink() : previous_(MessageSinkSetCurrent(this)) {}
FakeMessageSink::~FakeMessageSink() { MessageSinkSetCurrent(previous_); }

MessageAnswer FakeMessageSink::show(const MessageRequest& request)
{
    shown.push_back(request);
    if (answers_.empty())
        return MessageButtonAnswer(request.buttons, request.defaultButton);
    const MessageAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

FakeStatusSink::FakeStatusSink() : previous_(StatusSinkSetCurrent(this)) {}
FakeStatusSink::~FakeStatusSink() { StatusSinkSetCurrent(previous_); }

void FakeStatusSink::show(std::uint32_t stringId, std::string_view text)
{
    shown.push_back(Entry{stringId, std::string(text)});
}

FakeProgressSink::FakeProgressSink() : previous_(ProgressSinkSetCurrent(this)) {}
FakeProgressSink::~FakeProgressSink() { ProgressSinkSetCurrent(previous_); }

void FakeProgressSink::begin()
{
    // The countdown is left alone, so a cancel asked for before begin still happens.
    cancelled_ = false;
    events.push_back(Event{Kind::kBegin, 0, false});
}

void FakeProgressSink::step(int percent) { events.push_back(Event{Kind::kStep, percent, false}); }

bool FakeProgressSink::cancelRequested()
{
    // After cancelAfterTests(2) two tests answer false while the countdown goes from 2 to 0, and
    // the third answers true. The countdown then rests at -1, so the next begin does not bring a
    // second cancel.
    if (!cancelled_ && cancelCountdown_ >= 0) {
        if (cancelCountdown_ == 0) {
            cancelled_ = true;
            cancelCountdown_ = -1;
        } else {
            --cancelCountdown_;
        }
    }
    events.push_back(Event{Kind::kCancelTest, 0, cancelled_});
    return cancelled_;
}

void FakeProgressSink::end() { events.push_back(Event{Kind::kEnd, 0, false}); }

int FakeProgressSink::count(Kind kind) const
{
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.kind == kind; }));
}

int FakeProgressSink::lastPercent() const
{
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->kind == Kind::kStep)
            return it->percent;
    return -1;
}
