// One instance per user: the hand-over of a later instance's files, in process
// through the fake and between two real processes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "platform/qt/pwindow.h"
#include "platform/qt/single_instance.h"
#include "platform/window.h"
#include "platform/window_ops.h"

namespace single_instance_test {

namespace {

// Set for the helper process of the two-process test: the folder of the guard.
constexpr const char* kHelperFolderVariable = "VISTRL_SECOND_INSTANCE_FOLDER";
// The space becomes an underscore in the lock file's name, which the "vistrl_test-" check further
// down relies on.
constexpr const char* kAppName = "vistrl test";

TEST(ActivationMessage, RoundTripAndRefusals)
{
    std::vector<std::string> files{"/a/b c.jpg", "/d/\xC3\xA9t\xC3\xA9.tif"};
    std::vector<std::string> back;
    ASSERT_TRUE(DecodeActivation(EncodeActivation(files), back));
    EXPECT_EQ(back, files);
    // The vector still holds the two paths of the first decode, so an empty result shows that
    // decoding replaces the contents instead of appending to them.
    ASSERT_TRUE(DecodeActivation(EncodeActivation({}), back));
    EXPECT_TRUE(back.empty());
    // Lengths are passed because a plain literal would stop at its first zero byte. In the last
    // sample 11 counts the 8 letters, the zero and the 2 bytes of the path, so the text ends
    // before the literal's own terminator and the path stays open.
    const std::string refused[] = {
        std::string(),
        std::string("activate"),                     // no terminator
        std::string("activatex\0", 10),
        std::string("open\0/a\0", 8),
        std::string("activate\0/a", 11),             // last path cut off
    };
    for (auto& r : refused)
        EXPECT_FALSE(DecodeActivation(r, back)) << r;
}

TEST(FakeInstances, SecondHandsItsFilesToTheFirstAndStops)
{
    // The fake guards meet through this registry, so a fresh one per test keeps the instances of
    // one test out of another.
    auto registry = std::make_shared<FakeInstanceGuard::Registry>();
    FakeInstanceGuard first(registry);
    std::vector<std::vector<std::string>> received;
    first.SetActivateHandler([&](const std::vector<std::string>& files) { received.push_back(files); });
    // True tells the caller to go on running, false that its files were handed over and it should
    // end.
    EXPECT_TRUE(SingleInstanceStart(first, {}));
    FakeInstanceGuard second(registry);
    EXPECT_FALSE(SingleInstanceStart(second, {"/x/1.jpg", "/x/2.jpg"})) << "the second exits";
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (std::vector<std::string>{"/x/1.jpg", "/x/2.jpg"}));

