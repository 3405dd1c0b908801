// Plain values that cross the shell interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/rgba_image.h"

namespace tallowmere::shell {

// Physical (device) pixels unless a field says otherwise.
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

struct Rect {
  Position origin;
  Size size;
  bool operator==(const Rect&) const = default;
};

using Icon = RgbaImage;

enum class LoadPhase { Started, Finished };

enum class RunEvent { Ready, Reopen, Exit };

enum class WindowEventKind { Created, Moved, Resized, CloseRequested };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Created;
  std::string label;
  Position position;  // Moved: the new outer position
  Size size;          // Resized: the new inner size
  // CloseRequested: a hook sets this to keep the window open.
  bool prevent_close = false;
};

enum class ClickKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayClick {
  ClickKind kind = ClickKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

enum class DialogKind { Info, Warning };

struct MessageDialog {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::Info;
  // Empty: the single OK button. Otherwise the accepting and declining labels.
  std::string accept_label;
  std::string decline_label;
};

struct NativeNotification {
  std::string app_id;  // sent in the name of this application identifier
  std::string title;
  std::string body;
  std::string icon;   // empty: none
  std::string sound;  // empty: none
  // Run on the interface thread when the user activates the notification
  // (its default action); empty: the notification offers no action.
  std::function<void()> on_default_action;
};

// A download the web view is about to save.
struct DownloadRequest {
  std::string url;             // the address being downloaded
  std::string page_url;        // the address of the page it came from; empty when unknown
  std::string suggested_name;  // the file name the server or the page suggests, untreated
};

// Where a download goes: a folder and the file name it should have there. The
// shell never replaces an existing file: a name already taken is numbered.
struct DownloadTarget {
  std::string folder;
  std::string file_name;
};

enum class DownloadUpdateKind { Progress, Finished, Failed };

// What became of a download that was given a target.
struct DownloadUpdate {
  std::uint64_t id = 0;  // one download, from its start to its end
  DownloadUpdateKind kind = DownloadUpdateKind::Progress;
  double progress = 0;    // Progress: the fraction received so far, 0 to 1
  std::string path;       // Finished: the saved file
  std::string file_name;  // Finished: the saved file's name; Failed: the name it was to get
  std::string reason;     // Failed: why
};

// A cookie of the web views' store, as the engine keeps it.
struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // a leading "." for a domain cookie
  std::string path;
  bool secure = false;
  bool http_only = false;
  std::string same_site;  // "None", "Lax" or "Strict"
  friend bool operator==(const Cookie&, const Cookie&) = default;
};

// A page command as it arrives on the command channel.
struct CommandRequest {
  std::string window_label;
  std::string webview_label;
  std::string page_url;   // the sending document's address; empty: unknown (refused)
  std::string command;    // "plugin:<component>|<command>"
  std::string args_json;  // the JSON argument object as text
};

// The answer to a page command: a JSON value as text, or the rejection text.
struct CommandReply {
  bool ok = true;
  std::string json_or_error;
};

using CommandResponder = std::function<void(CommandReply)>;

}  // namespace tallowmere::shell
