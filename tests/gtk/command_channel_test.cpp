/*
 * Drives real pages against a running backend and checks the path of a command from page script to
 * the sink and back: what arrives with it, and how each kind of reply settles the page's promise.
 * The pages gather their findings in one object and send it as a late command, so a test waits for
 * that command and then reads both its arguments and the earlier commands recorded in the sink.
 * Handlers are put in the sink before the loop starts, since commands arrive while it turns.
 */
#include "shell/gtk/command_channel.h"

#include <webkit2/webkit2.h>

#include <thread>

#include "backend_fixture.h"

namespace tallowmere::shell::gtk::testing {
namespace {

// Answers by command name: a value, an error, an answer from another thread,
// a responder dropped unanswered, and an answer that is not JSON.
void answer_by_name(const CommandRequest& request, CommandResponder reply) {
  if (request.command == "test|value") {
    // The arguments are pasted in as raw JSON text, not as a quoted string: a call with {a: 1} is
    // answered with {"answer":42,"echo":{"a":1}}.
    reply(CommandReply{true, R"({"answer":42,"echo":)" + request.args_json + "}"});
  } else if (request.command == "test|error") {
    reply(CommandReply{false, "Command test|error not allowed by ACL"});
  } else if (request.command == "test|worker") {
    // The lambda keeps its own copy of the responder, because this function returns before the
    // thread replies. Nothing joins the thread; the page sends its report only after this answer
    // has settled, so the report shows that it ran.
    std::thread([reply] { reply(CommandReply{true, "\"from a worker\""}); }).detach();
  } else if (request.command == "test|dropped") {
    // The responder goes away without an answer.
  } else if (request.command == "test|bad-json") {
    // The success flag is true here, yet the page must see a rejection, since the text cannot be
    // turned into a value.
    reply(CommandReply{true, "{not json"});
  } else {
    reply(CommandReply{true, "null"});
  }
}

TEST_F(BackendTest, PageCommandsRoundTripWithValuesAndRejections) {
  sink.command_handler = answer_by_name;
  // Each call is awaited before the next, so the commands arrive in the order written and the
  // report comes last. settle() turns a rejection into plain data and notes its typeof, which
  // tells a string from an Error object once everything is sent as JSON. The assignment of null
  // sits in its own try so that the check after it runs whether the assignment throws or is
  // ignored.
  const std::string html = R"(<script>
    async function settle(promise) {
      try { return {value: await promise}; } catch (e) { return {error: e, type: typeof e}; }
    }
    (async function () {
      var ipc = window.__TM_IPC__;
      var results = {};
      results.value = await settle(ipc.invoke('test|value', {a: 1}));
      results.no_args = await settle(ipc.invoke('test|value'));
      results.error = await settle(ipc.invoke('test|error', {}));
      results.worker = await settle(ipc.invoke('test|worker'));
      results.dropped = await settle(ipc.invoke('test|dropped'));
      results.bad_json = await settle(ipc.invoke('test|bad-json'));
      try { window.__TM_IPC__ = null; } catch (e) {}
      results.still_there = window.__TM_IPC__ === ipc;
      results.handler_in_page = !!(window.webkit && window.webkit.messageHandlers &&
                                   window.webkit.messageHandlers.tm_command);
      ipc.invoke('report', results);
    })();
  </script>)";
  run_in_loop([&] {
    ASSERT_TRUE(backend->create_window(page_window("main", html)));
    // With no report recorded, args_of gives a JSON null, and looking up keys in that gives nulls,
    // so the checks below fail instead of crashing.
    auto report = args_of(wait_for_command("report"));
    EXPECT_EQ(report["value"], nlohmann::json::parse(R"({"value":{"answer":42,"echo":{"a":1}}})"));
    EXPECT_EQ(report["no_args"], nlohmann::json::parse(R"({"value":{"answer":42,"echo":{}}})"));
    EXPECT_EQ(report["error"],
              nlohmann::json::parse(R"({"error":"Command test|error not allowed by ACL","type":"string"})"));
    EXPECT_EQ(report["worker"], nlohmann::json::parse(R"({"value":"from a worker"})"));
    EXPECT_EQ(report["dropped"], nlohmann::json::parse(R"({"error":"the command was not answered","type":"string"})"));
    // Only the type is compared, which leaves the wording of the parse failure free to change.
    EXPECT_EQ(report["bad_json"]["type"], "string");
    EXPECT_EQ(report["still_there"], true);
    EXPECT_EQ(report["handler_in_page"], false);

    // The page sends this command twice; the lookup returns the first, the one with {a: 1}. The
    // pointer leads into sink.commands, so it holds only until another command is recorded.
    const CommandRequest* value = sink.command("test|value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->window_label, "main");
    EXPECT_EQ(value->webview_label, "main");
    EXPECT_EQ(value->page_url, data_url(html));
    EXPECT_EQ(value->args_json, R"({"a":1})");
  });
}

TEST_F(BackendTest, EmbeddedFramesCannotReachTheCommandChannel) {
  // A sandboxed frame has an origin of its own: it can neither touch the top
  // document nor see a message handler; whatever it tries must not arrive.
  const std::string frame = R"(<script>
    var r = {};
    var request = JSON.stringify({id: 1, cmd: 'frame|parent', args: {}});
    try {
      parent.document.dispatchEvent(new CustomEvent('tm:command', {detail: request}));
      r.parent_document = 'reached';
    } catch (e) { r.parent_document = 'blocked'; }
    try { r.top_ipc = typeof top.__TM_IPC__.invoke; } catch (e) { r.top_ipc = 'blocked'; }
    r.own_ipc = typeof window.__TM_IPC__;
    r.handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tm_command);
    document.dispatchEvent(new CustomEvent('tm:command',
        {detail: JSON.stringify({id: 2, cmd: 'frame|own', args: {}})}));
    parent.postMessage(r, '*');
  </script>)";
  std::string srcdoc;
  // The attribute is delimited by double quotes, so one inside the frame's markup would end it
  // early.
  for (char c : frame) srcdoc += c == '"' ? std::string("&quot;") : std::string(1, c);
  // The frame has no channel of its own, so the outer page relays its findings. The second command
  // goes out only after the first is answered, which gives anything the frame dispatched before
  // posting its message a full round trip to show up.
  const std::string html =
      "<script>addEventListener('message', function (e) {"
      "  __TM_IPC__.invoke('report', e.data).then(function () { __TM_IPC__.invoke('done'); });"
      "});</script><iframe sandbox=\"allow-scripts\" srcdoc=\"" +
      srcdoc + "\"></iframe>";
  run_in_loop([&] {
    ASSERT_TRUE(backend->create_window(page_window("main", html)));
    ASSERT_NE(wait_for_command("done"), nullptr);
    EXPECT_EQ(args_of(sink.command("report")),
              nlohmann::json::parse(
                  R"({"parent_document":"blocked","top_ipc":"blocked","own_ipc":"undefined","handler":false})"));
    EXPECT_EQ(sink.command("frame|parent"), nullptr);
    EXPECT_EQ(sink.command("frame|own"), nullptr);
  });
}

