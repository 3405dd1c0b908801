/*
 * Turns key presses and mouse buttons into window shortcuts and passes them to the act callback.
 * Keys take one of two paths: with the focus outside the web view, the window's key signal decides
 * at once; with the focus inside, a script in the page reports the key after the page's own
 * listeners have run, and on_page_key decides. Both paths build the same KeyChord, so key names
 * must match the script's event.key values. Mouse buttons are taken from the view before the page
 * sees them.
 */
#include "shell/gtk/key_routing.h"

#include <string>

#include "lib/diag.h"
#include "shell/gtk/guarded.h"

namespace tallowmere::shell::gtk {

namespace {

// Runs in the shell's key world of every frame. Its keydown listener is on
// the window in the capture phase, added before the page's scripts run, so
// the page cannot stop it; the report waits for a task after the dispatch,
// when every listener of the page has run and defaultPrevented is final.
// Only keys that may be shortcuts are reported.
constexpr const char* kKeyScript = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tm_key;
  if (!handler) return;
  window.addEventListener("keydown", function (event) {
    if (!event.isTrusted) return;
    var key = event.key;
    if (!(key === "F5" || event.ctrlKey || (event.altKey && (key === "ArrowLeft" || key === "ArrowRight")))) return;
    setTimeout(function () {
      handler.postMessage({ key: String(key), ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey,
                            meta: event.metaKey, prevented: event.defaultPrevented, trusted: event.isTrusted });
    }, 0);
  }, true);
})();)JS";

// A missing property comes back as undefined, which is not a boolean and so reads as false. A
// message without "trusted" therefore counts as untrusted.
bool bool_property(JSCValue* object, const char* name) {
  auto value = ObjectRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
}

// A missing or non-string property gives an empty string. The converted text is newly allocated
// and freed by its holder.
std::string string_property(JSCValue* object, const char* name) {
  auto value = ObjectRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  return to_string(text.get());
}

}  // namespace

KeyChord chord_of(const GdkEventKey* event) {
  KeyChord chord;
  // The mask drops lock states such as Caps Lock and Num Lock, so they do not count as modifiers.
  const guint state = event->state & gtk_accelerator_get_default_mod_mask();
  chord.ctrl = (state & GDK_CONTROL_MASK) != 0;
  chord.alt = (state & GDK_MOD1_MASK) != 0;
  chord.shift = (state & GDK_SHIFT_MASK) != 0;
  chord.meta = (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0;
  switch (event->keyval) {
    case GDK_KEY_F5:
      chord.key = "F5";
      break;
    case GDK_KEY_Left:
      chord.key = "ArrowLeft";
      break;
    case GDK_KEY_Right:
      chord.key = "ArrowRight";
      break;
    default: {
      gunichar c = gdk_keyval_to_unicode(event->keyval);
      // Only visible ASCII characters become a key: "r" (0x72) is kept, while a space (0x20) or
      // "é" (0xe9) leaves the key empty.
      if (c > 0x20 && c < 0x7f) chord.key = std::string(1, static_cast<char>(c));
      break;
    }
  }
  return chord;
}

// The content manager is retained because the destructor still needs it to unregister the handler,
// whatever has become of the view by then.
KeyRouting::KeyRouting(GtkWindow* window, WebKitWebView* view, Act act)
    : window_(window),
      view_(view),
      manager_(ObjectRef<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(view))),
      act_(std::move(act)) {
  UserScriptRef script(webkit_user_script_new_for_world(kKeyScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kKeyWorld, nullptr,
                                                        nullptr));
  webkit_user_content_manager_add_script(manager_.get(), script.get());
  std::string signal = std::string("script-message-received::") + kKeyHandler;
  // Connected before the handler is registered, so that no message can arrive while nobody is
  // listening.
  page_key_ =
      SignalConnection(manager_.get(), g_signal_connect(manager_.get(), signal.c_str(), G_CALLBACK(on_page_key), this));
  // Registration fails when the name is already taken in this world. That is only noted, and the
  // window and button paths are still set up.
  if (!webkit_user_content_manager_register_script_message_handler_in_world(manager_.get(), kKeyHandler, kKeyWorld)) {
    diag("keys: handler already registered");
  }
  // A handler connected this way runs before the window's own key handling, so returning TRUE
  // keeps the key from reaching the focused widget.
  window_key_ = SignalConnection(window, g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), this));
  button_press_ = SignalConnection(view, g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), this));
  button_release_ = SignalConnection(view, g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), this));
}

// The signals are disconnected first, so that no callback can reach this object during the rest of
// the teardown.
KeyRouting::~KeyRouting() {
  page_key_.disconnect();
  window_key_.disconnect();
  button_press_.disconnect();
  button_release_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler_in_world(manager_.get(), kKeyHandler, kKeyWorld);
}

bool KeyRouting::view_has_focus() const {
  GtkWidget* focus = gtk_window_get_focus(window_);
  GtkWidget* view = GTK_WIDGET(view_);
  // The focus may sit on a child widget inside the view, which counts as the view having it.
  return focus != nullptr && (focus == view || gtk_widget_is_ancestor(focus, view));
}

gboolean KeyRouting::on_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<KeyRouting*>(data);
  gboolean handled = FALSE;
  guarded("window key", [&] {
    // With the web view focused the page has the first word (on_page_key);
    // the engine hands a key the page did not handle back to the window, and
    // that second pass is left alone here too.
    if (self->view_has_focus()) return;
    const WindowShortcut shortcut = shortcut_for_key(chord_of(event));
    if (shortcut == WindowShortcut::None) return;
    // Set before the action runs: if the action throws, guarded() swallows the exception and the
    // key still counts as handled, so nothing else reacts to it.
    handled = TRUE;
    self->act_(shortcut);
  });
  return handled;
}

gboolean KeyRouting::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<KeyRouting*>(data);
  const WindowShortcut shortcut = shortcut_for_button(event->button);
  if (shortcut == WindowShortcut::None) return FALSE;
  // This handler serves press and release alike, and GDK adds a separate double-click event after
  // the second press. Acting on plain presses only makes a double click act twice, not three times
  // or more.
  if (event->type == GDK_BUTTON_PRESS) guarded("mouse button", [&] { self->act_(shortcut); });
  return TRUE;  // neither the press nor its release reaches the page
}

void KeyRouting::on_page_key(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<KeyRouting*>(data);
  guarded("page key", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_object(value)) return;
    KeyChord chord;
    chord.key = string_property(value, "key");
    chord.ctrl = bool_property(value, "ctrl");
    chord.alt = bool_property(value, "alt");
    chord.shift = bool_property(value, "shift");
    chord.meta = bool_property(value, "meta");
    // The page's verdict travels with the chord: for Ctrl+R the key is "r" with ctrl set, and
    // "prevented" tells whether a listener of the page called preventDefault.
    const WindowShortcut shortcut =
        shortcut_after_page(chord, bool_property(value, "trusted"), bool_property(value, "prevented"));
    if (shortcut == WindowShortcut::None) return;
    self->act_(shortcut);
  });
}

}  // namespace tallowmere::shell::gtk
