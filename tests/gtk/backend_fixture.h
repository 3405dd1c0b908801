// A fresh GTK backend per test, run for real: the test body runs inside the
// event loop (from the ready event) and the sink records what the backend
// reports.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/gtk/gtk_backend.h"
#include "test_env.h"

namespace tallowmere::shell::gtk::testing {

struct PageLoad {
  LoadPhase phase;
  std::string url;
};

class RecordingSink : public EventSink {
 public:
  std::function<void()> ready;
  std::vector<WindowEvent> window_events;
  std::vector<std::string> menu_events;
  std::vector<CommandRequest> commands;
  // How commands are answered; by default with a JSON null.
  std::function<void(const CommandRequest&, CommandResponder)> command_handler;
  bool prevent_close = false;

  void on_ready() override {
    if (ready) ready();
  }
  void on_reopen() override {}
  void on_window_event(WindowEvent& event) override {
    if (event.kind == WindowEventKind::CloseRequested) event.prevent_close = prevent_close;
    window_events.push_back(event);
  }
  void on_menu_event(const std::string& id) override { menu_events.push_back(id); }
  int quit_requests = 0;
  void on_quit_requested() override { ++quit_requests; }
  void on_command(const CommandRequest& request, CommandResponder reply) override {
    commands.push_back(request);
    if (command_handler) {
      command_handler(request, std::move(reply));
    } else {
      reply(CommandReply{true, "null"});
    }
  }

  int count(WindowEventKind kind) const {
    int n = 0;
    for (const auto& e : window_events) n += e.kind == kind ? 1 : 0;
    return n;
  }
  // The first command with this name at or after index from, or nullptr.
  const CommandRequest* command(const std::string& name, std::size_t from = 0) const {
    for (std::size_t i = from; i < commands.size(); ++i) {
      if (commands[i].command == name) return &commands[i];
    }
    return nullptr;
  }
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int argc = 0;
    char** argv = nullptr;
    auto made = make_backend(argc, argv, BackendOptions{"org.tallowmere.test", "Tallowmere Test"});
    ASSERT_TRUE(made) << made.error().message;
    backend = *made;
  }
  void TearDown() override {
    backend.reset();
    pump_pending();
  }

  // Runs the body inside the event loop, then ends the loop; returns run()'s code.
  int run_in_loop(const std::function<void()>& body, int exit_code = 0) {
    sink.ready = [this, body, exit_code] {
      body();
      auto status = backend->request_exit(exit_code);
      EXPECT_TRUE(status) << status.error().message;
    };
    return backend->run(sink);
  }

  // Waits for a command the page sends to report something.
  const CommandRequest* wait_for_command(const std::string& name, std::size_t from = 0) {
    pump_until([&] { return sink.command(name, from) != nullptr; });
    return sink.command(name, from);
  }

  // Creates the window and waits until its page has finished loading.
  WindowPtr open_loaded(WindowOptions options) {
    auto finished = std::make_shared<bool>(false);
    auto previous = options.hooks.on_page_load;
    options.hooks.on_page_load = [finished, previous](Window& w, LoadPhase phase, const std::string& url) {
      if (phase == LoadPhase::Finished) *finished = true;
      if (previous) previous(w, phase, url);
    };
    auto made = backend->create_window(options);
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    if (!made) return nullptr;
    EXPECT_TRUE(pump_until([&] { return *finished; }));
    return *made;
  }

  std::shared_ptr<Backend> backend;
  RecordingSink sink;
};

// Options for a visible window on a data: page.
inline WindowOptions page_window(const std::string& label, const std::string& html) {
  WindowOptions options;
  options.label = label;
  options.title = "Test " + label;
  options.url = data_url(html);
  options.width = 640;
  options.height = 480;
  return options;
}

}  // namespace tallowmere::shell::gtk::testing

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

namespace tallowmere::shell::gtk::testing {

// The toplevel GtkWindow titled so (page_window titles windows "Test <label>").
inline GtkWindow* find_toplevel(const std::string& title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = all; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* current = gtk_window_get_title(window);
    if (current != nullptr && title == current && gtk_widget_get_realized(GTK_WIDGET(window))) found = window;
  }
  g_list_free(all);
  return found;
}

// The web view inside a widget tree, or nullptr.
inline WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
    found = find_web_view(GTK_WIDGET(item->data));
  }
  g_list_free(children);
  return found;
}

// Sends the window a close request, as the window manager's close button does.
inline void send_delete_event(GtkWindow* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

inline nlohmann::json args_of(const CommandRequest* request) {
  if (request == nullptr) return nullptr;
  return nlohmann::json::parse(request->args_json, nullptr, false);
}

}  // namespace tallowmere::shell::gtk::testing