// The shell world's handler reached directly, as only the world script can
// reach it: the address the gate judges is the one the message carries. A
// message without one (or with one that is not text) reaches the gate with
// no address at all, never the web view's own, and the gate's rejection text
// goes back to the caller.
TEST_F(BackendTest, AMessageWithoutTheSendersAddressReachesTheGateWithNone) {
  // Refuses as the program's gate refuses a request it cannot admit.
  sink.command_handler = [](const CommandRequest& request, CommandResponder reply) {
    // The refusal names the command, so each result in the report can be matched to the request
    // that caused it.
    if (request.command == "report") return reply(CommandReply{true, "null"});
    reply(CommandReply{false, "Command " + request.command + " not allowed by ACL"});
  };
  const std::string script = std::string("var handler = window.webkit.messageHandlers.") + kCommandHandler + ";" +
                             R"JS(
    function settle(message) {
      return handler.postMessage(message).then(function (value) { return {value: value}; }, function (error) {
        return {error: String(error && typeof error === 'object' && 'message' in error ? error.message : error)};
      });
    }
    (async function () {
      var results = {};
      results.no_url = await settle({cmd: 'test|no-url', args: '{}'});
      results.url_not_text = await settle({cmd: 'test|url-not-text', args: '{}', url: 42});
      results.given_url = await settle({cmd: 'test|given-url', args: '{}', url: 'https://sender.test/page'});
      handler.postMessage({cmd: 'report', args: JSON.stringify(results), url: String(location.href)});
    })();)JS";
  const std::string html = "<p>the web view's own address</p>";
  run_in_loop([&] {
    // The page must have finished loading first, or the script could run in a document that the
    // load then replaces.
    ASSERT_NE(open_loaded(page_window("main", html)), nullptr);
    WebKitWebView* view = find_web_view(GTK_WIDGET(find_toplevel("Test main")));
    ASSERT_NE(view, nullptr);
    // The script runs in the named script world, where the handler is registered, not in the
    // page's own. No callback is given; the report command tells that the script is through.
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kCommandWorld, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(wait_for_command("report"), nullptr);

    for (const char* command : {"test|no-url", "test|url-not-text"}) {
      const CommandRequest* request = sink.command(command);
      ASSERT_NE(request, nullptr) << command;
      EXPECT_EQ(request->page_url, "") << command;
      // The message names no window, so the label has to come from the receiving side.
      EXPECT_EQ(request->window_label, "main") << command;
    }
    const CommandRequest* given = sink.command("test|given-url");
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->page_url, "https://sender.test/page");
    EXPECT_EQ(sink.command("report")->page_url, data_url(html));
    EXPECT_EQ(args_of(sink.command("report")), nlohmann::json::parse(R"({
      "no_url": {"error": "Command test|no-url not allowed by ACL"},
      "url_not_text": {"error": "Command test|url-not-text not allowed by ACL"},
      "given_url": {"error": "Command test|given-url not allowed by ACL"}})"));
  });
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