    // With the first out of reach the hand-over fails, so the third start must return true and
    // keep its own file; the count of deliveries stays at one.
    registry->reachable = false;
    FakeInstanceGuard third(registry);
    EXPECT_TRUE(SingleInstanceStart(third, {"/x/3.jpg"})) << "an unreachable first does not swallow the files";
    EXPECT_EQ(received.size(), 1u);
}

TEST(FakeInstances, TheNextStartAfterTheFirstEndsIsFirstAgain)
{
    auto registry = std::make_shared<FakeInstanceGuard::Registry>();
    {
        // The inner scope ends the first guard's life before the next one tries, so it is the
        // destructor that frees the place.
        FakeInstanceGuard first(registry);
        EXPECT_TRUE(first.Acquire());
    }
    FakeInstanceGuard next(registry);
    EXPECT_TRUE(next.Acquire());
}

TEST(FakeInstances, TheFirstRestoresItsMainWindowAndOpensTheFilesInOrder)
{
    InitPlatformQt();
    Hwnd main = CreatePWindow([](const Msg& m) { return DefWindowProc(m); });
    // The activate handler is given no window, so the one it restores has to be registered before
    // the second start.
    SetMainWindow(main);
    PWindow::FromHwnd(main)->resize(200, 100);
    // Minimised first, or the later IsIconic check would pass without the hand-over doing
    // anything.
    ShowWindow(main, SW_SHOWMINIMIZED);
    ASSERT_TRUE(IsIconic(main));
    auto registry = std::make_shared<FakeInstanceGuard::Registry>();
    FakeInstanceGuard first(registry);
    std::vector<std::string> opened;
    first.SetActivateHandler(MakeActivateHandler([&](const std::string& f) { opened.push_back(f); }));
    ASSERT_TRUE(first.Acquire());
    FakeInstanceGuard second(registry);
    EXPECT_FALSE(SingleInstanceStart(second, {"/p/1.jpg", "/p/2.jpg"}));
    EXPECT_FALSE(IsIconic(main));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(opened, (std::vector<std::string>{"/p/1.jpg", "/p/2.jpg"}));
    DestroyWindow(main);
    // The registered main window is global state; clearing it keeps a dead handle from reaching
    // later tests.
    SetMainWindow(kNoWindow);
    // Qt carries out deleteLater only when the event is delivered, and no event loop runs here, so
    // the delivery is forced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SingleInstanceGuardTest, LockIsHeldPerFolderAndReleasedWithTheGuard)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string folder = dir.path().toStdString();
    // Held by pointer so that the lock can be released in the middle of the test, while the
    // refused second guard still exists.
    auto first = std::make_unique<SingleInstanceGuard>(kAppName, folder);
    EXPECT_TRUE(first->Acquire());
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // check.
    EXPECT_EQ(first->lockPath().rfind(folder + "/vistrl_test-", 0), 0u);
    SingleInstanceGuard second(kAppName, folder);
    EXPECT_FALSE(second.Acquire());
    first.reset();
    SingleInstanceGuard third(kAppName, folder);
    EXPECT_TRUE(third.Acquire());
}

// The helper: runs only inside the process the next test starts.
TEST(SingleInstanceHelper, SecondInstance)
{
    // In an ordinary run the variable is not set and the test skips itself.
    const char* folder = std::getenv(kHelperFolderVariable);
    if (!folder)
        GTEST_SKIP() << "only run as the second instance";
    SingleInstanceGuard guard(kAppName, folder);
    ASSERT_FALSE(guard.Acquire()) << "the first instance holds the lock";
    // The relative path is resolved in this process, whose working directory the parent has set to
    // the guard's folder.
    ASSERT_TRUE(guard.Forward({"relative.jpg", "/abs/other.tif"}));
}

TEST(SingleInstanceGuardTest, SecondProcessHandsOverItsFilesAndExitsZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstanceGuard first(kAppName, dir.path().toStdString());
    ASSERT_TRUE(first.Acquire());
    std::vector<std::string> received;
    // The activation and the end of the process may arrive in either order. Each handler sets its
    // own flag and leaves the loop only when the other flag is already set.
    bool activated = false;
    QEventLoop loop;

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kHelperFolderVariable, dir.path());
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(dir.path());
    bool finished = false;
    QObject::connect(&second, &QProcess::finished, &loop, [&] {
        finished = true;
        if (activated)
            loop.quit();
    });
    first.SetActivateHandler([&](const std::vector<std::string>& files) {
        received = files;
        activated = true;
        if (finished)
            loop.quit();
    });
    // A helper that hangs would keep the loop running for good; after 20 seconds it ends and the
    // check of finished reports the failure.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // The second instance is this same test program, narrowed by the filter to the helper test.
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SingleInstanceHelper.SecondInstance")});
    loop.exec();
    ASSERT_TRUE(finished) << "the second instance did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
    // A skipped helper exits with zero too, so the exit code alone does not prove the hand-over.
    ASSERT_TRUE(activated);
    EXPECT_EQ(received, (std::vector<std::string>{dir.path().toStdString() + "/relative.jpg", "/abs/other.tif"}))
        << "paths are made absolute against the second instance's folder";
}

}  // namespace

}  // namespace single_instance_test
