// Sending files by mail: the helper gets each file as one argument after
// "--attach", whatever the name holds, and its exit codes become the
// program's messages, told when the helper ends (the send never waits for
// it). A fake helper first in PATH records what it was given and exits with
// the code the test asks for.
#include "devices/mail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/support/fake_sinks.h"
#include "tests/support/string_table.h"
#include "tests/support/temp_folder.h"
#include "tests/support/patience.h"

namespace mail_test {

namespace {

const std::map<std::uint32_t, std::string> kTexts = {
    {kMsgMailUnavailable, "unavailable"}, {kMsgMailAttachFailed, "attach failed"},
    {kMsgMailNoSession, "no session"},    {kMsgMailDiskFull, "disk full"},
    {kMsgMailFailed, "failed"},
};

class MailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin.ok());
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        hadPath_ = path != nullptr;
        ::setenv("PATH", (bin.path() + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override
    {
        if (hadPath_)
            ::setenv("PATH", savedPath_.c_str(), 1);
        else
            ::unsetenv("PATH");
    }

    // A helper that writes each argument on a line of its own, NUL-ended, and
    // exits with code.
    void FakeHelper(int code)
    {
        const std::string script = bin / kMailProgram;
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << (bin / "args") << "'\n"
            << "exit " << code << "\n";
        out.close();
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    }

    // Waits for every helper started to end and be told; false on timeout.
    static bool CollectAll()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (MailCollectFinished() > 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::vector<std::string> Recorded() const
    {
        std::ifstream in(bin / "args", std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0'))
            args.push_back(arg);
        return args;
    }

    TempFolder bin;
    StringTable texts{kTexts};
    FakeMessageSink messages;

private:
    std::string savedPath_;
    bool hadPath_ = false;
};

TEST(MailLists, PathsAndNamesAreJoinedWithSemicolons)
{
    const std::vector<std::string> paths = {"C:\\A\\x.tif", "D:y.jpg", "/home/u/z w.bmp"};
    EXPECT_EQ(MailPathList(paths), "C:\\A\\x.tif;D:y.jpg;/home/u/z w.bmp");
    EXPECT_EQ(MailNameList(paths), "x.tif;y.jpg;z w.bmp");
    EXPECT_EQ(MailPathList({}), "");
}

TEST(MailOutcomes, ExitCodesBecomeTheProgramsMessages)
{
    struct Case {
        int code;
        MailOutcome outcome;
        std::uint32_t message;
    };
    const Case cases[] = {
        {0, MailOutcome::kSent, 0},
        {1, MailOutcome::kFailed, kMsgMailFailed},
        {2, MailOutcome::kAttachFailed, kMsgMailAttachFailed},
        {3, MailOutcome::kUnavailable, kMsgMailUnavailable},
        {4, MailOutcome::kFailed, kMsgMailFailed},
        {5, MailOutcome::kAttachFailed, kMsgMailAttachFailed},
        {77, MailOutcome::kFailed, kMsgMailFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const MailOutcome o = MailOutcomeOfExit(c.code << 8);
        EXPECT_EQ(o, c.outcome);
        EXPECT_EQ(MailMessageOf(o), c.message);
    }
    // Killed by a signal: no exit code at all.
    EXPECT_EQ(MailOutcomeOfExit(9), MailOutcome::kFailed);
    EXPECT_EQ(MailMessageOf(MailOutcome::kNoResources), kMsgMailNoSession);
    EXPECT_EQ(MailMessageOf(MailOutcome::kDiskFull), kMsgMailDiskFull);
}

TEST_F(MailTest, EveryFileArrivesWholeAsOneArgument)
{
    FakeHelper(0);
    const std::vector<std::string> paths = {
        bin / "with space.tif", bin / "-dash.bmp", bin / "quo'te\"d $HOME;x.jpg", bin / "new\nline.gif"};
    EXPECT_EQ(MailSelectedFiles(paths), MailOutcome::kSent);
    ASSERT_TRUE(CollectAll());
    const std::vector<std::string> expected = {"--attach", paths[0], "--attach", paths[1],
                                               "--attach", paths[2], "--attach", paths[3]};
    EXPECT_EQ(Recorded(), expected);
    EXPECT_TRUE(messages.shown.empty()) << "a send shows nothing";
}

TEST_F(MailTest, TheHelpersFailuresAreShownAsInformation)
{
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {{2, "attach failed"}, {3, "unavailable"}, {4, "failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FakeHelper(c.code);
        messages.shown.clear();
        EXPECT_EQ(MailSelectedFiles({bin / "a.tif"}), MailOutcome::kSent);
        ASSERT_TRUE(CollectAll());
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.text);
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOk);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::kInformation);
    }
}

// A mail program that keeps its helper running until the compose window
// closes does not hold the send up: the send returns while the helper still
// runs, and its end is told when it comes.
TEST_F(MailTest, TheSendDoesNotWaitForTheHelper)
{
    const std::string script = bin / kMailProgram;
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "while [ ! -e '" << (bin / "closed") << "' ]; do sleep 0.01; done\n"
            << "exit 4\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    EXPECT_EQ(MailSelectedFiles({bin / "a.tif"}), MailOutcome::kSent);
    EXPECT_EQ(MailCollectFinished(), 1) << "the helper still runs";
    EXPECT_TRUE(messages.shown.empty());
    std::ofstream(bin / "closed") << "";
    ASSERT_TRUE(CollectAll());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "failed");
    EXPECT_EQ(MailCollectFinished(), 0);
}

TEST_F(MailTest, AMissingHelperSaysNoMailProgramCanStart)
{
    TempFolder empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    EXPECT_EQ(MailSelectedFiles({bin / "a.tif"}), MailOutcome::kUnavailable);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "unavailable");
}

TEST_F(MailTest, NothingIsRunForNoFiles)
{
    FakeHelper(0);
    EXPECT_EQ(MailSelectedFiles({}), MailOutcome::kSent);
    EXPECT_FALSE(std::ifstream(bin / "args").good());
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace

}  // namespace mail_test
