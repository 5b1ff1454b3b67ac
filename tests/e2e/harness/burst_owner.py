"""An X client that copies many texts in quick succession: it takes the CLIPBOARD selection anew for each
of COUNT texts "PREFIX-0" ... every INTERVAL seconds, answering requests for the current one (TARGETS,
UTF8_STRING, STRING), then keeps serving the last one until killed. Prints "done" when the burst is over,
and a second later "fetched N": how many of the texts some client asked for while they were on the
clipboard.

    burst_owner.py COUNT INTERVAL PREFIX
"""

import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

count, interval, prefix = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
conn = display.Display()
root = conn.screen().root
# Two windows take turns, so every copy is a change of owner as a new application's copy would be.
windows = [root.create_window(0, 0, 1, 1, 0, X.CopyFromParent) for _ in range(2)]
CLIPBOARD = conn.intern_atom("CLIPBOARD")
TARGETS = conn.intern_atom("TARGETS")
UTF8 = conn.intern_atom("UTF8_STRING")
content = b""
current = -1
fetched = set()


def answer(request):
    prop = request.property or request.target
    if request.target == TARGETS:
        request.requestor.change_property(prop, Xatom.ATOM, 32, [TARGETS, UTF8, Xatom.STRING])
    elif request.target in (UTF8, Xatom.STRING):
        request.requestor.change_property(prop, request.target, 8, content)
        fetched.add(current)
    else:
        prop = X.NONE
    request.requestor.send_event(event.SelectionNotify(time=request.time, requestor=request.requestor,
                                                       selection=request.selection, target=request.target,
                                                       property=prop))


def serve_until(deadline):
    while True:
        while conn.pending_events():
            ev = conn.next_event()
            if ev.type == X.SelectionRequest:
                answer(ev)
        conn.flush()
        if deadline is not None and time.monotonic() >= deadline:
            return
        time.sleep(0.001)


start = time.monotonic()
for i in range(count):
    content = f"{prefix}-{i}".encode()
    current = i
    windows[i % 2].set_selection_owner(CLIPBOARD, X.CurrentTime)
    conn.flush()
    serve_until(start + (i + 1) * interval)
print("done", flush=True)
serve_until(time.monotonic() + 1.0)
print(f"fetched {len(fetched)}", flush=True)
serve_until(None)
