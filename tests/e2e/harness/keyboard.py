"""A virtual keyboard of the Wayland test desktop (zwp_virtual_keyboard_v1)
with the ordinary US layout, for the whole session.

Run as a process: it prints "ready" once the keyboard exists, then reads lines
of xdotool-style chords ("ctrl+r", "Down Return"), types them into the
focused window and prints "done" once the compositor has passed them on.

Why not wtype: it uploads a keymap made of only the keys it types, so every
call changes the seat's layout, and GTK matches accelerators against the
layout it knew before; and a keyboard that appears just before the keys would
lose them, since a client binds its keyboard only once the seat has one.
"""

import ctypes
import os
import struct
import sys
import time

if __package__ in (None, ""):
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from harness.wire import Connection  # noqa: E402
else:
    from .wire import Connection

_CREATE_KEYBOARD = 0
_KEYMAP, _KEY, _MODIFIERS = 0, 1, 2
_KEYMAP_FORMAT_XKB_V1 = 1

# evdev key codes of the keys the tests type
KEYS = {
    **{c: code for c, code in zip("qwertyuiop", range(16, 26))},
    **{c: code for c, code in zip("asdfghjkl", range(30, 39))},
    **{c: code for c, code in zip("zxcvbnm", range(44, 51))},
    **{str(d): 2 + (d - 1) % 10 for d in range(10)},
    "Escape": 1, "Tab": 15, "Return": 28, "space": 57, "BackSpace": 14,
    "bracketleft": 26, "bracketright": 27, "minus": 12, "equal": 13,
    "F1": 59, "F2": 60, "F3": 61, "F4": 62, "F5": 63, "F6": 64, "F7": 65, "F8": 66, "F9": 67, "F10": 68,
    "Up": 103, "Left": 105, "Right": 106, "Down": 108, "Home": 102, "End": 107,
}
# modifier -> (evdev key code, bit of the real modifier in the XKB state)
MODIFIERS = {"shift": (42, 1), "ctrl": (29, 4), "alt": (56, 8), "super": (125, 64)}


def us_keymap():
    """The text of the US layout's keymap, from libxkbcommon."""
    xkb = ctypes.CDLL("libxkbcommon.so.0")
    xkb.xkb_context_new.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    xkb.xkb_keymap_get_as_string.restype = ctypes.c_void_p
    xkb.xkb_keymap_get_as_string.argtypes = [ctypes.c_void_p, ctypes.c_int]
    context = xkb.xkb_context_new(0)
    keymap = xkb.xkb_keymap_new_from_names(context, None, 0)  # the defaults: evdev, pc105, us
    if not keymap:
        raise SystemExit("no keymap for the US layout")
    return ctypes.string_at(xkb.xkb_keymap_get_as_string(keymap, _KEYMAP_FORMAT_XKB_V1))


class Keyboard:
    def __init__(self, socket_path):
        self.conn = Connection(socket_path)
        seat = self.conn.bind("wl_seat", 1)
        manager = self.conn.bind("zwp_virtual_keyboard_manager_v1", 1)
        self.kb = self.conn.new_id()
        self.conn.send(manager, _CREATE_KEYBOARD, struct.pack("<II", seat, self.kb))
        text = us_keymap() + b"\0"
        fd = os.memfd_create("keymap")
        os.write(fd, text)
        self.conn.send(self.kb, _KEYMAP, struct.pack("<II", _KEYMAP_FORMAT_XKB_V1, len(text)), fd=fd)
        os.close(fd)
        self.conn.roundtrip()
        self.start = time.monotonic()

    def _now(self):
        return int((time.monotonic() - self.start) * 1000) & 0xFFFFFFFF

    def _key(self, code, pressed):
        self.conn.send(self.kb, _KEY, struct.pack("<III", self._now(), code, 1 if pressed else 0))

    def _modifiers(self, mask):
        self.conn.send(self.kb, _MODIFIERS, struct.pack("<IIII", mask, 0, 0, 0))

    def chord(self, chord):
        *mods, name = chord.split("+")
        if name not in KEYS:
            raise SystemExit(f"unknown key {name!r}")
        mask = 0
        for m in mods:
            code, bit = MODIFIERS[m.lower()]
            self._key(code, True)
            mask |= bit
            self._modifiers(mask)
        self._key(KEYS[name], True)
        self._key(KEYS[name], False)
        for m in reversed(mods):
            code, bit = MODIFIERS[m.lower()]
            self._key(code, False)
            mask &= ~bit
            self._modifiers(mask)
        self.conn.roundtrip()


def main():
    keyboard = Keyboard(sys.argv[1])
    print("ready", flush=True)
    for line in sys.stdin:
        for chord in line.split():
            keyboard.chord(chord)
        print("done", flush=True)


if __name__ == "__main__":
    main()
