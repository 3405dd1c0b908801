// The page command channel of one web view.
//
// The page's code calls window.__TM_IPC__.invoke(cmd, args), a helper injected
// into the top frame's main world. It dispatches a DOM event on the top
// document; a script of the shell's own script world, injected into the top
// frame only, picks it up and forwards it through a script message handler
// that exists in that world alone. So embedded frames (which cannot touch the
// top document unless same-origin) and the page's scripts never see the
// handler itself. Answers travel back the same way as a reply event.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/gtk/glib_holders.h"
#include "shell/types.h"

namespace tallowmere::shell::gtk {

class UiLoop;

inline constexpr const char* kCommandWorld = "tallowmere-shell";
inline constexpr const char* kCommandHandler = "tm_command";

// The script of the shell's world and the main-world helper, as injected.
const char* command_world_script();
const char* command_page_helper_script();

class CommandChannel : public std::enable_shared_from_this<CommandChannel> {
 public:
  // Receives a command (with command and args_json filled in) and its responder.
  using Dispatch = std::function<void(CommandRequest request, CommandResponder reply)>;

  // Adds both scripts to the manager and registers the handler in the
  // shell's world. Call before the first load.
  static std::shared_ptr<CommandChannel> install(WebKitUserContentManager* manager, std::shared_ptr<UiLoop> loop,
                                                 Dispatch dispatch);
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // Stops taking commands; unanswered ones are answered with an error.
  void close();

 private:
  CommandChannel() = default;
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);
  // Interface thread: sends the answer for this pending call, once.
  void answer(std::uint64_t call, const CommandReply& reply);

  struct Pending {
    ScriptReplyRef reply;  // one reference, released when answered
    ObjectRef<JSCContext> context;
  };

  ObjectRef<WebKitUserContentManager> manager_;
  std::shared_ptr<UiLoop> loop_;
  Dispatch dispatch_;
  SignalConnection message_signal_;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t next_call_ = 0;
  bool closed_ = false;
};

}  // namespace tallowmere::shell::gtk
