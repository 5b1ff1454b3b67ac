"""Process handling with deadlines: every child is tracked by pid and ended by pid."""

import os
import signal
import subprocess
import time


class Timeout(AssertionError):
    """A wait ran past its deadline. An AssertionError, so unittest reports it as a failure."""


class Gone(AssertionError):
    """The program a wait depends on has ended: no use waiting any longer."""


def wait_until(predicate, timeout, what, interval=0.02):
    """Calls `predicate` until it returns something truthy and returns that; raises Timeout after `timeout` s."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except Gone:
            raise
        except Exception as error:  # noqa: BLE001 - a failing probe counts as "not yet".
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise Timeout(f"timed out after {timeout:.1f} s waiting for {what}{detail}")
        time.sleep(interval)


class Processes:
    """The children one test group started. `end_all` stops each by its pid, TERM first, then KILL."""

    def __init__(self):
        self._children = []

    def start(self, argv, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        child = subprocess.Popen(argv, **kwargs)
        self._children.append(child)
        return child

    def forget(self, child):
        if child in self._children:
            self._children.remove(child)

    def end(self, child, timeout=3.0):
        end_process(child, timeout)
        self.forget(child)

    def end_all(self):
        for child in reversed(self._children):
            end_process(child)
        self._children.clear()


def end_process(child, timeout=3.0):
    """Ends one child by its pid: SIGCONT (it may be stopped), SIGTERM, and SIGKILL after `timeout`."""
    if child.poll() is not None:
        return child.returncode
    for sig in (signal.SIGCONT, signal.SIGTERM):
        try:
            os.kill(child.pid, sig)
        except ProcessLookupError:
            return child.wait()
    try:
        return child.wait(timeout)
    except subprocess.TimeoutExpired:
        os.kill(child.pid, signal.SIGKILL)
        return child.wait(5)


def run(argv, timeout=10.0, input=None, check=True):
    """Runs a short command to its end within `timeout` s and returns its standard output as bytes."""
    try:
        done = subprocess.run(argv, input=input, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired as error:
        raise Timeout(f"{argv[0]} did not finish within {timeout} s") from error
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return done.stdout


def children_of(pid):
    """The pids of every descendant of `pid`, read from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
            parents.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""
