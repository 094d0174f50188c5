#include "platform/folder_watch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/qt/pwindow.h"

namespace {

// The changes that can make a sheet's list differ: a file finished writing,
// made, gone, renamed in or out, its times touched, or the folder itself gone.
constexpr std::uint32_t kWatchedEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The watcher's name among the widget's children (it has no meta-object of
// its own to be found by).
const QString kWatcherName = QStringLiteral("vistrl-folder-watch");

// Lives as a child of the window's widget, so it goes with the window.
class FolderWatcher final : public QObject {
public:
    FolderWatcher(QWidget* widget, int descriptor, std::function<void()> changed)
        : QObject(widget), descriptor_(descriptor), changed_(std::move(changed)),
          notifier_(descriptor, QSocketNotifier::Read, this), settle_(this)
    {
        setObjectName(kWatcherName);
        settle_.setSingleShot(true);
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
        QObject::connect(&settle_, &QTimer::timeout, this, [this] { Fire(); });
    }
    ~FolderWatcher() override { ::close(descriptor_); }
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

private:
    void Drain()
    {
        // The events themselves are not needed: that something changed is.
        std::array<char, 4096> buffer;
        bool any = false;
        for (;;) {
            const ssize_t n = ::read(descriptor_, buffer.data(), buffer.size());
            if (n > 0) {
                any = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        if (!any)
            return;
        if (!waiting_.isValid())
            waiting_.start();
        if (waiting_.elapsed() >= kFolderWatchLongestDelayMs)
            Fire();
        else
            settle_.start(static_cast<int>(kFolderWatchSettleMs));
    }
    void Fire()
    {
        settle_.stop();
        waiting_.invalidate();
        // A copy: the handler may replace this watch.
        const std::function<void()> changed = changed_;
        if (changed)
            changed();
    }

    int descriptor_;
    std::function<void()> changed_;
    QSocketNotifier notifier_;
    QTimer settle_;
    QElapsedTimer waiting_;
};

FolderWatcher* WatcherOf(QWidget* widget)
{
    for (QObject* child : widget->children())
        if (child->objectName() == kWatcherName)
            return static_cast<FolderWatcher*>(child);
    return nullptr;
}

}  // namespace

bool WatchFolder(Hwnd window, const std::string& folder, std::function<void()> changed)
{
    if (folder.empty())
        return false;
    return WatchFolders(window, {folder}, std::move(changed));
}

bool WatchFolders(Hwnd window, const std::vector<std::string>& folders, std::function<void()> changed)
{
    PWindow* widget = PWindow::FromHwnd(window);
    if (!widget)
        return false;
    UnwatchFolder(window);
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0)
        return false;
    // One folder that cannot be watched (gone, or past the system's limit
    // of watches) leaves the others followed.
    bool any = false;
    for (const std::string& folder : folders)
        if (!folder.empty() && ::inotify_add_watch(descriptor, folder.c_str(), kWatchedEvents) >= 0)
            any = true;
    if (!any) {
        ::close(descriptor);
        return false;
    }
    new FolderWatcher(widget, descriptor, std::move(changed));
    return true;
}

void UnwatchFolder(Hwnd window)
{
    if (PWindow* widget = PWindow::FromHwnd(window))
        delete WatcherOf(widget);
}
