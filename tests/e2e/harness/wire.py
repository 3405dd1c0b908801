"""A minimal client of the Wayland wire protocol, without a library: enough to
bind globals, send requests (with a file descriptor) and read events. Used by
the test helpers that talk to the compositor directly."""

import array
import socket
import struct
import time

WL_DISPLAY = 1
_DISPLAY_SYNC, _DISPLAY_GET_REGISTRY = 0, 1
_DISPLAY_ERROR = 0
_REGISTRY_BIND = 0
_REGISTRY_GLOBAL = 0
_CALLBACK_DONE = 0


def string_arg(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def read_string(payload, pos):
    """(text, next position) of a string argument at pos."""
    (length,) = struct.unpack_from("<I", payload, pos)
    text = payload[pos + 4:pos + 4 + length - 1].decode()
    return text, pos + 4 + length + (-length % 4)


class Connection:
    def __init__(self, path, timeout=10):
        self.timeout = timeout
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 2
        self.registry = self.new_id()
        self.globals = {}  # interface -> (name, version)
        self.send(WL_DISPLAY, _DISPLAY_GET_REGISTRY, struct.pack("<I", self.registry))
        self.roundtrip()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b"", fd=None):
        data = struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload
        if fd is None:
            self.sock.sendall(data)
        else:
            self.sock.sendmsg([data], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [fd]))])

    def bind(self, interface, version):
        """A new object of the global interface, at most the given version."""
        if interface not in self.globals:
            raise AssertionError(f"the compositor offers no {interface}")
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(self.registry, _REGISTRY_BIND,
                  struct.pack("<I", name) + string_arg(interface) + struct.pack("<II", min(version, offered), obj))
        return obj

    def event(self):
        """The next event as (object, opcode, payload); registry globals are
        recorded on the way."""
        while True:
            if len(self.buffer) >= 8:
                obj, word = struct.unpack_from("<II", self.buffer)
                size = word >> 16
                if len(self.buffer) >= size:
                    payload, opcode = self.buffer[8:size], word & 0xFFFF
                    self.buffer = self.buffer[size:]
                    if obj == WL_DISPLAY and opcode == _DISPLAY_ERROR:
                        _, code = struct.unpack_from("<II", payload)
                        raise AssertionError(f"Wayland protocol error {code}: {read_string(payload, 8)[0]}")
                    if obj == self.registry and opcode == _REGISTRY_GLOBAL:
                        (name,) = struct.unpack_from("<I", payload)
                        interface, pos = read_string(payload, 4)
                        (version,) = struct.unpack_from("<I", payload, pos)
                        self.globals[interface] = (name, version)
                    return obj, opcode, payload
            data = self.sock.recv(65536)
            if not data:
                raise AssertionError("the compositor closed the connection")
            self.buffer += data

    def wait_event(self, obj, opcode):
        """The payload of the next event opcode of obj (other events are skipped)."""
        deadline = time.monotonic() + self.timeout
        while True:
            o, op, payload = self.event()
            if (o, op) == (obj, opcode):
                return payload
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for event {opcode} of object {obj}")

    def roundtrip(self):
        """Returns once the compositor has handled every request sent so far."""
        callback = self.new_id()
        self.send(WL_DISPLAY, _DISPLAY_SYNC, struct.pack("<I", callback))
        self.wait_event(callback, _CALLBACK_DONE)

    def close(self):
        self.sock.close()
