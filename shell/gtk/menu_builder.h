// Turns the backend-neutral menu model into GTK menus: a GtkMenuBar for a
// window (with its accelerators in the window's GtkAccelGroup) or a GtkMenu
// for the tray. Choosing an item goes to GtkBackend::activate_menu_item.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/result.h"
#include "shell/gtk/glib_holders.h"
#include "shell/menu.h"

namespace tallowmere::shell::gtk {

class GtkBackend;
class UiLoop;

// Where a built menu reports to, and which window its window commands act on.
struct MenuBinding {
  std::weak_ptr<GtkBackend> backend;
  std::string window_label;  // empty: the tray menu, acting on the active window
};

// The widgets showing each check mark. A mark may appear in several menus (a
// menu bar per window, the tray); all of them follow its state.
class CheckMarkRegistry {
 public:
  CheckMarkRegistry() = default;
  CheckMarkRegistry(const CheckMarkRegistry&) = delete;
  CheckMarkRegistry& operator=(const CheckMarkRegistry&) = delete;

  // Starts showing the mark on this widget; the mark's program-side changes
  // are shown on every widget of it from then on.
  void track(const std::shared_ptr<CheckMark>& mark, GtkCheckMenuItem* widget, std::weak_ptr<UiLoop> loop,
             std::weak_ptr<GtkBackend> backend);
  // Shows the state on every live widget of the mark without reporting a toggle.
  void show(const CheckMark* mark, bool checked);
  // True while show() changes widgets: their "toggled" is ours, not the user's.
  bool showing() const { return showing_; }

 private:
  struct Entry {
    std::shared_ptr<CheckMark> mark;
    std::vector<std::unique_ptr<WeakObject<GtkCheckMenuItem>>> widgets;
  };
  std::vector<Entry> entries_;
  bool showing_ = false;
};

// The GTK label (with mnemonic) and shortcut of a standard item; the shortcut
// is an accelerator text, empty for none. Editing shortcuts are only shown,
// not bound: the web view handles those keys itself, in its text fields too.
struct StandardPresentation {
  std::string label;
  std::string accelerator;
  bool bind_accelerator = false;
};
StandardPresentation standard_presentation(StandardItem which);
// Standard items that mean nothing on this desktop and are left out.
bool standard_item_shown(StandardItem which);

// A submenu's label with its first letter as the mnemonic (Alt+V opens
// "View"); underscores of the label stay as they are read.
std::string submenu_mnemonic_label(const std::string& label);

// Checks what building could trip over (accelerators, check marks) without
// building anything.
Status validate_menu(const Menu& menu);

// A menu bar for one window. Fails on an accelerator that cannot be read.
Result<ObjectRef<GtkWidget>> build_menu_bar(const Menu& menu, const std::shared_ptr<const MenuBinding>& binding,
                                            GtkAccelGroup* accel_group, CheckMarkRegistry& marks,
                                            std::weak_ptr<UiLoop> loop);
// A popup menu (the tray's).
Result<ObjectRef<GtkWidget>> build_popup_menu(const Menu& menu, const std::shared_ptr<const MenuBinding>& binding,
                                              CheckMarkRegistry& marks, std::weak_ptr<UiLoop> loop);

}  // namespace tallowmere::shell::gtk
