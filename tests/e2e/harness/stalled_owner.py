"""An X client that owns the CLIPBOARD selection and never answers a request for its content.

Hostile on purpose: a reader that waits for the conversion without a deadline hangs. Runs until killed.
"""

import time

from Xlib import X, display

conn = display.Display()
window = conn.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
clipboard = conn.intern_atom("CLIPBOARD")
window.set_selection_owner(clipboard, X.CurrentTime)
conn.sync()
while True:
    # Read events so the connection stays healthy, but never send a SelectionNotify.
    while conn.pending_events():
        conn.next_event()
    time.sleep(0.05)
