"""Headless Wayland desktops for the tests: KDE Plasma's KWin or GNOME Shell, each
with a private session bus, PipeWire, WirePlumber, the desktop portal and Xwayland,
inside a folder of its own. Every process started, and whatever those start, is
ended by its pid when the session stops."""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
PR_SET_PDEATHSIG = 1


class Unavailable(Exception):
    """This machine cannot run the session (missing programs, no software GL)."""


def _signal(pids, sig):
    """Sends sig to each of pids that is still there."""
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def _children_of(pids):
    """Every live descendant of the given pids, read from /proc."""
    parent = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                parent[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
            except (OSError, ValueError):
                pass
    found, frontier = set(), set(pids)
    while frontier:
        frontier = {p for p, pp in parent.items() if pp in frontier and p not in found}
        found |= frontier
    return found


class Session:
    """One desktop: start() brings it up, stop() ends all of it."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.folder = tempfile.mkdtemp(prefix=f"tavrel-{desktop}-")
        self.procs = []
        run = os.path.join(self.folder, "run")
        home = os.path.join(self.folder, "home")
        for d in (run, home):
            os.makedirs(d, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": home,
            "XDG_RUNTIME_DIR": run,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local/state"),
            "MESA_SHADER_CACHE_DIR": os.path.join(home, ".cache/mesa"),
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={run}/bus",
            "XDG_SESSION_TYPE": "wayland",
            "NO_AT_BRIDGE": "1",
        }
        # Orphans of the session's daemons come back to this process, so stop() finds them.
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def log(self, name):
        return open(os.path.join(self.folder, name + ".log"), "ab")

    def spawn(self, argv, name, extra=None):
        env = dict(self.env, **(extra or {}))
        # Should this process die without stop(), its children die with it.
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=self.log(name),
                             stderr=subprocess.STDOUT, cwd=self.folder,
                             preexec_fn=lambda: ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0))
        self.procs.append(p)
        return p

    def wait_for(self, what, test, seconds):
        end = time.monotonic() + seconds
        while not test():
            if time.monotonic() > end:
                raise Unavailable(f"{self.desktop}: {what} did not come within {seconds} s "
                                  f"(logs in {self.folder})")
            time.sleep(0.05)

    def bus(self, address, name):
        path = address.split("=", 1)[1]
        self.spawn(["dbus-daemon", "--nofork", "--nopidfile", "--session", f"--address={address}"], name)
        self.wait_for(name, lambda: os.path.exists(path), 10)

    def bare_bus(self):
        """A second session bus that activates nothing: a desktop without any portal."""
        config = os.path.join(self.folder, "bare-bus.conf")
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], "bare-bus")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    f'<busconfig><type>session</type><listen>unix:path={path}</listen><auth>EXTERNAL</auth>'
                    '<policy context="default">'
                    '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>'
                    '</policy></busconfig>\n')
        self.spawn(["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}"],
                   "bare-bus")
        self.wait_for("the bare bus", lambda: os.path.exists(path), 10)
        return f"unix:path={path}"

    def xwayland_display(self):
        """The display of the session's Xwayland, from its command line."""
        for pid in _children_of([p.pid for p in self.procs]):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    args = f.read().decode(errors="replace").split("\0")
            except OSError:
                continue
            if args and os.path.basename(args[0]) == "Xwayland":
                for a in args[1:]:
                    if a.startswith(":") and a[1:].isdigit():
                        auth = args[args.index("-auth") + 1] if "-auth" in args else None
                        return a, auth
        return None, None

    def start(self):
        """Brings the desktop up; on failure ends what was started and raises Unavailable."""
        try:
            return self.start_all()
        except BaseException as e:
            if isinstance(e, Unavailable):
                self.print_logs()
            self.stop()
            raise

    def print_logs(self, lines=15):
        """The end of every log of the session, for a run whose folder goes with it."""
        for name in sorted(os.listdir(self.folder)):
            if name.endswith(".log"):
                with open(os.path.join(self.folder, name), "rb") as f:
                    tail = f.read().decode(errors="replace").splitlines()[-lines:]
                print(f"--- {name}\n" + "\n".join(tail), flush=True)

    def start_all(self):
        for program in ("dbus-daemon", "pipewire", "wireplumber", "Xwayland", "/usr/libexec/xdg-desktop-portal"):
            if shutil.which(program) is None:
                raise Unavailable(f"{program} is not installed")
        # Where the compositors put Xwayland's socket; a system's boot makes it, a bare root may lack it.
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            os.chmod("/tmp/.X11-unix", 0o1777)
        os.makedirs(self.env["MESA_SHADER_CACHE_DIR"], exist_ok=True)
        self.bus(self.env["DBUS_SESSION_BUS_ADDRESS"], "session-bus")
        self.spawn(["pipewire"], "pipewire")
        self.wait_for("pipewire", lambda: os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], "pipewire-0")), 10)
        self.spawn(["wireplumber"], "wireplumber")
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "wayland-tavrel")
        if self.desktop == "kde":
            self.start_kwin()
        else:
            self.start_gnome_shell()
        self.wait_for("the Wayland socket", lambda: os.path.exists(socket), 30)
        self.env["WAYLAND_DISPLAY"] = "wayland-tavrel"
        display = [None]

        def xwayland_up():
            display[0], auth = self.xwayland_display()
            if display[0] is None:
                return False
            if auth:
                self.env["XAUTHORITY"] = auth
            return os.path.exists(f"/tmp/.X11-unix/X{display[0][1:]}")
        self.wait_for("Xwayland", xwayland_up, 30)
        self.env["DISPLAY"] = display[0]
        self.wait_for("Xwayland's answer", lambda: subprocess.run(
            ["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0, 30)
        # The desktop's own portal backends only, as its installation would have them:
        # with every backend installed, the portal would also try KDE's on GNOME.
        portals = os.path.join(self.folder, "portals")
        os.makedirs(portals)
        for name in ({"kde": ["kde"]}.get(self.desktop, ["gnome", "gnome-shell", "gtk"])):
            source = f"/usr/share/xdg-desktop-portal/portals/{name}.portal"
            if os.path.exists(source):
                shutil.copy(source, portals)
        self.env["XDG_DESKTOP_PORTAL_DIR"] = portals
        # Whatever the bus starts on demand (the shell asks for the portal early)
        # gets this session's display and folders too.
        subprocess.run(["dbus-update-activation-environment", "--all"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The backend first, owning its name, so the portal finds it instead of
        # starting a second copy of it that races the first.
        if self.desktop == "kde":
            backend = "org.freedesktop.impl.portal.desktop.kde"
            self.spawn(["/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"], "portal-kde",
                       {"QT_QPA_PLATFORM": "wayland"})
        else:
            backend = "org.freedesktop.impl.portal.desktop.gnome"
            self.spawn(["/usr/libexec/xdg-desktop-portal-gnome"], "portal-gnome")
        self.wait_for("the portal's backend", lambda: self.name_owned(backend), 30)
        self.spawn(["/usr/libexec/xdg-desktop-portal", "--replace"], "portal")
        self.wait_for("the portal", self.portal_up, 30)
        return self

    def name_owned(self, name):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                           env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return b"boolean true" in r.stdout

    def start_kwin(self):
        # The packaged binary carries a file capability that containers refuse; a plain copy runs.
        kwin = shutil.which("kwin_wayland")
        if kwin is None:
            raise Unavailable("kwin_wayland is not installed")
        copy = os.path.join(self.folder, "kwin_wayland")
        shutil.copy(kwin, copy)
        self.env["XDG_CURRENT_DESKTOP"] = "KDE"
        self.env["KDE_FULL_SESSION"] = "true"
        self.env["KDE_SESSION_VERSION"] = "5"
        self.spawn([copy, "--virtual", "--width", "1280", "--height", "800", "--no-lockscreen", "--xwayland",
                    "--socket", "wayland-tavrel"], "kwin", {"QT_QPA_PLATFORM": "wayland"})

    def start_gnome_shell(self):
        if shutil.which("gnome-shell") is None:
            raise Unavailable("gnome-shell is not installed")
        # GNOME Shell needs a system bus too: a second private one stands in.
        system = f"unix:path={self.env['XDG_RUNTIME_DIR']}/system-bus"
        self.bus(system, "system-bus")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = system
        self.env["XDG_CURRENT_DESKTOP"] = "GNOME"
        self.env["GSETTINGS_BACKEND"] = "keyfile"
        # Accessibility on, so the test can answer the portal's dialog through AT-SPI.
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gnome/desktop/interface]\ntoolkit-accessibility=true\n")
        del self.env["NO_AT_BRIDGE"]
        # Without GDM the shell warns once that it cannot lock the screen, in a banner
        # that stays over the screen's top: this marks the warning as given.
        shell_data = os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell")
        os.makedirs(shell_data, exist_ok=True)
        open(os.path.join(shell_data, "lock-warning-shown"), "w").close()
        self.spawn(["gnome-shell", "--headless", "--wayland", "--virtual-monitor", "1280x800",
                    "--wayland-display", "wayland-tavrel"], "gnome-shell")

    def portal_up(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
                            "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties.Get",
                            "string:org.freedesktop.portal.RemoteDesktop", "string:version"],
                           env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return r.returncode == 0

    def stop(self):
        """Ends every process of the session, by pid, and removes its folder."""
        for _ in range(3):
            targets = _children_of([os.getpid()])
            alive = [p for p in targets if os.path.exists(f"/proc/{p}")]
            if not alive:
                break
            _signal(alive, signal.SIGTERM)
            time.sleep(0.5)
            _signal(alive, signal.SIGKILL)
            time.sleep(0.1)
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        # Orphans adopted by this process.
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:
                pass
        except ChildProcessError:
            pass
        if os.environ.get("TAVREL_KEEP_SESSION") is None:
            shutil.rmtree(self.folder, ignore_errors=True)
