#include "platform/qt/app_main.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QDialog>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "platform/qt/message_sink.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/tool_bar.h"
#include "platform/sinks.h"
#include "platform/window.h"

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

// Rounds of closing modal windows before the program is asked to end anyway
// (a dialog may refuse to close).
constexpr int kModalCloseRounds = 20;

// How often a request to end that came during start-up looks again whether
// the program's loop runs.
constexpr int kStartupRetryMs = 20;

// A box or dialog waiting for the user holds the program in its own loop, and
// without a window manager nobody may be able to answer it: each is answered
// as its close box would (Cancel), one a turn, so that whatever showed it
// goes on. The program is asked to end once its own loop runs: during
// start-up the request waits, so the start finishes (or fails) first.
void EndSession(int round)
{
    if (QWidget* modal = QApplication::activeModalWidget(); modal && round < kModalCloseRounds) {
        if (PWindow* layer = qobject_cast<PWindow*>(modal))
            SendMsg(layer->hwnd(), MakeMsg(MsgKind::SysCommand, SC_CLOSE));
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(0, notifier.get(), [round] { EndSession(round + 1); });
        return;
    }
    if (QThread::currentThread()->loopLevel() == 0) {
        QTimer::singleShot(kStartupRetryMs, notifier.get(), [round] { EndSession(round); });
        return;
    }
    if (terminationHandler)
        terminationHandler();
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

bool PlatformSetProgramIcon(std::span<const std::byte> dib)
{
    QImage picture;
    if (QImageFromDib(dib, picture) != kStatusOk || picture.isNull())
        return false;
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(192, 192, 192);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                row[x] = 0;
    }
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(picture)));
    return true;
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
            EndSession(0);
        });
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kEndSignals)
        sigaction(s, &action, nullptr);
}
