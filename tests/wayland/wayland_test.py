"""The real tavrel in a headless Wayland desktop, driven from outside: a native
GTK 4 window covers the monitor and logs every press; the test's own portal
session moves the pointer and presses keys as a user would (its keys reach
global shortcuts and the focused window, Xwayland's included); xdotool and xclip
on the session's Xwayland find Tavrel's windows and read its script box.
usage: wayland_test.py kde|gnome path/to/tavrel. Exit 0 passed, 1 failed, 77 skipped."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as sessions  # noqa: E402

KEY_F7, KEY_F8, KEY_F9, KEY_F10 = 0xFFC4, 0xFFC5, 0xFFC6, 0xFFC7
KEY_CONTROL, KEY_RETURN = 0xFFE3, 0xFF0D
BTN_LEFT = 0x110
READY = "已通过桌面门户连接"
NO_PORTAL = "这个桌面没有可用的远程桌面门户"
REFUSED = "未获准远程控制这个桌面"
LOST = "与桌面门户的会话已中断"
NO_SHORTCUTS = "这个桌面不提供全局快捷键"
MAIN = "Tavrel - tavrel.example.org"
# Window layout, unscaled: the load button and the script box (x, y, width, height).
LOAD_BUTTON = (24, 184, 64, 32)
SCRIPT_BOX = (110, 6, 186, 232)

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def gbk_line(kind, x, y):
    word = "左键点击" if kind == "left" else "右键点击"
    return f"{word}（{x}，{y}）\r\n".encode("gbk")


class Tavrel:
    """The real program in the session, its stderr kept in a file."""

    def __init__(self, session, binary, extra=None):
        self.session = session
        self.log = os.path.join(session.folder, f"tavrel-{time.monotonic_ns()}.log")
        self.proc = session.spawn([binary], os.path.basename(self.log)[:-4], extra)
        self.proc_log = os.path.join(session.folder, os.path.basename(self.log))

    def output(self):
        try:
            with open(self.proc_log, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def wait_output(self, text, seconds=30):
        end = time.monotonic() + seconds
        while text not in self.output():
            if time.monotonic() > end or self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        return True

    def end(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Desktop:
    """One session with the target window and the test's own portal client."""

    def __init__(self, kind, binary):
        self.kind = kind
        self.binary = binary
        self.session = sessions.Session(kind).start()
        self.target_log = os.path.join(self.session.folder, "target-presses.log")
        self.target = None
        # AT-SPI, in this process, finds its bus through the session's.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.session.env["DBUS_SESSION_BUS_ADDRESS"]
        import portal_client
        self.hands = portal_client.PortalClient(self.session.env["DBUS_SESSION_BUS_ADDRESS"])

    def show_target(self):
        """Opens the fullscreen target window, which takes the focus."""
        self.target = self.session.spawn(
            ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "target.py"), self.target_log],
            "target", {"GDK_BACKEND": "wayland"})
        self.wait(lambda: "ready" in self.target_text(), 30, "the target window")

    def close_target(self):
        self.target.terminate()
        self.target.wait(10)
        os.unlink(self.target_log)

    def wait(self, test, seconds, what):
        end = time.monotonic() + seconds
        while not test():
            if time.monotonic() > end:
                raise AssertionError(f"{what} did not come within {seconds} s")
            time.sleep(0.05)

    def target_text(self):
        try:
            with open(self.target_log) as f:
                return f.read()
        except OSError:
            return ""

    def presses(self):
        """The target's presses so far: (button, x, y, seconds)."""
        out = []
        for line in self.target_text().splitlines():
            p = line.split()
            if p[0] == "press":
                out.append((int(p[1]), float(p[2]), float(p[3]), int(p[4]) / 1e9))
        return out

    def x(self, *argv, stdin=None):
        r = subprocess.run(list(argv), env=self.session.env, input=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=30)
        return r.stdout.decode(errors="replace")

    def window_ids(self, name):
        # Compared here: xdotool's own pattern does not match the dialogs' Chinese titles.
        return [i for i in self.x("xdotool", "search", "--onlyvisible", "--name", ".").split()
                if self.x("xdotool", "getwindowname", i).rstrip("\n") == name]

    def raise_window(self, name):
        """Activates an X window as a task bar would: GNOME keeps a focused fullscreen window above the rest."""
        for i in self.window_ids(name)[:1]:
            self.x("xdotool", "windowactivate", i)
            time.sleep(0.3)

    def window(self, name):
        """A viewable X window named exactly name: (x, y, width, height), or None."""
        ids = self.window_ids(name)
        if not ids:
            return None
        # xwininfo, not xdotool: under a window manager that frames windows (GNOME's
        # mutter) xdotool adds the frame's offset twice.
        info = {}
        for line in self.x("xwininfo", "-id", ids[0]).splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        try:
            return tuple(int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
        except (KeyError, ValueError):  # gone meanwhile
            return None

    def wait_window(self, name, seconds=15, gone=False):
        end = time.monotonic() + seconds
        while (self.window(name) is None) != gone:
            if time.monotonic() > end:
                return None if not gone else self.window(name)
            time.sleep(0.1)
        return self.window(name)

    def click_control(self, control):
        wx, wy, _, _ = self.window(MAIN)
        cx, cy, cw, ch = control
        self.hands.click(wx + cx + cw // 2, wy + cy + ch // 2)
        time.sleep(0.3)

    def chord(self, key):
        self.hands.tap(key, hold=0.02, modifiers=(KEY_CONTROL,))

    def paste(self, text):
        """Puts text on Xwayland's clipboard and pastes it into the focused field."""
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], env=self.session.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        self.wait(lambda: self.x("xclip", "-selection", "clipboard", "-o") == text, 10, "the clipboard")
        self.chord(ord("a"))
        self.chord(ord("v"))
        time.sleep(0.2)
        owner.kill()
        owner.wait()

    def activate_main(self):
        """Gives Tavrel's window the focus: a click on its empty bottom edge (a first click may only activate)."""
        self.raise_window(MAIN)
        wx, wy, ww, wh = self.window(MAIN)
        self.hands.click(wx + ww // 2, wy + wh - 6)
        time.sleep(0.4)

    def load_script(self, path):
        self.activate_main()
        self.click_control(LOAD_BUTTON)
        dialog = self.wait_window("打开", 3)
        if dialog is None:  # GNOME may take the first click on an X11 window as its activation alone
            self.click_control(LOAD_BUTTON)
            dialog = self.wait_window("打开")
        if not check(dialog is not None, "the load button opens the file chooser"):
            return
        time.sleep(0.3)
        dx, dy, dw, dh = dialog
        self.hands.click(dx + dw - 190, dy + dh - 58)  # the file name field
        self.paste(path)
        self.hands.tap(KEY_RETURN, hold=0.02)
        check(self.wait_window("打开", gone=True) is None, "the file chooser closes")
        time.sleep(0.3)

    def script_text(self):
        """The script box's text as the clipboard gives it."""
        self.activate_main()
        self.click_control(SCRIPT_BOX)
        self.chord(ord("a"))
        self.chord(ord("c"))
        time.sleep(0.2)
        return self.x("xclip", "-selection", "clipboard", "-o")

    def dismiss_message(self, seconds=15):
        """Presses the message box's button; false when none came."""
        box = self.wait_window("Tavrel", seconds)
        if box is None:
            return False
        self.raise_window("Tavrel")
        bx, by, bw, bh = self.window("Tavrel")
        self.hands.click(bx + bw - 60, by + bh - 20)  # its one button, bottom right
        if self.wait_window("Tavrel", 5, gone=True) is None:
            return True
        self.hands.tap(KEY_RETURN, hold=0.02)
        return self.wait_window("Tavrel", 5, gone=True) is None

    def stop(self):
        self.session.stop()


def script_file(folder, points):
    path = os.path.join(folder, "script.txt")
    with open(path, "wb") as f:
        for kind, x, y in points:
            f.write(gbk_line(kind, x, y))
    return path


def check_replay(desktop, since, expected, stop):
    """Waits for the expected presses after since; stop() is called after the first."""
    def after():
        return [p for p in desktop.presses() if p[3] > since]
    try:
        desktop.wait(lambda: len(after()) >= 1, 5, "the first replayed click")
    except AssertionError:
        check(False, "F9 replays the script into the Wayland window")
        return
    stop()
    time.sleep(len(expected) + 1.5)  # the rest of the pass, and a second more: nothing after it
    seen = after()
    check([(b, round(x), round(y)) for b, x, y, _ in seen] == expected,
          f"replayed clicks land at the script's coordinates, left and right: {seen} vs {expected}")
    gaps = [round((b[3] - a[3]) * 1000) for a, b in zip(seen, seen[1:])]
    check(all(900 <= g <= 1100 for g in gaps), f"one click a second: {gaps} ms")


def test_kde(binary):
    d = Desktop("kde", binary)
    try:
        print(f"KDE session up; Xwayland {d.session.env['DISPLAY']}", flush=True)
        d.show_target()
        d.hands.open()
        loaded = [("left", 200, 150), ("right", 1000, 650)]
        path = script_file(d.session.folder, loaded)
        app = Tavrel(d.session, binary)
        check(app.wait_output(READY), "Tavrel reaches a ready portal session, with no dialog on KDE")
        check(d.wait_window(MAIN) is not None, "Tavrel's window shows")
        time.sleep(0.5)
        d.load_script(path)
        text = d.script_text()
        check(text == b"".join(gbk_line(*p) for p in loaded).decode("gbk").replace("\r", ""),
              f"the script is loaded: {text!r}")

        # The Wayland window takes the focus; the pointer goes where each line is recorded.
        d.hands.click(1200, 760)
        time.sleep(0.3)
        recorded = [("left", 640, 360), ("right", 777, 444)]
        for (kind, x, y), key in zip(recorded, (KEY_F7, KEY_F8)):
            d.hands.move(x, y)
            time.sleep(0.15)
            d.hands.tap(key, hold=0.05)
            time.sleep(0.3)
        # F9 as a tap far shorter than a poll: press and release reach Tavrel between two polls.
        start = time.monotonic()
        d.hands.key(KEY_F9, True)
        d.hands.key(KEY_F9, False)
        expected = [(1, 200, 150), (3, 1000, 650), (1, 640, 360), (3, 777, 444)]
        check_replay(d, start, expected, lambda: d.hands.tap(KEY_F10, hold=0.05))
        app.end()
        # KWin keeps the focused fullscreen window above new ones: it would cover the message.
        d.close_target()

        # No portal on the bus: Tavrel starts, says so, and keeps the X11 behaviour.
        bare = d.session.bare_bus()
        app = Tavrel(d.session, binary, {"DBUS_SESSION_BUS_ADDRESS": bare})
        check(app.wait_output(NO_PORTAL, 15), "without a portal Tavrel says so")
        check(d.wait_window(MAIN) is not None, "without a portal Tavrel's window shows")
        check(d.dismiss_message(), "the message about the missing portal shows once, and goes")
        check(app.proc.poll() is None, "without a portal Tavrel keeps running")
        check(app.output().count(NO_PORTAL) == 1, "the message is given once")
        app.end()
    finally:
        d.stop()


def main():
    kind, binary = sys.argv[1], os.path.abspath(sys.argv[2])
    try:
        {"kde": test_kde, "gnome": test_gnome}[kind](binary)
    except sessions.Unavailable as e:
        print(f"SKIPPED: this machine cannot run the {kind} session: {e}")
        return 77
    except AssertionError as e:
        check(False, str(e))
    print(f"{kind}: {'FAILED: ' + '; '.join(failures) if failures else 'all passed'}")
    return 1 if failures else 0


def answering(share, every=0.5):
    """An on_waiting callback that answers GNOME's consent dialog once it shows."""
    import consent
    state = {"next": 0.0, "done": False}

    def poll():
        if not state["done"] and time.monotonic() >= state["next"]:
            state["next"] = time.monotonic() + every
            state["done"] = consent.answer(share)
        return state["done"]
    return poll


def wait_answered(app, share, text, seconds=30):
    poll = answering(share)
    end = time.monotonic() + seconds
    while time.monotonic() < end and text not in app.output():
        poll()
        time.sleep(0.1)
    return text in app.output()


def clear_of(rect, points):
    x, y, w, h = rect
    return all(not (x - 20 <= px < x + w + 20 and y - 60 <= py < y + h + 20) for _, px, py in points)


def test_gnome(binary):
    # GNOME keeps a focused fullscreen window above every other, and Tavrel's
    # hotkeys count there only while an X11 window has the focus: the target opens
    # once F9 has been pressed in Tavrel, and the script's first line waits for it.
    d = Desktop("gnome", binary)
    try:
        print(f"GNOME session up; Xwayland {d.session.env['DISPLAY']}", flush=True)
        devices = d.hands.open(on_dialog=answering(True))
        if devices & 3 != 3:
            raise AssertionError(f"the test's own portal session has devices {devices}, not keyboard and pointer")
        d.hands.tap(0xFF1B)  # Escape: the shell starts in its overview
        time.sleep(0.5)
        loaded = [("left", 1000, 650), ("right", 1150, 200)]
        path = os.path.join(d.session.folder, "script.txt")
        with open(path, "wb") as f:
            f.write("延时（2500）\r\n".encode("gbk") + b"".join(gbk_line(*p) for p in loaded))
        script = open(path, "rb").read().decode("gbk").replace("\r", "")

        # Consent refused: one message, the script stays, clicks go to X11 alone.
        app = Tavrel(d.session, binary)
        check(wait_answered(app, False, REFUSED), "refusing consent gives the message")
        check(d.dismiss_message(), "the refusal's message shows and goes")
        check(app.output().count(REFUSED) == 1 and NO_SHORTCUTS not in app.output(), "one message only")
        check(app.proc.poll() is None and d.window(MAIN) is not None, "refused, Tavrel's window stays")
        d.load_script(path)
        start = time.monotonic()
        d.hands.tap(KEY_F9, hold=0.05)
        d.show_target()
        time.sleep(5)
        check(not [p for p in d.presses() if p[3] > start], "refused, no click reaches the Wayland window")
        where = d.x("xdotool", "getmouselocation")
        check(where.startswith("x:1150 y:200 "), f"refused, the clicks go through X11 (its pointer at {where.strip()})")
        check(app.proc.poll() is None, "refused, Tavrel keeps running")
        d.close_target()
        check(d.script_text() == script, "refused, the script is kept")
        app.end()

        # Consent given through the dialog: clicks and the cursor reach every window;
        # the keys count while an X11 window has the focus, as the message says.
        app = Tavrel(d.session, binary)
        check(wait_answered(app, True, READY), "with consent given, Tavrel reaches a ready portal session")
        check(NO_SHORTCUTS in app.output(), "GNOME 43 has no global shortcuts, and Tavrel says what works")
        check(d.dismiss_message(), "the message shows and goes")
        d.load_script(path)
        # Tavrel keeps the focus while the pointer is away from every X11 window,
        # where Xwayland's own idea of the pointer goes stale: the position comes
        # from the screen cast's cursor metadata.
        d.activate_main()
        recorded = [("right", 900, 500), ("left", 300, 700)]
        for kind, x, y in recorded:
            d.hands.move(x, y)
            time.sleep(0.2)
            d.hands.tap(KEY_F8 if kind == "right" else KEY_F7, hold=0.05)
            time.sleep(0.3)
        text = d.script_text()
        check(text == script + b"".join(gbk_line(*p) for p in recorded).decode("gbk").replace("\r", ""),
              f"the script is loaded and F8, F7 record the pointer outside X11 windows: {text!r}")
        start = time.monotonic()
        d.hands.tap(KEY_F9, hold=0.05)
        d.show_target()
        check_replay(d, start, [(1, 1000, 650), (3, 1150, 200), (3, 900, 500), (1, 300, 700)], lambda: None)
        d.close_target()

        # The portal goes away (as when the desktop's own portal process ends): one
        # message, even after the one about the shortcuts, and Tavrel goes on. (The
        # test's own portal session ends with it, so its hands are gone from here.)
        portal = next(p for p in d.session.procs if p.args[:1] == ["/usr/libexec/xdg-desktop-portal"])
        portal.terminate()
        check(app.wait_output(LOST, 15), "a lost portal is told")
        check(d.wait_window("Tavrel") is not None, "the lost session's message shows after the earlier one")
        time.sleep(0.5)
        check(app.output().count(LOST) == 1 and app.proc.poll() is None, "once, and Tavrel keeps running")
        app.end()
    finally:
        d.stop()


if __name__ == "__main__":
    sys.exit(main())
