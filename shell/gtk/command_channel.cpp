/*
 * Connects a promise-returning function in the page with a C++ dispatcher. A call to invoke
 * travels as a document event to the script in the separate world, from there as a script message
 * to on_message, and receive files it under a call number before handing it to the dispatcher with
 * a responder. The answer comes back through ReplyGuard, which moves it to the interface thread,
 * to answer(), which settles the stored reply and so the page's promise. close() settles whatever
 * is still stored, so that no stored request is left waiting.
 */
#include "shell/gtk/command_channel.h"

#include <exception>

#include "lib/diag.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/ui_loop.h"

namespace tallowmere::shell::gtk {

namespace {

// Runs in the shell's own script world of the top frame. It alone can reach
// the message handler; it accepts requests from the top document's main world
// as "tm:command" events (detail: JSON text {id, cmd, args}) and answers with
// "tm:command-reply" events (detail: JSON text {id, ok, value | error}). Each
// request carries the document's address as this world sees it.
// Details travel as text: a string crosses between script worlds unchanged.
// The two scripts may run in either order at document start, so this one
// announces "tm:command-ready" when it runs and whenever the helper asks with
// "tm:command-hello"; the helper holds requests until it has heard it.
constexpr const char* kWorldScript = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tm_command;
  if (!handler) return;
  var doc = document;
  function answer(reply) {
    doc.dispatchEvent(new CustomEvent("tm:command-reply", { detail: JSON.stringify(reply) }));
  }
  doc.addEventListener("tm:command", function (event) {
    if (typeof event.detail !== "string") return;
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    if (!message || typeof message.id !== "number" || typeof message.cmd !== "string") return;
    var id = message.id;
    var args;
    try {
      args = JSON.stringify(message.args === undefined ? {} : message.args);
    } catch (e) {
      answer({ id: id, ok: false, error: String(e && e.message || e) });
      return;
    }
    // The sending document's own address, read in this world, where page
    // scripts cannot replace location: the gate judges the request by it,
    // not by whatever the web view shows when the request arrives.
    handler.postMessage({ cmd: message.cmd, args: args, url: String(location.href) }).then(function (value) {
      answer({ id: id, ok: true, value: value === undefined ? null : value });
    }, function (error) {
      var text = error && typeof error === "object" && "message" in error ? error.message : error;
      answer({ id: id, ok: false, error: String(text) });
    });
  });
  doc.addEventListener("tm:command-hello", function () {
    doc.dispatchEvent(new CustomEvent("tm:command-ready"));
  });
  doc.dispatchEvent(new CustomEvent("tm:command-ready"));
})();)JS";

// Runs in the top frame's main world before the page's own scripts. The
// property is neither writable nor configurable, and the helper keeps its own
// references to what it uses so that later page code cannot divert it.
constexpr const char* kPageHelperScript = R"JS((function () {
  if (Object.prototype.hasOwnProperty.call(window, "__TM_IPC__")) return;
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var pending = Object.create(null);
  var next = 0;
  var ready = false;
  var held = [];
  function send(detail) {
    dispatch.call(doc, new Custom("tm:command", { detail: detail }));
  }
  listen.call(doc, "tm:command-ready", function () {
    if (ready) return;
    ready = true;
    var queued = held;
    held = [];
    for (var i = 0; i < queued.length; i++) send(queued[i]);
  });
  listen.call(doc, "tm:command-reply", function (event) {
    if (typeof event.detail !== "string") return;
    var reply;
    try { reply = parse(event.detail); } catch (e) { return; }
    if (!reply || typeof reply.id !== "number") return;
    var entry = pending[reply.id];
    if (!entry) return;
    delete pending[reply.id];
    if (reply.ok === true) entry.resolve(reply.value); else entry.reject(String(reply.error));
  });
  var ipc = freeze({
    invoke: function (cmd, args) {
      return new PromiseCtor(function (resolve, reject) {
        var id = ++next;
        var detail;
        try {
          detail = stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
        } catch (e) {
          reject(String(e && e.message || e));
          return;
        }
        pending[id] = { resolve: resolve, reject: reject };
        if (ready) send(detail); else held[held.length] = detail;
      });
    }
  });
  defineProperty(window, "__TM_IPC__", { value: ipc, writable: false, configurable: false, enumerable: false });
  dispatch.call(doc, new Custom("tm:command-hello"));
})();)JS";

constexpr const char* kNotAnswered = "the command was not answered";

