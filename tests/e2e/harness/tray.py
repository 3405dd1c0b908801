"""A client of the test tray host: finds the app's StatusNotifierItem through
the recording watcher, reads its properties, clicks it and drives its menu
(com.canonical.dbusmenu)."""

import time

import dbus

from .procs import wait_until

WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"


def unwrap(value):
    """D-Bus values as plain Python values (byte arrays as bytes)."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, dbus.Byte):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (int, float)):
        return value
    if isinstance(value, dbus.Dictionary):
        return {str(k): unwrap(v) for k, v in value.items()}
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(int(b) for b in value)
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [unwrap(v) for v in value]
    return value


class MenuNode:
    def __init__(self, ident, props, children):
        self.id = ident
        self.props = props
        self.children = children

    @property
    def label(self):
        return self.props.get("label")

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()

    def entries(self):
        """The direct children as (type, label, toggle-state) rows."""
        return [(c.props.get("type", "standard"), c.label, c.props.get("toggle-state"))
                for c in self.children]


def _node(raw):
    ident, props, children = raw
    return MenuNode(int(ident), unwrap(props), [_node(c) for c in children])


class TrayItem:
    def __init__(self, bus, service, path):
        self.bus = bus
        self.service = service
        self.path = path
        self.obj = bus.get_object(service, path, introspect=False)

    def props(self):
        return unwrap(self.obj.GetAll(ITEM_IFACE, dbus_interface=PROPS))

    def prop(self, name):
        return unwrap(self.obj.Get(ITEM_IFACE, name, dbus_interface=PROPS))

    def activate(self, x=0, y=0):
        self.obj.Activate(dbus.Int32(x), dbus.Int32(y), dbus_interface=ITEM_IFACE)

    def secondary_activate(self, x=0, y=0):
        self.obj.SecondaryActivate(dbus.Int32(x), dbus.Int32(y), dbus_interface=ITEM_IFACE)

    def context_menu(self, x=0, y=0):
        self.obj.ContextMenu(dbus.Int32(x), dbus.Int32(y), dbus_interface=ITEM_IFACE)

    def _menu(self):
        return self.bus.get_object(self.service, self.prop("Menu"), introspect=False)

    def menu(self):
        """The whole menu tree (GetLayout from the root)."""
        _revision, layout = self._menu().GetLayout(dbus.Int32(0), dbus.Int32(-1),
                                                   dbus.Array([], signature="s"),
                                                   dbus_interface=MENU_IFACE)
        return _node(layout)

    def find(self, label):
        for node in self.menu().walk():
            if node.label == label:
                return node
        raise AssertionError(f"no menu entry labelled {label!r}")

    def click(self, label):
        """Chooses the menu entry with this label, as a tray host does."""
        node = self.find(label)
        try:
            self._menu().Event(dbus.Int32(node.id), "clicked", dbus.Int32(0, variant_level=1),
                               dbus.UInt32(int(time.time())), dbus_interface=MENU_IFACE)
        except dbus.exceptions.DBusException as error:
            # An entry that ends the app (Quit) may take the app off the bus
            # before its reply is sent; the caller checks the exit itself.
            if error.get_dbus_name() != "org.freedesktop.DBus.Error.NoReply":
                raise


class Tray:
    def __init__(self, address):
        self.bus = dbus.bus.BusConnection(address)

    def registered(self):
        """(service, path) of every item the watcher knows."""
        watcher = self.bus.get_object(*WATCHER, introspect=False)
        names = watcher.Get(WATCHER[0], "RegisteredStatusNotifierItems", dbus_interface=PROPS)
        out = []
        for entry in names:
            entry = str(entry)
            cut = entry.find("/")
            out.append((entry, "/StatusNotifierItem") if cut < 0 else (entry[:cut], entry[cut:]))
        return out

    def owner_pid(self, service):
        return int(self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                          "s", (service,)))

    def item_of(self, pid, timeout=20):
        """The item registered by process pid, waiting at most timeout s."""
        def probe():
            for service, path in self.registered():
                try:
                    if self.owner_pid(service) == pid:
                        return TrayItem(self.bus, service, path)
                except dbus.DBusException:
                    continue
            return None
        return wait_until(probe, timeout, f"a tray item of process {pid}")

    def close(self):
        self.bus.close()
