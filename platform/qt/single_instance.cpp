#include "platform/qt/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

#include "platform/qt/message_loop.h"
#include "platform/window.h"
#include "platform/window_ops.h"

namespace {

constexpr const char* kActivate = "activate";
constexpr int kConnectTimeoutMs = 3000;
constexpr int kReadTimeoutMs = 3000;
// A later instance may start while the first is still between taking the lock
// and listening: it tries again for a while before it gives up.
constexpr int kConnectAttempts = 10;

std::string RuntimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/runtime-") + QString::number(getuid());
    QDir().mkpath(dir);
    return dir.toStdString();
}

std::string SafeName(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ' ')
            c = '_';
    return name;
}

}  // namespace

bool SingleInstanceStart(InstanceGuard& guard, const std::vector<std::string>& files)
{
    if (guard.Acquire())
        return true;
    return !guard.Forward(files);
}

InstanceGuard::ActivateHandler MakeActivateHandler(std::function<void(const std::string& file)> open)
{
    return [open = std::move(open)](const std::vector<std::string>& files) {
        // Handed over while a long operation pumps: the files open (or their
        // messages show) once it has ended, never inside it.
        RunOutsidePumps(qApp, [open, files] {
            Hwnd main = GetMainWindow();
            if (IsIconic(main))
                ShowWindow(main, SW_RESTORE);
            SetForegroundWindow(main);
            if (open)
                for (auto& f : files)
                    open(f);
        });
    };
}

std::string EncodeActivation(const std::vector<std::string>& files)
{
    std::string bytes = kActivate;
    bytes.push_back('\0');
    for (auto& f : files) {
        bytes += f;
        bytes.push_back('\0');
    }
    return bytes;
}

bool DecodeActivation(const std::string& bytes, std::vector<std::string>& files)
{
    files.clear();
    if (bytes.empty() || bytes.back() != '\0')
        return false;
    std::size_t at = bytes.find('\0');
    if (bytes.compare(0, at, kActivate) != 0 || at != std::char_traits<char>::length(kActivate))
        return false;
    ++at;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\0', at);
        if (end > at)
            files.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

SingleInstanceGuard::SingleInstanceGuard(std::string applicationName, std::string folder)
{
    if (folder.empty())
        folder = RuntimeFolder();
    std::string base = folder + "/" + SafeName(applicationName) + "-" + std::to_string(getuid());
    lockPath_ = base + ".lock";
    socketPath_ = base + ".socket";
}

SingleInstanceGuard::~SingleInstanceGuard() { Release(); }

void SingleInstanceGuard::Release()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    lock_.reset();  // unlocks and removes the lock file
}

bool SingleInstanceGuard::Acquire()
{
    if (lock_ && lock_->isLocked())
        return true;
    lock_ = std::make_unique<QLockFile>(QString::fromStdString(lockPath_));
    // Stale locks are recognised by the owner's process id, never by age.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError)
            return false;
        // The folder cannot hold a lock: run without the guard rather than not at all.
        return true;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(QString::fromStdString(socketPath_));
    if (server_->listen(QString::fromStdString(socketPath_)))
        connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::Accept);
    return true;
}

void SingleInstanceGuard::Accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<std::string>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            QByteArray chunk = socket->readAll();
            if (buffer->size() + static_cast<std::size_t>(chunk.size()) > kInstanceMessageMaxBytes) {
                buffer->clear();
                socket->abort();
                return;
            }
            buffer->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll().toStdString());
            std::vector<std::string> files;
            if (buffer->size() <= kInstanceMessageMaxBytes && DecodeActivation(*buffer, files) && handler_)
                handler_(files);
            socket->deleteLater();
        });
    }
}

bool SingleInstanceGuard::Forward(const std::vector<std::string>& files)
{
    std::vector<std::string> absolute;
    for (auto& f : files)
        absolute.push_back(QFileInfo(QString::fromStdString(f)).absoluteFilePath().toStdString());
    std::string message = EncodeActivation(absolute);
    if (message.size() > kInstanceMessageMaxBytes)
        return false;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(socketPath_));
        if (!socket.waitForConnected(kConnectTimeoutMs / kConnectAttempts)) {
            usleep(100 * 1000);
            continue;
        }
        socket.write(message.data(), static_cast<qint64>(message.size()));
        bool written = true;
        while (written && socket.bytesToWrite() > 0)
            written = socket.waitForBytesWritten(kReadTimeoutMs);
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(kReadTimeoutMs);
        return written;
    }
    return false;
}

FakeInstanceGuard::~FakeInstanceGuard() { Release(); }

void FakeInstanceGuard::Release()
{
    if (registry_->first == this)
        registry_->first = nullptr;
}

bool FakeInstanceGuard::Acquire()
{
    if (registry_->first && registry_->first != this)
        return false;
    registry_->first = this;
    return true;
}

bool FakeInstanceGuard::Forward(const std::vector<std::string>& files)
{
    FakeInstanceGuard* first = registry_->first;
    if (!first || first == this || !registry_->reachable)
        return false;
    if (first->handler_)
        first->handler_(files);
    return true;
}
