"""Helpers of the proxy tests: the app started in a world of its own where the
hosted domain resolves to an address where nothing listens, so that its only
way to the stand-in origin is the proxy.

The proxy is set in one of two places:
- IN_ENVIRONMENT: https_proxy, which GIO's resolver and libcurl both read by
  themselves;
- IN_DESKTOP_SETTINGS: only the GNOME desktop's settings
  (org.gnome.system.proxy, mode 'manual', its https host and port), with no
  proxy variable at all. GIO's default resolver reads them through GSettings
  (glib-networking's GNOME resolver, which serves a session whose
  XDG_CURRENT_DESKTOP names GNOME); libcurl never does, so the app's requests
  reach the proxy only if the app hands libcurl the resolver's answer. The
  settings are a GSettings keyfile in the app's XDG_CONFIG_HOME: no dconf
  daemon and no session of a real desktop.
"""

import json
import os
import subprocess

from conftest import app_binary
from harness.app import App

IN_ENVIRONMENT = "environment"
IN_DESKTOP_SETTINGS = "desktop-settings"

# Nothing listens here: a direct connection is refused at once.
CLOSED_ADDRESS = "127.0.0.3"

# Every variable libcurl or GIO reads a proxy (or its exceptions) from.
PROXY_VARIABLES = tuple(v for name in ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy",
                                       "socks_proxy") for v in (name, name.upper()))

# Binds the hosts file given first over /etc/hosts in a mount namespace of the
# program's own, then becomes the program (the same process: its PID stays the
# one the harness watches).
_WITH_HOSTS = 'mount --bind "$1" /etc/hosts && shift && exec "$@"'

# Prints the answer of GIO's default proxy resolver for an address as JSON.
_GIO_LOOKUP = """import json, sys
from gi.repository import Gio
print(json.dumps(Gio.ProxyResolver.get_default().lookup(sys.argv[1], None)))
"""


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


def direct_route_closed(folder, argv):
    """The argument vector that runs argv with the hosted domain's direct
    route closed (starting with /usr/bin/unshare)."""
    return ["/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c", _WITH_HOSTS, "sh",
            closed_hosts(folder)] + list(argv)


def write_desktop_proxy_settings(config_home, host, port):
    """The GNOME desktop's proxy settings naming host:port for https, as
    GSettings' keyfile backend reads them from config_home. Returns the
    variables of a GNOME session that reads its settings from there."""
    folder = os.path.join(config_home, "glib-2.0", "settings")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "keyfile"), "w") as f:
        f.write(f"[system/proxy]\nmode='manual'\n\n[system/proxy/https]\nhost='{host}'\nport={port}\n")
    return {
        "GSETTINGS_BACKEND": "keyfile",
        "XDG_CURRENT_DESKTOP": "GNOME",
        # glib-networking's GNOME resolver, by name: a world without it fails
        # here rather than falling back to a resolver that reads no settings.
        "GIO_USE_PROXY_RESOLVER": "gnome",
    }


def proxy_env(launcher, proxy, set_in):
    """The app's environment with the proxy set in `set_in` only."""
    env = {k: v for k, v in launcher.world.env(launcher.home).items() if k not in PROXY_VARIABLES}
    if set_in == IN_ENVIRONMENT:
        env["https_proxy"] = proxy.url
    else:
        env.update(write_desktop_proxy_settings(env["XDG_CONFIG_HOME"], proxy.address, proxy.port))
    return env


def system_proxy_answer(env, address):
    """What GIO's default proxy resolver answers for address in env."""
    r = subprocess.run(["/usr/bin/python3", "-c", _GIO_LOOKUP, address], env=env, capture_output=True, text=True,
                       timeout=30)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def curl_alone(launcher, proxy, set_in, url):
    """Runs the curl program (libcurl with no proxy option, so only its own
    reading of the environment) for url in the app's world; returns its exit
    status and error text."""
    argv = direct_route_closed(launcher.test_dir, ["/usr/bin/curl", "-sS", "-o", "/dev/null", "--max-time", "20", url])
    r = subprocess.run(argv, env=proxy_env(launcher, proxy, set_in), capture_output=True, text=True, timeout=60)
    return r.returncode, r.stderr


def start_behind_proxy(launcher, proxy, set_in=IN_ENVIRONMENT, program=None, env=None):
    """Starts program (the built app by default) with the proxy set in
    `set_in` and the hosted domain's direct route closed; waits for its
    window."""
    app_env = proxy_env(launcher, proxy, set_in)
    if set_in == IN_DESKTOP_SETTINGS:
        answer = system_proxy_answer(app_env, "https://tallowmere.test/")
        assert answer == [proxy.url], f"GIO does not read the desktop's proxy settings in this world: {answer}"
    app_env.update(env or {})
    argv = direct_route_closed(launcher.test_dir, [os.path.abspath(program or app_binary())])
    app = App(argv[0], app_env, launcher.home, launcher.x11, launcher.tray_host, launcher.world.origin,
              os.path.join(launcher.test_dir, f"app-{len(launcher.apps)}.log"), argv[1:])
    launcher.apps.append(app)
    app.wait_window()
    return app


def is_probe_tunnel(record):
    """A finished tunnel to the hosted domain that carried nothing either way:
    the probe asks for the tunnel and closes it (the web view's tunnels carry
    a TLS handshake at least)."""
    return (record["event"] == "close" and record["target"] == "tallowmere.test:443"
            and record["up"] == 0 and record["down"] == 0)


def is_updater_tunnel(record):
    """A finished tunnel to the update host asked for by the update client
    (its CONNECT carries the updater's user agent) that carried a request and
    its answer."""
    return (record["event"] == "close" and record["target"] == "tallowmere.test:443"
            and (record.get("agent") or "").startswith("tallowmere-updater/") and record["up"] > 0
            and record["down"] > 0)
