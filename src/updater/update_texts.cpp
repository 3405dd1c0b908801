/*
 * Builds the dialogs of the update flow as plain values; showing them is left to the caller. The
 * white space helpers serve the release notes, which are trimmed before they join the prompt.
 */
#include "src/updater/update_texts.h"

#include <fmt/format.h>

#include <array>

namespace tallowmere::updater::flow {

namespace {

// The UTF-8 encodings of the Unicode White_Space characters.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Returns the length in bytes of one white space character at the start, or 0. A text shorter than
// the candidate needs no check, since substr then gives a shorter piece that compares unequal.
size_t white_prefix(std::string_view text) {
  for (auto space : kWhiteSpace) {
    if (text.substr(0, space.size()) == space) return space.size();
  }
  return 0;
}

size_t white_suffix(std::string_view text) {
  for (auto space : kWhiteSpace) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the candidate, and substr would throw.
    if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) return space.size();
  }
  return 0;
}

}  // namespace

// Each loop removes one character per turn and stops at length 0. For a no-break space, a space,
// "Fixes" and a newline, the first loop drops 2 bytes and then 1, the second drops 1. The result
// points into the caller's text, which must outlive it.
std::string_view trim_white_space(std::string_view text) {
  while (size_t n = white_prefix(text)) text.remove_prefix(n);
  while (size_t n = white_suffix(text)) text.remove_suffix(n);
  return text;
}

shell::MessageDialog latest_dialog(std::string_view product_name, std::string_view current_version) {
  shell::MessageDialog dialog;
  dialog.title = std::string(product_name);
  dialog.message = fmt::format("Tallowmere {} is the latest version.", current_version);
  dialog.kind = shell::DialogKind::Info;
  return dialog;
}

shell::MessageDialog prompt_dialog(const UpdateRecord& update) {
  std::string notes_part;
  if (update.notes) {
    auto notes = trim_white_space(*update.notes);
    // Missing or blank notes add nothing, so no stray empty lines appear; "Fixes" becomes two line
    // breaks and "Fixes".
    if (!notes.empty()) notes_part = fmt::format("\n\n{}", notes);
  }
  shell::MessageDialog dialog;
  dialog.title = "Update available";
  dialog.message = fmt::format("Tallowmere {} is available (you have {}).{}\n\nThe app will restart after installing.",
                               update.version, update.current_version, notes_part);
  dialog.kind = shell::DialogKind::Info;
  dialog.accept_label = "Update now";
  dialog.decline_label = "Later";
  return dialog;
}

shell::MessageDialog package_managed_dialog(const UpdateRecord& update) {
  shell::MessageDialog dialog;
  dialog.title = "Update available";
  dialog.message =
      fmt::format("Tallowmere {} is available (you have {}).\n\nThis copy is updated by your system's package manager.",
                  update.version, update.current_version);
  dialog.kind = shell::DialogKind::Info;
  return dialog;
}

shell::MessageDialog failed_dialog(std::string_view product_name, std::string_view error_text) {
  shell::MessageDialog dialog;
  dialog.title = std::string(product_name);
  // The error text is passed as an argument, so braces in it are shown as they are and not read as
  // format fields.
  dialog.message = fmt::format("Could not check for updates.\n\n{}", error_text);
  dialog.kind = shell::DialogKind::Warning;
  return dialog;
}

}  // namespace tallowmere::updater::flow
