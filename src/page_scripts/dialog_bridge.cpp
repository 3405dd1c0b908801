#include "src/page_scripts/dialog_bridge.h"

namespace tallowmere::page_scripts {

namespace {

// alert(message) sends "plugin:dialog|message" and returns at once, failures
// swallowed; confirm(message) returns the promise of "plugin:dialog|confirm".
constexpr const char* kScript = R"JS((function () {
  var ipc = window.__TM_IPC__;
  if (!ipc || typeof ipc.invoke !== "function") return;
  var invoke = ipc.invoke;
  function text(message) {
    return message === undefined ? "" : String(message);
  }
  function ignore() {}
  window.alert = function alert(message) {
    invoke.call(ipc, "plugin:dialog|message", { message: text(message) }).then(ignore, ignore);
  };
  window.confirm = function confirm(message) {
    return invoke.call(ipc, "plugin:dialog|confirm", { message: text(message) });
  };
})();)JS";

}  // namespace

const std::string& dialog_bridge_script() {
  static const std::string script = kScript;
  return script;
}

}  // namespace tallowmere::page_scripts
