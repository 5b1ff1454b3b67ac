"""Figures of Brindle on a real desktop, each measured against a baseline or a goal in the same run:

- shortcut press -> Ctrl+V in the target, against the fixed waits on that road (80 ms pause, 40 ms settle);
  modifier release -> overlay gone, against 100 ms; shortcut press -> the overlay's rows on the screen;
- copy -> entry in the page, median and maximum, against the 500 ms poll period;
- copies recorded of 200 copies 50 ms apart, against a goal of 195;
- CPU time of the native process per text copy and per 1 MB image copy;
- idle CPU over 60 s and wakeups per second beyond the fixed periods of the long-lived threads;
- RSS of the native process at start and with 20 images of 1 MB held, the web processes apart;
- start to ready: status icon embedded, and the main page showing its content.

Runs on the private desktop (bench/desktop/run) against the release binary. Exits non-zero when a goal
is missed or a measurement could not be taken.
"""

import json
import os
import queue
import random
import statistics
import subprocess
import sys
import threading
import time

from Xlib import X

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from harness import images, keys, procstat, x11  # noqa: E402
from harness.brindle import Brindle  # noqa: E402
from harness.clipboard import Clipboard, scratch_dir  # noqa: E402
from harness.proc import Processes, Timeout, wait_until  # noqa: E402
from harness.targets import Target  # noqa: E402

BINARY = os.environ.get("BRINDLE_BIN") or os.path.join(REPO, "build", "bench-desktop", "brindle-test-control")
IDLE_SECONDS = float(os.environ.get("BENCH_IDLE_SECONDS", "60"))
PRESSES = int(os.environ.get("BENCH_PRESSES", "15"))
COPIES = int(os.environ.get("BENCH_COPIES", "20"))
# Copy -> page: the wait for the next poll is spread evenly over 0-500 ms, so the median of few copies
# moves by tens of milliseconds from run to run; more copies keep it steadier.
LATENCY_COPIES = int(os.environ.get("BENCH_LATENCY_COPIES", "40"))
# Wakeups per second the long-lived threads make by design while idle: the clipboard poll (500 ms), the
# Accessibility watcher (500 ms) and the Input Monitoring watcher (1 s). The cycle controller ticks every
# 20 ms only while a request waits; idle, it sleeps until one is left.
FIXED_WAKEUPS = 2 + 2 + 1
FIXED_WAITS_MS = 80 + 40

processes = Processes()
scratch = scratch_dir()
clipboard = Clipboard(processes, scratch)
rows = []
missed = []


def figure(name, value, baseline, verdict=None):
    rows.append((name, value, baseline, verdict))
    if verdict is False:
        missed.append(name)
    print(f"  {name}: {value}  [{baseline}]" + ("" if verdict is None else (" ok" if verdict else " MISSED")),
          flush=True)


def start_brindle():
    brindle = Brindle(processes, scratch, binary=BINARY).start()
    icon_s, page_s = brindle.wait_ready()
    return brindle, icon_s, page_s


def web_rss(brindle):
    return ", ".join(f"{name} {procstat.rss_mb(pid):.0f} MB" for pid, name in brindle.web_processes()) or "none"


def copy_counted(brindle, data, target, expected_count, timeout):
    clipboard.copy(data, target, timeout=10)
    brindle.wait_tray_count(expected_count, timeout)


# Start to ready, idle, text copies --------------------------------------------------------------------
# The long-lived threads that wake at fixed periods by design, by the names Brindle gives them.
FIXED_PERIOD_THREADS = ("brindle-clip", "brindle-ax", "brindle-input", "brindle-cycle")


def thread_runtimes(pid):
    """Per live thread: (name, nanoseconds on a CPU, times it ran), from the scheduler's own exact counts
    (/proc/.../schedstat), not from the clock-tick samples of /proc/.../stat."""
    found = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                ran_ns, _waited, runs = (int(x) for x in stat.read().split())
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                found[int(task)] = (comm.read().strip(), ran_ns, runs)
        except (OSError, ValueError):
            continue
    return found


