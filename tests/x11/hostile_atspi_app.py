#!/usr/bin/env python3
"""An application that speaks AT-SPI 2 on the accessibility bus with a tree no walk can finish: an active
window in which every element has 256 children, none of them focused, and no collection interface to
search it in one call. It prints "ready" once the registry lists it, then answers until standard input
closes; "calls" prints how many calls it has answered."""

import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ROOT = "/org/a11y/atspi/accessible/root"
PREFIX = "/org/a11y/atspi/accessible/hostile"
WIDTH = 256
ROLE_APPLICATION, ROLE_FRAME, ROLE_PANEL = 75, 23, 39
STATE_ACTIVE, STATE_SHOWING, STATE_VISIBLE = 1, 25, 30

calls = 0


def states(*bits):
    words = [0, 0]
    for bit in bits:
        words[bit // 32] |= 1 << (bit % 32)
    return words


def node(path):
    """(role, state words, child count, parent path) of the element at `path`."""
    if path == ROOT:
        return ROLE_APPLICATION, states(), 1, ROOT
    if path == PREFIX:
        return ROLE_FRAME, states(STATE_ACTIVE, STATE_SHOWING, STATE_VISIBLE), WIDTH, ROOT
    parent = path.rsplit("_", 1)[0]
    return ROLE_PANEL, states(STATE_SHOWING, STATE_VISIBLE), WIDTH, parent


def child(path, index):
    return PREFIX if path == ROOT else f"{path}_{index}"


def answer(connection, message):
    global calls
    calls += 1
    path = message.get_path()
    interface = message.get_interface()
    member = message.get_member()
    body = message.get_body()
    role, state, count, parent = node(path)
    me = connection.get_unique_name()
    reply = None
    if interface == "org.freedesktop.DBus.Properties" and member == "Get":
        prop = body[1]
        values = {
            "ChildCount": GLib.Variant("i", count),
            "Name": GLib.Variant("s", "hostile"),
            "Description": GLib.Variant("s", ""),
            "Locale": GLib.Variant("s", "C"),
            "AccessibleId": GLib.Variant("s", ""),
            "Parent": GLib.Variant("(so)", (me, parent)),
            "ToolkitName": GLib.Variant("s", "hostile"),
            "Version": GLib.Variant("s", "1"),
            "AtspiVersion": GLib.Variant("s", "2.1"),
            "Id": GLib.Variant("i", 0),
        }
        if prop in values:
            reply = GLib.Variant("(v)", (values[prop],))
    elif member == "GetChildAtIndex":
        reply = GLib.Variant("((so))", ((me, child(path, body[0])),))
    elif member == "GetChildren":
        reply = GLib.Variant("(a(so))", ([(me, child(path, i)) for i in range(count)],))
    elif member == "GetState":
        reply = GLib.Variant("(au)", (state,))
    elif member == "GetRole":
        reply = GLib.Variant("(u)", (role,))
    elif member == "GetRoleName":
        reply = GLib.Variant("(s)", ("panel",))
    elif member == "GetInterfaces":
        reply = GLib.Variant("(as)", (["org.a11y.atspi.Accessible", "org.a11y.atspi.Component"],))
    elif member == "GetApplication":
        reply = GLib.Variant("((so))", ((me, ROOT),))
    elif member == "GetAttributes":
        reply = GLib.Variant("(a{ss})", ({},))
    elif member == "GetIndexInParent":
        reply = GLib.Variant("(i)", (0,))
    elif member == "GetRelationSet":
        reply = GLib.Variant("(a(ua(so)))", ([],))
    elif member == "GetExtents":
        reply = GLib.Variant("((iiii))", ((0, 0, 800, 600),))
    if reply is None:
        out = message.new_method_error_literal("org.freedesktop.DBus.Error.UnknownMethod", f"no {member}")
    else:
        out = message.new_method_reply()
        out.set_body(reply)
    connection.send_message(out, Gio.DBusSendMessageFlags.NONE)


def on_message(connection, message, incoming, _data):
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
        answer(connection, message)
        return None
    return message


def main():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    bus.add_filter(on_message, None)
    bus.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                  GLib.Variant("((so))", ((bus.get_unique_name(), ROOT),)), GLib.VariantType("((so))"),
                  Gio.DBusCallFlags.NONE, 5000, None)
    loop = GLib.MainLoop()
    threading.Thread(target=loop.run, daemon=True).start()
    print("ready", flush=True)
    for line in sys.stdin:
        if line.strip() == "calls":
            print(calls, flush=True)


if __name__ == "__main__":
    main()
