// The script that hands files dropped on the window to the page as an HTML
// drop event, for engines that list a dropped file's type to the page but
// give it no File objects. The event goes to the element under the drop
// point with a DataTransfer holding the files, as a browser's own drop does
// (the page tells the two apart only by isTrusted).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tallowmere::shell {

struct DroppedFile {
  std::string name;       // the file's base name, UTF-8
  std::string mime_type;  // "" when unknown
  std::string base64;     // the whole contents
};

// Files of a drop above this many bytes together are not handed over.
inline constexpr std::size_t kDropByteLimit = 64u * 1024u * 1024u;

// x, y: the drop point in CSS pixels of the page's viewport.
std::string file_drop_script(const std::vector<DroppedFile>& files, double x, double y);

}  // namespace tallowmere::shell
