"""Brindle's weight beside the clipboard managers of Debian (CopyQ, Parcellite, ClipIt, Diodon), measured
one after the other on the same private desktop with the same black-box probes for every program:

- ready: from the start to the status icon embedded in the tray and the first request for the clipboard's
  content, seen by a probe owner: of the owner in place before the start, or, for a program that reads
  only when the owner changes, of the first of the new owners it takes every 100 ms;
- tree PSS and RSS 5 s after the start, from /proc/PID/smaps_rollup over every process of the program;
- idle CPU (from 15 s after the start), and CPU per text copy and per 1 MB PNG copy, from the scheduler's
  exact run times (/proc/PID/task/*/schedstat), less the idle rate;
- copy -> first request for the new owner's content, as the probe owner sees it;
- tree RSS growth with 20 images of 1 MB held, for the programs that keep images.

A program's processes are those started with its own HOME (the program, its helpers, and what its own
session bus starts for it, such as Diodon's Zeitgeist store), less the desktop's shared services. Each
history is read back the program's own way at the end of each pass, so a copy the program missed shows.
Prints every figure, Brindle's ratio to the best peer, and whether each goal was met; exits non-zero when
a goal is missed or a figure could not be taken.
"""

import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import queue
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from harness import images, x11  # noqa: E402
from harness.brindle import NATIVE_CALL, Brindle  # noqa: E402
from harness.proc import Processes, Timeout, end_process, wait_until  # noqa: E402

BINARY = os.environ.get("BRINDLE_BIN") or os.path.join(REPO, "build", "bench-desktop", "brindle-test-control")
IDLE_SECONDS = float(os.environ.get("BENCH_IDLE_SECONDS", "60"))
COPIES = int(os.environ.get("BENCH_COPIES", "20"))
IMAGES = 20
SETTLE_S = float(os.environ.get("BENCH_SETTLE_SECONDS", "10"))
# Every program polls or is told of a new owner within a second; the gap leaves it time to finish.
COPY_GAP_S = float(os.environ.get("BENCH_COPY_GAP", "1.2"))
PROGRAMS = os.environ.get("BENCH_PROGRAMS", "brindle,copyq,parcellite,clipit,diodon").split(",")
# The desktop's shared services, which every program uses and none owns.
SHARED = {"dbus-daemon", "at-spi-bus-laun", "at-spi2-registr", "dconf-service", "gsettings", "sh"}

processes = Processes()
scratch = tempfile.mkdtemp(prefix="brindle-peers-", dir=os.environ.get("XDG_RUNTIME_DIR"))


