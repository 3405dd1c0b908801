// The context menu of a web view as the shell offers it: what lay under the
// pointer when the user asked for the menu, the items the program chose for
// it, and their labels. The program chooses (src/context_menu); the backend
// builds the menu and carries out the items that are the engine's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::shell {

enum class ContextItem {
  OpenLink,           // the engine follows the link in this window (the navigation policy applies)
  CopyLinkAddress,    // the engine puts the link's address on the clipboard
  OpenLinkInBrowser,  // the program hands the link to the system
  CopyImage,          // the engine puts the image on the clipboard
  SaveImageAs,        // a save dialog in the download folder, then a download to the chosen file
  Back,               // the program's Back, Forward and Reload (those of the menu bar)
  Forward,
  Reload,
  CopyPageAddress,       // the current page's address on the clipboard
  OpenPageInBrowser,     // the program hands the current page's address to the system
  ResetSitePermissions,  // the program forgets the permission decisions of the page's origin
  EngineEditing,         // the engine's own editing items and spelling suggestions, as it offers them
  Separator,
};

struct ContextEntry {
  ContextItem item = ContextItem::Separator;
  bool enabled = true;

  bool operator==(const ContextEntry&) const = default;
};

// What the menu was asked for.
struct ContextMenuRequest {
  std::string page_url;    // the web view's current address
  std::string link_url;    // the link under the pointer; empty when none
  std::string image_url;   // the image under the pointer; empty when none
  bool editable = false;   // a text field or other editable content
  bool selection = false;  // text of the page is selected under the pointer
  bool can_go_back = false;
  bool can_go_forward = false;
};

// The label an item shows; empty for EngineEditing and Separator, which have
// none of their own.
inline std::string_view context_item_label(ContextItem item) {
  switch (item) {
    case ContextItem::OpenLink:
      return "Open Link";
    case ContextItem::CopyLinkAddress:
      return "Copy Link Address";
    case ContextItem::OpenLinkInBrowser:
      return "Open Link in Browser";
    case ContextItem::CopyImage:
      return "Copy Image";
    case ContextItem::SaveImageAs:
      return "Save Image As\u2026";
    case ContextItem::Back:
      return "Back";
    case ContextItem::Forward:
      return "Forward";
    case ContextItem::Reload:
      return "Reload";
    case ContextItem::CopyPageAddress:
      return "Copy Page Address";
    case ContextItem::OpenPageInBrowser:
      return "Open Page in Browser";
    case ContextItem::ResetSitePermissions:
      return "Reset Site Permissions";
    case ContextItem::EngineEditing:
    case ContextItem::Separator:
      return "";
  }
  return "";
}

}  // namespace tallowmere::shell
