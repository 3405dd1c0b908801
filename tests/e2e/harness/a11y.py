"""The accessibility bus of the test desktop, and reading an app's widgets
through it, as a screen reader would.

The test desktop runs without an accessibility bus (NO_AT_BRIDGE=1), and its
bus activates nothing, so a test that reads widgets starts the bus launcher
here (`A11yBus`) and the app with `A11yBus.app_env`; the app then exposes its
widgets there. The whole tree is read by fixtures/a11y_tree.py, a dialog
(read or answered) by this module run as a script; both in a process of
their own, which prints JSON.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if __package__ in (None, ""):
    sys.path.insert(0, os.path.dirname(HERE))

from harness.procs import Proc, wait_until  # noqa: E402

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TREE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures", "a11y_tree.py")


class A11yBus:
    def __init__(self, run_dir, env):
        self.run_dir = run_dir
        self.env = dict(env)
        self.proc = None

    def start(self, timeout=20):
        self.proc = Proc("at-spi-bus-launcher", [LAUNCHER, "--launch-immediately"], env=self.env,
                         log_path=os.path.join(self.run_dir, "at-spi-bus.log"))
        wait_until(self._owned, timeout, "org.a11y.Bus on the test bus")

    def _owned(self):
        if not self.proc.alive():
            raise AssertionError("at-spi-bus-launcher exited:\n" + self.proc.log_tail())
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                           env=self.env, capture_output=True, text=True)
        return r.returncode == 0 and "boolean true" in r.stdout

    @staticmethod
    def app_env(env):
        """The environment of an app whose widgets are to be read."""
        env = dict(env)
        env.pop("NO_AT_BRIDGE", None)
        return env

    def tree(self, pid, timeout=30):
        """Every accessible object of the process's application, in tree order."""
        r = subprocess.run(["/usr/bin/python3", TREE, str(pid)], env=self.env, capture_output=True, text=True,
                           timeout=timeout)
        if r.returncode != 0:
            raise AssertionError(f"reading the accessibility tree failed: {r.stderr.strip()}")
        return [json.loads(line) for line in r.stdout.splitlines() if line.strip()]

    def stop(self):
        if self.proc is not None:
            self.proc.stop()
            self.proc = None


def find(tree, role=None, name=None, state=None):
    """The objects of a tree with this role, name (a string or a predicate) and state."""
    out = []
    for node in tree:
        if role is not None and node["role"] != role:
            continue
        if name is not None and not (name(node["name"]) if callable(name) else node["name"] == name):
            continue
        if state is not None and state not in node["states"]:
            continue
        out.append(node)
    return out


def _run(env, *args, timeout=30):
    r = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), *args], env=env, capture_output=True,
                       text=True, timeout=timeout)
    if r.returncode != 0:
        raise AssertionError(f"a11y {args}: {r.stderr.strip()}")
    return json.loads(r.stdout)


def dialog(env, pid, title):
    """The app's dialog named or headed title: {"name", "texts": [...], "buttons": [...],
    "checks": {name: checked}, "active": the window has the focus}, or None."""
    return _run(env, "dialog", str(pid), title)


def wait_dialog(env, pid, title, timeout=30):
    return wait_until(lambda: dialog(env, pid, title), timeout, f"a dialog named {title!r} in the accessibility tree")


def press(env, pid, title, button):
    """Presses the named button of the dialog; True when it was there."""
    return _run(env, "press", str(pid), title, button)


def check(env, pid, title, box, checked=True):
    """Sets the named check box of the dialog to checked, clicking it only
    when it is not so already; True when it was there. The new state is read
    by dialog(), from a new connection."""
    return _run(env, "check", str(pid), title, box, "1" if checked else "0")


def focus(env, pid, title, name):
    """Gives the keyboard focus to the dialog's control named name (the
    toolkit presents the dialog for it); True when it was there. The dialog
    is active once dialog() says so."""
    return _run(env, "focus", str(pid), title, name)


def choose_menu_item(env, pid, name):
    """Activates the shown menu item of the app named name, as a screen
    reader's user would; True when it was there."""
    return _run(env, "menu-item", str(pid), name)


# ---------------------------------------------------------------- child side

def _find_dialog(pid, title):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None or application.get_process_id() != pid:
            continue
        for j in range(application.get_child_count()):
            window = application.get_child_at_index(j)
            if window is None or window.get_role() not in (Atspi.Role.DIALOG, Atspi.Role.ALERT):
                continue
            # A message dialog is named after its kind ("Warning"); its
            # heading is its first label.
            if window.get_name() == title or any(
                    n.get_role() == Atspi.Role.LABEL and n.get_name() == title for n in _walk(window)):
                return Atspi, window
    return Atspi, None


def _walk(node, depth=0, skip=()):
    if node is None or depth > 30:
        return
    yield node
    if node.get_role() in skip:
        return
    for i in range(node.get_child_count()):
        yield from _walk(node.get_child_at_index(i), depth + 1, skip)


def _menu_item(pid, name):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    # The page's own document is not walked: menus are the shell's.
    skip = (Atspi.Role.DOCUMENT_WEB, Atspi.Role.DOCUMENT_FRAME, Atspi.Role.INTERNAL_FRAME)
    items = (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM)
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None or application.get_process_id() != pid:
            continue
        for node in _walk(application, skip=skip):
            if node.get_role() in items and node.get_name() == name and \
                    node.get_state_set().contains(Atspi.StateType.SHOWING):
                return node
    return None


def _checked(Atspi, node):
    return node.get_state_set().contains(Atspi.StateType.CHECKED)


def _main(argv):
    command, pid, title = argv[0], int(argv[1]), argv[2]
    if command == "menu-item":
        node = _menu_item(pid, title)
        if node is not None:
            node.get_action_iface().do_action(0)
        print("true" if node is not None else "false")
        return
    Atspi, window = _find_dialog(pid, title)
    if command == "dialog":
        if window is None:
            print("null")
            return
        texts, buttons, checks = [], [], {}
        for node in _walk(window):
            role = node.get_role()
            if role == Atspi.Role.LABEL and node.get_name():
                texts.append(node.get_name())
            elif role == Atspi.Role.PUSH_BUTTON:
                buttons.append(node.get_name())
            elif role == Atspi.Role.CHECK_BOX:
                checks[node.get_name()] = _checked(Atspi, node)
        print(json.dumps({"name": window.get_name(), "texts": texts, "buttons": buttons, "checks": checks,
                          "active": window.get_state_set().contains(Atspi.StateType.ACTIVE)}))
    elif command == "press":
        if window is None:
            print("false")
            return
        for node in _walk(window):
            if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == argv[3]:
                node.get_action_iface().do_action(0)
                print("true")
                return
        print("false")
    elif command == "focus":
        for node in [] if window is None else _walk(window):
            if node.get_name() == argv[3] and node.get_role() != Atspi.Role.LABEL:
                node.get_component_iface().grab_focus()
                print("true")
                return
        print("false")
    elif command == "check":
        want = argv[4] == "1"
        for node in [] if window is None else _walk(window):
            if node.get_role() == Atspi.Role.CHECK_BOX and node.get_name() == argv[3]:
                if _checked(Atspi, node) != want:
                    node.get_action_iface().do_action(0)
                print("true")
                return
        print("false")


if __name__ == "__main__":
    _main(sys.argv[1:])
