#pragma once
// Recording fakes of the message, status and progress sinks, for the tests of
// every folder. Each fake installs itself as the current sink when made and
// puts the one before it back when destroyed, so a test only declares one.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sinks.h"

class FakeMessageSink final : public MessageSink {
public:
    FakeMessageSink();
    ~FakeMessageSink() override;
    FakeMessageSink(const FakeMessageSink&) = delete;
    FakeMessageSink& operator=(const FakeMessageSink&) = delete;

    // Answers given to the next boxes, in order; once they are used up a box
    // answers its default button.
    void queueAnswer(MessageAnswer answer) { answers_.push_back(answer); }

    MessageAnswer show(const MessageRequest& request) override;

    // Every box shown, in order.
    std::vector<MessageRequest> shown;

private:
    std::deque<MessageAnswer> answers_;
    MessageSink* previous_;
};

class FakeStatusSink final : public StatusSink {
public:
    struct Entry {
        std::uint32_t stringId;
        std::string text;
    };

    FakeStatusSink();
    ~FakeStatusSink() override;
    FakeStatusSink(const FakeStatusSink&) = delete;
    FakeStatusSink& operator=(const FakeStatusSink&) = delete;

    void show(std::uint32_t stringId, std::string_view text) override;

    // The text shown last (empty before any).
    std::string current() const { return shown.empty() ? std::string() : shown.back().text; }

    std::vector<Entry> shown;

private:
    StatusSink* previous_;
};

class FakeProgressSink final : public ProgressSink {
public:
    enum class Kind { kBegin, kStep, kCancelTest, kEnd };
    struct Event {
        Kind kind;
        int percent;     // kStep only
        bool cancelled;  // kCancelTest only: the answer given
        friend bool operator==(const Event&, const Event&) = default;
    };

    FakeProgressSink();
    ~FakeProgressSink() override;
    FakeProgressSink(const FakeProgressSink&) = delete;
    FakeProgressSink& operator=(const FakeProgressSink&) = delete;

    // The user cancels after this many more cancel tests have answered "not
    // cancelled" (0: at the next test). From then on every test answers
    // "cancelled" until the next begin.
    void cancelAfterTests(int tests) { cancelCountdown_ = tests; }

    void begin() override;
    void step(int percent) override;
    bool cancelRequested() override;
    void end() override;

    int count(Kind kind) const;
    // The percent of the last step; -1 before any.
    int lastPercent() const;

    std::vector<Event> events;

private:
    int cancelCountdown_ = -1;
    bool cancelled_ = false;
    ProgressSink* previous_;
};

// A progress report that runs one piece of work from inside the first cancel
// test, as a report that pumps the program's messages may start another
// command there. It does not make itself current: the caller does, around
// the work.
struct NestingProgressSink final : ProgressSink {
    std::function<void()> nested;
    void begin() override {}
    void step(int) override {}
    bool cancelRequested() override
    {
        if (auto run = std::exchange(nested, nullptr))
            run();
        return false;
    }
    void end() override {}
};
