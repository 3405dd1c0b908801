/*
 * Walks a menu model depth first, makes GTK widgets for its items and gives each item that can be
 * chosen a handler with its own copy of the model item. A choice runs from the GTK signal through
 * that handler into the backend, which is held weakly, so a menu that outlives it does nothing.
 * Check items are also listed in the registry, whose flag tells widget changes made by the program
 * from the user's clicks. Widgets are touched on the interface thread; a mark's observer may start
 * elsewhere and posts its work there.
 */
#include "shell/gtk/menu_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "lib/diag.h"
#include "shell/gtk/accelerator.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/ui_loop.h"

namespace tallowmere::shell::gtk {

namespace {

// What an item's signal handler carries; freed with the signal closure.
struct ItemAction {
  // Shared by every item of one menu; the backend inside it is weak, so a living widget does not
  // keep the backend alive.
  std::shared_ptr<const MenuBinding> binding;
  MenuItem item;
};

// Has the shape of a GClosureNotify: GLib calls it when the handler's closure ends, at the latest
// with the widget, so nobody else may delete the action.
void free_item_action(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

// The locked pointer holds the backend for the whole call, even if the action makes others drop
// it.
void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  auto backend = action->binding->backend.lock();
  if (!backend) return;
  guarded("menu item", [&] { backend->activate_menu_item(*action->binding, action->item); });
}

void on_check_toggled(GtkCheckMenuItem* widget, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  auto backend = action->binding->backend.lock();
  // GTK emits "toggled" for changes made in code too. Without the showing() test, bringing a
  // second menu in line with a click in the first would report the same choice again.
  if (!backend || backend->check_marks().showing()) return;
  guarded("check item",
          [&] { backend->toggle_check_item(action->item, gtk_check_menu_item_get_active(widget) != FALSE); });
}

// Flags combine freely: Ctrl+Shift+Z gives GDK_CONTROL_MASK | GDK_SHIFT_MASK, and no flags give 0,
// the bare key.
GdkModifierType modifiers_of(const Accelerator& accelerator) {
  int mods = 0;
  if (accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

// Binds (or only shows) an accelerator text on a menu item.
Status apply_accelerator(GtkWidget* item, const std::string& text, GtkAccelGroup* accel_group, bool bind) {
  // No text means no shortcut, which is a success and not an error.
  if (text.empty()) return {};
  auto parsed = parse_accelerator(text);
  if (!parsed) return fail(parsed.error());
  guint key = gdk_keyval_from_name(parsed->key.c_str());
  // GDK answers an unknown key name with VoidSymbol; refused here, it never becomes a shortcut
  // that cannot be pressed.
  if (key == GDK_KEY_VoidSymbol || key == 0) return fail(fmt::format("accelerator \"{}\": no such key", text));
  GdkModifierType mods = modifiers_of(*parsed);
  // Both conditions are needed: a popup has no group, so its shortcuts are only drawn, even those
  // asked to be bound.
  if (bind && accel_group != nullptr) {
    // Bound to "activate", the key takes the same path as a click; on a check item that flips the
    // state, which then emits "toggled".
    gtk_widget_add_accelerator(item, "activate", accel_group, key, mods, GTK_ACCEL_VISIBLE);
  } else if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); label != nullptr && GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
  }
  return {};
}

// Drops a floating widget that will not be used: held (its floating
// reference sunk) while it is destroyed, released when the holder goes.
void discard(GtkWidget* widget) {
  auto held = ObjectRef<GtkWidget>::retain(widget);
  gtk_widget_destroy(held.get());
}

// Passed unchanged through the whole recursion. The group is null for a popup, and the registry is
// a reference that must outlive the build.
struct BuildContext {
  std::shared_ptr<const MenuBinding> binding;
  GtkAccelGroup* accel_group;
  CheckMarkRegistry& marks;
  std::weak_ptr<UiLoop> loop;
};

void connect_action(GtkWidget* widget, const char* signal, GCallback callback, const BuildContext& context,
                    const MenuItem& item) {
  MenuItem copy = item;
  copy.children.clear();  // a handler never needs the subtree
  // The closure owns the new action from here on and frees it through free_item_action.
  g_signal_connect_data(widget, signal, callback, new ItemAction{context.binding, std::move(copy)}, free_item_action,
                        GConnectFlags(0));
}

// Declared ahead because build_item calls it for submenus while it calls build_item for each
// entry.
Status build_items(GtkMenuShell* shell, const std::vector<MenuItem>& items, const BuildContext& context);

// One widget for one model item (nullptr for an item left out).
Result<GtkWidget*> build_item(const MenuItem& item, const BuildContext& context) {
  GtkWidget* widget = nullptr;
  switch (item.kind) {
    case MenuItem::Kind::Separator:
      return gtk_separator_menu_item_new();
    case MenuItem::Kind::Custom: {
      widget = gtk_menu_item_new_with_label(item.label.c_str());
      // Done before the handler is connected, so a bad accelerator leaves only the bare widget to
      // discard.
      if (auto status = apply_accelerator(widget, item.accelerator, context.accel_group, true); !status) {
        discard(widget);
        return fail(status.error());
      }
      connect_action(widget, "activate", G_CALLBACK(on_item_activate), context, item);
      break;
    }
    case MenuItem::Kind::Check: {
      // Tested before the widget exists, so there is nothing to discard.
      if (!item.mark) return fail(fmt::format("check item \"{}\" has no mark", item.id));
      widget = gtk_check_menu_item_new_with_label(item.label.c_str());
      // The state is set before "toggled" is connected; the other way round, building a menu with
      // a checked mark would report a choice nobody made.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.mark->checked());
      if (auto status = apply_accelerator(widget, item.accelerator, context.accel_group, true); !status) {
        discard(widget);
        return fail(status.error());
      }
      connect_action(widget, "toggled", G_CALLBACK(on_check_toggled), context, item);
      // Comes after the last step of this item that can fail, so a discarded widget is not listed.
      context.marks.track(item.mark, GTK_CHECK_MENU_ITEM(widget), context.loop, context.binding->backend);
      break;
    }
    case MenuItem::Kind::Standard: {
      if (!standard_item_shown(item.standard)) return static_cast<GtkWidget*>(nullptr);
      auto presentation = standard_presentation(item.standard);
      // The program's own label is taken literally, underscores included; only the built-in one is
      // read for a mnemonic.
      widget = item.label.empty() ? gtk_menu_item_new_with_mnemonic(presentation.label.c_str())
                                  : gtk_menu_item_new_with_label(item.label.c_str());
      // The shortcut comes from the presentation table; an accelerator set on the model item is
      // not used for standard items.
      if (auto status =
              apply_accelerator(widget, presentation.accelerator, context.accel_group, presentation.bind_accelerator);
          !status) {
        discard(widget);
        return fail(status.error());
      }
      connect_action(widget, "activate", G_CALLBACK(on_item_activate), context, item);
      break;
    }
    case MenuItem::Kind::Submenu: {
      widget = gtk_menu_item_new_with_mnemonic(submenu_mnemonic_label(item.label).c_str());
      GtkWidget* submenu = gtk_menu_new();
      if (context.accel_group != nullptr) gtk_menu_set_accel_group(GTK_MENU(submenu), context.accel_group);
      // Attached before it is filled, so that discarding the item on a failure also destroys the
      // half-built submenu.
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      if (auto status = build_items(GTK_MENU_SHELL(submenu), item.children, context); !status) {
        discard(widget);
        return fail(status.error());
      }
      break;
    }
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  return widget;  // still floating: the shell it is appended to takes it
}

Status build_items(GtkMenuShell* shell, const std::vector<MenuItem>& items, const BuildContext& context) {
  for (const auto& item : items) {
    auto widget = build_item(item, context);
    // Stops at the first bad item. Those already appended stay in the shell, which the caller
    // destroys.
    if (!widget) return fail(widget.error());
    if (*widget == nullptr) continue;
    gtk_menu_shell_append(shell, *widget);
  }
  return {};
}

Result<ObjectRef<GtkWidget>> build_shell(GtkWidget* shell_widget, const Menu& menu, const BuildContext& context) {
  auto shell = ObjectRef<GtkWidget>::retain(shell_widget);
  if (auto status = build_items(GTK_MENU_SHELL(shell.get()), menu.items, context); !status) {
    gtk_widget_destroy(shell.get());
    return fail(status.error());
  }
  // A GtkMenu shows only its items here and stays closed until it is popped up.
  gtk_widget_show_all(shell.get());
  return shell;
}

// Makes the same tests as build_item, depth first, and returns the first failure. Standard items
// are passed over, since their shortcuts come from the fixed table.
Status validate_menu_items(const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    if (item.kind == MenuItem::Kind::Check && !item.mark) {
      return fail(fmt::format("check item \"{}\" has no mark", item.id));
    }
    if ((item.kind == MenuItem::Kind::Custom || item.kind == MenuItem::Kind::Check) && !item.accelerator.empty()) {
      auto parsed = parse_accelerator(item.accelerator);
      if (!parsed) return fail(parsed.error());
      guint key = gdk_keyval_from_name(parsed->key.c_str());
      if (key == GDK_KEY_VoidSymbol || key == 0) {
        return fail(fmt::format("accelerator \"{}\": no such key", item.accelerator));
      }
    }
    if (item.kind == MenuItem::Kind::Submenu) {
      if (auto status = validate_menu_items(item.children); !status) return status;
    }
  }
  return {};
}

}  // namespace

Status validate_menu(const Menu& menu) { return validate_menu_items(menu.items); }

// Keeps one entry and one observer per mark, however many widgets show it: a mark in two menu bars
// and the tray has one entry with three widgets.
void CheckMarkRegistry::track(const std::shared_ptr<CheckMark>& mark, GtkCheckMenuItem* widget,
                              std::weak_ptr<UiLoop> loop, std::weak_ptr<GtkBackend> backend) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.mark == mark; });
  if (found == entries_.end()) {
    entries_.push_back(Entry{mark, {}});
    // push_back may move the entries and leaves the old iterator invalid, so it is taken again.
    found = std::prev(entries_.end());
    // Serves only for comparison in show() and is never dereferenced.
    const CheckMark* key = mark.get();
    // The program may set the mark from any thread; the widgets follow on the
    // interface thread. Only weak handles travel.
    mark->observe([loop, backend, key](bool checked) {
      auto ui = loop.lock();
      if (!ui) return;
      auto apply = [backend, key, checked] {
        // The backend is locked when the work runs, not when it is posted, so a change that
        // arrives after its end is dropped.
        if (auto b = backend.lock()) b->check_marks().show(key, checked);
      };
      if (ui->on_ui_thread()) {
        apply();
      } else {
        ui->post(apply);
      }
    });
  }
  found->widgets.push_back(std::make_unique<WeakObject<GtkCheckMenuItem>>(widget));
}

