/*
 * Rebuilds the web view's context menu each time it opens: the hit test becomes a request, the
 * hook answers it with entries, and the engine's menu is emptied and refilled from them. Stock
 * actions run inside the engine; other items carry a Choice to carry_out, which does the work or
 * passes it to the action hook. The State is shared by the signal holder and those choices, so an
 * item or save dialog that outlives the holder finds alive false and does nothing.
 */
#include "shell/gtk/context_menu.h"

#include <string>
#include <vector>

#include "lib/diag.h"
#include "shell/gtk/guarded.h"

namespace tallowmere::shell::gtk {

// Separate from ContextMenuSignals so that menu items and an open save dialog can still hold it
// once that object is gone. Code that runs late must test alive before it uses view.
struct ContextMenuSignals::State {
  WebKitWebView* view = nullptr;  // not owned
  std::shared_ptr<const WebViewHooks> hooks;
  std::shared_ptr<Window> reporter;
  ViewDownloads* downloads = nullptr;
  bool alive = true;  // false once the window is torn down: a late activation does nothing
};

namespace {

using State = ContextMenuSignals::State;

// One chosen item of one menu, with what the menu was asked for.
struct Choice {
  std::shared_ptr<State> state;
  ContextItem item;
  ContextMenuRequest request;
};

// The engine's editing items that stay in a text field's menu: cut, copy,
// paste, select all, emoji and the spelling suggestions. Input methods,
// Unicode, fonts, speech and writing direction go.
bool is_kept_editing_action(WebKitContextMenuAction action) {
  // An allow list: whatever it does not name, custom actions included, falls to default and is
  // dropped.
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// The engine's kept editing items, in its order, with its separators between
// groups (none leading, trailing or doubled). Each carries a reference of ours.
std::vector<WebKitContextMenuItem*> take_editing_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> kept;
  bool pending_separator = false;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // Only remembered here, and added once another kept item follows. Separator, Cut, Separator,
      // Unicode submenu, Separator, Paste comes out as Cut, Separator, Paste.
      pending_separator = !kept.empty();
      continue;
    }
    if (webkit_context_menu_item_get_submenu(item) != nullptr) continue;
    if (!is_kept_editing_action(webkit_context_menu_item_get_stock_action(item))) continue;
    if (pending_separator)
      kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(webkit_context_menu_item_new_separator())));
    pending_separator = false;
    // Our own reference, since webkit_context_menu_remove_all later drops the menu's.
    kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
  }
  return kept;
}

// Shows the dialog and returns at once; the download starts from the response handler if the user
// accepts. Without a hook, a downloads object or a proposal, nothing opens.
void save_image_as(const std::shared_ptr<State>& state, const ContextMenuRequest& request) {
  if (!state->hooks->on_save_as || state->downloads == nullptr) return;
  std::optional<DownloadTarget> proposal;
  guarded("save-as hook", [&] { proposal = state->hooks->on_save_as(request); });
  if (!proposal) return;
  // For a view outside any window this returns the topmost widget, which need not be a GtkWindow,
  // hence the check before the cast.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(state->view));
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Save Image", GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_mkdir_with_parents(proposal->folder.c_str(), 0777);
  gtk_file_chooser_set_current_folder(chooser, proposal->folder.c_str());
  gtk_file_chooser_set_current_name(chooser, proposal->file_name.c_str());
  // The download never replaces a file (a taken name is numbered), so there
  // is nothing to confirm.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  // Owned by the signal closure, whose destroy notify deletes it when the dialog goes.
  auto* choice = new Choice{state, ContextItem::SaveImageAs, request};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* c = static_cast<Choice*>(data);
        guarded("save-as dialog", [&] {
          // The window may have been torn down while the dialog was open; downloads is null by
          // then, so alive is tested first.
          if (response != GTK_RESPONSE_ACCEPT || !c->state->alive) return;
          GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
          if (!path) return;
          // The user may have changed both parts: /home/u/Pictures/cat.png is split into
          // /home/u/Pictures and cat.png.
          GCharPtr folder(g_path_get_dirname(path.get()));
          GCharPtr name(g_path_get_basename(path.get()));
          c->state->downloads->save_as(c->request.image_url, DownloadTarget{folder.get(), name.get()});
        });
        // Outside the guarded block, so that cancelling and the early returns also close the
        // dialog.
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      choice, [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags(0));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show(dialog);
}

// Runs when an item made by action_item is activated. What is not handled here goes to the hook,
// provided there is one and a reporter to pass it.
void carry_out(const Choice& choice) {
  const auto& state = choice.state;
  if (!state->alive) return;
  switch (choice.item) {
    case ContextItem::CopyPageAddress: {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, choice.request.page_url.c_str(), -1);
      gtk_clipboard_store(clipboard);
      return;
    }
    case ContextItem::SaveImageAs:
      save_image_as(state, choice.request);
      return;
    default:
      break;
  }
  if (!state->hooks->on_context_action || !state->reporter) return;
  // The copy keeps the Window object alive until the hook returns, even if the hook closes it.
  auto reporter = state->reporter;
  guarded("context-menu hook", [&] { state->hooks->on_context_action(*reporter, choice.item, choice.request); });
}

