// The scripts that hand files dropped on the window to the page as an HTML
// drop event, for engines that list a dropped file's type to the page but
// give it no File objects. The event goes to the element under the drop
// point with a DataTransfer holding the files, as a browser's own drop does
// (the page tells the two apart only by isTrusted).
//
// They run in an isolated script world, whose globals the page never sees:
// at the drop the document the user dropped on is marked with a token of
// that drop, and the files go only to the document that still holds the
// mark. A document loaded in the meantime has fresh globals and no mark.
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

// Marks the document with the drop's token; its value is the document's
// address (location.href).
std::string file_drop_mark_script(const std::string& token);

// The document's address when it holds the drop's mark; "" when it does not.
std::string file_drop_check_script(const std::string& token);

// Delivers the files, when the document holds the drop's mark (which it
// then loses); its value is true when a drop event was sent. x, y: the drop
// point in CSS pixels of the page's viewport.
std::string file_drop_script(const std::vector<DroppedFile>& files, double x, double y, const std::string& token);

}  // namespace tallowmere::shell
