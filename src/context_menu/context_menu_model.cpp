/*
 * Builds the context menu as a list of entries and proposes names for saved images. The kinds of
 * target are tried in order: a text field ends the menu at once, a link and an image add their
 * groups, and the page's items appear only when neither was there. Addresses are parsed here only
 * to decide which items apply; an address that does not parse just loses the items that depend on
 * it.
 */
#include "src/context_menu/context_menu_model.h"

#include "lib/url.h"
#include "platform/download_files.h"
#include "src/navigation/address.h"

namespace tallowmere::context_menu {

namespace {

using shell::ContextEntry;
using shell::ContextItem;

std::optional<url::Url> parse(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

bool is_web(const std::optional<url::Url>& address) { return address && navigation::is_web_scheme(*address); }

// Adds a separator only after another item, so a menu never starts with one and never has two in a
// row. For an image without a link the list is still empty and nothing is added.
void separate(std::vector<ContextEntry>& items) {
  if (!items.empty() && items.back().item != ContextItem::Separator) items.push_back({ContextItem::Separator});
}

}  // namespace

std::vector<ContextEntry> context_menu_items(const shell::ContextMenuRequest& request) {
  std::vector<ContextEntry> items;
  if (request.editable) {
    items.push_back({ContextItem::EngineEditing});
    return items;
  }
  if (!request.link_url.empty()) {
    items.push_back({ContextItem::OpenLink});
    items.push_back({ContextItem::CopyLinkAddress});
    auto link = parse(request.link_url);
    // is_web is false for an empty optional, so it has to come first: it guards the dereference of
    // link.
    if (is_web(link) && !navigation::is_app_host(*link)) items.push_back({ContextItem::OpenLinkInBrowser});
  }
  if (!request.image_url.empty()) {
    separate(items);
    items.push_back({ContextItem::CopyImage});
    auto image = parse(request.image_url);
    if (image && (navigation::is_web_scheme(*image) || image->scheme() == "data" || image->scheme() == "blob")) {
      items.push_back({ContextItem::SaveImageAs});
    }
  }
  // Anything collected so far means a link or an image, and the page's items are left out.
  if (!items.empty()) return items;

  if (request.selection) {
    items.push_back({ContextItem::EngineEditing});
    items.push_back({ContextItem::Separator});
  }
  items.push_back({ContextItem::Back, request.can_go_back});
  items.push_back({ContextItem::Forward, request.can_go_forward});
  items.push_back({ContextItem::Reload});
  auto page = parse(request.page_url);
  if (is_web(page)) {
    items.push_back({ContextItem::Separator});
    items.push_back({ContextItem::CopyPageAddress});
    items.push_back({ContextItem::OpenPageInBrowser});
    // The page is known to be parsed here, since is_web held. Plain http gets no reset item even
    // on the application's host.
    if (page->scheme() == "https" && navigation::is_app_host(*page)) {
      items.push_back({ContextItem::Separator});
      items.push_back({ContextItem::ResetSitePermissions});
    }
  }
  return items;
}

std::string save_as_name(const std::string& image_url) {
  auto image = parse(image_url);
  // Only a web address has a path that can serve as a name; in a data: address the path is the
  // image's content.
  if (!is_web(image)) return "image";
  std::string name = platform::safe_base_name(image->path());
  // The general fallback name for downloads is replaced by one that fits an image.
  return name == platform::kDefaultDownloadName ? "image" : name;
}

}  // namespace tallowmere::context_menu