# Probes -----------------------------------------------------------------------------------------------
class ProbeOwner:
    """bench/desktop/probe_owner.py: owns the clipboard and reports requests for its content."""

    def __init__(self):
        self.process = processes.start([sys.executable, os.path.join(HERE, "probe_owner.py")],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.count = 0
        self.kept = []

    def _read(self):
        for line in iter(self.process.stdout.readline, b""):
            if os.environ.get("BENCH_PROBE_LOG"):
                print("      probe:", line.decode().strip(), flush=True)
            self.lines.put(line.decode().split())

    def own(self, data, target="UTF8_STRING", drain=True):
        """Takes the clipboard with `data`; returns the monotonic time at which it owned it. Unless told
        otherwise, forgets what was reported before."""
        self.count += 1
        path = os.path.join(scratch, f"probe-{self.count}")
        with open(path, "wb") as out:
            out.write(data.encode() if isinstance(data, str) else data)
        if drain:
            self.drain()
        self.process.stdin.write(f"own {target} {path}\n".encode())
        self.process.stdin.flush()
        return self.wait("owned", 5)

    def wait(self, kind, timeout):
        """The time of the next report of `kind`; other reports are kept for later waits."""
        for i, line in enumerate(self.kept):
            if line[0] == kind:
                del self.kept[i]
                return float(line[-1])
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout(f"the probe owner saw no {kind} within {timeout} s")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line and line[0] == kind:
                return float(line[-1])
            if line and line[0] != "asked":
                self.kept.append(line)

    def drain(self):
        self.kept.clear()
        while not self.lines.empty():
            self.lines.get_nowait()


def marked_pids(home):
    """The processes started with HOME=`home`, less the desktop's shared services."""
    marker = f"HOME={home}\0".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if marker not in environ.read():
                    continue
            with open(f"/proc/{entry}/comm") as comm:
                if comm.read().strip() in SHARED:
                    continue
        except OSError:
            continue
        found.append(int(entry))
    return found


def names(pids):
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as comm:
                out.append(comm.read().strip())
        except OSError:
            pass
    return ", ".join(sorted(out))


def memory_by_process(pids):
    """RSS and PSS in MB of each process, keyed by pid, from its smaps_rollup."""
    found = {}
    for pid in pids:
        rss = pss = 0
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            continue
        found[pid] = (rss / 1024, pss / 1024)
    return found


def memory_mb(pids):
    """Tree RSS and PSS in MB."""
    found = memory_by_process(pids).values()
    return sum(rss for rss, _ in found), sum(pss for _, pss in found)


def rss_growth_by_process(before, after):
    """Each process's RSS growth in MB between two `memory_by_process` readings, largest first."""
    grown = {pid: after[pid][0] - before.get(pid, (0, 0))[0] for pid in after}
    return ", ".join(f"{names([pid]) or pid} {mb:+.1f}" for pid, mb in sorted(grown.items(), key=lambda item: -item[1]))


def cpu_ns(pids):
    """Nanoseconds on a CPU per live thread, keyed (pid, tid), from the scheduler's exact counts. A thread
    that ends takes its count along, so a meter compares thread by thread, never process sums."""
    found = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                    found[(pid, int(task))] = int(stat.read().split()[0])
            except (OSError, ValueError, IndexError):
                continue
    return found


class CpuMeter:
    """Tree CPU between `start` and `stop`; threads that start in between count from zero, and the work of
    threads that end in between is not counted."""

    def __init__(self, home):
        self.home = home

    def start(self):
        self.before = cpu_ns(marked_pids(self.home))
        self.t0 = time.monotonic()

    def stop(self):
        pids = marked_pids(self.home)
        after = cpu_ns(pids)
        self.elapsed = time.monotonic() - self.t0
        spent = {key: (ns - self.before.get(key, 0)) / 1e9 for key, ns in after.items()}
        self.by_process = {}
        for (pid, _), seconds in spent.items():
            name = names([pid]) or str(pid)
            self.by_process[name] = self.by_process.get(name, 0.0) + seconds
        return sum(spent.values())

    def shares(self, count):
        """What each process (by name) spent per event, in ms, idle included."""
        return ", ".join(f"{name} {1000 * seconds / count:.1f}" for name, seconds
                         in sorted(self.by_process.items(), key=lambda item: -item[1]))


# The programs ------------------------------------------------------------------------------------------
class Program:
    """One program under measurement: its own HOME, XDG folders and session bus."""

    images = False  # whether it keeps images, and so takes the image pass
    has_icon = True

    def __init__(self, name):
        self.name = name
        self.home = tempfile.mkdtemp(prefix=f"home-{name}-", dir=scratch)
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True, check=True, env=self._env(os.environ)).stdout.split()
        self.bus_pid = int(bus[1])
        self.env = self._env(os.environ)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]

    def _env(self, base):
        env = dict(base)
        env.update(HOME=self.home, XDG_CONFIG_HOME=f"{self.home}/.config", XDG_DATA_HOME=f"{self.home}/.local/share",
                   XDG_CACHE_HOME=f"{self.home}/.cache")
        return env

    def pids(self):
        return marked_pids(self.home)

    def run_tool(self, argv, timeout=10.0):
        done = subprocess.run(argv, capture_output=True, timeout=timeout, env=self.env)
        return done.stdout

    def icon(self):
        for pid in self.pids():
            window = x11.tray_icon_of(pid)
            if window is not None and x11.is_viewable(window):
                return window
        return None

    def start(self):
        self.process = processes.start(self.argv(), env=self.env, stdout=self.log(), stderr=subprocess.STDOUT)

    def log(self):
        return open(os.path.join(self.home, "output.log"), "wb")

    def enable_images(self):
        pass

    def stop(self):
        end_process(self.process)
        for pid in self.pids():
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        try:
            os.kill(self.bus_pid, 15)
        except OSError:
            pass

    def history_texts(self, prefix):
        """The copy markers PREFIX-<n>. the program's history holds, and its number of entries where
        the history tells."""
        raise NotImplementedError