def measure_idle(brindle):
    time.sleep(2.0)
    pid = brindle.pid
    figure("RSS at start, native", f"{procstat.rss_mb(pid):.1f} MB", "goal <= 45 MB", procstat.rss_mb(pid) <= 45)
    figure("RSS at start, web processes", web_rss(brindle), "reported apart")

    cpu0, t0 = procstat.cpu_seconds(pid), time.monotonic()
    threads0 = thread_runtimes(pid)
    time.sleep(IDLE_SECONDS)
    elapsed = time.monotonic() - t0
    threads1 = thread_runtimes(pid)
    idle_cpu = procstat.cpu_seconds(pid) - cpu0
    per_thread = []
    for tid, (name, ran, runs) in threads1.items():
        _, ran0, runs0 = threads0.get(tid, (name, 0, 0))
        per_thread.append(((ran - ran0) / 1e9 / elapsed * 100, (runs - runs0) / elapsed, name, tid))
    total = sum(share for share, _, _, _ in per_thread)
    fixed = [t for t in per_thread if t[2] in FIXED_PERIOD_THREADS]
    rest = [t for t in per_thread if t[2] not in FIXED_PERIOD_THREADS]
    figure(f"idle CPU over {elapsed:.0f} s", f"{total:.3f} % of one core (exact per-thread run time; "
           f"{100 * idle_cpu / elapsed:.3f} % by clock ticks)", "goal <= 0.1 %", total <= 0.1)
    figure("idle CPU beyond the fixed-period threads",
           f"{sum(t[0] for t in rest):.3f} % (the fixed-period threads: "
           + ", ".join(f"{name} {share:.3f} % at {runs:.1f}/s" for share, runs, name, _ in sorted(fixed, reverse=True))
           + ")", "reported")
    wakeups = sum(t[1] for t in per_thread)
    beyond = sum(t[1] for t in rest)
    figure("idle wakeups", f"{wakeups:.1f} /s in all, {beyond:.1f} /s beyond the fixed-period threads",
           f"fixed periods {FIXED_WAKEUPS} /s")
    print("    idle by thread: " + ", ".join(f"{name}[{tid}] {share:.3f} % {runs:.1f}/s" for share, runs, name, tid
                                           in sorted(per_thread, reverse=True)[:8]) + f" (main thread is {pid})")
    return idle_cpu / elapsed


def measure_text_copies(brindle, idle_rate):
    pid = brindle.pid
    cpu0, t0 = procstat.cpu_seconds(pid), time.monotonic()
    for i in range(COPIES):
        copy_counted(brindle, f"cpu-text-{i} {'lorem ipsum ' * 8}", "UTF8_STRING", min(i + 1, 20), 3)
        time.sleep(0.1)
    elapsed = time.monotonic() - t0
    per_copy = 1000 * (procstat.cpu_seconds(pid) - cpu0 - idle_rate * elapsed) / COPIES
    figure("CPU per text copy, native", f"{per_copy:.2f} ms", "goal <= 4.5 ms", per_copy <= 4.5)


# Copy -> page ---------------------------------------------------------------------------------------
# Waits in the main page until its newest history row shows `word` and returns the wall-clock time (ms
# since the epoch) at which the row changed, taken by a DOM observer in the page itself, so the figure
# does not include the time the test control takes to ask.
FIRST_ROW_WAIT = """
const wanted = %s;
const has = () => {
    const first = document.querySelector('.history-list > li');
    return first !== null && first.textContent.includes(wanted);
};
if (has()) return performance.timeOrigin + performance.now();
return await new Promise((resolve) => {
    const observer = new MutationObserver(() => {
        if (has()) {
            observer.disconnect();
            resolve(performance.timeOrigin + performance.now());
        }
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    setTimeout(() => { observer.disconnect(); resolve(null); }, 3000);
});
"""


