#!/usr/bin/python3
"""A recording StatusNotifierWatcher: the tray host of the test desktop.

Owns org.kde.StatusNotifierWatcher on the session bus, accepts item
registrations, says a host is registered, and writes the registered items to
a JSON file (argument 1) after every change. Tests then talk to the items
directly (Activate, ContextMenu, properties, com.canonical.dbusmenu).
"""

import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
PROPS = "org.freedesktop.DBus.Properties"


class Watcher(dbus.service.Object):
    def __init__(self, bus, record_path):
        super().__init__(bus, PATH)
        self.bus = bus
        self.record_path = record_path
        self.items = []  # {"service": unique or well-known name, "path": object path, "owner": unique name}
        bus.add_signal_receiver(self.name_owner_changed, signal_name="NameOwnerChanged",
                                dbus_interface="org.freedesktop.DBus", path="/org/freedesktop/DBus")
        self.write()

    def write(self):
        tmp = self.record_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump({"items": self.items}, f)
        os.replace(tmp, self.record_path)

    def item_names(self):
        return dbus.Array([i["service"] + i["path"] for i in self.items], signature="s")

    def name_owner_changed(self, name, old, new):
        if new:
            return
        gone = [i for i in self.items if i["owner"] == name or i["service"] == name]
        for item in gone:
            self.items.remove(item)
            self.StatusNotifierItemUnregistered(item["service"] + item["path"])
        if gone:
            self.write()

    @dbus.service.method(IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # The argument is a bus name (the item is at /StatusNotifierItem) or an
        # object path on the caller's connection.
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, "/StatusNotifierItem"
        owner = sender
        if not name.startswith(":"):
            try:
                owner = self.bus.get_name_owner(name)
            except dbus.DBusException:
                owner = sender
        self.items = [i for i in self.items if not (i["service"] == name and i["path"] == path)]
        self.items.append({"service": str(name), "path": str(path), "owner": str(owner)})
        self.write()
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(IFACE, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(IFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def props(self):
        return {
            "RegisteredStatusNotifierItems": self.item_names(),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, iface, name):
        props = self.props()
        if iface != IFACE or name not in props:
            raise dbus.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return self.props() if iface == IFACE else {}

    @dbus.service.method(PROPS, in_signature="ssv", out_signature="")
    def Set(self, iface, name, value):
        raise dbus.DBusException("read-only", name="org.freedesktop.DBus.Error.PropertyReadOnly")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, sys.argv[1])
    # Own the name only once the object is exported, so a waiting client that
    # sees the name can use it at once.
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
    watcher.StatusNotifierHostRegistered()
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del name


if __name__ == "__main__":
    main()
