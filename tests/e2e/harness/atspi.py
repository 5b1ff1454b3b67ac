"""What a screen reader sees on the accessibility bus (AT-SPI 2): the target applications' focused text
element, its text and its caret, as the application itself reports them, and Brindle's own pages. Every call is bounded by AT-SPI's own D-Bus
timeout, set short below, so a hung or stopped application costs a bounded wait instead of a hung test.
"""

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Milliseconds: each call waits at most this long for an answer (the default is 25 s).
Atspi.set_timeout(1500, 5000)

OBJECT_REPLACEMENT = "\ufffc"


def app_of_pid(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def fresh(node):
    # WebKit's tree changes under us; drop what libatspi cached so names and states are current.
    try:
        node.clear_cache()
    except gi.repository.GLib.Error:
        pass
    return node


def children(node):
    try:
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return []
    found = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        if child is not None:
            found.append(child)
    return found


def walk(node, max_depth=40):
    """Every node below `node`, in document order (depth first)."""
    stack = [(node, 0)]
    while stack:
        current, depth = stack.pop()
        yield current
        if depth < max_depth:
            stack.extend((child, depth + 1) for child in reversed(children(current)))


def role(node):
    try:
        return node.get_role_name()
    except gi.repository.GLib.Error:
        return ""


def name(node):
    try:
        return node.get_name() or ""
    except gi.repository.GLib.Error:
        return ""


def description(node):
    try:
        return node.get_description() or ""
    except gi.repository.GLib.Error:
        return ""


def own_text(node):
    """The node's own text without the placeholders that stand for its children."""
    try:
        text = node.get_text_iface()
        if text is None:
            return ""
        return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text)).replace(OBJECT_REPLACEMENT, "")
    except gi.repository.GLib.Error:
        return ""


def has_state(node, state):
    try:
        return node.get_state_set().contains(state)
    except gi.repository.GLib.Error:
        return False


def find_all(node, predicate, max_depth=40):
    return [n for n in walk(node, max_depth) if predicate(n)]


def find(node, predicate, max_depth=40):
    for n in walk(node, max_depth):
        if predicate(n):
            return n
    return None


def frames(app):
    return [c for c in children(fresh(app)) if role(c) in ("frame", "window", "dialog", "alert")]


def documents(app):
    return find_all(fresh(app), lambda n: role(n) == "document web", max_depth=8)


def lines(node):
    """The visible text of `node`'s subtree, one entry per node that has text, in document order."""
    found = []
    for n in walk(node):
        text = own_text(n).strip()
        if text:
            found.append(text)
    return found


def extents(node):
    """(x, y, width, height) on the screen."""
    try:
        component = node.get_component_iface()
        rect = Atspi.Component.get_extents(component, Atspi.CoordType.SCREEN)
        return (rect.x, rect.y, rect.width, rect.height)
    except (gi.repository.GLib.Error, TypeError, AttributeError):
        return None


def actions(node):
    try:
        action = node.get_action_iface()
        if action is None:
            return []
        return [Atspi.Action.get_action_name(action, i) for i in range(Atspi.Action.get_n_actions(action))]
    except gi.repository.GLib.Error:
        return []


def activate(node, preferred=("press", "click", "activate", "toggle", "jump")):
    """Runs the node's default action (a screen reader's "activate"): the first of `preferred` it has."""
    names = actions(node)
    action = node.get_action_iface()
    for wanted in preferred:
        if wanted in names:
            return Atspi.Action.do_action(action, names.index(wanted))
    if names:
        return Atspi.Action.do_action(action, 0)
    raise AssertionError(f"{role(node)} {name(node)!r} has no action")


def focused_text(app):
    """The focused element of `app` that has a text interface (an entry, a text view), or None."""
    return find(fresh(app), lambda n: has_state(n, Atspi.StateType.FOCUSED) and n.get_text_iface() is not None)


def caret_rect(node):
    """The caret's rectangle in screen coordinates as the application reports it: the extents of the
    character before the caret, moved to its right edge (the caret sits after it), or of the character at
    the caret when it is at the start."""
    text = node.get_text_iface()
    offset = Atspi.Text.get_caret_offset(text)
    count = Atspi.Text.get_character_count(text)
    if offset > 0:
        rect = Atspi.Text.get_character_extents(text, offset - 1, Atspi.CoordType.SCREEN)
        return (rect.x + rect.width, rect.y, 1, rect.height)
    if count > 0:
        rect = Atspi.Text.get_character_extents(text, 0, Atspi.CoordType.SCREEN)
        return (rect.x, rect.y, 1, rect.height)
    rect = Atspi.Component.get_extents(node.get_component_iface(), Atspi.CoordType.SCREEN)
    return (rect.x, rect.y, 1, rect.height)


def text_of(node):
    return own_text(node)


def attributes(node):
    try:
        return dict(node.get_attributes() or {})
    except gi.repository.GLib.Error:
        return {}


def list_items(node):
    """The items of the first list below `node`, each as its text lines."""
    items = find_all(node, lambda n: role(n) == "list item")
    return [(item, lines(item)) for item in items]
