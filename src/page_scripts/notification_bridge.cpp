#include "src/page_scripts/notification_bridge.h"

namespace tallowmere::page_scripts {

namespace {

// Notification(title, options): sets options.title, freezes the options and
// sends "notify" with them; returns at once and swallows any failure.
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
  var IS_WINDOWS = false;
  var permission = "default";

  function send(cmd, args) {
    return invoke.call(ipc, cmd, args);
  }
  function ignore() {}

  function Notification(title, options) {
    var opts = options === undefined || options === null ? {} : options;
    opts.title = title;
    freeze(opts);
    send("plugin:notification|notify", { options: opts }).then(ignore, ignore);
  }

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

}  // namespace tallowmere::page_scripts
