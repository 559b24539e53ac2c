"""Takes the README's picture of GNOME's consent dialog: the real tavrel starts in a
headless GNOME session, the test switches "Allow remote interaction" on, and GNOME
Shell's own screenshot service saves the screen, cut to the dialog and Tavrel.
usage: consent_shot.py path/to/tavrel OUT.png (needs ImageMagick's convert)."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wayland_test  # noqa: E402
from gi.repository import GLib  # noqa: E402


def screenshot(bus, path):
    # The shell serves only its own screenshot tools; on this private bus the name is free to take.
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  GLib.Variant("(su)", ("org.gnome.Screenshot", 0)), None, 0, -1, None)
    bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                  "Screenshot", GLib.Variant("(bbs)", (False, False, path)), None, 0, -1, None)


def main():
    binary, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    d = wayland_test.Desktop("gnome", binary)
    try:
        import consent
        d.hands.open(on_dialog=wayland_test.answering(True))
        d.hands.tap(0xFF1B)  # Escape: the shell starts in its overview
        app = wayland_test.Tavrel(d.session, binary)
        d.wait(lambda: consent._dialog_controls() is not None, 30, "the consent dialog")
        time.sleep(1)
        for role, name, a in consent._dialog_controls():
            if role == "check box" and name == "Allow remote interaction":
                a.do_action(0)
        time.sleep(1)
        whole = os.path.join(d.session.folder, "whole.png")
        screenshot(d.hands.bus, whole)
        subprocess.run(["convert", whole, "-crop", "920x600+0+0", "+repage", "-strip", out], check=True)
        consent.answer(False)
        app.end()
    finally:
        d.stop()


if __name__ == "__main__":
    main()