WebKitContextMenuItem* action_item(const std::shared_ptr<State>& state, const ContextEntry& entry,
                                   const ContextMenuRequest& request) {
  // The menu keeps its items' actions by name: each item has its own.
  const std::string name = "tallowmere-context-" + std::to_string(static_cast<int>(entry.item));
  auto action = ObjectRef<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
  // A disabled entry stays visible but greyed, and its action emits no activate.
  g_simple_action_set_enabled(action.get(), entry.enabled);
  // Copies the request, because the item is chosen after on_context_menu has returned; the closure
  // deletes the Choice.
  auto* choice = new Choice{state, entry.item, request};
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        guarded("context-menu item", [&] { carry_out(*static_cast<Choice*>(data)); });
      }),
      choice, [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags(0));
  const std::string label(context_item_label(entry.item));
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label.c_str(), nullptr);
}

// The engine carries these out itself, so there is no Choice, and the entry's enabled flag plays
// no part.
WebKitContextMenuItem* stock_item(WebKitContextMenuAction action, ContextItem item) {
  // The engine's own action under the program's label.
  const std::string label(context_item_label(item));
  return webkit_context_menu_item_new_from_stock_action_with_label(action, label.c_str());
}

}  // namespace

ContextMenuSignals::ContextMenuSignals(WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks,
                                       std::shared_ptr<Window> reporter, ViewDownloads* downloads)
    : state_(std::make_shared<State>()) {
  state_->view = view;
  state_->hooks = std::move(hooks);
  state_->reporter = std::move(reporter);
  state_->downloads = downloads;
  // Connected last, once state_ is filled. The handler gets this as a raw pointer, so the object
  // must stay put and disconnect before it dies.
  context_menu_ = SignalConnection(view, g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this));
}

ContextMenuSignals::~ContextMenuSignals() {
  context_menu_.disconnect();
  state_->alive = false;
  state_->downloads = nullptr;
}

gboolean ContextMenuSignals::on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                             WebKitHitTestResult* hit, gpointer data) {
  auto* self = static_cast<ContextMenuSignals*>(data);
  // A local share, so the State lasts to the end of this call even if a hook destroys self.
  const std::shared_ptr<State> state = self->state_;
  if (!state->hooks || !state->hooks->on_context_menu) return TRUE;  // no menu at all
  ContextMenuRequest request;
  request.page_url = to_string(webkit_web_view_get_uri(view));
  if (webkit_hit_test_result_context_is_link(hit))
    request.link_url = to_string(webkit_hit_test_result_get_link_uri(hit));
  if (webkit_hit_test_result_context_is_image(hit)) {
    request.image_url = to_string(webkit_hit_test_result_get_image_uri(hit));
  }
  request.editable = webkit_hit_test_result_context_is_editable(hit);
  request.selection = webkit_hit_test_result_context_is_selection(hit);
  request.can_go_back = webkit_web_view_can_go_back(view);
  request.can_go_forward = webkit_web_view_can_go_forward(view);

  std::vector<ContextEntry> entries;
  // Cleared only after the hook has returned, so a hook that ends early shows no menu, just as an
  // empty list does.
  bool failed = true;
  guarded("context-menu hook", [&] {
    entries = state->hooks->on_context_menu(request);
    failed = false;
  });
  if (failed || entries.empty()) return TRUE;

  std::vector<WebKitContextMenuItem*> editing = take_editing_items(menu);
  webkit_context_menu_remove_all(menu);
  bool last_separator = true;  // nothing yet: no leading separator
  // Takes one reference of ours: a new (floating) item is sunk into it, a
  // kept editing item already carries it. The menu keeps a reference of its own.
  auto append = [&](WebKitContextMenuItem* item) {
    if (g_object_is_floating(item)) g_object_ref_sink(item);
    const bool separator = webkit_context_menu_item_is_separator(item);
    // Drops a leading or doubled separator: Separator, Open Link, Separator, Separator, Copy Image
    // becomes Open Link, Separator, Copy Image. A dropped one is still unreferenced below, which
    // frees it.
    if (!(separator && last_separator)) {
      webkit_context_menu_append(menu, item);
      last_separator = separator;
    }
    g_object_unref(item);
  };
  for (const auto& entry : entries) {
    switch (entry.item) {
      case ContextItem::OpenLink:
        append(stock_item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, entry.item));
        break;
      case ContextItem::CopyLinkAddress:
        append(stock_item(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, entry.item));
        break;
      case ContextItem::CopyImage:
        append(stock_item(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, entry.item));
        break;
      case ContextItem::Separator:
        append(webkit_context_menu_item_new_separator());
        break;
      case ContextItem::EngineEditing:
        for (auto* item : editing) {
          append(item);
        }
        // append has used up these references, so the list is emptied: the cleanup loop must not
        // release them again, and a second EngineEditing entry adds nothing.
        editing.clear();
        break;
      default:
        append(action_item(state, entry, request));
        break;
    }
  }
  // Editing items the program did not place; the menu holds its own references.
  for (auto* item : editing) g_object_unref(item);
  // A trailing separator goes.
  GList* items = webkit_context_menu_get_items(menu);
  if (GList* last = g_list_last(items);
      last != nullptr && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data))) {
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
  }
  // Reached when the entries came to nothing but separators, or to an EngineEditing entry with no
  // kept items. FALSE below lets the engine show the refilled menu.
  if (webkit_context_menu_get_n_items(menu) == 0) return TRUE;
  return FALSE;
}

}  // namespace tallowmere::shell::gtk
