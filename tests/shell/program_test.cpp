// The real program binary, started as a user would start it (on the offscreen
// platform, with fresh settings, cache and runtime folders) and ended as a
// session ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"/cfg", "/cache", "/run"})
            fs::create_directory(root.path() + sub);
        fs::permissions(root.path() + "/run", fs::perms::owner_all);
    }
    void TearDown() override
    {
        // Whatever a failed check left running goes, the second instance too.
        for (pid_t child : running) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    pid_t Start(std::vector<std::string> args = {}, const std::vector<std::string>& extraEnv = {})
    {
        // Everything is prepared before fork: the child only calls execve.
        std::string program = VISTRL_BINARY_DIR "/vistrl";
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + root.path() + "/cfg",
                                        "XDG_CACHE_HOME=" + root.path() + "/cache",
                                        "XDG_RUNTIME_DIR=" + root.path() + "/run", "QT_QPA_PLATFORM=offscreen"};
        for (const char* keep : {"HOME", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(keep))
                env.push_back(std::string(keep) + "=" + value);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> argv{program.data()}, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = fork();
        if (child == 0) {
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (child > 0)
            running.push_back(child);
        return child;
    }

    // Waits for the process to end; -1 on timeout, else the wait status.
    int WaitFor(pid_t child, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                std::erase(running, child);
                return status;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    bool WaitUntil(const std::function<bool()>& ready, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (ready())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::vector<std::string> Files(const std::string& sub)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root.path() + sub))
            names.push_back(e.path().filename().string());
        return names;
    }

    // Whether the child has ended (it is reaped then, and never signalled
    // again: its number may belong to someone else by now).
    bool Ended(pid_t child)
    {
        if (waitpid(child, nullptr, WNOHANG) != child)
            return false;
        std::erase(running, child);
        return true;
    }

    // Has a file in the cache folder: the image store's spill file, or for a
    // moment the file the settings make and remove to try the folder.
    bool HasCacheFile() { return !Files("/cache").empty(); }

    TempFolder root;
    std::vector<pid_t> running;
};

TEST_F(ProgramTest, StartsShowsItsWindowAndQuitsCleanlyWhenAskedTo)
{
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    // The spill file appears once the image store has started; the main
    // window follows within the same start-up.
    ASSERT_TRUE(WaitUntil([&] { return HasCacheFile() || Ended(pid); }, 60s))
        << "the program never started its image store";
    // What was seen may have been the settings' trial file: look again once
    // the store has had time to make its own.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(HasCacheFile()) << "the program ended during start-up";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The settings the main frame and the preferences keep were written.
    std::ifstream in(root.path() + "/cfg/Korvane/Vistrl.ini");
    ASSERT_TRUE(in.good()) << "no settings file";
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[Settings]"), std::string::npos);
    EXPECT_NE(text.str().find("WindowPos=0 1 "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("BarLayout="), std::string::npos);
    EXPECT_NE(text.str().find("[Preferences]"), std::string::npos);
    // Nothing is left behind: no spill file, no instance lock.
    EXPECT_TRUE(Files("/cache").empty());
    for (const std::string& name : Files("/run"))
        EXPECT_EQ(name.find(".lock"), std::string::npos) << name;
}

TEST_F(ProgramTest, ASecondStartHandsOverToTheFirstAndExitsZero)
{
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return HasCacheFile(); }, 60s));
    std::this_thread::sleep_for(300ms);
    const pid_t second = Start();
    ASSERT_GT(second, 0);
    const int status = WaitFor(second, 60s);
    ASSERT_NE(status, -1) << "the second start did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first is still running and still the only one with a spill file.
    EXPECT_FALSE(Ended(pid));
    EXPECT_EQ(Files("/cache").size(), 1u);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int first = WaitFor(pid, 60s);
    ASSERT_NE(first, -1) << "the first did not end";
    ASSERT_TRUE(WIFEXITED(first));
    EXPECT_EQ(WEXITSTATUS(first), 0);
}

// Every port the running program leaves empty is one the wiring file lists as
// waiting for a subsystem not built yet, and every listed one is empty: a
// subsystem that gets built must fill its ports and leave the list.
TEST_F(ProgramTest, TheEmptyPortsAreExactlyTheOnesListedAsUnbuilt)
{
    const std::string reportPath = root.path() + "/ports.txt";
    const pid_t pid = Start({}, {"VISTRL_PORT_REPORT=" + reportPath});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(reportPath) || Ended(pid); }, 60s))
        << "the program wrote no port report";
    ASSERT_TRUE(fs::exists(reportPath)) << "the program ended during start-up";

    std::set<std::string> empty, filled, unbuilt;
    std::ifstream in(reportPath);
    std::string state, name;
    while (in >> state >> name) {
        if (state == "empty")
            empty.insert(name);
        else if (state == "filled")
            filled.insert(name);
        else if (state == "unbuilt")
            unbuilt.insert(name);
        else
            ADD_FAILURE() << "unknown line: " << state << ' ' << name;
    }
    // The report covers the real ports: the display's start-up is wired.
    EXPECT_TRUE(filled.count("AppSubsystems.displayStartup")) << "the display is not wired";
    EXPECT_TRUE(filled.count("AppSubsystems.recorderStartup")) << "the engines' start-up is not wired";
    EXPECT_EQ(empty, unbuilt);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
