"""Helpers of the proxy tests: the app started in a world of its own where the
hosted domain resolves to an address where nothing listens, so that its only
way to the stand-in origin is the proxy named in https_proxy."""

import os

from conftest import app_binary
from harness.app import App

# Nothing listens here: a direct connection is refused at once.
CLOSED_ADDRESS = "127.0.0.3"

# Binds the hosts file given first over /etc/hosts in a mount namespace of the
# app's own, then becomes the app (the same process: its PID stays the one
# the harness watches).
_WITH_HOSTS = 'mount --bind "$1" /etc/hosts && shift && exec "$@"'


def closed_hosts(folder):
    """A hosts file that sends the hosted domain and its subdomains to
    CLOSED_ADDRESS and keeps the other names of the world."""
    path = os.path.join(folder, "hosts-direct-route-closed")
    lines = ["127.0.0.1 localhost", "::1 localhost"]
    for name in os.environ["TM_E2E_DOMAINS"].split():
        hosted = name == "tallowmere.test" or name.endswith(".tallowmere.test")
        lines.append(f"{CLOSED_ADDRESS if hosted else '127.0.0.1'} {name}")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def start_behind_proxy(launcher, proxy_url, program=None, env=None):
    """Starts program (the built app by default) with https_proxy set to
    proxy_url and the hosted domain's direct route closed; waits for its
    window."""
    app_env = dict(launcher.world.env(launcher.home))
    app_env["https_proxy"] = proxy_url
    app_env.update(env or {})
    hosts = closed_hosts(launcher.test_dir)
    argv = ["--mount", "--propagation", "private", "--", "/bin/sh", "-c", _WITH_HOSTS, "sh", hosts,
            os.path.abspath(program or app_binary())]
    app = App("/usr/bin/unshare", app_env, launcher.home, launcher.x11, launcher.tray_host, launcher.world.origin,
              os.path.join(launcher.test_dir, f"app-{len(launcher.apps)}.log"), argv)
    launcher.apps.append(app)
    app.wait_window()
    return app


def is_probe_tunnel(record):
    """A finished tunnel to the hosted domain that carried nothing either way:
    the probe asks for the tunnel and closes it (the web view's tunnels carry
    a TLS handshake at least)."""
    return (record["event"] == "close" and record["target"] == "tallowmere.test:443"
            and record["up"] == 0 and record["down"] == 0)
