#!/usr/bin/python3
"""A seeded random run of the real program under the sanitizers.

Starts the sanitizer build of the program on a virtual X server of its own with
a window manager, in a run folder of its own (settings, cache, runtime folder,
pictures of every mode, stand-ins for the desktop's helpers), opens the
pictures and a folder as a contact sheet, then repeats random steps as a
careless user would: menu items through the menu bar (by keyboard, as a user
opens the menus), clicks on the tool palette and the option bar, clicks and
drags on the pictures and the sheet, keys, and in every dialog random clicks,
values typed in and out of range, then OK, Cancel or Esc. Every so often it
closes a window, saves, reverts, or exits and starts the program again.

After every step the program must be alive, answer the X server, come to rest
and have written nothing to the sanitizer log. A step depends only on the seed,
its index and what the run sees on the screen once the program is at rest, so
a failure replays exactly:

    tests/random_run.py --seed 7 --minutes 10      # a run of ten minutes
    tests/random_run.py --seed 7 --steps 412       # its first 412 steps again
    tests/random_run.py --seed 7 --only 3,17,411   # only these steps

A failing run is replayed to confirm it, then shrunk: steps are left out while
the run still fails the same way, and the shortest chain is printed as a
command. Exit status: 0 when the run passed, 1 when it found a failure, 2 when
it could not start.

Nothing the run does leaves its folder: file dialogs are given names inside
it, folder choosers are only confirmed or cancelled, printing goes to the PDF
file printer (no print server is reachable), mail and wallpaper go to
stand-ins on PATH, and a run started as root runs the program as `nobody`.
"""

import argparse
import datetime
import glob
import os
import pwd
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import time

try:
    from Xlib import X, XK, Xatom
    from Xlib import display as xdisplay
    from Xlib import error as xerror
    from Xlib.ext import xtest
    from Xlib.protocol import event as xevent
except ImportError:  # pragma: no cover - the message is the point
    sys.stderr.write("random_run: python3-xlib is missing (Debian: python3-xlib)\n")
    sys.exit(2)

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ---- the run's limits -----------------------------------------------------------

HANG_SECONDS = 30      # no answer to the X server's ping for this long is a hang
BUSY_SECONDS = 120     # never coming to rest for this long is a hang too
START_SECONDS = 90     # the main window must show within this
EXIT_SECONDS = 90      # an exit must end the process within this
STUCK_STEPS = 40       # steps in a row with a dialog up before the run insists on closing it
STUCK_LIMIT = 20       # further steps of insisting before it counts as a modal loop that never ends

# The values typed into a dialog's fields: in range for most fields, out of
# range for most, and not numbers at all.
TYPED_VALUES = ["0", "1", "2", "5", "10", "50", "100", "255", "-1", "-50", "99999", "2147483648",
                "0.5", "-0.1", "1e3", "abc", "", " "]
FILE_EXTENSIONS = ["tif", "jpg", "bmp", "gif", "pcx", "tga", "eps", "pct", "dcx"]


class Failure(Exception):
    """What ended a run: its kind (crash, sanitizer, hang...), a line that
    tells two failures apart when shrinking, and the details for the log."""

    def __init__(self, kind, signature, details=""):
        super().__init__(f"{kind}: {signature}")
        self.kind = kind
        self.signature = signature
        self.details = details
        self.step = None  # the step index it happened at, None at the final exit
        self.during = ""  # what the step had done when it failed


class SetupError(Exception):
    pass


def log_line(log, text, echo):
    log.write(text + "\n")
    log.flush()
    if echo:
        print(text, flush=True)


# ---- the desktop: a virtual X server and a window manager ---------------------------

class Desktop:
    def __init__(self, folder):
        self.folder = folder
        self.xvfb = None
        self.wm = None
        self.display_name = None

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
             "-auth", "/dev/null"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.folder, "xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        deadline = time.time() + 60
        while not number.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 32)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip():
            raise SetupError("Xvfb did not start")
        self.display_name = ":" + number.decode().strip()
        env = dict(os.environ, DISPLAY=self.display_name,
                   XDG_CONFIG_HOME=os.path.join(self.folder, "openbox-config"))
        self.wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(self.folder, "openbox.log"), "w"))
        # The window manager is ready once it names its check window.
        d = xdisplay.Display(self.display_name)
        check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        deadline = time.time() + 60
        while time.time() < deadline:
            if d.screen().root.get_full_property(check, Xatom.WINDOW):
                break
            time.sleep(0.1)
        else:
            raise SetupError("openbox did not start")
        d.close()

    def stop(self):
        for p in (self.wm, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


# ---- the run's folder ------------------------------------------------------------

PICTURES = [
    # name, ImageMagick arguments: one picture of every mode the program opens
    ("bw.tif", ["-size", "64x48", "gradient:white-black", "-monochrome", "-depth", "1"]),
    ("grey.tif", ["-size", "64x48", "gradient:black-white", "-colorspace", "Gray", "-depth", "8"]),
    ("grey16.tif", ["-size", "64x48", "gradient:white-black", "-colorspace", "Gray", "-depth", "4"]),
    ("indexed.gif", ["-seed", "3", "-size", "64x48", "plasma:fractal", "-colors", "16"]),
    ("rgb.tif", ["-seed", "1", "-size", "64x48", "plasma:fractal", "-depth", "8"]),
    ("cmyk.tif", ["-seed", "2", "-size", "64x48", "plasma:fractal", "-colorspace", "CMYK", "-depth", "8"]),
    ("photo.jpg", ["-seed", "4", "-size", "80x60", "plasma:fractal", "-depth", "8", "-quality", "85"]),
]

HELPER_STANDINS = ["xdg-email", "xdg-open", "gsettings", "plasma-apply-wallpaperimage", "lp", "lpr"]


def dialog_captions():
    """The captions of the program's own dialogs, read from its resources:
    dialogs that may take random clicks. A dialog of any other title (the
    file and folder choosers) only takes names inside the run's folder."""
    # The message boxes, the picture shown full screen, and the scanner
    # dialogs the program builds itself (the source list; the test device's
    # settings, titled by the device's name).
    captions = {"Vistrl", "vistrl", "Select Source", "test:0"}
    folder = os.path.join(REPO, "resources", "dialogs")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".rc"):
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                for m in re.finditer(r'^\s*CAPTION\s+"([^"]*)"', f.read(), re.M):
                    captions.add(m.group(1))
    return captions