def measure_copy_to_page(brindle):
    brindle.open_main()
    latencies = []
    rng = random.Random(12)
    for i in range(LATENCY_COPIES):
        time.sleep(rng.uniform(0.55, 1.1))
        word = f"latency{i}x{rng.randrange(10**6)}"
        seen = queue.Queue()
        waiter = threading.Thread(target=lambda: seen.put(brindle.page(FIRST_ROW_WAIT % json.dumps(word),
                                                                        timeout=5)), daemon=True)
        waiter.start()
        time.sleep(0.05)  # the observer is in place before the copy
        before = x11.clipboard_owner()
        path = os.path.join(scratch, f"lat-{i}")
        with open(path, "w") as out:
            out.write(word)
        with open(path, "rb") as source:
            owner = processes.start(["xclip", "-selection", "clipboard", "-quiet", "-i"], stdin=source)
        copied = wait_until(lambda: time.time() if x11.clipboard_owner() not in (0, before) else None, 5,
                            "xclip to own the clipboard", interval=0.001)
        waiter.join(6)
        at = seen.get_nowait() if not seen.empty() else None
        if at is None:
            raise Timeout(f"{word!r} never appeared in the page")
        latencies.append(at - 1000 * copied)
        processes.forget(owner) if owner.poll() is not None else None
    brindle.close_main()
    median, worst = statistics.median(latencies), max(latencies)
    figure("copy -> page, median", f"{median:.0f} ms = {median / 500:.2f} x the 500 ms poll", "goal <= 260 ms",
           median <= 260)
    figure("copy -> page, maximum", f"{worst:.0f} ms = {worst / 500:.2f} x the 500 ms poll", "goal <= 520 ms",
           worst <= 520)
    # A copy made just before a poll waits next to nothing for it: the fastest arrival is close to what
    # the read, the publication and the page take together.
    figure(f"copy -> page, minimum of {len(latencies)}", f"{min(latencies):.0f} ms", "reported")


# Shortcut -> Ctrl+V ---------------------------------------------------------------------------------
def measure_copy_burst(brindle):
    """200 copies 50 ms apart by an owner that counts which of its texts were asked for while they were on
    the clipboard: nobody but Brindle reads them here. The main window is closed, as while working in
    another application; with it open every copy also waits for the page to take the new history."""
    brindle.close_main()
    burst = processes.start([sys.executable, os.path.join(REPO, "tests", "e2e", "harness", "burst_owner.py"), "200",
                             "0.05", "bench-burst"], stdout=subprocess.PIPE)
    try:
        wait_until(lambda: burst.stdout.readline().strip() == b"done", 30, "the burst of 200 copies")
        fetched = int(wait_until(lambda: burst.stdout.readline(), 5, "the burst's count").split()[1])
    finally:
        processes.end(burst)
    figure("copies recorded of 200 copies 50 ms apart", f"{fetched}", "goal >= 195", fetched >= 195)


def press_shortcut_and_hold():
    """Holds Shift and Super and presses V (held too); returns when V went down."""
    x11.fake_key("Shift_L", True)
    x11.fake_key("Super_L", True)
    time.sleep(0.05)
    pressed = time.monotonic()
    x11.fake_key("v", True)
    return pressed


