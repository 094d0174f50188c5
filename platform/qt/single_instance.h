#pragma once
// One running instance per user and application. The first instance holds a
// lock file in the user's runtime folder and listens on a local socket beside
// it; a later instance finds the lock taken, sends "activate" and its files
// (made absolute, since its current folder may differ) and exits. The first
// then raises its main window and opens them.
//
// The lock file names its owner's process, so a crashed instance never keeps
// the next one from starting.

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLockFile;

class InstanceGuard {
public:
    using ActivateHandler = std::function<void(const std::vector<std::string>& files)>;
    virtual ~InstanceGuard() = default;
    // True when this is the first instance (it then serves later ones).
    virtual bool Acquire() = 0;
    // Ends serving: the next program started becomes the first instance.
    virtual void Release() = 0;
    // The later instance's hand-over; false when the first could not be reached.
    virtual bool Forward(const std::vector<std::string>& files) = 0;
    // What the first instance does with a hand-over (raise the window, open the files).
    virtual void SetActivateHandler(ActivateHandler handler) = 0;
};

// The start-up decision: answers true when this process should go on, false
// when it handed its files over and should exit with status 0. When the first
// instance cannot be reached the process goes on rather than losing the files.
bool SingleInstanceStart(InstanceGuard& guard, const std::vector<std::string>& files);

// The first instance's usual answer to a hand-over: the program's main window
// is restored when minimised and raised, then each file goes to `open` in order.
InstanceGuard::ActivateHandler MakeActivateHandler(std::function<void(const std::string& file)> open);

// The longest hand-over message accepted (a list of paths).
constexpr int kInstanceMessageMaxBytes = 1 << 20;

class SingleInstanceGuard : public QObject, public InstanceGuard {
    Q_OBJECT
public:
    // `folder` empty: the user's runtime folder ($XDG_RUNTIME_DIR, else the
    // temporary folder with the user id in the name).
    explicit SingleInstanceGuard(std::string applicationName, std::string folder = {});
    ~SingleInstanceGuard() override;

    bool Acquire() override;
    void Release() override;
    bool Forward(const std::vector<std::string>& files) override;
    void SetActivateHandler(ActivateHandler handler) override { handler_ = std::move(handler); }

    const std::string& lockPath() const { return lockPath_; }
    const std::string& socketPath() const { return socketPath_; }

private:
    void Accept();

    std::string lockPath_;
    std::string socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    ActivateHandler handler_;
};

// Encoding of a hand-over: "activate" then each path, each followed by a zero
// byte. Decoding refuses anything else (nullopt-like: false).
std::string EncodeActivation(const std::vector<std::string>& files);
bool DecodeActivation(const std::string& bytes, std::vector<std::string>& files);

// Two (or more) fakes sharing one registry behave as instances of one program
// inside one process.
class FakeInstanceGuard : public InstanceGuard {
public:
    struct Registry {
        FakeInstanceGuard* first = nullptr;
        bool reachable = true;
    };
    explicit FakeInstanceGuard(std::shared_ptr<Registry> registry) : registry_(std::move(registry)) {}
    ~FakeInstanceGuard() override;
    bool Acquire() override;
    void Release() override;
    bool Forward(const std::vector<std::string>& files) override;
    void SetActivateHandler(ActivateHandler handler) override { handler_ = std::move(handler); }

private:
    std::shared_ptr<Registry> registry_;
    ActivateHandler handler_;
};
