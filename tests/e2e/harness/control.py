"""The test build's door into Brindle's own pages: a Unix socket (BRINDLE_TEST_CONTROL) over which a script
runs in the page's main world, as the page's own code would, and its result comes back as JSON.

Brindle's windows are not on the accessibility bus (the shell keeps GTK's bridge out of its process), so
the tests read the pages' rows, switches and status lines here, and press the pages' controls through
their own DOM elements, as a click on them would. Every request has a deadline.
"""

import json
import socket
import time

from .proc import Gone, Timeout


class ScriptError(AssertionError):
    """The page answered with an error (the script threw, or the window is not there)."""


class Control:
    def __init__(self, path, alive):
        self.path = path
        self.alive = alive
        self._socket = None
        self._pending = b""

    def _connect(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            if not self.alive():
                raise Gone("Brindle ended before its test control answered")
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(self.path)
                self._socket = sock
                self._pending = b""
                return
            except OSError:
                sock.close()
            if time.monotonic() >= deadline:
                raise Timeout(f"Brindle's test control never listened on {self.path} (a build without "
                              "BRINDLE_TEST_CONTROL?)")
            time.sleep(0.05)

    def connect(self, timeout):
        """Waits until Brindle listens; it does once its pages are made."""
        if self._socket is None:
            self._connect(timeout)

    def close(self):
        if self._socket is not None:
            self._socket.close()
            self._socket = None

    def run(self, window, script, timeout=10.0):
        """Runs `script` (the body of an async function) in the page of `window` ("main" or "overlay")
        and returns its result; raises ScriptError when the page reports an error."""
        deadline = time.monotonic() + timeout
        if self._socket is None:
            self._connect(timeout)
        request = json.dumps({"window": window, "script": script}) + "\n"
        try:
            self._socket.settimeout(max(0.05, deadline - time.monotonic()))
            self._socket.sendall(request.encode())
            while b"\n" not in self._pending:
                self._socket.settimeout(max(0.05, deadline - time.monotonic()))
                chunk = self._socket.recv(1 << 16)
                if not chunk:
                    raise OSError("the test control closed the connection")
                self._pending += chunk
        except socket.timeout:
            # A late answer would be taken for the next request's: start over on a new connection.
            self.close()
            if not self.alive():
                raise Gone("Brindle ended while a page script ran")
            raise Timeout(f"the {window} page did not answer a script within {timeout:.1f} s")
        except OSError as error:
            self.close()
            if not self.alive():
                raise Gone("Brindle ended while a page script ran")
            raise AssertionError(f"the test control failed: {error}")
        line, self._pending = self._pending.split(b"\n", 1)
        answer = json.loads(line)
        if not answer.get("ok"):
            raise ScriptError(f"the {window} page's script failed: {answer.get('error')}")
        return answer.get("value")
