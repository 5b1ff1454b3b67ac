"""Helpers that drive Brindle on a private X11 desktop the way a user would.

Everything here starts real programs (Brindle, xclip, xdotool, zenity, mousepad, xterm) and looks at the
results through what a user or a screen reader sees: window state on the X server, the target
applications' text on the accessibility bus, Brindle's pages through the test build's control socket, the
clipboard through xclip. Every wait has a deadline that raises `Timeout`, and every
process started here is ended by its pid.
"""