def markers_in(data, prefix):
    """The distinct copy markers PREFIX-<n>. found in a history's bytes."""
    found = set()
    start = 0
    token = prefix.encode()
    while True:
        at = data.find(token, start)
        if at < 0:
            return found
        end = data.find(b".", at)
        found.add(data[at:end].decode(errors="replace"))
        start = at + len(token)


class BrindleProgram(Program):
    images = True

    def start(self):
        env = {k: self.env[k] for k in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                        "DBUS_SESSION_BUS_ADDRESS")}
        self.brindle = Brindle(processes, self.home, binary=BINARY, extra_env=env, name="peers-brindle").start()
        self.process = self.brindle.process

    def enable_images(self):
        self.brindle.open_main()
        self.brindle.set_switch("images", True)
        self.brindle.close_main()

    def history_texts(self, prefix):
        texts = self.brindle.page(f"""const s = await {NATIVE_CALL}('get_snapshot', {{}});
            return s.history.map((e) => e.text ?? e.kind);""")
        return markers_in("\n".join(texts).encode(), prefix), len(texts)


class CopyQ(Program):
    images = True

    def argv(self):
        return ["copyq"]

    def history_texts(self, prefix):
        count = int(self.run_tool(["copyq", "count"]).strip() or 0)
        texts = self.run_tool(["copyq", "eval", "--", "for (i = 0; i < size(); ++i) print(str(read(i)) + '\\n')"])
        return markers_in(texts, prefix), count


class HistoryFileProgram(Program):
    """A program that writes its history to a file of its own as it changes."""

    def history_texts(self, prefix):
        with open(f"{self.home}/.local/share/{self.history_file}", "rb") as history:
            return markers_in(history.read(), prefix), None


class Parcellite(HistoryFileProgram):
    history_file = "parcellite/history"

    def argv(self):
        return ["parcellite"]


class ClipIt(HistoryFileProgram):
    history_file = "clipit/history"
    # ClipIt's status icon does not embed under trayer; its ready time is its first fetch alone.
    has_icon = False

    def argv(self):
        # /usr/bin/clipit is Debian's notice that the program is deprecated; the program is clipit.real.
        return ["clipit.real"]


class Diodon(Program):
    images = True

    def argv(self):
        return ["diodon"]

    def enable_images(self):
        # Diodon reads its settings as they change (GSettings); the switch of its preferences dialog.
        self.run_tool(["gsettings", "set", "net.launchpad.Diodon.clipboard", "add-images", "true"])
        value = self.run_tool(["gsettings", "get", "net.launchpad.Diodon.clipboard", "add-images"]).strip()
        if value != b"true":
            raise AssertionError(f"Diodon's add-images setting reads {value!r}")

    def history_texts(self, prefix):
        path = f"{self.home}/.local/share/zeitgeist/activity.sqlite"
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
        try:
            rows = db.execute("SELECT value FROM text").fetchall()
        finally:
            db.close()
        data = "\n".join(str(r[0]) for r in rows).encode()
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
        try:
            events = db.execute("SELECT count(*) FROM event").fetchone()[0]
        finally:
            db.close()
        return markers_in(data, prefix), events


KINDS = {"brindle": BrindleProgram, "copyq": CopyQ, "parcellite": Parcellite, "clipit": ClipIt, "diodon": Diodon}


