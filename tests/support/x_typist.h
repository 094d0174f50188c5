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
#include <QList>
#include <QPoint>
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

// Clicks of the left button through the X server's test extension, as a
// user's mouse reaches whatever window lies under the pointer (the way
// xdotool clicks): the pointer goes to each screen point in turn and the
// button is pressed and let go there `clicks` times, `gapMs` between two
// clicks, so that two quick ones make a double click. Started and left
// running like the typist; status 3 when python3-xlib is missing.
inline std::unique_ptr<QProcess> ClickThroughTheXServer(const QList<QPoint>& points, int clicks, int gapMs)
{
    static const char* kScript = R"(
import sys, time
try:
    from Xlib import X, display
    from Xlib.ext import xtest
except ImportError:
    sys.exit(3)
d = display.Display()
clicks = int(sys.argv[1])
gap = int(sys.argv[2]) / 1000.0
points = sys.argv[3:]
for p, spec in enumerate(points):
    x, y = (int(v) for v in spec.split(","))
    xtest.fake_input(d, X.MotionNotify, x=x, y=y)
    d.sync()
    for i in range(clicks):
        xtest.fake_input(d, X.ButtonPress, 1)
        d.sync()
        time.sleep(0.02)
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()
        if i + 1 < clicks or p + 1 < len(points):
            time.sleep(gap)
)";
    QStringList args{"-c", kScript, QString::number(clicks), QString::number(gapMs)};
    for (const QPoint& p : points)
        args << QString("%1,%2").arg(p.x()).arg(p.y());
    auto process = std::make_unique<QProcess>();
    const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    process->start(python, args);
    return process;
}
