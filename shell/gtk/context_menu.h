// The web view's context menu: the engine's menu replaced by the items the
// program's on_context_menu hook chooses (shell/context_menu.h). Open Link,
// Copy Link Address, Copy Image and the editing items are the engine's own
// actions; Copy Page Address and Save Image As… are carried out here; the
// other items go to the on_context_action hook. The menu opens from the
// pointer and from the keyboard (Shift+F10, the Menu key).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/downloads.h"
#include "shell/gtk/glib_holders.h"
#include "shell/window.h"

namespace tallowmere::shell::gtk {

class ContextMenuSignals {
 public:
  // downloads: the view's downloads, which save what Save Image As… chose;
  // both outlive this.
  ContextMenuSignals(WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks, std::shared_ptr<Window> reporter,
                     ViewDownloads* downloads);
  ContextMenuSignals(const ContextMenuSignals&) = delete;
  ContextMenuSignals& operator=(const ContextMenuSignals&) = delete;
  ~ContextMenuSignals();

  struct State;

 private:
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer data);

  std::shared_ptr<State> state_;
  SignalConnection context_menu_;
};

}  // namespace tallowmere::shell::gtk