# One program's pass ------------------------------------------------------------------------------------
def measure(program, probe):
    figures = {}
    # The owner in place before the start; a program that reads the clipboard only when its owner changes
    # gets a new owner every 100 ms until it asks, so its first fetch is that of the first copy it sees.
    probe.own(f"ready-probe-{program.name}-0.")
    probe.drain()
    started = time.monotonic()
    program.start()
    fetched_at = None
    for attempt in range(1, 300):
        try:
            fetched_at = probe.wait("request", 0.1)
            break
        except Timeout:
            probe.own(f"ready-probe-{program.name}-{attempt}.", drain=False)
    if fetched_at is None:
        raise AssertionError(f"{program.name} asked for no clipboard content within 30 s of its start")
    figures["first fetch"] = fetched_at - started
    if program.has_icon:
        wait_until(program.icon, 30, f"{program.name}'s status icon")
        figures["icon"] = time.monotonic() - started
    figures["ready"] = max(figures.get("icon", 0), figures["first fetch"])
    time.sleep(max(0.0, started + 5 - time.monotonic()))
    figures["rss"], figures["pss"] = memory_mb(program.pids())
    figures["processes"] = names(program.pids())

    meter = CpuMeter(program.home)
    # Past the start's own tail (the first collections, caches settling), the same for every program.
    time.sleep(SETTLE_S)
    meter.start()
    time.sleep(IDLE_SECONDS)
    idle_s = meter.stop()
    idle_rate = idle_s / meter.elapsed
    figures["idle"] = 100 * idle_rate
    figures["idle by process"] = ", ".join(f"{name} {100 * seconds / meter.elapsed:.3f} %" for name, seconds
                                           in sorted(meter.by_process.items(), key=lambda item: -item[1]))

    prefix = f"peer-text-{program.name}"
    latencies = []
    meter.start()
    for i in range(COPIES):
        owned = probe.own(f"{prefix}-{i}. {'lorem ipsum ' * 8}")
        asked = probe.wait("request", 5)
        latencies.append(1000 * (asked - owned))
        time.sleep(COPY_GAP_S)
    spent = meter.stop()
    figures["text cpu"] = 1000 * (spent - idle_rate * meter.elapsed) / COPIES
    figures["text cpu gross"] = 1000 * spent / COPIES
    figures["text cpu by process"] = meter.shares(COPIES)
    figures["fetch latency"] = statistics.median(latencies)
    found, count = program.history_texts(prefix)
    figures["text history"] = f"{len(found)} of the {COPIES} texts" + (f" ({count} entries)" if count is not None else "")
    if len(found) < min(COPIES, 20):
        print(f"    missing: {sorted(set(f'{prefix}-{i}' for i in range(COPIES)) - found)}", flush=True)
        raise AssertionError(f"{program.name}'s history holds {len(found)} of the {COPIES} texts copied")

    if program.images:
        program.enable_images()
        time.sleep(2.0)
        before = memory_by_process(program.pids())
        rss_before = sum(rss for rss, _ in before.values())
        meter.start()
        for i in range(IMAGES):
            picture = images.png_of_about(1 << 20, seed=2000 + i)
            probe.own(picture, "image/png")
            probe.wait("served", 10)
            time.sleep(COPY_GAP_S)
        spent = meter.stop()
        figures["image cpu"] = 1000 * (spent - idle_rate * meter.elapsed) / IMAGES
        figures["image cpu gross"] = 1000 * spent / IMAGES
        figures["image cpu by process"] = meter.shares(IMAGES)
        time.sleep(2.0)
        after = memory_by_process(program.pids())
        rss_after = sum(rss for rss, _ in after.values())
        figures["image rss growth"] = rss_after - rss_before
        figures["image rss growth by process"] = rss_growth_by_process(before, after)
        figures["image rss"] = rss_after
        _, count = program.history_texts(prefix)
        figures["image history"] = f"{count} entries after the images"
    return figures


