/*
 * Exercises the free functions through which code shows messages, status texts and progress, both
 * with no sink installed and with a recording fake. Constructing a fake makes it the current sink
 * and its destruction puts the previous one back, so the scope of the local variable decides where
 * calls go. The message tests script the answers and examine the recorded boxes, while the
 * progress tests compare the recorded events and script a cancel. The current sinks are shared
 * state: the tests without a sink rely on every earlier fake having gone.
 */
#include "platform/sinks.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/fake_sinks.h"
#include "platform/strings.h"
#include "tests/support/string_table.h"

namespace sinks_test {

namespace {

TEST(MessageSinkTest, NoSinkAnswersTheDefaultButton)
{
    ASSERT_EQ(MessageSinkCurrent(), nullptr);
    MessageRequest request;
    request.buttons = MessageButtons::kYesNoCancel;
    // Buttons count from 0, so 1 picks No out of Yes, No and Cancel.
    request.defaultButton = 1;
    EXPECT_EQ(MessageShow(request), kAnswerNo);
    EXPECT_EQ(MessageShowText("T", "text"), kAnswerOk);
    EXPECT_EQ(MessageShowText("T", "text", MessageButtons::kRetryCancel), kAnswerRetry);
}

TEST(MessageSinkTest, ButtonAnswersFollowTheButtonOrder)
{
    struct Case {
        MessageButtons buttons;
        int index;
        MessageAnswer answer;
    };
    // The rows with index 3 and -1 lie outside their button sets and fall back to the first
    // button.
    const Case cases[] = {
        {MessageButtons::kOk, 0, kAnswerOk},
        {MessageButtons::kOk, 3, kAnswerOk},
        {MessageButtons::kOkCancel, 1, kAnswerCancel},
        {MessageButtons::kAbortRetryIgnore, 2, kAnswerIgnore},
        {MessageButtons::kYesNoCancel, 0, kAnswerYes},
        {MessageButtons::kYesNoCancel, 2, kAnswerCancel},
        {MessageButtons::kYesNo, 1, kAnswerNo},
        {MessageButtons::kRetryCancel, -1, kAnswerRetry},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageButtonAnswer(c.buttons, c.index), c.answer)
            << static_cast<int>(c.buttons) << " " << c.index;
}

TEST(MessageSinkTest, FakeRecordsBoxesAndGivesScriptedAnswers)
{
    FakeMessageSink fake;
    ASSERT_EQ(MessageSinkCurrent(), &fake);
    // Answers are handed out in the order queued, one per box.
    fake.queueAnswer(kAnswerCancel);
    fake.queueAnswer(kAnswerNo);
    EXPECT_EQ(MessageShowText("Caption", "First", MessageButtons::kOkCancel), kAnswerCancel);
    EXPECT_EQ(MessageShowText("Caption", "Second", MessageButtons::kYesNo), kAnswerNo);
    // Script used up: the default button.
    EXPECT_EQ(MessageShowText("Caption", "Third", MessageButtons::kYesNo), kAnswerYes);
    // The box answered without a script is recorded as well.
    ASSERT_EQ(fake.shown.size(), 3u);
    EXPECT_EQ(fake.shown[0].caption, "Caption");
    EXPECT_EQ(fake.shown[0].text, "First");
    EXPECT_EQ(fake.shown[1].buttons, MessageButtons::kYesNo);
    EXPECT_EQ(fake.shown[2].text, "Third");
}

TEST(MessageSinkTest, FakeRestoresThePreviousSink)
{
    FakeMessageSink outer;
    {
        FakeMessageSink inner;
        MessageShowText("", "to inner");
        EXPECT_EQ(inner.shown.size(), 1u);
    }
    // The inner fake must put back the sink it found; resetting to none would lose the outer one.
    EXPECT_EQ(MessageSinkCurrent(), &outer);
    MessageShowText("", "to outer");
    // A count of 1 also shows that the inner fake did not pass its message on.
    EXPECT_EQ(outer.shown.size(), 1u);
}

// The text is looked up under the code with its sign removed, while the number in parentheses is
// the detail: code -265 with detail -7003 gives the text of 265 followed by (-7003).
TEST(MessageSinkTest, StatusBoxShowsTheCodesTextAndDetail)
{
    StringTable strings({{7001, "Not enough memory."}, {265, "Cannot make the dialog."}});
    FakeMessageSink fake;
    struct Case {
        Status code;
        Status detail;
        const char* text;  // nullptr: nothing shown
    };
    // A code without a string leaves the text empty but still shows the number. Cancelled in
    // either position suppresses the box. The value -32768 has no positive counterpart in 16 bits,
    // so negating it in such a type would overflow.
    const Case cases[] = {
        {kStatusNoMemory, kStatusNoMemory, "Not enough memory. (-7001)"},
        {-265, -7003, "Cannot make the dialog. (-7003)"},
        {-4242, -4242, " (-4242)"},
        {kStatusCancelled, kStatusCancelled, nullptr},
        {-5, kStatusCancelled, nullptr},
        {kStatusCancelled, -5, nullptr},
        {kStatusOk, kStatusOk, nullptr},
        {-32768, -32768, " (-32768)"},
    };
    for (const Case& c : cases) {
        // One fake serves all the cases, so its record has to be emptied before each.
        fake.shown.clear();
        const MessageAnswer answer = MessageShowStatus(c.code, c.detail);
        if (!c.text) {
            EXPECT_EQ(answer, kAnswerNone) << c.code;
            EXPECT_TRUE(fake.shown.empty()) << c.code;
            continue;
        }
        EXPECT_EQ(answer, kAnswerOk) << c.code;
        // Stops the test before shown[0] is read from an empty record.
        ASSERT_EQ(fake.shown.size(), 1u) << c.code;
        EXPECT_EQ(fake.shown[0].text, c.text);
        EXPECT_EQ(fake.shown[0].buttons, MessageButtons::kOk);
        EXPECT_EQ(fake.shown[0].icon, MessageIcon::kError);
        EXPECT_EQ(fake.shown[0].caption, "");
    }
}

TEST(StatusSinkTest, TextsByNumberAndDirectlyAreRecorded)
{
    StringTable strings({{153, "Working..."}});
    StatusShowId(153);  // no sink: nothing happens, nothing breaks
    FakeStatusSink fake;
    StatusShowId(153);
    // No string has this number: the call is still recorded, with its number and an empty text.
    StatusShowId(999);
    StatusShowText("Direct");
    StatusShowId(0);
    // Puts a text back after the empty one from number 0, so the final check depends on
    // StatusClear.
    StatusShowText("x");
    StatusClear();
    // Six calls follow the fake's construction, StatusClear among them; the earlier one for 153
    // had nowhere to go.
    ASSERT_EQ(fake.shown.size(), 6u);
    EXPECT_EQ(fake.shown[0].stringId, 153u);
    EXPECT_EQ(fake.shown[0].text, "Working...");
    EXPECT_EQ(fake.shown[1].stringId, 999u);
    EXPECT_EQ(fake.shown[1].text, "");
    EXPECT_EQ(fake.shown[2].stringId, 0u);
    EXPECT_EQ(fake.shown[2].text, "Direct");
    EXPECT_EQ(fake.shown[3].text, "");
    EXPECT_EQ(fake.current(), "");
}

TEST(ProgressSinkTest, NoSinkNeverCancels)
{
    ASSERT_EQ(ProgressSinkCurrent(), nullptr);
    ProgressSinkBegin();
    ProgressSinkStep(50);
    // Code that polls for a cancel must be able to run to its end when nobody is listening.
    EXPECT_FALSE(ProgressSinkCancelRequested());
    ProgressSinkEnd();
}

TEST(ProgressSinkTest, FakeRecordsARunWithClampedPercents)
{
    using Kind = FakeProgressSink::Kind;
    FakeProgressSink fake;
    ProgressSinkBegin();
    ProgressSinkStep(-5);
    ProgressSinkStep(40);
    EXPECT_FALSE(ProgressSinkCancelRequested());
    ProgressSinkStep(140);
    ProgressSinkEnd();
    // The percents arrive clamped to 0 to 100: -5 becomes 0 and 140 becomes 100. Polling for a
    // cancel is an event too, so its place among the steps is checked.
    const std::vector<FakeProgressSink::Event> expected = {
        {Kind::kBegin, 0, false}, {Kind::kStep, 0, false},  {Kind::kStep, 40, false},
        {Kind::kCancelTest, 0, false}, {Kind::kStep, 100, false}, {Kind::kEnd, 0, false},
    };
    EXPECT_EQ(fake.events, expected);
    // The end event carries percent 0, yet the answer stays at the last step's value.
    EXPECT_EQ(fake.lastPercent(), 100);
    EXPECT_EQ(fake.count(Kind::kStep), 3);
}

TEST(ProgressSinkTest, ScriptedCancelSticksUntilTheNextBegin)
{
    FakeProgressSink fake;
    // Two polls answer no; the third and those after it answer yes until a new run begins.
    fake.cancelAfterTests(2);
    ProgressSinkBegin();
    EXPECT_FALSE(ProgressSinkCancelRequested());
    EXPECT_FALSE(ProgressSinkCancelRequested());
    EXPECT_TRUE(ProgressSinkCancelRequested());
    EXPECT_TRUE(ProgressSinkCancelRequested());
    ProgressSinkEnd();
    ProgressSinkBegin();
    EXPECT_FALSE(ProgressSinkCancelRequested());

    // With 0 the very next poll cancels, even in the middle of a run.
    fake.cancelAfterTests(0);
    EXPECT_TRUE(ProgressSinkCancelRequested());
}

}  // namespace

}  // namespace sinks_test