void CheckMarkRegistry::show(const CheckMark* mark, bool checked) {
  for (auto& entry : entries_) {
    if (entry.mark.get() != mark) continue;
    // The old value is put back afterwards instead of false, so a show() nested in another does
    // not clear the flag while the outer one is still changing widgets.
    bool was_showing = std::exchange(showing_, true);
    for (auto& weak : entry.widgets) {
      // GTK emits "toggled" inside this call, while the flag is set; a widget already in the
      // state, such as the one the user clicked, emits nothing.
      if (auto widget = weak->lock()) gtk_check_menu_item_set_active(widget.get(), checked);
    }
    showing_ = was_showing;
    // Widgets that are gone are dropped from the list.
    entry.widgets.erase(
        std::remove_if(entry.widgets.begin(), entry.widgets.end(), [](auto& weak) { return !weak->lock(); }),
        entry.widgets.end());
  }
}

// The underscore marks the mnemonic letter, so "Cu_t" answers to T. Only Quit and Close Window
// bind their keys.
StandardPresentation standard_presentation(StandardItem which) {
  switch (which) {
    case StandardItem::About:
      return {"_About", "", false};
    case StandardItem::Hide:
      return {"_Hide", "", false};
    case StandardItem::HideOthers:
      return {"Hide _Others", "", false};
    case StandardItem::ShowAll:
      return {"Show _All", "", false};
    case StandardItem::Quit:
      return {"_Quit", "Ctrl+Q", true};
    case StandardItem::Undo:
      return {"_Undo", "Ctrl+Z", false};
    case StandardItem::Redo:
      return {"_Redo", "Ctrl+Shift+Z", false};
    case StandardItem::Cut:
      return {"Cu_t", "Ctrl+X", false};
    case StandardItem::Copy:
      return {"_Copy", "Ctrl+C", false};
    case StandardItem::Paste:
      return {"_Paste", "Ctrl+V", false};
    case StandardItem::SelectAll:
      return {"Select _All", "Ctrl+A", false};
    case StandardItem::Minimize:
      return {"Mi_nimize", "", false};
    case StandardItem::CloseWindow:
      return {"_Close Window", "Ctrl+W", true};
  }
  return {};
}