def measure_shortcut(brindle):
    target_proc = Target(processes, [sys.executable, os.path.join(HERE, "key_target.py")], stdout=subprocess.PIPE)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l) for l in iter(target_proc.process.stdout.readline, b"")],
                     daemon=True).start()
    arrivals, gone = [], []
    for i in range(PRESSES):
        target_proc.focus()
        while not lines.empty():
            lines.get_nowait()
        pressed = press_shortcut_and_hold()
        time.sleep(0.1)
        x11.fake_key("v", False)
        try:
            while True:
                kind, at = lines.get(timeout=3).split()
                if kind == b"v":
                    arrivals.append(1000 * (float(at) - pressed))
                    break
        except queue.Empty:
            raise Timeout("no Ctrl+V reached the target within 3 s of the shortcut")
        overlay = brindle.overlay_window()
        time.sleep(0.25)  # the rest of the paste: 160 ms until the clipboard is given back
        x11.fake_key("Super_L", False)
        x11.fake_key("Shift_L", False)
        released = time.monotonic()
        if overlay is not None and x11.wait_viewable(overlay, False, 2.0):
            gone.append(1000 * (time.monotonic() - released))
        time.sleep(0.4)
    processes.end(target_proc.process)
    median, worst = statistics.median(arrivals), max(arrivals)
    own = median - FIXED_WAITS_MS
    figure("shortcut -> Ctrl+V, median", f"{median:.1f} ms = {median / FIXED_WAITS_MS:.3f} x the fixed "
           f"{FIXED_WAITS_MS} ms; own share {own:.1f} ms", "goal: own share <= 5 ms", own <= 5)
    figure("shortcut -> Ctrl+V, maximum", f"{worst:.1f} ms; own share {worst - FIXED_WAITS_MS:.1f} ms",
           "reported")
    if gone:
        figure("release -> overlay gone, median / max", f"{statistics.median(gone):.0f} / {max(gone):.0f} ms",
               "goal <= 100 ms", max(gone) <= 100)
    else:
        figure("release -> overlay gone", "overlay never seen", "goal <= 100 ms", False)


# The overlay's tint of its active row (the page's light theme), as the screen holds it: blue, green, red.
ACTIVE_ROW_BGR = (237, 245, 225)


def active_row_share(x, y, width, height):
    """The share of the rectangle's pixels (every fourth one) that show the active row's tint."""
    data = x11.root().get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
    pixels = range(0, len(data) - 3, 16)
    near = sum(1 for i in pixels if all(abs(data[i + k] - ACTIVE_ROW_BGR[k]) <= 12 for k in range(3)))
    return near / max(1, len(pixels))


def shown_overlay(brindle):
    window = brindle.overlay_window()
    return window if window is not None and x11.is_viewable(window) else None


def measure_overlay_paint(brindle):
    """Shortcut press -> the overlay's rows on the screen, for the first showing of a fresh Brindle and
    for later ones, against the 80 ms pause that comes before the show."""
    copy_counted(brindle, "overlay paint", "UTF8_STRING", 1, 10)
    target_proc = Target(processes, [sys.executable, os.path.join(HERE, "key_target.py")],
                         stdout=subprocess.DEVNULL)
    painted = []
    for i in range(4):
        target_proc.focus()
        pressed = press_shortcut_and_hold()
        overlay = wait_until(lambda: shown_overlay(brindle), 3, "the overlay to show", interval=0.005)
        left, top, width, height = x11.geometry(overlay)
        wait_until(lambda: active_row_share(left, top, width, height) > 0.1, 5, "the overlay's rows on screen",
                   interval=0.005)
        painted.append(1000 * (time.monotonic() - pressed))
        x11.fake_key("v", False)
        time.sleep(0.3)
        x11.fake_key("Super_L", False)
        x11.fake_key("Shift_L", False)
        x11.wait_viewable(overlay, False, 2.0)
        time.sleep(0.4)
    processes.end(target_proc.process)
    figure("shortcut -> overlay rows on screen, first showing / median of later ones",
           f"{painted[0]:.0f} / {statistics.median(painted[1:]):.0f} ms",
           f"reported; the show follows the {FIXED_WAITS_MS - 40} ms pause")


