"""The stand-in origin's pages: small HTML documents generated from tables.

Every page runs PAGE_SCRIPT first thing in its head (so that a page the app
leaves at once still reports), which reports what the page sees to /__report on
load, reports again when its visibility changes, and then (top-level pages
only) long-polls /__next for the commands that tests send through /__command
and that no page has answered yet (see server.py): whichever page is current
runs them.
"""

import html
import json
from urllib.parse import parse_qs

APP_DOMAIN = "tallowmere.test"

# The paths of the hosted site that belong to the web application.
APP_PATHS = [
    "/desktop", "/auth", "/onboarding", "/choose-plan", "/subscription-inactive",
    "/ai-tools", "/approvals", "/assistant", "/automations", "/billing",
    "/calendar", "/canvas", "/cases", "/clients", "/court-intelligence",
    "/dashboard", "/file-manager", "/knowledge", "/notifications", "/settings",
    "/subscriptions", "/tasks", "/contact", "/help", "/docs",
    "/privacy", "/terms", "/refund-policy", "/_api",
]

# Links and buttons on every page: (id, label, kind, address).
#   link   an ordinary link
#   blank  a link with target=_blank
#   open   a button calling window.open(address)
#   notify a button constructing a Notification
# Tests activate them with the "click" command (script click: no user
# gesture), by focusing one (the "focus" command) and pressing Enter, or by
# covering the viewport with one of them (the "cover" command) and clicking
# for real.
LINKS = [
    ("app-dashboard", "App: dashboard", "link", "https://tallowmere.test/dashboard"),
    ("app-today", "App: dashboard/today", "link", "https://tallowmere.test/dashboard/today"),
    ("app-settings", "App: settings/profile", "link", "https://tallowmere.test/settings/profile"),
    ("marketing-root", "Marketing: the site's root", "link", "https://tallowmere.test/"),
    ("marketing-pricing", "Marketing: pricing", "link", "https://tallowmere.test/pricing"),
    ("sub-app", "Subdomain: app page", "link", "https://app.tallowmere.test/dashboard"),
    ("sub-deep", "Subdomain: deep.sub, marketing", "link", "https://deep.sub.tallowmere.test/about"),
    ("foreign", "Foreign page", "link", "https://foreign.test/page"),
    ("http-app", "Plain http: tasks", "link", "http://tallowmere.test/tasks"),
    ("lookalike", "Foreign look-alike domain", "link", "https://nottallowmere.test/"),
    ("blank-foreign", "Foreign page, new window", "blank", "https://foreign.test/blank"),
    ("blank-app", "App page, new window", "blank", "https://tallowmere.test/tasks"),
    ("open-foreign", "window.open: foreign page", "open", "https://foreign.test/opened"),
    ("open-app", "window.open: app page", "open", "https://tallowmere.test/calendar"),
    ("mailto", "Mail link", "link", "mailto:someone@example.test?subject=Hi"),
    ("tel", "Phone link", "link", "tel:+15550100"),
    ("sms", "SMS link", "link", "sms:+15550100"),
    ("deep-link", "tallowmere: link", "link", "tallowmere://settings/profile"),
    ("file", "file: link", "link", "file:///etc/hostname"),
    ("framed", "App page with a foreign frame", "link",
     "https://tallowmere.test/dashboard?frame=https://foreign.test/embedded"),
    ("unreachable", "Unreachable host", "link", "https://down.test/"),
    ("notify", "Show a notification", "notify", ""),
]

