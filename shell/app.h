// The application object: the registered services in order, the installed
// hooks, application state, background tasks, deep-link delivery and the
// command channel's dispatch, on top of one Backend. Portable: it never sees
// the toolkit.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "lib/result.h"
#include "shell/backend.h"
#include "shell/deep_link_delivery.h"
#include "shell/post_and_wait.h"
#include "shell/task_runtime.h"

namespace tallowmere::shell {

class App;

// A registered component. Services are initialised in registration order
// while the application is built, and see window and run events.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Runs while the application is built; an error ends the build.
  virtual Status init(App& app) { return {}; }
  virtual void on_window_event(App& app, const WindowEvent& event) {}
  virtual void on_run_event(App& app, RunEvent event) {}
  // A page command addressed to this component, already admitted. nullopt
  // when the component does not know the command.
  virtual std::optional<CommandReply> handle_command(App& app, std::string_view command, const std::string& args_json) {
    return std::nullopt;
  }
};

using SetupHook = std::function<Status(App&)>;
using WindowEventHook = std::function<void(App&, WindowEvent&)>;
using MenuEventHook = std::function<void(App&, const std::string& id)>;
// What the user's request to quit does (the menu bar's Quit); without one,
// the orderly exit with status 0.
using QuitRequestHook = std::function<void(App&)>;
using RunEventCallback = std::function<void(App&, RunEvent)>;
// Decides whether a page command may run (the command grant table).
using CommandGate = std::function<bool(const CommandRequest&)>;

class AppBuilder {
 public:
  AppBuilder& service(std::unique_ptr<Service> service);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHook hook);
  AppBuilder& on_menu_event(MenuEventHook hook);
  AppBuilder& on_quit_request(QuitRequestHook hook);
  AppBuilder& command_gate(CommandGate gate);
  using BackendFactory = std::function<Result<std::shared_ptr<Backend>>()>;
  // Initialises the services in registration order, then starts the desktop
  // backend. The first failure ends the build with its error. Services come
  // first so that a second instance hands off before any toolkit starts; a
  // service's init must therefore not use the backend.
  Result<std::unique_ptr<App>> build(BackendFactory make_backend);
  Result<std::unique_ptr<App>> build(std::shared_ptr<Backend> backend);

 private:
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_;
  WindowEventHook window_hook_;
  MenuEventHook menu_hook_;
  QuitRequestHook quit_hook_;
  CommandGate gate_;
};

class App final : public EventSink {
 public:
  ~App() override;

  Backend& backend() { return *backend_; }

  // Runs the event loop until exit; then reports Exit to the services and the
  // callback. Returns the exit code. A failed setup (an error or an exception)
  // ends the loop with code 1 and is kept in setup_failure().
  int run(RunEventCallback callback);
  // Why the setup failed; nothing when it did not (or has not run).
  const std::optional<std::string>& setup_failure() const { return setup_failure_; }

  // Orderly exit with this code; when the loop cannot be told, the clean-up
  // runs here and the process ends at once.
  void exit(int code);
  // Ends the loop, runs the exit clean-up and starts the same executable again
  // with no arguments but its path (the arguments of this start, a deep link
  // say, are not replayed). Does not return.
  [[noreturn]] void restart();
  // Work of a restart, in two steps: `prepare` runs in restart() on the
  // caller's thread while the windows still live (it may ask the backend),
  // and gives the step that runs only when the new image is about to start,
  // after the exit clean-up. One preparation; a later call replaces it.
  using RestartPreparation = std::function<std::function<void()>()>;
  void set_restart_preparation(RestartPreparation prepare);

  // Any thread; nullptr before the backend exists (a hand-off can arrive
  // while the services are still being set up).
  WindowPtr window(std::string_view label) {
    Backend* backend = published_backend_.load(std::memory_order_acquire);
    return backend ? backend->window(label) : nullptr;
  }

  // Runs work on the interface thread and waits for its result; runs inline
  // when already there, so it never deadlocks. Fails when the loop is gone.
  template <class F>
  auto invoke(F&& work) -> Result<std::invoke_result_t<F>>;
  void post(std::function<void()> work) { backend_->post(std::move(work)); }
  // The user activated the running application again: the Reopen run event
  // goes to the services and the run-event callback on the interface thread.
  // Any thread; nothing before the backend exists. (Where the desktop has no
  // event of its own for it, a launch from the launcher that reaches the
  // running instance is that activation.)
  void report_reopen();

  TaskRuntime& tasks() { return tasks_; }
  DeepLinks& deep_links() { return deep_links_; }

  // Application state: one value per type.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    state_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> state() {
    std::lock_guard lock(state_mutex_);
    auto found = state_.find(std::type_index(typeid(T)));
    if (found == state_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

  // The registered service of this type, or nullptr.
  template <class S>
  S* service() {
    for (auto& s : services_) {
      if (auto* typed = dynamic_cast<S*>(s.get())) return typed;
    }
    return nullptr;
  }
  std::vector<std::string> service_names() const;

  // For tests and the exit path: deliver Exit to the services once.
  void run_exit_cleanup();

 private:
  friend class AppBuilder;
  App() = default;

  void on_ready() override;
  void on_reopen() override;
  void commit_restart();  // runs the prepared step of a restart once
  void on_window_event(WindowEvent& event) override;
  void on_menu_event(const std::string& id) override;
  void on_quit_requested() override;
  void on_command(const CommandRequest& request, CommandResponder reply) override;

  std::shared_ptr<Backend> backend_;
  std::atomic<Backend*> published_backend_{nullptr};  // backend_ once set, for other threads
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_;
  WindowEventHook window_hook_;
  MenuEventHook menu_hook_;
  QuitRequestHook quit_hook_;
  CommandGate gate_;
  RunEventCallback run_callback_;
  TaskRuntime tasks_;
  DeepLinks deep_links_;
  std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
  std::optional<std::string> setup_failure_;  // interface thread, then read after run()
  std::atomic<bool> exit_cleanup_done_{false};
  std::atomic<bool> restart_requested_{false};
  std::mutex restart_mutex_;
  RestartPreparation restart_preparation_;  // under restart_mutex_
  std::function<void()> restart_commit_;    // under restart_mutex_
  std::string executable_;                  // the running executable's path, recorded at start
};

template <class F>
auto App::invoke(F&& work) -> Result<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  return post_and_wait(
      backend_->on_ui_thread(), [this](std::function<void()> posted) { backend_->post(std::move(posted)); },
      [work = std::forward<F>(work)]() mutable -> Result<R> {
        if constexpr (std::is_void_v<R>) {
          work();
          return {};
        } else {
          return work();
        }
      },
      []() -> Result<R> { return fail(kInterfaceThreadGone); });
}

}  // namespace tallowmere::shell
