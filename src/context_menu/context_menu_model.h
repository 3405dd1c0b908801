// Which items the context menu of the main window offers, by what lies under
// the pointer: a link, an image, a text field or the page itself. Nothing in
// it opens a second window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/context_menu.h"

namespace tallowmere::context_menu {

// On a link: Open Link, Copy Link Address and, for an http or https link to
// another site, Open Link in Browser. On an image: Copy Image and, for an
// image the engine can fetch (http, https, data, blob), Save Image As….
// A link round an image gives both groups. In a text field: the engine's
// editing items alone. Selected text gives the engine's editing items (its
// Copy) before the page's items. On the page: Back, Forward, Reload, then
// Copy Page Address and Open Page in Browser for an http or https page, then
// Reset Site Permissions for an https page of the hosted application; Back and
// Forward are disabled when there is nowhere to go.
std::vector<shell::ContextEntry> context_menu_items(const shell::ContextMenuRequest& request);

// The file name "Save Image As…" proposes: the last segment of an http or
// https image's path made safe (platform/download_files.h), else "image".
std::string save_as_name(const std::string& image_url);

}  // namespace tallowmere::context_menu
