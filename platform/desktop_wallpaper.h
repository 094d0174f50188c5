#pragma once
// Making a picture file the desktop's wallpaper. Linux desktops keep their
// wallpaper in their own settings, so the program asks the desktop's own
// command to do it: the GNOME family's settings tool (gsettings, with the
// schema of GNOME, Cinnamon or MATE) or KDE Plasma's wallpaper command. The
// desktop is the one XDG_CURRENT_DESKTOP names. Commands are started from
// an argument vector, never through a shell, so no file name can change
// what is run.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// How setting the wallpaper went.
enum class WallpaperOutcome : unsigned char {
    kSet,        // the desktop's command took the picture
    kNoCommand,       // this desktop has no command the program knows
    kProgramMissing,  // the desktop's command is not installed (DesktopWallpaperProgram names it)
    kFailed,          // the command ran and failed, or did not end in time
};

// One command of the desktop: its arguments, program name first, and
// whether the wallpaper is set without it (a setting that older versions
// of the desktop do not have).
struct WallpaperCommand {
    std::vector<std::string> arguments;
    bool optional = false;
};

// The commands that make path the wallpaper of the desktop named (the value
// of XDG_CURRENT_DESKTOP, names separated by ':'), centred or tiled. Empty
// for a desktop without one.
std::vector<WallpaperCommand> WallpaperCommands(std::string_view desktop, const std::string& path, bool tile);

// A local path as a file URI, its bytes outside the unreserved set and '/'
// percent-encoded.
std::string FileUri(const std::string& path);

// The program the current desktop's wallpaper is set with, or empty for a
// desktop without one: the program the user lacks after kProgramMissing.
std::string DesktopWallpaperProgram();

// Runs the commands for the current desktop in order, each to its end (at
// most `limit` each).
WallpaperOutcome DesktopSetWallpaper(const std::string& path, bool tile,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10));
