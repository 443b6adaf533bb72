#!/usr/bin/python3
"""Drives the real Marrowby window on a private X server, as a user without a mouse would:

  drive_window.py keyboard BUILD_DIR   keys only (xdotool)
  drive_window.py atspi BUILD_DIR      accessible actions only (AT-SPI, as a screen reader)

Both choose a range, type the dates, tick a type box, mark two orders, save, and send to
the stand-in mail service; then they check the saved package (mrw verify, mrw list), the
export log and the mail in the outbox. Everything lives in a folder of its own: home,
runtime and temporary folders, the demo database, the mail service's outbox. Exit code 77
(skipped) only when there is no Xvfb.
"""
import datetime
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
ADDRESS = "kunde@example.org"


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def wait_for(what, check, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


class Stand:
    """The private X server, folders, demo database and mail service around one run."""

    def __init__(self, build):
        self.build = build
        self.root = tempfile.mkdtemp(prefix="mrw-window-")
        self.processes = []
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        for folder in (home, runtime, os.path.join(self.root, "tmp")):
            os.makedirs(folder, mode=0o700)
        self.db = os.path.join(self.root, "db") + "/"
        self.outbox = os.path.join(self.root, "outbox") + "/"
        self.runtime = runtime + "/"
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "TMPDIR": os.path.join(self.root, "tmp"),
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "QM_REGISTRY_FILE": os.path.join(self.root, "registry.ini"),
            "LANG": "de_DE.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            # The X11 platform's D-Bus connection keeps a few allocations until exit.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        self.today = datetime.date.today()

    def run(self, *args, check=True):
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=60)
        if check and r.returncode != 0:
            fail("%s: exit %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
        return r

    def mrw(self, *args, check=True):
        return self.run(os.path.join(self.build, "mrw"), *args, check=check)

    def start(self, args, **kwargs):
        p = subprocess.Popen(args, env=self.env, **kwargs)
        self.processes.append(p)
        return p

    def start_x(self):
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                   pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            fail("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def prepare(self):
        self.mrw("demo-db", self.db, "--orders", "300", "--seed", "5", "--today", self.today.strftime("%d.%m.%Y"))
        self.mrw("mail-account", self.db, "kasse", "--from", "kasse@firma.example", "--name", "Kasse")
        service = self.start([os.path.join(self.build, "mailservice"), "--socket-dir", self.runtime,
                              "--outbox", self.outbox, "--data", self.runtime + "maildata/"])
        wait_for("the mail service", lambda: os.path.exists(self.runtime + "QML-MAILLOCALSERVICE") or
                 service.poll() is not None)
        if service.poll() is not None:
            fail("the mail service ended at once")

    def start_window(self):
        self.window = self.start([os.path.join(self.build, "Marrowby"), self.db.rstrip("/"), "1", "12340"],
                                 stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "marrowby.err"), "w"))

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    # --- what the run left behind --------------------------------------------------------

    def expected_orders(self, begin, end):
        """The order numbers of rows 1 and 3 of the view, as `mrw export --list` shows it."""
        r = self.mrw("export", self.db, "--today", self.today.strftime("%d.%m.%Y"), "--range",
                     begin.strftime("%d.%m.%Y") + "-" + end.strftime("%d.%m.%Y"), "--list")
        rows = [f for f in (line.split("\t") for line in r.stdout.splitlines()) if len(f) > 1 and f[1].isdigit()]
        if len(rows) < 3:
            fail("the view holds fewer than three orders:\n" + r.stdout)
        return [rows[0][1], rows[2][1]]

    def log_lines(self, action):
        path = self.db + "MRW/exported.txt"
        if not os.path.exists(path):
            return []
        with open(path, encoding="cp1252") as f:
            return [line for line in f.read().splitlines() if " " + action in line]

    def saved_package(self):
        found = []
        for folder, _, files in os.walk(self.env["HOME"]):
            found += [os.path.join(folder, f) for f in files if f.endswith(".Qtf")]
        return found

    def check(self, orders):
        packages = self.saved_package()
        if len(packages) != 1:
            fail("expected one saved package, found %s" % packages)
        self.mrw("verify", packages[0])
        listing = self.mrw("list", packages[0]).stdout
        if "auftraege.adt" not in listing.lower():
            fail("the package holds no order table:\n" + listing)
        for action in ("Gespeichert", "Gesendet nach " + ADDRESS):
            lines = wait_for("the log of " + action, lambda: len(self.log_lines(action)) == 2 and self.log_lines(action))
            for order in orders:
                if not any(order in line for line in lines):
                    fail("order %s is not in the log of %r:\n%s" % (order, action, "\n".join(lines)))
        mails = wait_for("the mail in the outbox", lambda: os.listdir(self.outbox) if os.path.isdir(self.outbox) else [])
        with open(os.path.join(self.outbox, mails[0]), encoding="latin-1", newline="") as f:
            mail = f.read()
        if "\r\nTo: " + ADDRESS + "\r\n" not in mail or ".Qtf" not in mail:
            fail("the mail is not the package to %s:\n%s" % (ADDRESS, mail[:2000]))


