"""Answers GNOME's "Remote desktop" portal dialog through AT-SPI, as a user would
with the mouse: switches "Allow remote interaction" on and presses Share, or
presses Cancel. Keys sent to the dialog do nothing (it never has the keyboard)."""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

Atspi.init()


def _walk(accessible, found, depth=0):
    try:
        name = accessible.get_name() or ""
        found.append((accessible.get_role_name(), name, accessible))
        if depth < 30:
            for i in range(accessible.get_child_count()):
                _walk(accessible.get_child_at_index(i), found, depth + 1)
    except Exception:  # an accessible that went away while it was read
        pass


def _dialog_controls():
    """The open dialog's controls by name, from every application but the shell itself."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_name() == "gnome-shell":
                continue
        except Exception:
            continue
        found = []
        _walk(app, found)
        if any(role == "frame" and name == "Remote desktop" for role, name, _ in found):
            return found
    return None


def answer(share):
    """Answers the dialog if one is open; true once it has been answered."""
    controls = _dialog_controls()
    if controls is None:
        return False
    if share:
        for role, name, a in controls:
            # Off when the dialog opens (its accessible state does not say so reliably).
            if role == "check box" and name == "Allow remote interaction":
                a.do_action(0)
                time.sleep(0.5)  # the dialog takes the switch's change before Share
    word = "Share" if share else "Cancel"
    for role, name, a in controls:
        if role == "push button" and name.split()[-1:] == [word]:
            a.do_action(0)
            return True
    return False