# Images ---------------------------------------------------------------------------------------------
def measure_images(brindle, idle_rate):
    brindle.open_main()
    brindle.set_switch("images", True)
    brindle.close_main()
    pid = brindle.pid
    time.sleep(1.0)
    start_rss = procstat.rss_mb(pid)
    held = 0
    cpu0, t0 = procstat.cpu_seconds(pid), time.monotonic()
    for i in range(20):
        picture = images.png_of_about(1 << 20, seed=1000 + i)
        held += len(picture)
        copy_counted(brindle, picture, "image/png", i + 1, 10)
        time.sleep(0.2)
    elapsed = time.monotonic() - t0
    per_copy = 1000 * (procstat.cpu_seconds(pid) - cpu0 - idle_rate * elapsed) / 20
    figure("CPU per 1 MB image copy, native", f"{per_copy:.2f} ms (mean over a history growing to 20 images)",
           "goal <= 15 ms", per_copy <= 15)
    time.sleep(2.0)
    rss = procstat.rss_mb(pid)
    budget = 45 + held / (1 << 20)
    figure("RSS with 20 images of 1 MB, native", f"{rss:.1f} MB, {rss - held / (1 << 20):.1f} MB beyond the "
           f"images' {held / (1 << 20):.1f} MB", f"goal <= {budget:.0f} MB", rss <= budget)
    # GTK, WebKit's UI side and the fonts alone take far more than 45 MB before the first clip, so the
    # goal is also read as the growth over this process's own RSS before its first image.
    growth = rss - start_rss
    figure("RSS growth with 20 images of 1 MB over the start, native",
           f"{growth:.1f} MB (from {start_rss:.1f} MB)", f"goal <= {budget:.0f} MB", growth <= budget)
    figure("RSS with 20 images, web processes", web_rss(brindle), "reported apart")


def attempt(what, measure, *args):
    """Runs one measurement; a failure is reported as a figure that could not be taken, and the others
    still run."""
    try:
        return measure(*args)
    except AssertionError as failure:
        figure(what, f"not measured: {str(failure).splitlines()[0][:200]}", "", False)
        return None


def ready_figures(ready):
    icons = sorted(r[0] for r in ready)
    pages = sorted(r[1] for r in ready)
    figure(f"start -> status icon embedded, median of {len(ready)}", f"{1000 * statistics.median(icons):.0f} ms",
           f"range {1000 * icons[0]:.0f}-{1000 * icons[-1]:.0f} ms")
    figure(f"start -> main page shown (pressed once the icon is embedded), median of {len(ready)}",
           f"{1000 * statistics.median(pages):.0f} ms", f"range {1000 * pages[0]:.0f}-{1000 * pages[-1]:.0f} ms")


def main():
    print(f"Brindle desktop figures ({BINARY})", flush=True)
    if not os.access(BINARY, os.X_OK):
        print(f"no binary at {BINARY}", file=sys.stderr)
        return 2
    ready = []
    try:
        brindle, icon_s, page_s = start_brindle()
        ready.append((icon_s, page_s))
        idle_rate = attempt("idle", measure_idle, brindle) or 0.0
        attempt("CPU per text copy", measure_text_copies, brindle, idle_rate)
        attempt("copy -> page", measure_copy_to_page, brindle)
        attempt("copies 50 ms apart", measure_copy_burst, brindle)
        attempt("shortcut -> Ctrl+V", measure_shortcut, brindle)
        code = attempt("Quit Brindle", brindle.quit_from_tray)
        figure("exit code after Quit Brindle", str(code), "expected 0", code == 0)
        brindle.stop()

        brindle, icon_s, page_s = start_brindle()
        ready.append((icon_s, page_s))
        attempt("images", measure_images, brindle, idle_rate)
        brindle.stop()

        brindle, icon_s, page_s = start_brindle()
        ready.append((icon_s, page_s))
        attempt("overlay paint", measure_overlay_paint, brindle)
        brindle.stop()
    except AssertionError as failure:
        figure("start", f"not measured: {str(failure).splitlines()[0][:200]}", "", False)
    finally:
        keys.all_up()
        processes.end_all()
    if ready:
        ready_figures(ready)
    print("\nfigure | measured | goal or baseline")
    for name, value, baseline, verdict in rows:
        mark = "" if verdict is None else (" (ok)" if verdict else " (MISSED)")
        print(f"{name} | {value} | {baseline}{mark}")
    if missed:
        print(f"\n{len(missed)} goal(s) missed or not measured: {', '.join(missed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
