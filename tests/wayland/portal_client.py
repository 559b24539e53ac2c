"""The test's own hands inside a Wayland session: a RemoteDesktop portal session
with a keyboard and a pointer, as a remote-desktop client would open it. Keys
pressed this way reach whatever has the focus, global shortcuts included; the
pointer moves in the desktop's global logical coordinates."""

import itertools
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
OBJECT = "/org/freedesktop/portal/desktop"
REMOTE = "org.freedesktop.portal.RemoteDesktop"
CAST = "org.freedesktop.portal.ScreenCast"
_tokens = itertools.count(1)


class Refused(Exception):
    pass


class PortalClient:
    def __init__(self, address):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.session = None
        self.streams = []

    def pump(self, seconds=0.0):
        end = time.monotonic() + seconds
        ctx = GLib.MainContext.default()
        while True:
            while ctx.iteration(False):
                pass
            if time.monotonic() >= end:
                return
            time.sleep(0.01)

    def request(self, interface, method, args, options, timeout=60, on_waiting=None):
        """A portal call answered through a Request: the results, or Refused."""
        token = f"test{next(_tokens)}"
        sender = self.bus.get_unique_name()[1:].replace(".", "_")
        path = f"/org/freedesktop/portal/desktop/request/{sender}/{token}"
        answer = {}

        def on_response(_bus, _sender, _path, _iface, _signal, params, *_):
            answer["code"], answer["results"] = params.unpack()
        sub = self.bus.signal_subscribe(None, "org.freedesktop.portal.Request", "Response", path, None,
                                        Gio.DBusSignalFlags.NONE, on_response)
        options = dict(options, handle_token=GLib.Variant("s", token))
        self.bus.call_sync(PORTAL, OBJECT, interface, method, GLib.Variant(f"({args[0]}a{{sv}})", args[1] + (options,)),
                           None, Gio.DBusCallFlags.NONE, -1, None)
        end = time.monotonic() + timeout
        while "code" not in answer and time.monotonic() < end:
            self.pump(0.05)
            if on_waiting is not None:
                on_waiting()
        self.bus.signal_unsubscribe(sub)
        if answer.get("code") != 0:
            raise Refused(f"{method}: {answer.get('code')}")
        return answer["results"]

    def open(self, on_dialog=None):
        """Opens a keyboard and pointer session over every monitor; on_dialog answers a consent dialog."""
        r = self.request(REMOTE, "CreateSession", ("", ()), {"session_handle_token": GLib.Variant("s", "test")})
        self.session = r["session_handle"]
        self.request(REMOTE, "SelectDevices", ("o", (self.session,)), {"types": GLib.Variant("u", 3)})
        self.request(CAST, "SelectSources", ("o", (self.session,)),
                     {"types": GLib.Variant("u", 1), "multiple": GLib.Variant("b", True)})
        r = self.request(REMOTE, "Start", ("os", (self.session, "")), {}, on_waiting=on_dialog)
        self.streams = [(node, props.get("position", (0, 0)), props.get("size", (0, 0))) for node, props in r["streams"]]
        return r["devices"]

    def notify(self, method, signature, *args):
        self.bus.call_sync(PORTAL, OBJECT, REMOTE, method,
                           GLib.Variant(f"(oa{{sv}}{signature})", (self.session, {}) + args),
                           None, Gio.DBusCallFlags.NONE, -1, None)

    def move(self, x, y):
        for node, (sx, sy), (w, h) in self.streams:
            if sx <= x < sx + w and sy <= y < sy + h:
                self.notify("NotifyPointerMotionAbsolute", "udd", node, float(x - sx), float(y - sy))
                return
        raise ValueError(f"{x},{y} is on no monitor")

    def button(self, code, down):
        self.notify("NotifyPointerButton", "iu", code, 1 if down else 0)

    def click(self, x, y, code=0x110):
        self.move(x, y)
        self.button(code, True)
        self.button(code, False)

    def key(self, keysym, down):
        self.notify("NotifyKeyboardKeysym", "iu", keysym, 1 if down else 0)

    def tap(self, keysym, hold=0.05, modifiers=()):
        for m in modifiers:
            self.key(m, True)
        self.key(keysym, True)
        time.sleep(hold)
        self.key(keysym, False)
        for m in reversed(modifiers):
            self.key(m, False)
        time.sleep(0.03)

    def type_text(self, text):
        for ch in text:
            self.tap(ord(ch), hold=0.01)