# --- keys only ------------------------------------------------------------------------------

def xdotool(stand, *args):
    return stand.run("xdotool", *args).stdout.strip()


def find_window(stand, title, timeout=20.0):
    def search():
        r = stand.run("xdotool", "search", "--onlyvisible", "--name", title, check=False)
        ids = r.stdout.split()
        return ids[-1] if ids else None
    return wait_for("window " + title, search, timeout)


def keys(stand, window, *names):
    xdotool(stand, "windowfocus", "--sync", window)
    for name in names:
        xdotool(stand, "key", "--clearmodifiers", name)
        time.sleep(0.15)


def type_text(stand, window, text):
    xdotool(stand, "windowfocus", "--sync", window)
    xdotool(stand, "type", "--delay", "40", text)
    time.sleep(0.2)


def visible_boxes(stand):
    return stand.run("xdotool", "search", "--onlyvisible", "--name", "^ Auftrag Export$", check=False).stdout.split()


def answer_box(stand, key):
    """Answers the next message box or question (the program's title) with a key."""
    box = find_window(stand, "^ Auftrag Export$")
    time.sleep(0.5)  # until the box has the keyboard focus
    keys(stand, box, key)
    wait_for("the box to close", lambda: box not in visible_boxes(stand))


def drive_by_keys(stand, begin, end):
    # The caption names the database once the deferred start is through (slow on a busy
    # machine with a sanitizer build).
    main = find_window(stand, "^Auftrag-Export,", 90.0)
    time.sleep(1.0)  # the deferred start has pressed "Heute"
    keys(stand, main, "alt+3")  # "30Tage"
    time.sleep(0.5)
    # From "30Tage" Tab reaches the begin date: a short date, then Enter; the end date in full.
    keys(stand, main, "Tab", "ctrl+a")
    type_text(stand, main, "%d.%d.%02d" % (begin.day, begin.month, begin.year % 100))
    keys(stand, main, "Return", "Tab", "ctrl+a")
    type_text(stand, main, end.strftime("%d.%m.%Y"))
    # "Typen..", then into the type grid: clear the quotations' "Fertige" (the default box),
    # tick "Unfertige" of the order confirmations.
    keys(stand, main, "Tab", "space", "Tab", "space", "Down", "Down", "Down", "Down", "Right", "space")
    # The order grid: mark the first and the third row.
    keys(stand, main, "Tab", "space", "Down", "Down", "space")  # arriving, the first row is current
    keys(stand, main, "alt+p")  # "Speichern"
    answer_box(stand, "Escape")  # no message for the receiver
    answer_box(stand, "Escape")  # saved
    keys(stand, main, "alt+s")  # "Senden"
    answer_box(stand, "Escape")  # no message
    dialog = find_window(stand, "^Emailadresse eingeben:$")
    time.sleep(0.5)
    keys(stand, dialog, "ctrl+a")
    type_text(stand, dialog, ADDRESS)
    keys(stand, dialog, "Return")


# --- accessible actions only -----------------------------------------------------------------

