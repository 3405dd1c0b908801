// Plain values that cross the shell interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// A request to navigate or to open a window, as the engine reports it.
struct NavigationRequest {
  std::string url;
  // The engine counts it as the user's doing (a click, a key press and what
  // the page does while handling it).
  bool user_gesture = false;
  // The address (often only the origin) of the document that asked, as the
  // engine's Referer names it; empty when unknown (the shell's own loads, a
  // referrer policy that sends none, a downgrade from https to http).
  std::string requester;
  // A server's redirect of an earlier request.
  bool redirect = false;
};

enum class RunEvent { Ready, Reopen, Exit };

// Hiding: the window is about to be hidden, by any path (a close request, a
// menu's Hide item, the program); it still shows its state as the user left it.
enum class WindowEventKind { Created, Moved, Resized, CloseRequested, Hiding };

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

// How a page answered a request to close it (its beforeunload handlers ran).
enum class PageCloseAnswer {
  Closes,      // the page lets itself be closed
  AsksToStay,  // a handler asked the user to confirm leaving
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

// What became of a notification handed to the desktop.
struct NotificationEvent {
  enum class Kind {
    Shown,    // the notification service showed it
    Failed,   // the service refused it or could not be reached
    Clicked,  // the user activated it (its default action)
    Closed,   // it was closed: dismissed, expired, activated or withdrawn
  };
  Kind kind = Kind::Shown;
  // Clicked: the token the notification service gave for bringing a window
  // forward (an XDG activation token on Wayland, a startup id on X11); empty
  // when it gave none.
  std::string activation_token;
};

// Notification texts are plain text; the backend escapes the body for a
// notification service that reads markup.
struct NativeNotification {
  std::string app_id;  // sent in the name of this application identifier
  std::string title;
  std::string body;
  std::string icon;   // an icon name; empty: none
  std::string sound;  // empty: none
  // Run on the interface thread when the user activates the notification
  // (its default action); empty: the notification offers no action.
  std::function<void()> on_default_action;
  // The picture of the notification: the bytes of a PNG or JPEG file the
  // program fetched itself. Empty, or not a usable image: the icon alone.
  std::vector<std::uint8_t> image;
  // The caller's name for the notification (withdraw_notification, replaces);
  // 0: none.
  std::uint64_t handle = 0;
  // The handle of an earlier notification this one takes the place of, while
  // that one is still shown; 0: none.
  std::uint64_t replaces = 0;
  // Every event of the notification, on the interface thread. A notification
  // with this set offers the default action too.
  std::function<void(const NotificationEvent&)> on_event;
};

// A download the web view is about to save.
struct DownloadRequest {
  std::string url;             // the address being downloaded
  std::string page_url;        // the address of the page it came from; empty when unknown
  std::string suggested_name;  // the file name the server or the page suggests, untreated
  bool user_gesture = false;   // started by the user's own click or key, not by a script alone
};

// Where a download goes: a folder and the file name it should have there. The
// shell never replaces an existing file: a name already taken is numbered.
struct DownloadTarget {
  std::string folder;
  std::string file_name;
};

// The answer to a download request: where to save it, or nothing to cancel
// it. Called once, on the interface thread; the download waits until then.
using DownloadAnswer = std::function<void(std::optional<DownloadTarget>)>;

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
