#include "platform/qt/app_main.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "platform/qt/message_sink.h"
#include "platform/qt/pwindow.h"
#include "platform/sinks.h"

namespace {

// The signal handler only writes a byte to this pipe; the notifier reads it on
// the loop's thread, where the program may do anything.
int signalPipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> notifier;
std::function<void()> terminationHandler;

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int PlatformMain(int argc, char** argv, const std::function<int(const std::vector<std::string>& args)>& body)
{
    PApplication app(argc, argv);
    InitPlatformQt();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const int result = body(args);
    SetTerminationHandler({});
    MessageSinkSetCurrent(nullptr);
    return result;
}

void PlatformInstallMessageBoxes(std::string_view appTitle)
{
    static std::unique_ptr<QtMessageSink> sink;
    sink = std::make_unique<QtMessageSink>(std::string(appTitle));
    MessageSinkSetCurrent(sink.get());
}

bool PlatformHasDisplay()
{
    const QString name = QGuiApplication::platformName();
    return !name.isEmpty() && name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

void SetTerminationHandler(std::function<void()> handler)
{
    const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
    terminationHandler = std::move(handler);
    if (!terminationHandler) {
        for (int s : kEndSignals)
            std::signal(s, SIG_DFL);
        return;
    }
    if (signalPipe[0] < 0) {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
            char bytes[16];
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            if (terminationHandler)
                terminationHandler();
        });
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kEndSignals)
        sigaction(s, &action, nullptr);
}