def menu_bars():
    """The menu bars the program shows, read from its resources: for each
    (the bar without a document, the bar with one) its menus as (access
    key, number of items and submenus)."""
    bars = {}
    for number, name in ((2, "2-main.rc"), (3, "3-image.rc")):
        with open(os.path.join(REPO, "resources", "menus", name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        body = text.split("%d MENU" % number, 1)[1]
        menus = []
        depth = 0
        for line in body.splitlines():
            line = line.strip()
            if line == "BEGIN":
                depth += 1
            elif line == "END":
                depth -= 1
                if depth == 0:
                    break
            elif depth == 1 and line.startswith("POPUP"):
                key = re.search(r"&(\w)", line)
                menus.append([key.group(1).lower() if key else "f", 0])
            elif depth == 2 and (line.startswith("POPUP") or
                                 (line.startswith("MENUITEM") and "SEPARATOR" not in line)):
                menus[-1][1] += 1
        bars[number] = [tuple(m) for m in menus]
    return bars


class Sandbox:
    """The run's folder, laid anew for each attempt at the same path, so that
    a replay sees the same names, sizes and titles."""

    def __init__(self, base):
        self.base = base
        self.root = os.path.join(base, "run")
        self.pics = os.path.join(self.root, "pics")
        self.out = os.path.join(self.root, "out")
        self.san = os.path.join(self.root, "sanitizer")
        self.user = None
        if os.geteuid() == 0:
            try:
                self.user = pwd.getpwnam("nobody")
            except KeyError:
                self.user = None

    def lay(self, pictures_cache, program):
        if os.path.exists(self.root):
            shutil.rmtree(self.root)
        for sub in ("pics", "out", "sanitizer", "config", "cache", "runtime", "home", "data", "tmp", "bin",
                    "sane", "openbox-config"):
            os.makedirs(os.path.join(self.root, sub))
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        for name, _ in PICTURES:
            shutil.copy(os.path.join(pictures_cache, name), os.path.join(self.pics, name))
        for helper in HELPER_STANDINS:
            path = os.path.join(self.root, "bin", helper)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "$(basename "$0") $*" >> "%s/helpers.log"\nexit 0\n' % self.root)
            os.chmod(path, 0o755)
        # The scanner library sees only its test device, scanning a small page.
        with open(os.path.join(self.root, "sane", "dll.conf"), "w") as f:
            f.write("test\n")
        with open(os.path.join(self.root, "sane", "test.conf"), "w") as f:
            f.write("resolution 50\n")
        with open(os.path.join(self.root, "lsan.supp"), "w") as f:
            with open(os.path.join(REPO, "scripts", "lsan-x11.supp")) as supp:
                f.write(supp.read())
            f.write("# The scanner library's test device leaks a read buffer now and then.\n"
                    "leak:libsane-test.so\n")
        if self.user:
            for folder, dirs, files in os.walk(self.root):
                os.chown(folder, self.user.pw_uid, self.user.pw_gid)
                for name in files:
                    os.chown(os.path.join(folder, name), self.user.pw_uid, self.user.pw_gid)
            # The other user must reach the folder and the program.
            probe = ["setpriv", "--reuid=%d" % self.user.pw_uid, "--regid=%d" % self.user.pw_gid, "--clear-groups",
                     "sh", "-c", 'test -w "$0" && test -x "$1"', self.root, program]
            if subprocess.run(probe).returncode != 0:
                sys.stderr.write("random_run: nobody cannot reach %s or %s; the program runs as root\n"
                                 % (self.root, program))
                self.user = None

    def environment(self, display_name):
        r = self.root
        env = {
            "PATH": os.path.join(r, "bin") + ":/usr/local/bin:/usr/bin:/bin",
            "HOME": os.path.join(r, "home"),
            "USER": self.user.pw_name if self.user else os.environ.get("USER", "user"),
            "LANG": "C.UTF-8",
            "TZ": "UTC",
            "DISPLAY": display_name,
            "QT_QPA_PLATFORM": "xcb",
            "XDG_CONFIG_HOME": os.path.join(r, "config"),
            "XDG_CACHE_HOME": os.path.join(r, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(r, "runtime"),
            "XDG_DATA_HOME": os.path.join(r, "data"),
            "XDG_CURRENT_DESKTOP": "GNOME",
            "TMPDIR": os.path.join(r, "tmp"),
            "SANE_CONFIG_DIR": os.path.join(r, "sane"),
            # No print server: the program offers only its PDF file printer.
            "CUPS_SERVER": os.path.join(r, "no-print-server"),
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "NO_AT_BRIDGE": "1",
            "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=1:log_path=%s/asan" % self.san,
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:abort_on_error=1:log_path=%s/ubsan" % self.san,
            "LSAN_OPTIONS": "suppressions=%s/lsan.supp" % r,
        }
        # The scanner library unloads its test device when it stops, so a
        # leak of the device's own shows with no module to name and its
        # suppression cannot match it. Loaded from the start, the device stays
        # for the whole run, as the program tests keep it. The sanitizer's
        # runtime then is not the first library loaded, which is harmless
        # here: the program links it itself.
        device = glob.glob("/usr/lib/*/sane/libsane-test.so.1")
        if device:
            env["LD_PRELOAD"] = device[0]
            env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
        return env

    def sanitizer_report(self):
        reports = []
        for name in sorted(os.listdir(self.san)):
            path = os.path.join(self.san, name)
            if os.path.getsize(path) > 0:
                with open(path, errors="replace") as f:
                    report = report_in_log(f.read(), self.sane_folder())
                if report:
                    reports.append(report)
        # The undefined-behaviour checks of a build with both sanitizers
        # report on the program's standard error whatever their log path.
        log = os.path.join(self.root, "program.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                text = f.read()
            m = REPORT_START.search(text)
            if m:
                reports.append(text[m.start():])
        return "\n".join(reports)

    def clean_end(self, pid, code):
        """An end with status 0; or the leak check's end (its status, or an
        abort as the run asks of the sanitizers) after reporting the scanner
        library's leak alone."""
        if code == 0:
            return True
        if code not in (LEAK_CHECK_STATUS, -signal.SIGABRT):
            return False
        path = os.path.join(self.san, "asan.%d" % pid)
        if not os.path.exists(path):
            return False
        with open(path, errors="replace") as f:
            text = f.read()
        return bool(LEAK_REPORT.search(text)) and not report_in_log(text, self.sane_folder())

    def sane_folder(self):
        return os.path.join(self.root, "sane")


# Where a report begins: an error of the address or leak checker, or a
# runtime error of the undefined-behaviour checks.
REPORT_START = re.compile(r"^.*(?:runtime error: |==\d+==ERROR: )", re.M)
LEAK_REPORT = re.compile(r"^==\d+==ERROR: LeakSanitizer: detected memory leaks", re.M)
# The leak checker's count of what its suppressions covered, printed at the
# exit whenever one matched, with or without a leak left to report.
SUPPRESSIONS_USED = re.compile(r"^-{8,}\nSuppressions used:\n(?:[ \t].*\n)*-{8,}\n", re.M)


def report_in_log(text, sane_folder):
    """The sanitizer's log when it holds a report: an error, a runtime error
    or a leak that no suppression covers; "" when it holds none (only the
    suppressions' own count, or only the scanner library's leak)."""
    text = SUPPRESSIONS_USED.sub("", text)
    if not REPORT_START.search(text) or only_scanner_library_leak(text, sane_folder):
        return ""
    return text


def only_scanner_library_leak(report, sane_folder):
    """The scanner library's test device keeps a copy of its settings
    folder's name that it never frees; the library unloads the device when
    it stops, so the leak check sees that copy with no module to name (the
    tests keep the module loaded instead). A report of that copy alone is
    the library's, not the program's."""
    if "ERROR: LeakSanitizer: detected memory leaks" not in report:
        return False
    # The copy's size is the folder name's; the frame under the copy has
    # no name (the module is gone, or another one was loaded at its place).
    size = len(sane_folder) + 1
    leaks = re.split(r"\n(?=(?:Direct|Indirect) leak of )", report.split("detected memory leaks", 1)[1])
    leaks = [leak for leak in leaks if re.match(r"\s*(?:Direct|Indirect) leak of ", leak)]
    for leak in leaks:
        body = leak.split("SUMMARY:")[0]
        frames = re.findall(r"^\s*#(\d+) .*$", body, re.M)
        lines = [line for line in body.splitlines() if re.match(r"\s*#\d+ ", line)]
        if not re.match(r"\s*Direct leak of %d byte\(s\) in 1 object\(s\)" % size, leak) or not lines:
            return False
        if "strdup" not in lines[0] or not all(re.match(r"\s*#\d+ 0x[0-9a-f]+\s+\(", line) for line in lines[1:]):
            return False
        if not frames:
            return False
    return bool(leaks)


def make_pictures(folder):
    os.makedirs(folder, exist_ok=True)
    convert = shutil.which("convert-im6.q16") or shutil.which("convert")
    if not convert:
        raise SetupError("ImageMagick is missing (Debian: imagemagick)")
    for name, args in PICTURES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            subprocess.run([convert] + args + [path], check=True)


# ---- looking at the screen and acting on it ------------------------------------------

class Window:
    def __init__(self, wid, title, types, transient, modal, rect):
        self.id = wid
        self.title = title
        self.types = types
        self.transient = transient
        self.modal = modal
        self.rect = rect  # x, y, width, height on the screen

    @property
    def is_dialog(self):
        return self.modal or "_NET_WM_WINDOW_TYPE_DIALOG" in self.types

    @property
    def is_utility(self):
        return "_NET_WM_WINDOW_TYPE_UTILITY" in self.types


class Screen:
    """The X connection of the run: what is on the screen, the program's
    answer to a ping, and the user's input through the XTEST extension."""

    # The program's windows of no window manager that are neither a tooltip
    # nor a picture dragged along are its menus and drop-down lists.
    NOT_MENUS = ("_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_DND")

    def __init__(self, display_name):
        self.d = xdisplay.Display(display_name)
        self.d.set_error_handler(lambda *args: None)
        self.root = self.d.screen().root
        # The program answers a ping by sending it to the root window.
        self.root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.atoms = {}
        self.ping_serial = 0
        self.last_click = 0.0

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.d.intern_atom(name)
        return self.atoms[name]

    def atom_name(self, value):
        try:
            return self.d.get_atom_name(value)
        except xerror.XError:
            return ""

    def close(self):
        self.d.close()

    def _prop(self, w, name, kind):
        try:
            p = w.get_full_property(self.atom(name), kind)
            return p.value if p else None
        except (xerror.XError, AttributeError):
            return None

    def window_pid(self, w):
        v = self._prop(w, "_NET_WM_PID", Xatom.CARDINAL)
        return int(v[0]) if v is not None and len(v) else None

    def describe(self, wid):
        w = self.d.create_resource_object("window", wid)
        try:
            title = self._prop(w, "_NET_WM_NAME", self.atom("UTF8_STRING"))
            if title is None:
                title = self._prop(w, "WM_NAME", Xatom.STRING)
            if isinstance(title, bytes):
                title = title.decode("utf-8", "replace")
            types = [self.atom_name(a) for a in (self._prop(w, "_NET_WM_WINDOW_TYPE", Xatom.ATOM) or [])]
            transient = self._prop(w, "WM_TRANSIENT_FOR", Xatom.WINDOW)
            state = [self.atom_name(a) for a in (self._prop(w, "_NET_WM_STATE", Xatom.ATOM) or [])]
            g = w.get_geometry()
            origin = w.translate_coords(self.root, 0, 0)
            rect = (-origin.x, -origin.y, g.width, g.height)
        except (xerror.XError, AttributeError):
            return None
        return Window(wid, title or "", types, bool(transient is not None and len(transient)),
                      "_NET_WM_STATE_MODAL" in state, rect)

    def windows(self, pid):
        """The program's managed windows, in the order they were mapped."""
        ids = self._prop(self.root, "_NET_CLIENT_LIST", Xatom.WINDOW) or []
        found = []
        for wid in ids:
            w = self.d.create_resource_object("window", wid)
            if self.window_pid(w) != pid:
                continue
            info = self.describe(wid)
            if info:
                found.append(info)
        return found

    def active_id(self):
        v = self._prop(self.root, "_NET_ACTIVE_WINDOW", Xatom.WINDOW)
        return int(v[0]) if v is not None and len(v) else 0

    def menus(self, pid):
        """The program's open menus and drop-down lists, topmost last."""
        found = []
        try:
            children = self.root.query_tree().children
        except xerror.XError:
            return found
        for w in children:
            try:
                a = w.get_attributes()
                if not a.override_redirect or a.map_state != X.IsViewable:
                    continue
                types = [self.atom_name(t) for t in (self._prop(w, "_NET_WM_WINDOW_TYPE", Xatom.ATOM) or [])]
                if any(t in types for t in self.NOT_MENUS) or self.window_pid(w) != pid:
                    continue
                g = w.get_geometry()
                if g.width <= 4 or g.height <= 4:
                    continue
                found.append((w.id, (g.x, g.y, g.width, g.height)))
            except (xerror.XError, AttributeError):
                continue
        return found

    def ping(self, wid, timeout, gone=lambda: False):
        """True once the program's event loop answered a ping sent to one of
        its windows, or once gone() says there is nobody left to ask; False
        when neither happened within the timeout."""
        self.ping_serial += 1
        serial = self.ping_serial
        w = self.d.create_resource_object("window", wid)
        ev = xevent.ClientMessage(window=w, client_type=self.atom("WM_PROTOCOLS"),
                                  data=(32, [self.atom("_NET_WM_PING"), serial, wid, 0, 0]))
        try:
            w.send_event(ev, event_mask=0)
            self.d.flush()
        except xerror.XError:
            return True  # the window went meanwhile: nothing to ask
        ping = self.atom("_NET_WM_PING")
        deadline = time.time() + timeout
        while True:
            while self.d.pending_events():
                e = self.d.next_event()
                if e.type == X.ClientMessage and e.data[1][0] == ping and e.data[1][1] == serial:
                    return True
            if gone():
                return True
            left = deadline - time.time()
            if left <= 0:
                return False
            select.select([self.d.fileno()], [], [], min(left, 0.2))

    def wait_state(self, wid, state, present, seconds):
        """Waits until the window manager has (or has not) put the state on
        the window; false when it did not within the time."""
        w = self.d.create_resource_object("window", wid)
        deadline = time.time() + seconds
        while True:
            states = [self.atom_name(a) for a in (self._prop(w, "_NET_WM_STATE", Xatom.ATOM) or [])]
            if (state in states) == present:
                return True
            if time.time() > deadline:
                return False
            time.sleep(0.05)

    def activate(self, wid):
        ev = xevent.ClientMessage(window=self.d.create_resource_object("window", wid),
                                  client_type=self.atom("_NET_ACTIVE_WINDOW"),
                                  data=(32, [2, X.CurrentTime, 0, 0, 0]))
        self.root.send_event(ev, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.d.flush()
        # A loaded machine may keep the window manager waiting for seconds.
        deadline = time.time() + 10
        while time.time() < deadline and self.active_id() != wid:
            time.sleep(0.05)

    def pixels(self, rect):
        """The screen's pixels in rect, as rows of (r, g, b) readers."""
        x, y, w, h = rect
        image = self.root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        return Pixels(image.data, w, h)

    # ---- input ----

    def _keycode(self, keysym):
        for code, index in self.d.keysym_to_keycodes(keysym):
            if index in (0, 1):
                return code, index == 1
        return self.d.keysym_to_keycode(keysym), False

    def key(self, spec):
        """A key with modifiers, as 'ctrl+z', 'alt+f', 'Escape'."""
        parts = spec.split("+")
        mods = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L"}
        held = [self.d.keysym_to_keycode(XK.string_to_keysym(mods[m])) for m in parts[:-1]]
        name = parts[-1]
        keysym = XK.string_to_keysym(name)
        if keysym == 0 and len(name) == 1:
            keysym = ord(name)
        code, shifted = self._keycode(keysym)
        if shifted and "shift" not in parts[:-1]:
            held.append(self.d.keysym_to_keycode(XK.string_to_keysym("Shift_L")))
        for c in held:
            xtest.fake_input(self.d, X.KeyPress, c)
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        for c in reversed(held):
            xtest.fake_input(self.d, X.KeyRelease, c)
        self.d.sync()

    def type(self, text):
        for ch in text:
            keysym = ord(ch)
            code, shifted = self._keycode(keysym)
            if not code:
                continue
            shift = self.d.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
            if shifted:
                xtest.fake_input(self.d, X.KeyPress, shift)
            xtest.fake_input(self.d, X.KeyPress, code)
            xtest.fake_input(self.d, X.KeyRelease, code)
            if shifted:
                xtest.fake_input(self.d, X.KeyRelease, shift)
        self.d.sync()

    def move(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=int(x), y=int(y))
        self.d.sync()

    def park(self):
        """The pointer to the screen's corner, where nothing opens: a menu
        or list that opens under the pointer would take the hovered item
        after a delay, and a hovered button shows a tooltip after one, so
        where the pointer rests would make a step depend on timing."""
        g = self.root.get_geometry()
        self.move(g.width - 1, g.height - 1)

    def _spaced(self):
        # Two clicks of two steps on one spot must not make a double click,
        # however quickly the steps follow each other.
        wait = self.last_click + 0.5 - time.time()
        if wait > 0:
            time.sleep(wait)

    def click(self, x, y, button=1, count=1):
        self._spaced()
        self.move(x, y)
        for _ in range(count):
            xtest.fake_input(self.d, X.ButtonPress, button)
            xtest.fake_input(self.d, X.ButtonRelease, button)
            self.d.sync()
            time.sleep(0.03)
        self.last_click = time.time()

    def drag(self, x0, y0, x1, y1, sync, button=1):
        """Presses, moves in eight steps and releases; the program handles
        each move before the next (sync), so that a drag it starts (of a
        colour, a thumbnail) goes the same way each time."""
        self._spaced()
        self.move(x0, y0)
        xtest.fake_input(self.d, X.ButtonPress, button)
        self.d.sync()
        sync()
        for i in range(1, 9):
            self.move(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8)
            sync()
        xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()
        self.last_click = time.time()


class Pixels:
    def __init__(self, data, width, height):
        self.data = data
        self.width = width
        self.height = height
        self.stride = len(data) // height if height else 0

    def at(self, x, y):
        i = y * self.stride + x * 4
        b, g, r = self.data[i], self.data[i + 1], self.data[i + 2]
        return r, g, b


MDI_BACKGROUND = (159, 159, 159)


def title_blue(p):
    # The active child window's title bar: a bright blue, unlike the greys
    # around it and unlike most of a picture.
    r, g, b = p
    return b >= 150 and b - r >= 90 and g - r >= 40 and b - g >= 25


# Eight pixels in a row that may be the title bar's blue (blue, green,
# red, unused bytes); each candidate is checked exactly after.
TITLE_RUN = re.compile(rb"(?:[\x96-\xff][\x28-\xf0][\x00-\xa5][\x00-\xff]){8}", re.S)


def find_areas(screen, main, above=()):
    """Where the bars, the document area and the active child window are in
    the main window, from its pixels; approximate, but the same each time the
    screen is the same. The windows above it (rectangles on the screen) are
    no part of it."""
    mx, my, mw, mh = main.rect
    mw = max(mw, 50)
    mh = max(mh, 80)
    px = screen.pixels((mx, my, mw, mh))
    # The document area starts where its background shows at the right edge.
    area_top = None
    column = mw - 30
    for y in range(30, mh - 30):
        if px.at(column, y) == MDI_BACKGROUND:
            area_top = y
            break
    if area_top is None:
        area_top = min(160, mh // 3)
    area = (mx + 4, my + area_top + 4, mw - 28, max(mh - area_top - 34, 20))
    bars = (mx + 2, my + 24, mw - 4, max(area_top - 26, 4))
    # The active child: the topmost run of its blue title bar.
    child = None
    position = area_top * px.stride
    while True:
        m = TITLE_RUN.search(px.data, position, (mh - 30) * px.stride)
        if not m:
            break
        y, x = divmod(m.start(), px.stride)
        x //= 4
        covered = any(ax <= mx + x < ax + aw and ay <= my + y < ay + ah for ax, ay, aw, ah in above)
        if covered or m.start() % 4 or x + 8 > mw or not all(title_blue(px.at(x + k, y)) for k in range(8)):
            # Not the title: on to the next row, so that a blue picture
            # costs a search a row and not one a pixel.
            position = (y + 1) * px.stride
            continue
        left = x
        while left > 0 and title_blue(px.at(left - 1, y + 1)):
            left -= 1
        right = x + 7
        while right < mw - 1 and any(title_blue(px.at(min(right + k, mw - 1), y + 1)) for k in range(1, 24)):
            right += 1
        # The title bar's bottom: its icon and text interrupt the blue, so
        # the lowest blue of a few columns.
        top = y
        for cx in (left + 2, x, (left + right) // 2, right - 2):
            bottom = y
            while bottom < mh - 1 and title_blue(px.at(cx, bottom)):
                bottom += 1
            top = max(top, bottom)
        end = top
        same = 0
        while end < mh - 26 and same < 3:
            same = same + 1 if px.at(left + 3, end) == MDI_BACKGROUND else 0
            end += 1
        end -= same
        if end - top > 8:
            child = (mx + left, my + top, right - left, end - top)
        break
    return bars, area, child


# ---- the program ----------------------------------------------------------------

class Program:
    def __init__(self, program_path, sandbox, screen, display_name, log):
        self.path = program_path
        self.sandbox = sandbox
        self.screen = screen
        self.display_name = display_name
        self.log = log
        self.proc = None
        self.main = None

    @property
    def pid(self):
        return self.proc.pid if self.proc else None

    def start(self):
        self.main = None
        argv = [self.path, "-nosplash"] + [name for name, _ in PICTURES]
        if self.sandbox.user:
            argv = ["setpriv", "--reuid=%d" % self.sandbox.user.pw_uid, "--regid=%d" % self.sandbox.user.pw_gid,
                    "--clear-groups", "--"] + argv
        out = open(os.path.join(self.sandbox.root, "program.log"), "a")
        self.proc = subprocess.Popen(argv, cwd=self.sandbox.pics, env=self.sandbox.environment(self.display_name),
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        out.close()
        deadline = time.time() + START_SECONDS
        while time.time() < deadline:
            self.check_alive()
            if self.ended():
                raise Failure("start", "the program ended at its start with status %d" % self.proc.returncode)
            windows = self.screen.windows(self.pid)
            for w in windows:
                if not w.transient and not w.is_dialog and not w.is_utility and w.title.startswith("Vistrl"):
                    self.main = w.id
                    break
            if self.main:
                break
            # A message before the main window shows (a file named on the
            # command line is gone: the sheet's Delete took it) is answered
            # as a user does.
            boxes = [w for w in windows if w.is_dialog]
            if boxes:
                self.screen.activate(boxes[-1].id)
                self.screen.key("Return")
            time.sleep(0.2)
        else:
            raise Failure("start", "the main window did not show within %d s" % START_SECONDS)

    def check_alive(self):
        """Fails on a sanitizer report or an end by a signal or an error
        status; an end with status 0 (its own Exit) is the caller's to see."""
        report = self.sandbox.sanitizer_report()
        if report:
            raise sanitizer_failure(report)
        code = self.proc.poll() if self.proc else None
        if code is not None and not self.sandbox.clean_end(self.proc.pid, code):
            raise Failure("crash", describe_status(code))

    def main_shown(self):
        return any(w.id == self.main for w in self.screen.windows(self.pid))

    def ping_main(self):
        """The event loop answers a ping. A main window gone means the
        program is ending: then it must end within the exit time."""
        if self.ended():
            return
        if self.main_shown() and self.screen.ping(self.main, HANG_SECONDS, self.ended):
            return
        if self.ended():
            return
        if self.main_shown():
            raise Failure("hang", "no answer to the X server for %d s" % HANG_SECONDS)
        try:
            self.proc.wait(EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.check_alive()
            raise Failure("exit", "the main window closed but the program did not end within %d s" % EXIT_SECONDS)

    def ended(self):
        return self.proc.poll() is not None

    def cpu_ticks(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            return None

    def settle(self):
        """Waits until the program is at rest: it answers a ping, and its
        threads use almost no processor for a tenth of a second."""
        start = time.time()
        while True:
            if self.ended():
                return
            self.check_alive()
            self.ping_main()
            if self.ended():
                return
            before = self.cpu_ticks()
            time.sleep(0.12)
            after = self.cpu_ticks()
            if before is None or after is None or after - before <= 1:
                self.check_alive()
                return
            if time.time() - start > BUSY_SECONDS:
                raise Failure("hang", "still busy after %d s" % BUSY_SECONDS)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()


def sanitizer_failure(report):
    # What tells two reports apart, without the addresses and numbers that
    # change from run to run.
    m = (re.search(r"ERROR: (\w+Sanitizer: [A-Za-z -]+?)(?: on | at |\(|$)", report, re.M)
         or re.search(r"([\w./-]+:\d+:\d+: runtime error: [^\n]*)", report))
    signature = m.group(1) if m else report.strip().splitlines()[0]
    signature = re.sub(r"0x[0-9a-f]+|\d{3,}", "N", signature)
    return Failure("sanitizer", signature, report)


LEAK_CHECK_STATUS = 23  # the status the leak check ends a process with


def describe_status(code):
    if code < 0:
        return "the program ended by signal %s" % signal.Signals(-code).name
    return "the program ended with status %d" % code


# ---- the steps ------------------------------------------------------------------

class Run:
    def __init__(self, args, sandbox, screen, display_name, log, captions, bars):
        self.args = args
        self.bars = bars
        self.seed = args.seed
        self.sandbox = sandbox
        self.screen = screen
        self.log = log
        self.captions = captions
        self.program = Program(args.program, sandbox, screen, display_name, log)
        self.dialog_steps = 0  # steps in a row that began in a dialog
        self.unknown_titles = set()

    def say(self, text):
        log_line(self.log, text, self.args.verbose)

    # ---- starting, ending ----

    def start_program(self):
        self.screen.park()
        self.program.start()
        self.program.settle()
        self.open_contact_sheet()

    def open_contact_sheet(self):
        # File > Open Folder, "a folder", and the folder the chooser offers
        # (the pictures' folder, where the program started).
        s = self.screen
        s.activate(self.program.main)
        s.key("alt+f")
        if self.wait_menu():
            before = self.open_menus()
            s.key("f")
            self.after_choice(before)
        self.program.settle()
        if self.active_title() == "Open Contact Sheet":
            # The access key clicks its button after a moment.
            s.key("alt+f")
            self.program.settle()
            s.key("Return")
            self.program.settle()
        if "Folder" in self.active_title():
            s.key("Return")
            self.program.settle()
        self.say("  start: contact sheet opened, active: %r" % self.active_title())

    def exit_program(self, rng):
        """Exits as a user does (File > Exit, answering what it asks) and
        checks the process ended cleanly with nothing in the sanitizer log.

        The first time round the answers are a careless user's: mostly No to
        saving, now and then Yes or Cancel, and OK or Cancel in what a Yes
        opens (a dialog of the program's own; a file dialog is only ever
        cancelled, so nothing is written outside the run's folder). A Cancel
        anywhere ends that round with the program still running, as it should;
        from then on the answers are a user's who wants out: No to every
        question, Cancel in anything else. With many changed pictures open a
        careless user would never get through the questions otherwise."""
        p = self.program
        deadline = time.time() + EXIT_SECONDS
        exits = 0
        answered = None  # the question last answered No while insisting
        after_answer = False
        for attempt in range(60):
            if p.ended() or time.time() > deadline:
                break
            menus = self.screen.menus(p.pid)
            dialog = self.dialog_window()
            if after_answer and not menus and not dialog:
                # The next question is up a moment after the program is at
                # rest in it: the window manager maps it in its own time.
                dialog = self.wait_dialog(3)
            after_answer = False
            if menus:
                self.close_menus()
                self.say("  exit: Esc to close the menus")
            elif dialog:
                self.screen.activate(dialog.id)
                question = dialog.title in ("Vistrl", "vistrl")
                if exits <= 1:
                    if question:
                        key = rng.choice(["alt+n", "alt+n", "alt+n", "Return", "Escape"])
                    elif self.dialog_kind(dialog.title) == "dialog":
                        key = rng.choice(["Return", "Escape"])
                    else:
                        key = "Escape"
                elif question and answered != dialog.id:
                    key = "alt+n"
                    answered = dialog.id
                else:
                    # A box without a No (a message with OK alone) stays
                    # after Alt+N; the one answered may also still be listed
                    # a moment after it closed. Esc only once it stays.
                    if question and self.wait_dialog_gone(dialog.id, 3):
                        continue
                    key = "Escape"
                self.screen.key(key)
                self.say("  exit: %s in %r" % (key, dialog.title))
                after_answer = True
            else:
                exits += 1
                self.screen.activate(p.main)
                self.screen.park()
                self.screen.key("alt+f")
                if self.wait_menu():
                    before = self.open_menus()
                    self.screen.key("x")
                    self.after_choice(before)
                self.say("  exit: File > Exit")
            self.program.settle()
        try:
            code = p.proc.wait(max(deadline - time.time(), 1))
        except subprocess.TimeoutExpired:
            report = self.sandbox.sanitizer_report()
            if report:
                raise sanitizer_failure(report)
            raise Failure("exit", "File > Exit did not end the program within %d s" % EXIT_SECONDS)
        report = self.sandbox.sanitizer_report()
        if report:
            raise sanitizer_failure(report)
        if not self.sandbox.clean_end(p.pid, code):
            raise Failure("crash", describe_status(code) + " on exit")
        p.main = None

    def restart(self, rng):
        self.exit_program(rng)
        self.say("  the program ended; starting it again")
        self.start_program()

    # ---- looking ----

    def sync(self):
        # The program has handled every event sent so far once it answers a ping.
        self.program.ping_main()

    def wait_menu(self):
        self.sync()
        deadline = time.time() + 2
        while not self.screen.menus(self.program.pid):
            if time.time() > deadline:
                return False
            time.sleep(0.05)
        return True

    def wait_dialog_gone(self, wid, seconds):
        """True once the dialog is no longer the one to deal with, within
        the time."""
        self.sync()
        deadline = time.time() + seconds
        while True:
            dialog = self.dialog_window()
            if dialog is None or dialog.id != wid:
                return True
            if time.time() > deadline:
                return False
            time.sleep(0.05)

    def wait_dialog(self, seconds):
        """The dialog to deal with once one shows within the time, or None
        (the program ended, or shows none)."""
        deadline = time.time() + seconds
        while not self.program.ended():
            dialog = self.dialog_window()
            if dialog or time.time() > deadline:
                return dialog
            time.sleep(0.05)
        return None

    def after_choice(self, before):
        """What a key pressed in an open menu did: "submenu" when one opened,
        "closed" when the menus shown before closed (they close a moment
        after the item runs), "shrunk" when the last of them closed, "open"
        when nothing changed (an access key the menu does not have, an item
        that cannot run)."""
        self.sync()
        deadline = time.time() + 1.5
        while True:
            if self.program.ended():
                return "closed"
            now = self.open_menus()
            if now - before:
                return "submenu"
            if not now & before:
                return "closed"
            if now != before:
                return "shrunk"
            if time.time() > deadline:
                return "open"
            time.sleep(0.03)

    def close_menus(self):
        # Esc closes one menu at a time, each a moment after the key.
        for _ in range(6):
            before = self.open_menus()
            if not before:
                return
            self.screen.key("Escape")
            self.after_choice(before)

    def open_menus(self):
        return {i for i, _ in self.screen.menus(self.program.pid)}

    def active_window(self):
        active = self.screen.active_id()
        for w in self.screen.windows(self.program.pid):
            if w.id == active:
                return w
        return None

    def active_title(self):
        w = self.active_window()
        return w.title if w else ""

    def dialog_window(self):
        """The dialog to deal with: the active one, or else the last modal one."""
        windows = self.screen.windows(self.program.pid)
        active = self.screen.active_id()
        for w in windows:
            if w.id == active and w.is_dialog:
                return w
        modal = [w for w in windows if w.modal]
        return modal[-1] if modal else None

    def dialog_kind(self, title):
        if title in self.captions:
            return "dialog"
        if title not in self.unknown_titles:
            self.unknown_titles.add(title)
            self.say("  (a dialog not of the program's resources: %r, given names inside the run only)" % title)
        if "Folder" in title or "Look In" in title:
            return "folder"
        if any(word in title for word in ("Save", "Scan to File", "PDF", "Export")):
            return "save"
        return "open"

    # ---- one step ----

    def note(self, text):
        # What the step has done so far, for the log of a step that fails midway.
        self.doing.append(text)

    def step(self, index):
        rng = random.Random("%d:%d" % (self.seed, index))
        p = self.program
        self.doing = []
        what = None
        try:
            if p.ended():
                self.after_end()
            self.screen.park()
            self.sync()
            menus = self.screen.menus(p.pid)
            dialog = self.dialog_window()
            if menus:
                what = self.menu_step(rng)
            elif dialog:
                what = self.dialog_step(rng, dialog)
            else:
                self.dialog_steps = 0
                what = self.main_step(rng)
            p.settle()
            p.check_alive()
            if p.ended():
                self.after_end()
            elif what.startswith("menu"):
                what += " -> %r" % self.active_title()
        except Failure as f:
            f.during = what or ", ".join(self.doing)
            raise
        return what

    def after_end(self):
        # The program may end by its own Exit item: a clean end is no
        # failure; the run starts it again.
        code = self.program.proc.wait()
        report = self.sandbox.sanitizer_report()
        if report:
            raise sanitizer_failure(report)
        if not self.sandbox.clean_end(self.program.pid, code):
            raise Failure("crash", describe_status(code))
        self.say("  the program ended (status %d); starting it again" % code)
        self.dialog_steps = 0
        self.start_program()

    def menu_step(self, rng):
        """A menu or drop-down list is open: choose in it, or close it."""
        s = self.screen
        before = self.open_menus()
        if rng.random() < 0.25:
            s.key("Escape")
            self.after_choice(before)
            return "menu open: Esc"
        downs = rng.randrange(0, 30)
        self.note("menu open: Down x%d, Return" % downs)
        for _ in range(downs):
            s.key("Down")
        self.sync()
        s.key("Return")
        outcome = self.after_choice(before)
        if outcome == "open":
            self.close_menus()
        return "menu open: Down x%d, Return%s" % (downs, ", nothing ran" if outcome == "open" else "")

    def main_step(self, rng):
        s = self.screen
        p = self.program
        windows = s.windows(p.pid)
        main = next((w for w in windows if w.id == p.main), None)
        if main is None:
            return "no main window"
        utilities = [w for w in windows if w.is_utility]
        kinds = [("menu", 50), ("bars", 8), ("picture", 18), ("key", 10), ("chore", 7),
                 ("utility", 4 if utilities else 0), ("window", 2)]
        kind = weighted(rng, kinds)
        if kind != "utility" and s.active_id() != p.main:
            s.activate(p.main)
        if kind == "menu":
            return self.menu_bar_step(rng, main)
        if kind == "bars":
            bars, _, _ = find_areas(s, main, [w.rect for w in utilities])
            x, y = point_in(rng, bars)
            s.click(x, y)
            return "click on the bars at %d,%d" % (x, y)
        if kind == "picture":
            return self.picture_step(rng, main, [w.rect for w in utilities])
        if kind == "key":
            key = weighted(rng, [("Escape", 3), ("Return", 3), ("Delete", 3), ("Left", 2), ("Right", 2), ("Up", 2),
                                 ("Down", 2), ("ctrl+z", 4), ("ctrl+y", 3), ("ctrl+c", 1), ("ctrl+v", 1),
                                 ("ctrl+x", 1), ("ctrl+a", 1), ("Tab", 1), ("space", 1), ("ctrl+plus", 1),
                                 ("ctrl+minus", 1)])
            s.key(key)
            return "key %s" % key
        if kind == "utility":
            w = rng.choice(utilities)
            x, y = point_in(rng, w.rect)
            if rng.random() < 0.2:
                s.click(x, y, count=2)
                return "double click in %r at %d,%d" % (w.title, x, y)
            s.click(x, y)
            return "click in %r at %d,%d" % (w.title, x, y)
        if kind == "window":
            # The main window's own state, through the window manager.
            action = rng.choice(["maximise", "restore"])
            ev = xevent.ClientMessage(
                window=s.d.create_resource_object("window", p.main), client_type=s.atom("_NET_WM_STATE"),
                data=(32, [1 if action == "maximise" else 0, s.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                           s.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2, 0]))
            s.root.send_event(ev, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
            s.d.flush()
            # The window manager applies it in its own time, or refuses it.
            s.wait_state(p.main, "_NET_WM_STATE_MAXIMIZED_VERT", action == "maximise", 5)
            return "%s the main window" % action
        # The chores: close a window, save, revert, exit and start again.
        chore = weighted(rng, [("close", 4), ("save", 3), ("revert", 2), ("restart", 2)])
        self.note(chore if chore != "restart" else "exit and start again")
        if chore == "save":
            s.key("ctrl+s")
        elif chore == "restart":
            self.restart(rng)
            return "exit and start again"
        else:
            # File > Close or File > Revert by their access keys; a window
            # whose menu lacks the item leaves the menu open.
            s.key("alt+f")
            if self.wait_menu():
                before = self.open_menus()
                s.key("c" if chore == "close" else "v")
                if self.after_choice(before) != "closed":
                    self.close_menus()
                    return chore + ": not offered"
        return chore

    def menu_bar_step(self, rng, main):
        """A menu item of the active window's menu bar, reached as a user
        does with the keyboard: a menu by its access key, a few items down,
        Return; into a submenu the same way."""
        s = self.screen
        p = self.program
        # The bar without a document or the one with; a key the bar shown
        # does not have opens nothing, which is a step too.
        menus = self.bars[2 if main.title == "Vistrl" else 3]
        key, items = rng.choice(menus)
        downs = [rng.randrange(max(items, 1))] + [rng.randrange(16) for _ in range(2)]
        self.note("menu bar: Alt+%s" % key.upper())
        s.key("alt+" + key)
        if not self.wait_menu():
            return "menu bar: Alt+%s opened no menu" % key.upper()
        path = []
        for depth in range(3):
            self.note("Down %d, Return" % downs[depth])
            for _ in range(downs[depth]):
                s.key("Down")
            self.sync()
            before = self.open_menus()
            s.key("Return")
            path.append(downs[depth])
            outcome = self.after_choice(before)
            if outcome == "closed":
                break
            if outcome == "open":
                path.append("nothing ran")
                self.close_menus()
                break
        else:
            self.close_menus()
        return "menu bar: Alt+%s, Down %s, Return" % (key.upper(), path)

    def picture_step(self, rng, main, above):
        s = self.screen
        _, area, child = find_areas(s, main, above)
        target = child if child and rng.random() < 0.85 else area
        x, y = point_in(rng, target)
        action = weighted(rng, [("click", 4), ("drag", 5), ("double", 1), ("right", 1), ("wheel", 1)])
        if action == "click":
            s.click(x, y)
        elif action == "double":
            s.click(x, y, count=2)
        elif action == "right":
            s.click(x, y, button=3)
        elif action == "wheel":
            s.click(x, y, button=rng.choice([4, 5]), count=rng.randrange(1, 4))
        else:
            x1, y1 = point_in(rng, target)
            s.drag(x, y, x1, y1, self.sync)
            return "drag on %s from %d,%d to %d,%d" % ("the window" if target is child else "the area", x, y, x1, y1)
        return "%s on %s at %d,%d" % (action, "the window" if target is child else "the area", x, y)

    def note_act(self, acts, text):
        acts.append(text)
        self.note(text)

    def dialog_step(self, rng, dialog):
        s = self.screen
        self.dialog_steps += 1
        self.note("dialog %r:" % dialog.title)
        if s.active_id() != dialog.id:
            s.activate(dialog.id)
        kind = self.dialog_kind(dialog.title)
        if self.dialog_steps > STUCK_STEPS + STUCK_LIMIT:
            raise Failure("modal", "a dialog stays open whatever is pressed: %r" % dialog.title)
        if self.dialog_steps > STUCK_STEPS:
            # Long enough in dialogs: close them as a user who wants out.
            key = ["Escape", "alt+F4", "Return"][self.dialog_steps % 3]
            s.key(key)
            return "dialog %r: insisting, %s" % (dialog.title, key)
        if kind == "folder":
            key = rng.choice(["Return", "Escape"])
            s.key(key)
            return "folder chooser %r: %s" % (dialog.title, key)
        if kind in ("open", "save"):
            if rng.random() < 0.3:
                s.key("Escape")
                return "file dialog %r: Esc" % dialog.title
            if kind == "open":
                name = os.path.join(self.sandbox.pics, rng.choice([n for n, _ in PICTURES] + ["missing.tif", ""]))
            else:
                name = os.path.join(self.sandbox.out, "%s%d.%s" % (rng.choice(["a", "b", "pic"]),
                                                                   rng.randrange(10),
                                                                   rng.choice(FILE_EXTENSIONS)))
            s.key("ctrl+a")
            s.type(name)
            s.key("Return")
            return "file dialog %r: %s, Return" % (dialog.title, name)
        # One of the program's own dialogs: a few random acts, then mostly an end.
        acts = []
        x0, y0, w, h = dialog.rect
        for _ in range(rng.randrange(1, 5)):
            act = weighted(rng, [("click", 5), ("type", 4), ("tab-type", 3), ("key", 2), ("wheel", 1)])
            if act == "click":
                x, y = point_in(rng, dialog.rect)
                count = 2 if rng.random() < 0.1 else 1
                s.click(x, y, count=count)
                self.note_act(acts, "click %d,%d%s" % (x - x0, y - y0, " twice" if count == 2 else ""))
            elif act in ("type", "tab-type"):
                s.park()
                if act == "tab-type":
                    tabs = rng.randrange(1, 8)
                    for _ in range(tabs):
                        s.key("Tab")
                    self.note_act(acts, "Tab x%d" % tabs)
                value = rng.choice(TYPED_VALUES)
                s.key("ctrl+a")
                s.type(value)
                self.note_act(acts, "type %r" % value)
            elif act == "key":
                s.park()
                key = rng.choice(["space", "Up", "Down", "Home", "End", "shift+Tab", "Prior", "Next"])
                s.key(key)
                self.note_act(acts, key)
            else:
                x, y = point_in(rng, dialog.rect)
                s.click(x, y, button=rng.choice([4, 5]))
                self.note_act(acts, "wheel at %d,%d" % (x - x0, y - y0))
            self.sync()
            now = None if self.program.ended() else self.dialog_window()
            if now is None or now.id != dialog.id or s.menus(self.program.pid):
                break
        else:
            end = weighted(rng, [("Return", 4), ("Escape", 4), ("alt+F4", 1), ("none", 3)])
            s.park()
            if end != "none":
                self.note_act(acts, end)
                s.key(end)
        return "dialog %r: %s" % (dialog.title, ", ".join(acts))


def weighted(rng, choices):
    total = sum(w for _, w in choices)
    pick = rng.random() * total
    for value, w in choices:
        pick -= w
        if pick < 0 and w > 0:
            return value
    return next(value for value, w in reversed(choices) if w > 0)


def point_in(rng, rect):
    x, y, w, h = rect
    return x + rng.randrange(max(w, 1)), y + rng.randrange(max(h, 1))


# ---- one attempt: a fresh desktop and folder, the given steps --------------------------

def attempt(args, indices, log, pictures_cache, captions, deadline=None):
    """Runs the steps given (or steps until the deadline) on a fresh desktop
    and run folder, then exits the program. Returns (failure or None, the
    step indices run, the lines that tell them)."""
    sandbox = Sandbox(args.dir)
    sandbox.lay(pictures_cache, args.program)
    desktop = Desktop(sandbox.root)
    ran = []
    lines = []
    run = None
    screen = None
    try:
        desktop.start()
        screen = Screen(desktop.display_name)
        run = Run(args, sandbox, screen, desktop.display_name, log, captions, menu_bars())
        log_line(log, "seed %d: starting the program on display %s in %s%s" % (
            args.seed, desktop.display_name, sandbox.root,
            " as %s" % sandbox.user.pw_name if sandbox.user else ""), True)
        run.start_program()
        if args.shots:
            os.makedirs(os.path.join(args.dir, "shots"), exist_ok=True)
            subprocess.run(["import", "-display", desktop.display_name, "-window", "root",
                            os.path.join(args.dir, "shots", "start.png")])
        counter = iter(indices) if indices is not None else None
        index = 0
        while True:
            if counter is not None:
                index = next(counter, None)
                if index is None:
                    break
            elif deadline is not None and time.time() >= deadline:
                break
            ran.append(index)
            began = time.time()
            try:
                what = run.step(index)
            except Failure as f:
                f.step = index
                raise
            lines.append("seed %d step %d: %s" % (args.seed, index, what))
            if args.verbose:
                lines[-1] += " [%.2f s]" % (time.time() - began)
            log_line(log, lines[-1], args.verbose)
            if args.shots:
                os.makedirs(os.path.join(args.dir, "shots"), exist_ok=True)
                subprocess.run(["import", "-display", desktop.display_name, "-window", "root",
                                os.path.join(args.dir, "shots", "%05d.png" % index)])
            if counter is None:
                index += 1
                if len(ran) % 50 == 0:
                    log_line(log, "seed %d: %d steps" % (args.seed, len(ran)), True)
        # The end of the run: the program exits cleanly, leak check included.
        run.exit_program(random.Random("%d:end" % args.seed))
        return None, ran, lines
    except Failure as f:
        lines.append("seed %d step %s: %sFAILED: %s" % (
            args.seed, "(the final exit)" if f.step is None else f.step, f.during + " -> " if f.during else "", f))
        log_line(log, lines[-1], True)
        keep_failure(sandbox, args.dir, f)
        return f, ran, lines
    finally:
        if run:
            run.program.kill()
        if screen:
            screen.close()
        desktop.stop()


def keep_failure(sandbox, base, failure):
    """Copies what the failing attempt left (the program's output, the
    sanitizer report) beside the run folder, which the next attempt lays anew."""
    n = 1
    while os.path.exists(os.path.join(base, "failure-%d" % n)):
        n += 1
    folder = os.path.join(base, "failure-%d" % n)
    os.makedirs(folder)
    for name in ("program.log", "helpers.log"):
        if os.path.exists(os.path.join(sandbox.root, name)):
            shutil.copy(os.path.join(sandbox.root, name), folder)
    shutil.copytree(sandbox.san, os.path.join(folder, "sanitizer"))
    with open(os.path.join(folder, "failure.txt"), "w") as f:
        f.write("%s at step %s\n%s\n" % (failure, failure.step, failure.details))


def same_failure(a, b):
    return b is not None and a.kind == b.kind and a.signature == b.signature


def shrink(args, failure, ran, log, pictures_cache, captions):
    """Replays the failing prefix to confirm it, then leaves steps out while
    the run still fails the same way. Returns the shortest list found."""
    budget_end = time.time() + args.shrink_minutes * 60
    steps = ran if failure.step is None else ran[:ran.index(failure.step) + 1]
    log_line(log, "replaying the failing %d steps: --seed %d --steps %d" % (
        len(steps), args.seed, (steps[-1] + 1) if steps else 0), True)
    again, _, lines = attempt(args, steps, log, pictures_cache, captions)
    if not same_failure(failure, again):
        again, _, lines = attempt(args, steps, log, pictures_cache, captions)
        if not same_failure(failure, again):
            log_line(log, "the failure did not come back in two replays: it depends on timing", True)
            return None, None
    log_line(log, "replayed: the same failure", True)
    best = lines

    def fails(candidate):
        f, r, told = attempt(args, candidate, log, pictures_cache, captions)
        if same_failure(failure, f):
            return (r if f.step is None else r[:r.index(f.step) + 1]), told
        return None, None

    current = steps
    # The failing step alone, on a program just started, first: often enough
    # the chain is that short.
    if len(current) > 1:
        found, told = fails(current[-1:])
        if found is not None:
            current, best = found, told
    chunks = 2
    while len(current) > 1 and time.time() < budget_end:
        size = max(1, len(current) // chunks)
        shrunk = False
        # The last step is where it failed; leave it in.
        body, last = current[:-1], current[-1:]
        for start in range(0, len(body), size):
            if time.time() >= budget_end:
                break
            candidate = body[:start] + body[start + size:] + last
            found, told = fails(candidate)
            if found is not None:
                current, best = found, told
                chunks = max(chunks - 1, 2)
                shrunk = True
                log_line(log, "shrunk to %d steps" % len(current), True)
                break
        if not shrunk:
            if size == 1:
                break
            chunks = min(len(body), chunks * 2)
    return current, best


# ---- the command ------------------------------------------------------------------

def main():
    # Ended from outside (a time limit, Ctrl+C), the run still stops its
    # program, window manager and X server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--minutes", type=float, help="run steps for this long (default 2 without --steps or --only)")
    parser.add_argument("--steps", type=int, help="run the first N steps")
    parser.add_argument("--only", help="run only these steps (comma-separated indices)")
    parser.add_argument("--program", default=os.path.join(REPO, "build", "test", "vistrl"))
    parser.add_argument("--dir", help="the run's folder (default /tmp/vistrl-random-run/seed-N)")
    parser.add_argument("--shrink-minutes", type=float, default=20,
                        help="time for replaying and shrinking a failure (0: none)")
    parser.add_argument("--verbose", action="store_true", help="print every step")
    parser.add_argument("--shots", action="store_true", help="keep a screenshot after every step (shots/)")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    if not os.access(args.program, os.X_OK):
        sys.stderr.write("random_run: %s is not built (cmake --build build/test)\n" % args.program)
        return 2
    for tool in ("Xvfb", "openbox"):
        if not shutil.which(tool):
            sys.stderr.write("random_run: %s is missing (Debian: xvfb, openbox)\n" % tool)
            return 2
    if args.dir is None:
        args.dir = os.path.join("/tmp/vistrl-random-run", "seed-%d" % args.seed)
    args.dir = os.path.abspath(args.dir)
    if os.path.exists(args.dir):
        shutil.rmtree(args.dir)
    os.makedirs(args.dir)
    os.chmod(args.dir, 0o755)
    pictures_cache = os.path.join(args.dir, "pictures")
    try:
        make_pictures(pictures_cache)
    except (SetupError, subprocess.CalledProcessError) as e:
        sys.stderr.write("random_run: %s\n" % e)
        return 2
    captions = dialog_captions()
    log = open(os.path.join(args.dir, "log.txt"), "w")
    indices = None
    deadline = None
    if args.only:
        indices = [int(i) for i in args.only.split(",") if i.strip()]
    elif args.steps is not None:
        indices = list(range(args.steps))
    else:
        deadline = time.time() + (args.minutes if args.minutes is not None else 2) * 60
    started = time.time()
    try:
        failure, ran, _ = attempt(args, indices, log, pictures_cache, captions, deadline)
    except SetupError as e:
        sys.stderr.write("random_run: %s\n" % e)
        return 2
    if failure is None:
        log_line(log, "seed %d: passed, %d steps in %.0f s (log: %s)" % (
            args.seed, len(ran), time.time() - started, os.path.join(args.dir, "log.txt")), True)
        return 0
    print("seed %d: FAILED at step %s%s: %s" % (args.seed, failure.step,
                                               " (%s)" % failure.during if failure.during else "", failure))
    print(failure.details[:6000])
    print("the steps before it:")
    with open(os.path.join(args.dir, "log.txt")) as f:
        lines = [line.rstrip() for line in f if " step " in line]
    print("\n".join(lines[-15:]))
    if indices is None or not args.only:
        prefix = (failure.step + 1) if failure.step is not None else len(ran)
        print("replay: %s --seed %d --steps %d" % (sys.argv[0], args.seed, prefix))
    else:
        print("replay: %s --seed %d --only %s" % (sys.argv[0], args.seed, ",".join(str(i) for i in ran)))
    if args.shrink_minutes > 0:
        shortest, told = shrink(args, failure, ran, log, pictures_cache, captions)
        if shortest is not None:
            print("shortest chain found (%d steps): %s --seed %d --only %s" % (
                len(shortest), sys.argv[0], args.seed, ",".join(str(i) for i in shortest)))
            print("\n".join(told))
    print("everything is in %s" % args.dir)
    return 1


if __name__ == "__main__":
    sys.exit(main())
