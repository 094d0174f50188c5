/*
 * Sets the desktop picture by running the desktop's own settings program. The names in
 * XDG_CURRENT_DESKTOP choose a list of commands, and DesktopSetWallpaper runs them one after
 * another, waiting for each to end or for its time limit to pass. The outcome tells apart a
 * desktop without a command, a missing program and a command that failed.
 */
#include "platform/desktop_wallpaper.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

// How often a running command is looked at.
constexpr std::chrono::milliseconds kPollInterval{10};

// Looks for wanted among the names separated by ':', comparing whole names without regard to case.
// For "ubuntu:GNOME" the first round takes the 6 characters "ubuntu" and removes 7, and the second
// compares "GNOME".
bool Names(std::string_view desktop, std::string_view wanted)
{
    while (!desktop.empty()) {
        const std::size_t colon = std::min(desktop.find(':'), desktop.size());
        std::string_view one = desktop.substr(0, colon);
        if (one.size() == wanted.size() &&
            std::equal(one.begin(), one.end(), wanted.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
        // The last name has no colon after it, so colon + 1 would be one past the size;
        // remove_prefix must not be given more than the view holds.
        desktop.remove_prefix(std::min(colon + 1, desktop.size()));
    }
    return false;
}

// The settings tool with a schema whose background takes a URI.
std::vector<WallpaperCommand> UriSchema(const std::string& schema, const std::string& uri, bool tile, bool dark)
{
    std::vector<WallpaperCommand> commands;
    commands.push_back({{"gsettings", "set", schema, "picture-uri", uri}, false});
    // Marked optional, so the result of setting this key is ignored and the commands after it
    // still run.
    if (dark)
        commands.push_back({{"gsettings", "set", schema, "picture-uri-dark", uri}, true});
    commands.push_back({{"gsettings", "set", schema, "picture-options", tile ? "wallpaper" : "centered"}, false});
    return commands;
}

enum class Ran : unsigned char { kOk, kMissing, kFailed };

Ran Run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit)
{
    // posix_spawnp wants writable char pointers, so argv points into this copy, which must stay
    // unchanged until the call is made.
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv;
    argv.reserve(copy.size() + 1);
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    // These errors mean the program could not be found or executed, which is reported apart from
    // one that ran and failed.
    if (started == ENOENT || started == EACCES || started == ENOEXEC)
        return Ran::kMissing;
    if (started != 0)
        return Ran::kFailed;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child still runs, which leads on to the deadline check and
        // the sleep.
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ran::kOk : Ran::kFailed;
        if (waited < 0 && errno != EINTR)
            return Ran::kFailed;
        if (std::chrono::steady_clock::now() >= end) {
            // A command that hangs must not hold the program: it is ended.
            kill(child, SIGKILL);
            // Waits for the killed child so that it does not stay behind as a zombie, trying again
            // when a signal interrupts the wait.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return Ran::kFailed;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// The desktop XDG_CURRENT_DESKTOP names (names separated by ':').
std::string_view CurrentDesktop()
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop ? desktop : "";
}

}  // namespace

std::string FileUri(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        // A char may be negative; as an unsigned byte its two halves are valid indexes into kHex.
        // A space, 0x20, becomes "%20", and a UTF-8 letter gets one escape for each of its bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0F];
        }
    }
    return uri;
}

std::vector<WallpaperCommand> WallpaperCommands(std::string_view desktop, const std::string& path, bool tile)
{
    // The order of these tests decides, not the order of the names: "GNOME:X-Cinnamon" gets the
    // Cinnamon schema. MATE takes the plain path where the other schemas take a URI.
    if (Names(desktop, "X-Cinnamon") || Names(desktop, "Cinnamon"))
        return UriSchema("org.cinnamon.desktop.background", FileUri(path), tile, false);
    if (Names(desktop, "MATE"))
        return {{{"gsettings", "set", "org.mate.background", "picture-filename", path}, false},
                {{"gsettings", "set", "org.mate.background", "picture-options", tile ? "wallpaper" : "centered"},
                 false}};
    // GNOME and the desktops built on its settings.
    for (const char* name : {"GNOME", "Unity", "Budgie", "Pantheon", "GNOME-Flashback", "GNOME-Classic"})
        if (Names(desktop, name))
            return UriSchema("org.gnome.desktop.background", FileUri(path), tile, true);
    // Plasma's command places the picture as the desktop's own settings say;
    // it takes no tiling.
    if (Names(desktop, "KDE"))
        return {{{"plasma-apply-wallpaperimage", path}, false}};
    return {};
}

std::string DesktopWallpaperProgram()
{
    // Only the program name of the first command is read, and that depends on neither the path nor
    // the tiling.
    const std::vector<WallpaperCommand> commands = WallpaperCommands(CurrentDesktop(), std::string(), false);
    return commands.empty() || commands.front().arguments.empty() ? std::string() : commands.front().arguments.front();
}

WallpaperOutcome DesktopSetWallpaper(const std::string& path, bool tile, std::chrono::milliseconds limit)
{
    const std::vector<WallpaperCommand> commands = WallpaperCommands(CurrentDesktop(), path, tile);
    if (commands.empty())
        return WallpaperOutcome::kNoCommand;
    // The limit holds for each command separately, so GNOME's three commands with a limit of 2
    // seconds can take about 6.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Ran ran = Run(commands[i].arguments, limit);
        if (ran == Ran::kOk || commands[i].optional)
            continue;
        // Stops at the first required command that does not succeed; settings already made stay in
        // place. A program found missing after the first command counts as a failure.
        return ran == Ran::kMissing && i == 0 ? WallpaperOutcome::kProgramMissing : WallpaperOutcome::kFailed;
    }
    return WallpaperOutcome::kSet;
}
