#!/usr/bin/python3
"""A stand-in of the File Transfer portal (org.freedesktop.portal.Documents,
interface org.freedesktop.portal.FileTransfer). A GTK program that drags
files registers them with StartTransfer and AddFiles and offers the key it
got; the receiver asks RetrieveFiles for the key's list. This one answers
every key it gave out with the files named as arguments 2 and on, whatever
was added, so that a test can tell the portal's list from the drag's own
uri-list. Every call is appended to the file given as argument 1 (one JSON
line each). Prints "ready" once it owns its name."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Documents"
PATH = "/org/freedesktop/portal/documents"
IFACE = "org.freedesktop.portal.FileTransfer"


class Portal(dbus.service.Object):
    def __init__(self, bus, record, files):
        super().__init__(bus, PATH)
        self.record = record
        self.files = files
        self.keys = []

    def note(self, **call):
        with open(self.record, "a") as f:
            f.write(json.dumps(call) + "\n")

    @dbus.service.method(IFACE, in_signature="a{sv}", out_signature="s")
    def StartTransfer(self, options):
        key = f"transfer-{len(self.keys) + 1}"
        self.keys.append(key)
        self.note(call="StartTransfer", key=key)
        return key

    @dbus.service.method(IFACE, in_signature="saha{sv}", out_signature="")
    def AddFiles(self, key, fds, options):
        self.note(call="AddFiles", key=str(key), count=len(fds))

    @dbus.service.method(IFACE, in_signature="sa{sv}", out_signature="as")
    def RetrieveFiles(self, key, options):
        self.note(call="RetrieveFiles", key=str(key))
        if str(key) not in self.keys:
            raise dbus.exceptions.DBusException("no such transfer", name="org.freedesktop.DBus.Error.InvalidArgs")
        return dbus.Array(self.files, signature="s")

    @dbus.service.method(IFACE, in_signature="s", out_signature="")
    def StopTransfer(self, key):
        self.note(call="StopTransfer", key=str(key))

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if (interface, prop) == (IFACE, "version"):
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(1)} if interface == IFACE else {}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, sys.argv[1], sys.argv[2:])  # noqa: F841  (exported while the loop runs)
    bus.request_name(NAME)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