// A property that is missing or not a string gives an empty text with *present false, which lets
// the caller tell it from a string that is empty.
std::string string_property(JSCValue* object, const char* name, bool* present) {
  auto value = ObjectRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  *present = value && jsc_value_is_string(value.get());
  if (!*present) return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  return to_string(text.get());
}

// A null world means the page's main world. Both kinds are injected at document start and into the
// top frame only, so frames inside the page get neither script.
void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
  // The manager takes a reference of its own.
  UserScriptRef script(world == nullptr
                           ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
                           : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                              nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// Makes sure a responder answers exactly once, from any thread, and that a
// responder dropped unanswered still settles the page's promise.
class ReplyGuard {
 public:
  // Both pointers are weak, so a responder kept for long by a command extends the life of neither
  // the channel nor the loop. The send function is passed in because the class has no access to
  // the channel's private members.
  ReplyGuard(std::weak_ptr<CommandChannel> channel, std::weak_ptr<UiLoop> loop, std::uint64_t call,
             std::function<void(CommandChannel&, std::uint64_t, const CommandReply&)> send)
      : channel_(std::move(channel)), loop_(std::move(loop)), call_(call), send_(std::move(send)) {}
  // Runs when the last copy of the responder is gone. If an answer was delivered before, the flag
  // in deliver turns this call into a no-op.
  ~ReplyGuard() { deliver(CommandReply{false, kNotAnswered}); }

  void deliver(CommandReply reply) {
    // The exchange is atomic, so of two threads answering at once exactly one sees false and goes
    // on.
    if (answered_.exchange(true)) return;
    auto loop = loop_.lock();
    // Without the loop there is no way to reach the interface thread, so the answer is dropped.
    if (!loop) return;
    // The task takes copies and not this, since the guard may be destroyed before a posted task
    // runs. The channel is locked only inside the task, as it may go away while the task waits in
    // the queue.
    auto task = [channel = channel_, call = call_, send = send_, reply = std::move(reply)] {
      if (auto c = channel.lock()) send(*c, call, reply);
    };
    if (loop->on_ui_thread()) {
      task();
    } else {
      loop->post(std::move(task));
    }
  }

 private:
  std::weak_ptr<CommandChannel> channel_;
  std::weak_ptr<UiLoop> loop_;
  std::uint64_t call_;
  std::function<void(CommandChannel&, std::uint64_t, const CommandReply&)> send_;
  std::atomic<bool> answered_{false};
};

}  // namespace

// For invoke("open", {a: 1}) as the first call, the event detail is
// {"id":1,"cmd":"open","args":{"a":1}}. This script posts cmd, the args as the text {"a":1}, and
// the address; the id stays behind in its closure and goes into the reply event, where the helper
// looks up its pending entry.
const char* command_world_script() { return kWorldScript; }
// If this script runs first, its closing hello finds no listener and calls are held until the
// other script announces itself. If it runs second, the earlier announcement went unheard, and the
// hello brings a new one at once.
const char* command_page_helper_script() { return kPageHelperScript; }

// The dispatcher is called on the interface thread for each well-formed command, and the returned
// pointer owns the channel: the signal connection does not keep it alive.
std::shared_ptr<CommandChannel> CommandChannel::install(WebKitUserContentManager* manager, std::shared_ptr<UiLoop> loop,
                                                        Dispatch dispatch) {
  std::shared_ptr<CommandChannel> channel(new CommandChannel());
  channel->manager_ = ObjectRef<WebKitUserContentManager>::retain(manager);
  channel->loop_ = std::move(loop);
  channel->dispatch_ = std::move(dispatch);
  add_script(manager, kWorldScript, kCommandWorld);
  add_script(manager, kPageHelperScript, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kCommandHandler;
  // Connected before the handler name is registered, so that no message can arrive without a
  // receiver. The raw pointer stays valid because close(), which the destructor also calls,
  // disconnects it.
  gulong id = g_signal_connect(manager, signal.c_str(), G_CALLBACK(&CommandChannel::on_message), channel.get());
  channel->message_signal_ = SignalConnection(manager, id);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, kCommandHandler,
                                                                              kCommandWorld)) {
    // The channel is returned even so; the failure shows only in the diagnostic output.
    diag("command channel: handler already registered");
  }
  return channel;
}

// Once destruction has begun, the weak pointers held by the guards can no longer be locked, so
// close() is the last chance to settle the stored replies.
CommandChannel::~CommandChannel() { close(); }

