#include "devices/mail.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/cursors.h"
#include "platform/sinks.h"
#include "platform/strings.h"

extern char** environ;

namespace {

// The helper's own exit codes.
constexpr int kExitSyntax = 1;
constexpr int kExitFileMissing = 2;
constexpr int kExitNoTools = 3;
constexpr int kExitActionFailed = 4;
constexpr int kExitNoPermission = 5;

std::string Joined(const std::vector<std::string>& items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ';';
        out += items[i];
    }
    return out;
}

// The helpers started and not yet reaped: only the user-interface thread
// sends mail.
std::vector<pid_t>& Running()
{
    static std::vector<pid_t> running;
    return running;
}

// Whether the wait cursor is up for a helper that has not ended: it may be
// looking for a mail program for seconds before it tells that there is
// none. Only a cursor this put up is taken down.
bool& WaitShown()
{
    static bool shown = false;
    return shown;
}

void Tell(MailOutcome outcome)
{
    if (const std::uint32_t id = MailMessageOf(outcome)) {
        MessageRequest box;
        box.text = LoadResString(id);
        box.icon = MessageIcon::kInformation;
        (void)MessageShow(box);
    }
}

}  // namespace

MailOutcome MailOutcomeOfExit(int waitStatus)
{
    if (!WIFEXITED(waitStatus))
        return MailOutcome::kFailed;
    switch (WEXITSTATUS(waitStatus)) {
    case 0: return MailOutcome::kSent;
    case kExitFileMissing:
    case kExitNoPermission: return MailOutcome::kAttachFailed;
    case kExitNoTools: return MailOutcome::kUnavailable;
    case kExitSyntax:
    case kExitActionFailed:
    default: return MailOutcome::kFailed;
    }
}

std::uint32_t MailMessageOf(MailOutcome outcome)
{
    switch (outcome) {
    case MailOutcome::kSent: return 0;
    case MailOutcome::kUnavailable: return kMsgMailUnavailable;
    case MailOutcome::kAttachFailed: return kMsgMailAttachFailed;
    case MailOutcome::kNoResources: return kMsgMailNoSession;
    case MailOutcome::kDiskFull: return kMsgMailDiskFull;
    case MailOutcome::kFailed: return kMsgMailFailed;
    }
    return kMsgMailFailed;
}

std::string MailPathList(const std::vector<std::string>& paths) { return Joined(paths); }

std::string MailNameList(const std::vector<std::string>& paths)
{
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const std::string& path : paths) {
        const std::size_t cut = path.find_last_of("/\\:");
        names.push_back(cut == std::string::npos ? path : path.substr(cut + 1));
    }
    return Joined(names);
}

std::vector<std::string> MailArguments(const std::vector<std::string>& paths)
{
    std::vector<std::string> args{kMailProgram};
    for (const std::string& path : paths) {
        args.emplace_back("--attach");
        args.push_back(path);
    }
    return args;
}

MailOutcome MailSelectedFiles(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return MailOutcome::kSent;
    std::vector<std::string> args = MailArguments(paths);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp reports a program it cannot start as its own error, so a
    // missing helper is told apart from one that ran and failed.
    const int started = posix_spawnp(&child, kMailProgram, nullptr, nullptr, argv.data(), environ);
    MailOutcome outcome = MailOutcome::kSent;
    if (started == ENOENT || started == EACCES || started == ENOEXEC)
        outcome = MailOutcome::kUnavailable;
    else if (started == ENOSPC)
        outcome = MailOutcome::kDiskFull;
    else if (started != 0)
        outcome = MailOutcome::kNoResources;
    else
        Running().push_back(child);
    if (outcome == MailOutcome::kSent && !WaitShown() && !WaitCursorOverride()) {
        WaitShown() = true;
        SetWaitCursorOverride(true);
    }
    Tell(outcome);
    return outcome;
}

void MailEndWait()
{
    if (!WaitShown())
        return;
    WaitShown() = false;
    SetWaitCursorOverride(false);
}

int MailCollectFinished()
{
    std::vector<pid_t>& running = Running();
    std::vector<MailOutcome> ended;
    for (auto it = running.begin(); it != running.end();) {
        int status = 0;
        const pid_t waited = waitpid(*it, &status, WNOHANG);
        if (waited == 0 || (waited < 0 && errno == EINTR)) {
            ++it;
            continue;
        }
        // A child that cannot be waited for any more was reaped elsewhere;
        // nothing is known of how it ended.
        if (waited == *it)
            ended.push_back(MailOutcomeOfExit(status));
        it = running.erase(it);
    }
    // The wait is over before its outcome is told: the box takes the
    // ordinary pointer.
    if (running.empty())
        MailEndWait();
    for (const MailOutcome outcome : ended)
        Tell(outcome);
    return static_cast<int>(running.size());
}
