#!/usr/bin/python3
"""A recording notification server (org.freedesktop.Notifications).

Every Notify call is appended as one JSON line to the file given as argument 1:
the app name, replaces id, icon, summary, body, actions, hints (converted to
JSON values), timeout, the caller's bus name and the id given back.

With --hang (before the record file) the server records each call and never
answers it, like a notification server that hangs. With
--capabilities=a,b,... it announces those capabilities instead of the
default ones (which do not include body-markup). Every CloseNotification call
is appended to the record file's name + ".closed" as {"id": N}.

Tests act as the user on a shown notification through the test interface
org.tallowmere.Test.Notifications on the same object: InvokeAction(id, key)
emits ActionInvoked(id, key) and then NotificationClosed(id, 2), as a server
does when the user clicks a notification; InvokeActionWithToken(id, key,
token) emits ActivationToken(id, token) first, as a server of version 1.2 does.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
TEST_IFACE = "org.tallowmere.Test.Notifications"


def plain(value):
    """A D-Bus value as a JSON value (byte arrays as their length)."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte,)):
        return int(value)
    if isinstance(value, (int, float)):
        return value
    if isinstance(value, (str,)):
        return str(value)
    if isinstance(value, (dbus.ByteArray, bytes)):
        return {"bytes": len(value)}
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        if value and all(isinstance(v, dbus.Byte) for v in value):
            return {"bytes": len(value)}
        return [plain(v) for v in value]
    return repr(value)


class Server(dbus.service.Object):
    def __init__(self, bus, record_path, hang=False, capabilities=None):
        super().__init__(bus, PATH)
        self.record_path = record_path
        self.hang = hang
        self.capabilities = capabilities or ["body", "icon-static", "persistence", "actions"]
        self.unanswered = []  # the calls a hanging server holds
        self.last_id = 0
        open(record_path, "a").close()

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, sender=None,
               reply=None, error=None):
        if replaces_id:
            nid = int(replaces_id)
        else:
            self.last_id += 1
            nid = self.last_id
        record = {
            "id": nid, "app_name": str(app_name), "replaces_id": int(replaces_id),
            "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
            "actions": [str(a) for a in actions], "hints": plain(hints),
            "expire_timeout": int(expire_timeout), "sender": str(sender),
        }
        with open(self.record_path, "a") as f:
            f.write(json.dumps(record) + "\n")
        if self.hang:
            self.unanswered.append((reply, error))
            return
        reply(dbus.UInt32(nid))

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        with open(self.record_path + ".closed", "a") as f:
            f.write(json.dumps({"id": int(nid)}) + "\n")
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return self.capabilities

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("tm-notifyd", "Tallowmere tests", "1.0", "1.2")

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, action_key):
        pass

    @dbus.service.signal(IFACE, signature="us")
    def ActivationToken(self, nid, token):
        pass

    @dbus.service.method(TEST_IFACE, in_signature="us", out_signature="")
    def InvokeAction(self, nid, action_key):
        self.ActionInvoked(dbus.UInt32(nid), action_key)
        self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(2))

    @dbus.service.method(TEST_IFACE, in_signature="uss", out_signature="")
    def InvokeActionWithToken(self, nid, action_key, token):
        self.ActivationToken(dbus.UInt32(nid), token)
        self.InvokeAction(nid, action_key)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    args = sys.argv[1:]
    hang = "--hang" in args
    capabilities = None
    for arg in args:
        if arg.startswith("--capabilities="):
            capabilities = [c for c in arg.split("=", 1)[1].split(",") if c]
    server = Server(bus, args[-1], hang=hang, capabilities=capabilities)
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del name, server


if __name__ == "__main__":
    main()
