"""An X client that owns the CLIPBOARD selection with several types at once, as an office suite offers a
selection: each argument TYPE=FILE offers the file's bytes under TYPE (INCR for what does not fit in one
request). Prints "ready" once it owns the selection and serves until another client takes it or it is killed.

    typed_owner.py UTF8_STRING=text.txt text/html=text.html ...
"""

import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

conn = display.Display()
window = conn.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
CLIPBOARD = conn.intern_atom("CLIPBOARD")
TARGETS = conn.intern_atom("TARGETS")
INCR = conn.intern_atom("INCR")
PIECE = 65536
offers = {}
for argument in sys.argv[1:]:
    name, path = argument.split("=", 1)
    with open(path, "rb") as source:
        offers[conn.intern_atom(name)] = source.read()
transfers = {}  # (requestor id, property) -> [requestor, type, bytes, offset]


def answer(request):
    prop = request.property or request.target
    if request.target == TARGETS:
        request.requestor.change_property(prop, Xatom.ATOM, 32, [TARGETS, *offers])
    elif request.target in offers:
        data = offers[request.target]
        if len(data) <= PIECE:
            request.requestor.change_property(prop, request.target, 8, data)
        else:
            request.requestor.change_attributes(event_mask=X.PropertyChangeMask)
            request.requestor.change_property(prop, INCR, 32, [len(data)])
            transfers[(request.requestor.id, prop)] = [request.requestor, request.target, data, 0]
    else:
        prop = X.NONE
    request.requestor.send_event(event.SelectionNotify(time=request.time, requestor=request.requestor,
                                                       selection=request.selection, target=request.target,
                                                       property=prop))


def next_piece(notify):
    transfer = transfers.get((notify.window.id, notify.atom))
    if transfer is None or notify.state != X.PropertyDelete:
        return
    requestor, target, data, offset = transfer
    piece = data[offset:offset + PIECE]
    requestor.change_property(notify.atom, target, 8, piece)
    transfer[3] = offset + len(piece)
    if not piece:
        del transfers[(notify.window.id, notify.atom)]


window.set_selection_owner(CLIPBOARD, X.CurrentTime)
conn.sync()
print("ready", flush=True)
while True:
    ev = conn.next_event()
    if ev.type == X.SelectionRequest:
        answer(ev)
    elif ev.type == X.PropertyNotify:
        next_piece(ev)
    elif ev.type == X.SelectionClear:
        break
    conn.flush()