// A doubled underscore is drawn as one, so "my_file" becomes "_my__file" and reads as before with
// M as its mnemonic. With a leading underscore, "_x" becomes "___x": a drawn underscore, then X as
// the mnemonic. Going byte by byte does not break UTF-8, where '_' is never part of a longer
// character.
std::string submenu_mnemonic_label(const std::string& label) {
  std::string out = "_";
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

bool standard_item_shown(StandardItem which) {
  return which != StandardItem::HideOthers && which != StandardItem::ShowAll;
}

Result<ObjectRef<GtkWidget>> build_menu_bar(const Menu& menu, const std::shared_ptr<const MenuBinding>& binding,
                                            GtkAccelGroup* accel_group, CheckMarkRegistry& marks,
                                            std::weak_ptr<UiLoop> loop) {
  return build_shell(gtk_menu_bar_new(), menu, BuildContext{binding, accel_group, marks, std::move(loop)});
}

Result<ObjectRef<GtkWidget>> build_popup_menu(const Menu& menu, const std::shared_ptr<const MenuBinding>& binding,
                                              CheckMarkRegistry& marks, std::weak_ptr<UiLoop> loop) {
  // With no accelerator group, Quit in this menu shows Ctrl+Q but does not bind it.
  return build_shell(gtk_menu_new(), menu, BuildContext{binding, nullptr, marks, std::move(loop)});
}

}  // namespace tallowmere::shell::gtk