PAGE_SCRIPT = r"""
(function () {
  var q = new URLSearchParams(location.search);
  var loadCount = 0;
  try {
    loadCount = Number(sessionStorage.getItem("tm-load-count") || "0") + 1;
    sessionStorage.setItem("tm-load-count", String(loadCount));
  } catch (e) { loadCount = -1; }
  var pageId = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var marker = window.__TM_DESKTOP__;
  var isTop = window.top === window;

  function report(kind, extra) {
    var body = {
      kind: kind, pageId: pageId, href: location.href,
      hasMarker: typeof marker,
      version: marker ? marker.version : null,
      versionType: marker ? typeof marker.version : null,
      loadCount: loadCount, title: document.title, isTop: isTop,
      visibility: document.visibilityState,
      permission: (typeof Notification === "function") ? String(Notification.permission) : null
    };
    for (var k in (extra || {})) body[k] = extra[k];
    return fetch("/__report", {
      method: "POST", headers: {"Content-Type": "application/json"},
      body: JSON.stringify(body), keepalive: true
    }).then(function (r) { return r.json(); });
  }
  window.tmReport = report;

  function activate(id) {
    var el = document.getElementById(id);
    if (!el) return false;
    el.click();
    return true;
  }

  function notify(title, options) {
    try {
      var opts = options === undefined ? undefined : options;
      new Notification(title, opts);
      return {ok: true, frozen: opts ? Object.isFrozen(opts) : null,
              optionsTitle: opts ? opts.title : null};
    } catch (e) {
      return {ok: false, error: String(e)};
    }
  }

  // Evaluates script text; reports its value (awaited when a promise) or the
  // error it throws or rejects with (the message of an Error, else the text).
  function evaluate(code, done) {
    var out;
    try { out = Promise.resolve((0, eval)(code)); } catch (e) { out = Promise.reject(e); }
    return out.then(function (v) { done.value = v === undefined ? null : v; return done; },
      function (e) {
        var isError = e instanceof Error;
        done.error = isError ? e.message : String(e);
        done.errorName = isError ? e.name : typeof e;
        return done;
      });
  }

  function run(cmd) {
    var a = cmd.action, done = {command: cmd.id, action: a};
    // Navigations wait until the origin has the reply, which answers the
    // command, so that the next page does not run it again.
    function thenGo(move) { return report("reply", done).then(move, move); }
    if (a === "report") return report("reply", done);
    if (a === "go") return thenGo(function () { location.href = cmd.url; });
    if (a === "replace") return thenGo(function () { location.replace(cmd.url); });
    if (a === "back") return thenGo(function () { history.back(); });
    if (a === "forward") return thenGo(function () { history.forward(); });
    if (a === "open") { done.opened = window.open(cmd.url) !== null; return report("reply", done); }
    if (a === "click") { done.found = activate(cmd.target); return report("reply", done); }
    if (a === "focus") {
      var f = document.getElementById(cmd.target);
      if (f) f.focus();
      done.found = !!f && document.activeElement === f;
      return report("reply", done);
    }
    if (a === "cover") {
      var el = document.getElementById(cmd.target);
      done.found = !!el;
      if (el) el.classList.add("cover");
      return report("reply", done);
    }
    if (a === "notify") {
      var r = notify(cmd.title, cmd.options);
      for (var k in r) done[k] = r[k];
      return report("reply", done);
    }
    if (a === "request_permission") {
      return Notification.requestPermission().then(
        function (v) { done.result = v; done.permissionAfter = Notification.permission; return report("reply", done); },
        function (e) { done.error = String(e); return report("reply", done); });
    }
    if (a === "eval") return evaluate(cmd.code, done).then(function (d) { return report("reply", d); });
    done.unknown = true;
    return report("reply", done);
  }

  function poll(after) {
    fetch("/__next?after=" + after).then(function (r) { return r.json(); }).then(function (m) {
      var next = after;
      (m.commands || []).forEach(function (c) {
        next = Math.max(next, c.id);
        try { run(c); } catch (e) { report("reply", {command: c.id, error: String(e)}); }
      });
      poll(next);
    }, function () { /* the page is going away */ });
  }

  // ?early=CODE: evaluated at once, before the load report (for a page that
  // the window leaves right after it commits); reported as "evaluated-early".
  if (q.get("early") !== null) {
    evaluate(q.get("early"), {}).then(function (d) { report("evaluated-early", d); });
  }

  document.addEventListener("visibilitychange", function () { report("visibility"); });
  window.addEventListener("tm:lock", function () { report("lock"); });

  report("load").then(function (answer) {
    if (q.get("notify") !== null) {
      var opts = q.get("body") !== null ? {body: q.get("body")} : undefined;
      report("notified", notify(q.get("notify"), opts));
    }
    if (q.get("eval") !== null) evaluate(q.get("eval"), {}).then(function (d) { report("evaluated", d); });
    if (q.get("go")) { location.href = q.get("go"); return; }
    if (isTop) poll(0);
  }, function () {});
})();
"""

STYLE = """
body { font: 15px/1.5 sans-serif; margin: 1.5rem; background: #faf8f5; color: #1c1917; }
nav a, nav button { display: inline-block; margin: 0 0.6rem 0.4rem 0; }
.cover { position: fixed; left: 0; top: 0; width: 100vw; height: 100vh; margin: 0;
         z-index: 2147483647; font-size: 2rem; background: #fde68a; }
iframe { width: 40rem; height: 10rem; border: 1px solid #57534e; }
"""


def page_kind(host, path):
    """A short label of what the page stands for on the real site."""
    if host == APP_DOMAIN:
        for entry in APP_PATHS:
            if path == entry or path.startswith(entry + "/"):
                return "app"
        return "marketing"
    if host.endswith("." + APP_DOMAIN):
        return "subdomain"
    return "foreign"


def _nav():
    items = []
    for ident, label, kind, address in LINKS:
        e_id, e_label, e_addr = html.escape(ident), html.escape(label), html.escape(address)
        if kind == "link":
            items.append(f'<a id="{e_id}" href="{e_addr}">{e_label}</a>')
        elif kind == "blank":
            items.append(f'<a id="{e_id}" href="{e_addr}" target="_blank">{e_label}</a>')
        elif kind == "open":
            js = html.escape(f"window.open({json.dumps(address)})")
            items.append(f'<button id="{e_id}" type="button" onclick="{js}">{e_label}</button>')
        elif kind == "notify":
            js = html.escape('new Notification("Hello from the page", {body: "A native notification"})')
            items.append(f'<button id="{e_id}" type="button" onclick="{js}">{e_label}</button>')
    return "<nav>" + "\n".join(items) + "</nav>"


def render_page(host, path, query):
    """The HTML of the page at host + path (query: the raw query text)."""
    kind = page_kind(host, path)
    title = f"TM {kind} {host}{path}"
    params = parse_qs(query)
    frame = ""
    if "frame" in params:
        frame = f'<iframe id="frame" src="{html.escape(params["frame"][0])}"></iframe>'
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>{html.escape(title)}</title>
<style>{STYLE}</style>
<script>{PAGE_SCRIPT}</script></head>
<body>
<h1>{html.escape(kind.capitalize())} page</h1>
<p id="where">{html.escape(host + path)}</p>
{_nav()}
{frame}
</body></html>
"""


def _sample_pdf():
    """A small, valid one-page PDF with a line of text, built with its
    cross-reference table so that any viewer opens it."""
    text = b"BT /F1 24 Tf 72 720 Td (Quarterly report) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


SAMPLE_PDF = _sample_pdf()
