#include "src/page_scripts/notification_bridge.h"

#include <fmt/format.h>

namespace tallowmere::page_scripts {

namespace {

// Notification(title, options): sets options.title, freezes the options and
// sends "notify" with them, beside the page's own name for the notification
// (this document's random name, its number here and its tag); returns at once
// and swallows any failure of the request.
//
// The object it makes behaves as the web's: an EventTarget whose title,
// body, tag, data (a structured clone), icon, lang, dir, silent,
// requireInteraction and timestamp read back; onshow, onclick, onclose and
// onerror and event listeners see the events "show" (the desktop showed it),
// "click" (the user activated it), "close" (closed by the user, the desktop,
// close() or a replacement) and "error" (refused or not shown); close()
// withdraws it. A new notification with the tag of one of this document
// still shown replaces it (which closes the old object). The shell reports
// the desktop's events through window.__TM_NOTIFICATION_EVENT__(document,
// number, type), which ignores every call that does not name a notification
// of this very document, so a document never sees the events of one made by
// another.
//
// Notification.permission: "default" until the shell answers; assigning to it
// throws Error("Readonly property"). requestPermission() resolves to the
// shell's answer after setting the permission from it ("prompt" and
// "prompt-with-rationale" count as "default").
// At load the bridge asks is_permission_granted (true "granted", false
// "denied", anything else "default"), except on Windows, where it keeps the
// current permission; this platform is not Windows.
// The script keeps its own references to the helpers it uses, so later page
// code cannot divert them.
constexpr const char* kScript = R"JS((function () {
  var ipc = window.__TM_IPC__;
  if (!ipc || typeof ipc.invoke !== "function") return;
  var invoke = ipc.invoke;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var PromiseCtor = Promise;
  var EventCtor = Event;
  var TypeErrorCtor = TypeError;
  var MapCtor = Map;
  var WeakMapCtor = WeakMap;
  var StringCtor = String;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var addListener = EventTarget.prototype.addEventListener;
  var later = window.setTimeout.bind(window);
  var clone = typeof window.structuredClone === "function" ? window.structuredClone.bind(window) : null;
  var now = Date.now;
  var IS_WINDOWS = false;
  var permission = "default";
  var LIMIT = 128;

  // This document's name: random, so that no other document can name it.
  var documentName = (function () {
    var bytes = new Uint8Array(16), text = "";
    try { window.crypto.getRandomValues(bytes); } catch (e) {
      for (var k = 0; k < bytes.length; k++) bytes[k] = Math.floor(Math.random() * 256);
    }
    for (var j = 0; j < bytes.length; j++) text += (bytes[j] < 16 ? "0" : "") + bytes[j].toString(16);
    return text;
  })();
  var count = 0;
  var states = new WeakMapCtor();
  var open = new MapCtor();   // number -> the notification, until it closes
  var byTag = new MapCtor();  // tag -> number

  function send(cmd, args) {
    return invoke.call(ipc, cmd, args);
  }
  function ignore() {}

  function fire(target, type) {
    dispatch.call(target, new EventCtor(type));
  }
  function ended(state) {
    state.closed = true;
    open.delete(state.id);
    if (state.tag !== "" && byTag.get(state.tag) === state.id) byTag.delete(state.tag);
  }
  function closeWithEvent(target) {
    var state = states.get(target);
    if (!state || state.closed) return;
    ended(state);
    later(function () { fire(target, "close"); }, 0);
  }

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length < 1) {
        throw new TypeErrorCtor("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      }
      var opts = options === undefined || options === null ? {} : options;
      var data = opts.data === undefined ? null : (clone ? clone(opts.data) : opts.data);
      var state = {
        id: ++count, closed: false, handlers: {},
        title: StringCtor(title),
        body: opts.body === undefined || opts.body === null ? "" : StringCtor(opts.body),
        tag: opts.tag === undefined || opts.tag === null ? "" : StringCtor(opts.tag),
        icon: opts.icon === undefined || opts.icon === null ? "" : StringCtor(opts.icon),
        lang: opts.lang === undefined || opts.lang === null ? "" : StringCtor(opts.lang),
        dir: opts.dir === "ltr" || opts.dir === "rtl" ? opts.dir : "auto",
        silent: opts.silent === undefined ? null : !!opts.silent,
        requireInteraction: !!opts.requireInteraction,
        timestamp: typeof opts.timestamp === "number" ? opts.timestamp : now(),
        data: data
      };
      states.set(this, state);
      // Strict code: a frozen or primitive options value must not throw here.
      try { opts.title = title; } catch (e) { /* left as the page made it */ }
      freeze(opts);
      if (state.tag !== "" && byTag.has(state.tag)) {
        var replaced = open.get(byTag.get(state.tag));
        if (replaced) closeWithEvent(replaced);
      }
      if (open.size >= LIMIT) {
        var oldest = open.keys().next().value;
        ended(states.get(open.get(oldest)));
      }
      open.set(state.id, this);
      if (state.tag !== "") byTag.set(state.tag, state.id);
      var self = this;
      send("plugin:notification|notify", {
        options: opts,
        notification: { document: documentName, id: state.id, tag: state.tag }
      }).then(ignore, function () {
        if (state.closed) return;
        ended(state);
        fire(self, "error");
      });
    }

    close() {
      var state = states.get(this);
      if (!state || state.closed) return;
      send("plugin:notification|close", { notification: { document: documentName, id: state.id } })
        .then(ignore, ignore);
      closeWithEvent(this);
    }
  }