// May be called repeatedly; the first call does the work. A command that answers later finds its
// call number gone in answer() and has no effect.
void CommandChannel::close() {
  if (closed_) return;
  closed_ = true;
  message_signal_.disconnect();
  if (manager_) {
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager_.get(), kCommandHandler,
                                                                           kCommandWorld);
  }
  // The entries are moved out first, so pending_ is already empty while the replies are being
  // sent; clear() gives the moved-from container a definite state.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [call, entry] : pending) webkit_script_message_reply_return_error_message(entry.reply.get(), kNotAnswered);
}

gboolean CommandChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
  auto* channel = static_cast<CommandChannel*>(data);
  auto keep = channel->shared_from_this();  // a command may close the window it came from
  guarded("command channel", [&] { channel->receive(value, reply); });
  // TRUE tells WebKit that the message is handled, even though the reply may follow later through
  // the reference kept in pending_.
  return TRUE;
}

void CommandChannel::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  // A message can still be under way when the channel closes; it is refused at once so that its
  // promise does not hang.
  if (closed_) {
    webkit_script_message_reply_return_error_message(reply, kNotAnswered);
    return;
  }
  bool has_cmd = false, has_args = false, has_url = false;
  CommandRequest request;
  if (jsc_value_is_object(value)) {
    request.command = string_property(value, "cmd", &has_cmd);
    request.args_json = string_property(value, "args", &has_args);
    // Without it the page_url stays empty, and the gate refuses the request.
    request.page_url = string_property(value, "url", &has_url);
  }
  // The command name is the one property whose absence ends the request here. Arguments have a
  // default, and a missing address is left for the dispatcher to judge.
  if (!has_cmd) {
    webkit_script_message_reply_return_error_message(reply, "malformed command");
    return;
  }
  // The dispatcher thus receives a non-empty text, with an empty object standing for no arguments.
  if (!has_args || request.args_json.empty()) request.args_json = "{}";

  // This number is the channel's own and separate from the page's id, which starts again with each
  // document and could repeat.
  const std::uint64_t call = ++next_call_;
  // Stored before dispatch_ runs, because a command may answer on the spot, and answer() must then
  // find the entry. WebKit's reply and the script context are both retained, since the answer may
  // come long after this signal handler has returned.
  pending_[call] = Pending{ScriptReplyRef(webkit_script_message_reply_ref(reply)),
                           ObjectRef<JSCContext>::retain(jsc_value_get_context(value))};
  auto guard = std::make_shared<ReplyGuard>(
      weak_from_this(), loop_, call,
      [](CommandChannel& channel, std::uint64_t id, const CommandReply& answer) { channel.answer(id, answer); });
  // std::function must be copyable, so the copies share one guard. As the local guard also holds
  // it, a responder dropped at once by the dispatcher is answered when this function returns.
  CommandResponder responder = [guard](CommandReply answer) { guard->deliver(std::move(answer)); };
  dispatch_(std::move(request), std::move(responder));
}

// Runs on the interface thread, directly or as a posted task. An unknown number means the call was
// settled already, by an earlier answer or by close().
void CommandChannel::answer(std::uint64_t call, const CommandReply& reply) {
  auto found = pending_.find(call);
  if (found == pending_.end()) return;
  // Taken out of the map before replying, so that the reply object is used for one answer only.
  Pending entry = std::move(found->second);
  pending_.erase(found);
  if (reply.ok) {
    JSCContext* context = entry.context.get();
    // A successful command without a result may leave the text empty; it becomes null, since an
    // empty text is not valid JSON.
    auto value = ObjectRef<JSCValue>::adopt(
        jsc_value_new_from_json(context, reply.json_or_error.empty() ? "null" : reply.json_or_error.c_str()));
    JSCException* exception = jsc_context_get_exception(context);
    if (!value || exception != nullptr) {
      // Left in place, the exception would still be found by the next answer in this context, and
      // a valid result would be reported as invalid.
      jsc_context_clear_exception(context);
      webkit_script_message_reply_return_error_message(entry.reply.get(), "the command's answer is not valid JSON");
    } else {
      webkit_script_message_reply_return_value(entry.reply.get(), value.get());
    }
  } else {
    webkit_script_message_reply_return_error_message(entry.reply.get(), reply.json_or_error.c_str());
  }
}

}  // namespace tallowmere::shell::gtk
