// The menu model: a backend-neutral tree of items that the shell turns into a
// menu bar or a status-bar menu. Building it has no effect on any desktop.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tallowmere::shell {

enum class StandardItem {
  About,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  CloseWindow,
};

struct AboutInfo {
  std::string name;
  std::string version;
  std::string website;
};

// The mark of a check item, shared between the program and the backend.
// The backend flips it (set_from_user) before it reports the selection; the
// program reads it and may set it, which the backend then shows.
class CheckMark {
 public:
  explicit CheckMark(bool checked) : checked_(checked) {}

  bool checked() const {
    std::lock_guard lock(mutex_);
    return checked_;
  }
  // Set by the program: the backend is told so it can update the widget.
  void set(bool checked) {
    std::function<void(bool)> observer;
    {
      std::lock_guard lock(mutex_);
      checked_ = checked;
      observer = observer_;
    }
    if (observer) observer(checked);
  }
  // Set by the backend when the user toggles the item: no echo back.
  void set_from_user(bool checked) {
    std::lock_guard lock(mutex_);
    checked_ = checked;
  }
  void observe(std::function<void(bool)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
  }

 private:
  mutable std::mutex mutex_;
  bool checked_;
  std::function<void(bool)> observer_;
};

struct MenuItem {
  enum class Kind { Custom, Check, Standard, Separator, Submenu };

  Kind kind = Kind::Custom;
  std::string id;           // Custom, Check
  std::string label;        // Custom, Check, Submenu; Standard About uses it as its label
  std::string accelerator;  // Custom: e.g. "CmdOrCtrl+Shift+L"; empty for none
  bool enabled = true;
  StandardItem standard = StandardItem::About;  // Standard
  AboutInfo about;                              // Standard About
  std::shared_ptr<CheckMark> mark;              // Check
  std::vector<MenuItem> children;               // Submenu

  static MenuItem custom(std::string id, std::string label, std::string accelerator = {}) {
    MenuItem item;
    item.kind = Kind::Custom;
    item.id = std::move(id);
    item.label = std::move(label);
    item.accelerator = std::move(accelerator);
    return item;
  }
  static MenuItem check(std::string id, std::string label, bool checked) {
    MenuItem item;
    item.kind = Kind::Check;
    item.id = std::move(id);
    item.label = std::move(label);
    item.mark = std::make_shared<CheckMark>(checked);
    return item;
  }
  static MenuItem standard_item(StandardItem which, std::string label = {}) {
    MenuItem item;
    item.kind = Kind::Standard;
    item.standard = which;
    item.label = std::move(label);
    return item;
  }
  static MenuItem about_item(std::string label, AboutInfo info) {
    MenuItem item = standard_item(StandardItem::About, std::move(label));
    item.about = std::move(info);
    return item;
  }
  static MenuItem separator() {
    MenuItem item;
    item.kind = Kind::Separator;
    return item;
  }
  static MenuItem submenu(std::string label, std::vector<MenuItem> children) {
    MenuItem item;
    item.kind = Kind::Submenu;
    item.label = std::move(label);
    item.children = std::move(children);
    return item;
  }
};

// A menu bar is a list of submenus; a status-bar menu is a list of items.
struct Menu {
  std::vector<MenuItem> items;
};

}  // namespace tallowmere::shell
