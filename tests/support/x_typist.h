#pragma once
// Keys typed through the X server's test extension, as a user's keyboard
// reaches whatever window has the focus when the server takes each key (the
// way xdotool types): each argument is one key with its modifiers ("alt+n",
// "ctrl+shift+z", "Return"), pressed and let go, `gapMs` between two of
// them. Started and left running, so the program meets the keys while it
// goes on; the process is returned to wait for. It ends with status 3 when
// the X library for Python (python3-xlib) is missing. The interpreter is the
// system's, the one the X library package installs for.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

inline std::unique_ptr<QProcess> TypeThroughTheXServer(const QStringList& keys, int gapMs)
{
    static const char* kScript = R"(
import sys, time
try:
    from Xlib import X, XK, display
    from Xlib.ext import xtest
except ImportError:
    sys.exit(3)
d = display.Display()
gap = int(sys.argv[1]) / 1000.0
def code(name):
    return d.keysym_to_keycode(XK.string_to_keysym(name))
mods = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L"}
for i, spec in enumerate(sys.argv[2:]):
    parts = spec.split("+")
    held = [code(mods[m]) for m in parts[:-1]]
    key = code(parts[-1])
    for c in held + [key]:
        xtest.fake_input(d, X.KeyPress, c)
    for c in [key] + held[::-1]:
        xtest.fake_input(d, X.KeyRelease, c)
    d.sync()
    if i + 2 < len(sys.argv) - 1:
        time.sleep(gap)
)";
    auto process = std::make_unique<QProcess>();
    const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    process->start(python, QStringList{"-c", kScript, QString::number(gapMs)} + keys);
    return process;
}
