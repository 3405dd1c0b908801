"""Getting an XDG activation token from the Wayland compositor, as a launcher
(a dock, a file manager) does before it starts a program and passes the token
in XDG_ACTIVATION_TOKEN: ask xdg_activation_v1 for a token, commit it without
a seat or surface, and read the token from its done event."""

from .wire import Connection, read_string, string_arg

_GET_TOKEN = 1
_SET_APP_ID, _COMMIT = 1, 3
_DONE = 0


def activation_token(socket_path, app_id=None, timeout=10):
    """A new activation token of the compositor listening at socket_path."""
    conn = Connection(socket_path, timeout)
    try:
        activation = conn.bind("xdg_activation_v1", 1)
        token = conn.new_id()
        conn.send(activation, _GET_TOKEN, token.to_bytes(4, "little"))
        if app_id:
            conn.send(token, _SET_APP_ID, string_arg(app_id))
        conn.send(token, _COMMIT)
        return read_string(conn.wait_event(token, _DONE), 0)[0]
    finally:
        conn.close()
