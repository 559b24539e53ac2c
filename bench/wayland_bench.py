"""Figures of the real program in a headless KDE Wayland session, each beside a
baseline run in the same session: replay pacing of thirty recorded clicks onto a
native Wayland window, timed by the compositor's event times (1 ms resolution),
beside a minimal portal client clicking at fixed deadlines (tavrel_portal_loop,
half a second out of phase); start to a ready portal session
beside that client's own; resident memory beside the same program started as on
plain X11. Prints "ROW figure|tavrel|baseline|unit" lines for scripts/bench.sh.
usage: wayland_bench.py path/to/tavrel path/to/tavrel_portal_loop [clicks]"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wayland"))
import session as sessions  # noqa: E402
import wayland_test as wt  # noqa: E402

OURS_X, LOOP_X, CLICK_Y = 400, 900, 500  # where each stream clicks on the fullscreen target
STARTS = 3  # start-up is the median of this many starts


def wait_until(test, seconds, what, step=0.002):
    end = time.monotonic() + seconds
    while not test():
        if time.monotonic() > end:
            raise RuntimeError(f"{what} did not come within {seconds} s")
        time.sleep(step)


def start_tavrel(d, binary):
    """Starts the program; returns it and the milliseconds until its portal session was ready."""
    start = time.monotonic_ns()
    app = wt.Tavrel(d.session, binary)
    wait_until(lambda: wt.READY in app.output() or app.proc.poll() is not None, 30, "the portal session")
    if wt.READY not in app.output():
        raise RuntimeError(f"tavrel ended: {app.output()}")
    return app, (time.monotonic_ns() - start) / 1e6


def start_loop(d, loop, clicks):
    """Starts the minimal client; returns it and the milliseconds until its session was ready."""
    start = time.monotonic_ns()
    p = subprocess.Popen([loop, str(LOOP_X), str(CLICK_Y), str(clicks)], env=d.session.env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline().strip()
    if line != "ready":
        raise RuntimeError(f"the minimal portal client said {line!r}")
    return p, (time.monotonic_ns() - start) / 1e6


def pacing(times):
    """Late at the last press against a 1 s grid from the first; |interval - 1 s| median, p90,
    max; and the drift from first to last of a straight line fitted to every press (ms): the
    trend of the beat, which one press's own delay in the desktop does not move."""
    late = (times[-1] - times[0] - (len(times) - 1) * 1e9) / 1e6
    errors = sorted(abs(b - a - 1e9) / 1e6 for a, b in zip(times, times[1:]))
    offsets = [(t - times[0]) / 1e6 - k * 1000 for k, t in enumerate(times)]
    ks = range(len(times))
    mean_k, mean_o = statistics.mean(ks), statistics.mean(offsets)
    slope = sum((k - mean_k) * (o - mean_o) for k, o in zip(ks, offsets)) / sum((k - mean_k) ** 2 for k in ks)
    return late, errors[len(errors) // 2], errors[len(errors) * 9 // 10], errors[-1], slope * (len(times) - 1)


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def row(figure, ours, base, unit):
    print(f"ROW {figure}|{ours:.2f}|{base:.2f}|{unit}", flush=True)


def run(binary, loop, clicks):
    d = wt.Desktop("kde", binary)
    procs = []
    try:
        d.show_target()
        d.hands.open()

        ours_starts, loop_starts = [], []
        for _ in range(STARTS):
            app, ms = start_tavrel(d, binary)
            ours_starts.append(ms)
            app.end()
            p, ms = start_loop(d, loop, 0)
            loop_starts.append(ms)
            p.stdin.close()
            p.wait(10)
        app, _ = start_tavrel(d, binary)
        procs.append(app.proc)
        wt_window = d.wait_window(wt.MAIN)
        if wt_window is None:
            raise RuntimeError("tavrel's window did not show")
        base, _ = start_loop(d, loop, clicks)
        procs.append(base)

        # The script: F7 with the pointer on the target, once per line (the keys are KWin's shortcuts).
        d.hands.move(OURS_X, CLICK_Y)
        time.sleep(0.2)
        for _ in range(clicks):
            d.hands.tap(wt.KEY_F7, hold=0.04)
            time.sleep(0.01)
        # Away again before F9, as before each of the loop's clicks: a click whose motion
        # moves nothing reaches the desktop ~10 ms sooner here, and the first is the grid's origin.
        d.hands.move(LOOP_X, CLICK_Y + 100)
        time.sleep(0.3)
        since = time.monotonic_ns()
        d.hands.tap(wt.KEY_F9, hold=0.04)

        def at(x, field):
            """The presses at x since F9: field 4 is when the target saw them, 6 the compositor's time (ms)."""
            out = []
            for line in d.target_text().splitlines():
                p = line.split()
                if p[0] == "press" and int(p[4]) > since and round(float(p[2])) == x and round(float(p[3])) == CLICK_Y:
                    out.append(int(p[field]) * (1 if field == 4 else 1000000))
            return out
        wait_until(lambda: at(OURS_X, 4), 5, "tavrel's first click", 0.01)
        base.stdin.write(f"{at(OURS_X, 4)[0] + 500000000}\n")
        base.stdin.flush()
        wait_until(lambda: len(at(OURS_X, 4)) >= clicks and len(at(LOOP_X, 4)) >= clicks, clicks + 10, "every click", 0.1)
        d.hands.tap(wt.KEY_F10, hold=0.04)
        # The compositor's times: GTK hands events on at its next frame, which would add up to a frame of noise.
        ours, theirs = pacing(at(OURS_X, 6)[:clicks]), pacing(at(LOOP_X, 6)[:clicks])
        if os.environ.get("PACING_TRACE"):
            for k, (a, b) in enumerate(zip(at(OURS_X, 6), at(LOOP_X, 6))):
                print(f"{k}: ours {(a - at(OURS_X, 6)[0]) / 1e6 - k * 1000:+.0f} loop {(b - at(LOOP_X, 6)[0]) / 1e6 - k * 1000:+.0f}",
                      file=sys.stderr)

        # Memory once the session has run a while, beside the same program started as on X11.
        wayland_rss = resident_mb(app.proc.pid)
        x11 = wt.Tavrel(d.session, binary, {"WAYLAND_DISPLAY": "", "XDG_SESSION_TYPE": "x11"})
        procs.append(x11.proc)
        time.sleep(2)
        x11_rss = resident_mb(x11.proc.pid)

        what = "(vs minimal portal client at fixed deadlines)"
        row(f"replay pacing: click {clicks} late against the 1 s grid {what}", ours[0], theirs[0], "ms")
        for name, k in (("median", 1), ("p90", 2), ("max", 3)):
            row(f"replay pacing: interval error, {name} {what}", ours[k], theirs[k], "ms")
        row(f"replay pacing: drift over {clicks} clicks, fitted line {what}", ours[4], theirs[4], "ms")
        row(f"start to a ready portal session, median of {STARTS} (vs minimal portal client; goal 500 ms)",
            statistics.median(ours_starts), statistics.median(loop_starts), "ms")
        row("resident memory with the portal session (vs same program as on X11)", wayland_rss, x11_rss, "MB")
        row("extra resident memory for portal and PipeWire (vs 10 MB goal)", wayland_rss - x11_rss, 10, "MB")
    finally:
        for p in procs:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        d.stop()


def main():
    binary, loop = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    clicks = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    try:
        run(binary, loop, clicks)
    except sessions.Unavailable as e:
        print(f"wayland bench skipped: {e}", file=sys.stderr)
    except (RuntimeError, AssertionError) as e:
        print(f"wayland bench failed: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