  ["title", "body", "tag", "icon", "lang", "dir", "silent", "requireInteraction", "timestamp", "data"]
    .forEach(function (name) {
      defineProperty(Notification.prototype, name, {
        enumerable: true, configurable: true,
        get: function () { var state = states.get(this); return state ? state[name] : undefined; }
      });
    });
  ["show", "click", "close", "error"].forEach(function (type) {
    defineProperty(Notification.prototype, "on" + type, {
      enumerable: true, configurable: true,
      get: function () { var state = states.get(this); return state && state.handlers[type] || null; },
      set: function (handler) {
        var state = states.get(this);
        if (!state) return;
        var first = !(type in state.handlers);
        state.handlers[type] = typeof handler === "function" ? handler : null;
        // Like an event handler attribute: one listener, added when first set.
        if (first) {
          addListener.call(this, type, function (event) {
            var current = state.handlers[type];
            if (typeof current === "function" && current.call(this, event) === false) event.preventDefault();
          });
        }
      }
    });
  });
  defineProperty(Notification.prototype, Symbol.toStringTag, { value: "Notification", configurable: true });

  defineProperty(window, "__TM_NOTIFICATION_EVENT__", {
    value: function (name, id, type) {
      if (name !== documentName) return;
      var target = open.get(id);
      if (!target) return;
      var state = states.get(target);
      if (type === "show") {
        fire(target, "show");
      } else if (type === "click") {
        fire(target, "click");
      } else if (type === "close") {
        ended(state);
        fire(target, "close");
      } else if (type === "error") {
        ended(state);
        fire(target, "error");
      }
    },
    writable: false,
    configurable: false,
    enumerable: false
  });

  defineProperty(Notification, "permission", {
    enumerable: true,
    configurable: false,
    get: function () { return permission; },
    set: function () { throw new Error("Readonly property"); }
  });

  defineProperty(Notification, "requestPermission", {
    enumerable: true,
    writable: true,
    configurable: true,
    value: function requestPermission() {
      return send("plugin:notification|request_permission").then(function (answer) {
        permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;
        return answer;
      });
    }
  });

  defineProperty(window, "Notification", {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false
  });

  if (permission === "default") {
    var granted = IS_WINDOWS ? PromiseCtor.resolve(permission === "granted")
                             : send("plugin:notification|is_permission_granted");
    granted.then(function (answer) {
      permission = answer === true ? "granted" : answer === false ? "denied" : "default";
    }, ignore);
  }
})();)JS";

}  // namespace

const std::string& notification_bridge_script() {
  static const std::string script = kScript;
  return script;
}

std::string notification_event_script(std::string_view document, std::uint32_t id, NotificationEventType type) {
  std::string_view name = "show";
  switch (type) {
    case NotificationEventType::Show:
      name = "show";
      break;
    case NotificationEventType::Click:
      name = "click";
      break;
    case NotificationEventType::Close:
      name = "close";
      break;
    case NotificationEventType::Error:
      name = "error";
      break;
  }
  // The document name holds only letters, digits, '-' and '_' (the options
  // reader refuses any other), so it stands in the quotes as it is.
  return fmt::format(
      "(function (f) {{ if (typeof f === \"function\") f(\"{}\", {}, \"{}\"); }})(window.__TM_NOTIFICATION_EVENT__);",
      document, id, name);
}

}  // namespace tallowmere::page_scripts
