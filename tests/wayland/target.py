"""A native Wayland window (GTK 4, GDK_BACKEND=wayland) that covers the monitor
and logs each button press with its coordinates, which on a fullscreen window at
the monitor's origin are the desktop's global logical coordinates.
usage: target.py LOGFILE; lines "ready W H", "press BUTTON X Y MONOTONIC_NS N EVENT_MS", where
EVENT_MS is the compositor's own time of the event (milliseconds; GTK hands events on
at its next frame, up to a frame after they came)."""

import os
import sys
import time

os.environ["GDK_BACKEND"] = "wayland"
import gi  # noqa: E402

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

log = open(sys.argv[1], "w", buffering=1)


def pressed(gesture, n, x, y):
    log.write(f"press {gesture.get_current_button()} {x:.1f} {y:.1f} {time.monotonic_ns()} {n} "
              f"{gesture.get_current_event_time()}\n")


def released(gesture, n, x, y):
    log.write(f"release {gesture.get_current_button()} {x:.1f} {y:.1f} {time.monotonic_ns()} {n} "
              f"{gesture.get_current_event_time()}\n")


def mapped(window):
    def report():
        log.write(f"ready {window.get_width()} {window.get_height()}\n")
        return False
    GLib.timeout_add(300, report)


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title="tavrel-target")
    click = Gtk.GestureClick(button=0)
    click.connect("pressed", pressed)
    click.connect("released", released)
    window.add_controller(click)
    window.connect("map", mapped)
    window.fullscreen()
    window.present()


app = Gtk.Application(application_id="org.example.TavrelTarget")
app.connect("activate", activate)
app.run([])
