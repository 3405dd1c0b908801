#!/usr/bin/python3
"""Records the launcher-entry progress the app sends: every
com.canonical.Unity.LauncherEntry Update signal on the session bus becomes one
JSON line (the application address and the properties) in the file given as
argument 1. Owns the name given as argument 2 once it listens, so that a test
can wait for it to be ready."""

import json
import sys

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def main():
    path, name = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    open(path, "a").close()

    def on_update(app_uri, properties):
        record = {"app_uri": str(app_uri)}
        for key, value in properties.items():
            record[str(key)] = bool(value) if isinstance(value, dbus.Boolean) else float(value) \
                if isinstance(value, dbus.Double) else str(value)
        with open(path, "a") as f:
            f.write(json.dumps(record) + "\n")

    bus.add_signal_receiver(on_update, signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry")
    bus.request_name(name)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
