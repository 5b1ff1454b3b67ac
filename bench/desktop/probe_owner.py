"""A clipboard owner that reports when others ask for its content, for measuring clipboard managers from
the outside. Commands on standard input, one a line:

    own TARGET PATH   take the CLIPBOARD selection anew (a new owner window each time, as a new
                      application's copy would be) offering the bytes of PATH as TARGET
                      (UTF8_STRING also answers the other text targets); prints "owned T"

Reports on standard output, T being time.monotonic() of this machine (the same clock in every process):

    request TARGET T  the first request for the content of the current copy (TARGETS and the like do not
                      count), when it arrived
    served TARGET T   that content was handed over in full (after the last INCR chunk for large data)
    asked TARGET T    any request, TARGETS and refused ones included

Large content goes in INCR chunks, so a 1 MB image reaches any requestor whatever its request size limit.
"""

import os
import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

CHUNK = 64 * 1024

conn = display.Display()
root = conn.screen().root
CLIPBOARD = conn.intern_atom("CLIPBOARD")
TARGETS = conn.intern_atom("TARGETS")
TIMESTAMP = conn.intern_atom("TIMESTAMP")
INCR = conn.intern_atom("INCR")
UTF8 = conn.intern_atom("UTF8_STRING")
TEXT = conn.intern_atom("TEXT")
PLAIN_UTF8 = conn.intern_atom("text/plain;charset=utf-8")
# What a GTK or Qt application offers for a text.
TEXT_TARGETS = (UTF8, PLAIN_UTF8, conn.intern_atom("text/plain"), Xatom.STRING, TEXT)

owner = None
owned_at = X.CurrentTime
offered = []  # the content targets of the current copy
content = b""
copy_number = 0
reported = set()  # copies whose first content request was reported
transfers = {}  # (requestor id, property) -> [window, target, data, offset, copy number]


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def notify(request, prop):
    request.requestor.send_event(event.SelectionNotify(time=request.time, requestor=request.requestor,
                                                       selection=request.selection, target=request.target,
                                                       property=prop))


def answer(request):
    prop = request.property or request.target
    target = request.target
    say(f"asked {conn.get_atom_name(target)} {time.monotonic():.6f}")
    if request.owner.id != (owner.id if owner else 0):
        notify(request, X.NONE)
        return
    if target == TARGETS:
        request.requestor.change_property(prop, Xatom.ATOM, 32, [TARGETS, TIMESTAMP] + offered)
    elif target == TIMESTAMP:
        request.requestor.change_property(prop, Xatom.INTEGER, 32, [owned_at])
    elif target in offered:
        name = conn.get_atom_name(target)
        if copy_number not in reported:
            reported.add(copy_number)
            say(f"request {name} {time.monotonic():.6f}")
        kind = UTF8 if target == TEXT else target
        if len(content) > CHUNK:
            request.requestor.change_attributes(event_mask=X.PropertyChangeMask)
            request.requestor.change_property(prop, INCR, 32, [len(content)])
            transfers[(request.requestor.id, prop)] = [request.requestor, kind, content, 0, copy_number]
        else:
            request.requestor.change_property(prop, kind, 8, content)
            say(f"served {name} {time.monotonic():.6f}")
    else:
        prop = X.NONE
    notify(request, prop)


def next_chunk(ev):
    key = (ev.window.id, ev.atom)
    transfer = transfers.get(key)
    if transfer is None or ev.state != X.PropertyDelete:
        return
    window, kind, data, offset, _ = transfer
    piece = data[offset:offset + CHUNK]
    window.change_property(ev.atom, kind, 8, piece)
    transfer[3] = offset + len(piece)
    if not piece:
        del transfers[key]
        say(f"served {conn.get_atom_name(kind)} {time.monotonic():.6f}")


def own(target_name, path):
    global owner, owned_at, offered, content, copy_number
    with open(path, "rb") as source:
        content = source.read()
    target = conn.intern_atom(target_name)
    offered = list(TEXT_TARGETS) if target in TEXT_TARGETS else [target]
    previous = owner
    owner = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
    # A timestamp from the server: a property change on our own window reports the server's time.
    owner.change_property(Xatom.WM_NAME, Xatom.STRING, 8, b"probe")
    conn.flush()
    while True:
        ev = conn.next_event()
        if ev.type == X.PropertyNotify and ev.window.id == owner.id:
            owned_at = ev.time
            break
        dispatch(ev)
    copy_number += 1
    owner.set_selection_owner(CLIPBOARD, owned_at)
    conn.flush()
    say(f"owned {time.monotonic():.6f}")
    if previous is not None:
        previous.destroy()


def dispatch(ev):
    if ev.type == X.SelectionRequest:
        answer(ev)
    elif ev.type == X.PropertyNotify:
        next_chunk(ev)


def main():
    lines = b""
    stdin = sys.stdin.fileno()
    while True:
        while conn.pending_events():
            dispatch(conn.next_event())
        conn.flush()
        # Flushing (and any round trip) may have read events into the library's queue, where the socket
        # no longer shows them: serve those before sleeping.
        if conn.pending_events():
            continue
        ready, _, _ = select.select([conn.fileno(), stdin], [], [], 1.0)
        if stdin in ready:
            data = os.read(stdin, 4096)
            if not data:
                return
            lines += data
            while b"\n" in lines:
                line, lines = lines.split(b"\n", 1)
                parts = line.decode().split(" ", 2)
                if parts[0] == "own" and len(parts) == 3:
                    own(parts[1], parts[2])


if __name__ == "__main__":
    main()
