#pragma once
// The program's entry into the toolkit, declared without it: the application
// object made from the command line with the layer installed, the toolkit's
// message boxes as the message sink, and requests to end the program from
// outside (a session ending, `kill`) turned into a call on the loop's thread.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Runs `body` with the program's arguments (after the program name) inside
// the toolkit's application; answers what body answers.
int PlatformMain(int argc, char** argv, const std::function<int(const std::vector<std::string>& args)>& body);

// The program's icon for every window (the main window, the document frames,
// the dialogs) from a packed device-independent bitmap whose light grey
// (192, 192, 192) is transparent. False when the bitmap cannot be read.
bool PlatformSetProgramIcon(std::span<const std::byte> dib);

// Message boxes go to real windows captioned with `appTitle` from now on.
void PlatformInstallMessageBoxes(std::string_view appTitle);

// SIGTERM, SIGINT and SIGHUP run `handler` on the loop's thread (once per
// signal) instead of killing the process; an empty handler restores the
// default. A signal that comes before the loop runs is handled when it starts.
// Modal boxes and dialogs that are up are closed first (as by their close box,
// one a turn), so the code that showed them goes on before `handler` runs.
void SetTerminationHandler(std::function<void()> handler);

// True when the program shows its windows on a display someone can see (not
// the offscreen or minimal platforms, where no question can be answered).
bool PlatformHasDisplay();