# Report ------------------------------------------------------------------------------------------------
# figure key, label, unit, the goal: (peer whose figure bounds Brindle's, factor) or an absolute bound.
FIGURES = [
    ("ready", "ready: icon embedded and first clipboard fetch", "s", ("copyq", 1.0)),
    ("rss", "tree RSS 5 s after start", "MB", None),
    ("pss", "tree PSS 5 s after start", "MB", ("copyq", 2.0)),
    ("image rss growth", "tree RSS growth with 20 x 1 MB PNG held", "MB", ("copyq", 1.0)),
    ("text cpu", "CPU per text copy, tree", "ms", ("parcellite", 10.0)),
    ("image cpu", "CPU per 1 MB PNG copy, tree", "ms", ("diodon", 1.0)),
    # With the idle work of the same time included: a program that polls has a noisy idle rate, which can
    # take its net figure below zero.
    ("text cpu gross", f"CPU per text copy, tree, idle of the {COPY_GAP_S:g} s between copies included", "ms", None),
    ("image cpu gross", f"CPU per 1 MB PNG copy, tree, idle of the {COPY_GAP_S:g} s between included", "ms", None),
    ("idle", f"idle CPU over {IDLE_SECONDS:.0f} s, tree", "% of one core", 0.05),
    ("fetch latency", "new owner -> first request for its content, median", "ms", None),
]


def report(results):
    missed = []
    names_ = [name for name in PROGRAMS if name in results]
    print("\nfigure | " + " | ".join(names_) + " | Brindle / best peer | goal")
    print("|".join(["---"] * (len(names_) + 3)))
    for key, label, unit, goal in FIGURES:
        values = {name: results[name].get(key) if isinstance(results[name], dict) else None for name in names_}
        cells = [("-" if values[n] is None else f"{values[n]:.3g}") for n in names_]
        ours = values.get("brindle")
        peers = [v for n, v in values.items() if n != "brindle" and v is not None]
        ratio = f"{ours / min(peers):.2f}x" if ours is not None and peers and min(peers) > 0 else "-"
        verdict = ""
        if goal is not None:
            if isinstance(goal, tuple):
                peer, factor = goal
                bound = values.get(peer)
                text = f"<= {factor:g} x {peer}"
            else:
                bound, factor, text = goal, 1.0, f"<= {goal:g}"
            if ours is None or bound is None:
                verdict = f"{text}: not measured"
                missed.append(label)
            else:
                met = ours <= factor * bound
                verdict = f"{text} ({factor * bound:.3g}): {'met' if met else 'MISSED'}"
                if not met:
                    missed.append(label)
        print(f"{label} ({unit}) | " + " | ".join(cells) + f" | {ratio} | {verdict}")
    for name in names_:
        r = results[name]
        if isinstance(r, dict):
            print(f"  {name}: {r.get('text history', '')}; {r.get('image history', 'no images')}; processes {r.get('processes', '')}"
                  + (f"; icon {r['icon']:.2f} s, first fetch {r['first fetch']:.2f} s" if "icon" in r else ""))
            print(f"    idle by process: {r.get('idle by process', '')}")
            for key in ("text cpu by process", "image cpu by process"):
                if key in r:
                    print(f"    {key} (ms per copy): {r[key]}")
            if "image rss growth by process" in r:
                print(f"    image rss growth by process (MB): {r['image rss growth by process']}")
        else:
            print(f"  {name}: not measured: {r}")
    return missed


def main():
    print(f"Brindle and its peers on one desktop ({BINARY})", flush=True)
    missing = [name for name in ("copyq", "parcellite", "clipit.real", "diodon") if shutil.which(name) is None]
    if missing:
        print(f"missing peers: {', '.join(missing)} (bench/desktop/run-peers installs them)", file=sys.stderr)
        return 2
    results = {}
    probe = ProbeOwner()
    try:
        for name in PROGRAMS:
            program = KINDS[name](name)
            print(f"{name} ...", flush=True)
            try:
                results[name] = measure(program, probe)
                print(f"  {json.dumps(results[name], default=str)}", flush=True)
            except AssertionError as failure:
                results[name] = str(failure).splitlines()[0][:200]
                print(f"  not measured: {results[name]}", flush=True)
            finally:
                program.stop()
    finally:
        processes.end_all()
    missed = report(results)
    if missed:
        print(f"\n{len(missed)} goal(s) missed or not measured: {', '.join(missed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