def drive_by_atspi(stand, begin, end):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def find(root, role, name=None, depth=0):
        """Depth-first search that does not walk into tables (their cells are many)."""
        if root is None or depth > 30:
            return None
        if root.get_role() == role and (name is None or root.get_name() == name):
            return root
        if root.get_role() in (Atspi.Role.TABLE, Atspi.Role.TREE_TABLE):
            return None
        for i in range(root.get_child_count()):
            hit = find(root.get_child_at_index(i), role, name, depth + 1)
            if hit:
                return hit
        return None

    def application():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name().strip() in ("Marrowby", "Auftrag Export"):
                return app
        return None

    def dump(node, depth=0):
        if node is None or depth > 12:
            return
        print("  " * depth + "%s %r" % (node.get_role_name(), node.get_name()), file=sys.stderr)
        if node.get_role() != Atspi.Role.TABLE:
            for i in range(node.get_child_count()):
                dump(node.get_child_at_index(i), depth + 1)

    def control(role, name, timeout=20.0):
        try:
            return wait_for("%s %r" % (role.value_nick, name), lambda: find(application(), role, name), timeout)
        except Failure:
            if os.environ.get("MRW_E2E_DEBUG"):
                dump(Atspi.get_desktop(0))
            raise

    def act(target, wanted=None):
        names = [target.get_action_name(i) for i in range(target.get_n_actions())]
        index = names.index(wanted) if wanted in names else 0
        if not target.do_action(index):
            fail("action %s of %r failed" % (names, target.get_name()))
        time.sleep(0.3)

    def set_text(target, text):
        if not target.set_text_contents(text):
            fail("cannot set the text of %r" % target.get_name())
        time.sleep(0.3)

    def answer(button_name):
        act(control(Atspi.Role.PUSH_BUTTON, button_name))

    def toggle_cell(table_name, row, column):
        table = control(Atspi.Role.TABLE, table_name)
        cell = table.get_accessible_at(row, column)
        act(cell, "Toggle")

    def started():
        """The caption names the database once the deferred start is through."""
        app = application()
        if app is None:
            return False
        windows = [app.get_child_at_index(i) for i in range(app.get_child_count())]
        return any(w is not None and (w.get_name() or "").startswith("Auftrag-Export,") for w in windows)

    wait_for("the database in the caption", started, 90.0)
    time.sleep(1.0)
    act(control(Atspi.Role.CHECK_BOX, "30Tage"))
    set_text(control(Atspi.Role.TEXT, "Datum, Beginn"), begin.strftime("%d.%m.%Y"))
    set_text(control(Atspi.Role.TEXT, "Datum, Ende"), end.strftime("%d.%m.%Y"))
    act(control(Atspi.Role.CHECK_BOX, "Typen.."))
    toggle_cell("Typen", 0, 1)  # "ANGEBOT", "Fertige": cleared
    toggle_cell("Typen", 4, 2)  # "AUFTRAGSBESTÄTIGUNG", "Unfertige"
    toggle_cell("Aufträge", 0, 1)
    toggle_cell("Aufträge", 2, 1)
    act(control(Atspi.Role.PUSH_BUTTON, "Speichern"))
    answer("Nein")  # no message for the receiver
    answer("Schließen")  # saved
    act(control(Atspi.Role.PUSH_BUTTON, "Senden"))
    answer("Nein")
    set_text(control(Atspi.Role.TEXT, "Emailadresse"), ADDRESS)
    dialog = control(Atspi.Role.DIALOG, "Emailadresse eingeben:")
    act(find(dialog, Atspi.Role.PUSH_BUTTON, "Senden"))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("keyboard", "atspi"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, build = sys.argv[1], os.path.abspath(sys.argv[2])
    if not shutil.which("Xvfb"):
        print("SKIPPED: no Xvfb (scripts/install-deps installs it)")
        return SKIP
    if mode == "atspi" and "DBUS_SESSION_BUS_ADDRESS" not in os.environ.get("MRW_E2E_INNER", ""):
        # A session bus of its own, on which the accessibility bus starts when asked for.
        env = dict(os.environ, MRW_E2E_INNER="DBUS_SESSION_BUS_ADDRESS")
        return subprocess.run(["dbus-run-session", "--", sys.executable, __file__, mode, build], env=env).returncode

    stand = Stand(build)
    try:
        stand.start_x()
        stand.prepare()
        if mode == "atspi":
            stand.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            stand.env["QT_ACCESSIBILITY"] = "1"
        stand.start_window()
        begin = stand.today - datetime.timedelta(days=20)
        end = stand.today
        if mode == "keyboard":
            drive_by_keys(stand, begin, end)
        else:
            drive_by_atspi(stand, begin, end)
        stand.check(stand.expected_orders(begin, end))
        if stand.window.poll() is not None:
            fail("Marrowby ended during the run")
        print("OK: %s drove range, dates, type box, marks, save and send" % mode)
        return 0
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        if shutil.which("import") and "DISPLAY" in stand.env:
            shot = os.path.join(stand.root, "failure.png")
            subprocess.run(["import", "-window", "root", shot], env=stand.env, capture_output=True)
            print("screen at the failure: " + shot + " (MRW_E2E_KEEP=1 keeps it)", file=sys.stderr)
        return 1
    finally:
        stand.stop()
        if os.environ.get("MRW_E2E_KEEP"):
            print("kept " + stand.root)
        else:
            shutil.rmtree(stand.root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
