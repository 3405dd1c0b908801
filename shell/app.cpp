#include "shell/app.h"

#include <fmt/format.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "lib/child_environment.h"
#include "lib/diag.h"

namespace tallowmere::shell {

namespace {

// "plugin:<component>|<command>" split in two; nullopt for any other form.
std::optional<std::pair<std::string, std::string>> split_command(const std::string& name) {
  constexpr std::string_view prefix = "plugin:";
  if (name.rfind(prefix, 0) != 0) return std::nullopt;
  auto bar = name.find('|', prefix.size());
  if (bar == std::string::npos) return std::nullopt;
  return std::make_pair(name.substr(prefix.size(), bar - prefix.size()), name.substr(bar + 1));
}

// Starts the program again from the executable path recorded at start, with
// that path alone as its arguments: the arguments of this start (a deep link,
// perhaps carrying a sign-in code) were handled once and are not handed to
// the new version. An update replaces the bundle in place, so that path now
// holds the new version; /proc/self/exe would still name the old, deleted file.
void exec_again(const std::string& executable) {
  std::string program = executable;
  char* argv[] = {program.data(), nullptr};
  // The new image decides again what it sets for itself alone.
  child_environment::Block environment(child_environment::for_started_programs());
  std::fflush(nullptr);
  ::execve(executable.c_str(), argv, environment.data());
}

std::string executable_path_at_start() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return "/proc/self/exe";
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

AppBuilder& AppBuilder::service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
  window_hook_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_menu_event(MenuEventHook hook) {
  menu_hook_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_quit_request(QuitRequestHook hook) {
  quit_hook_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::command_gate(CommandGate gate) {
  gate_ = std::move(gate);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(std::shared_ptr<Backend> backend) {
  return build([backend]() -> Result<std::shared_ptr<Backend>> { return backend; });
}

Result<std::unique_ptr<App>> AppBuilder::build(BackendFactory make_backend) {
  std::unique_ptr<App> app(new App());
  app->executable_ = executable_path_at_start();
  app->setup_ = std::move(setup_);
  app->window_hook_ = std::move(window_hook_);
  app->menu_hook_ = std::move(menu_hook_);
  app->quit_hook_ = std::move(quit_hook_);
  app->gate_ = std::move(gate_);
  // Services join the app one by one so that each sees those before it.
  for (auto& service : services_) {
    app->services_.push_back(std::move(service));
    auto status = app->services_.back()->init(*app);
    if (!status) return fail(status.error());
  }
  services_.clear();
  auto backend = make_backend ? make_backend() : Result<std::shared_ptr<Backend>>(fail("no desktop backend"));
  if (!backend) return fail(backend.error());
  if (!*backend) return fail("no desktop backend");
  app->backend_ = std::move(*backend);
  app->published_backend_.store(app->backend_.get(), std::memory_order_release);
  return app;
}

App::~App() {
  // Background tasks hold a reference to the app: let them leave first.
  tasks_.shutdown();
  tasks_.wait_idle();
}

std::vector<std::string> App::service_names() const {
  std::vector<std::string> names;
  for (const auto& s : services_) names.emplace_back(s->name());
  return names;
}

int App::run(RunEventCallback callback) {
  run_callback_ = std::move(callback);
  int code = backend_->run(*this);
  run_exit_cleanup();
  if (restart_requested_) {
    commit_restart();
    exec_again(executable_);
    // The new image could not start: end as the exit would have.
    std::perror("restart failed");
    return 1;
  }
  return code;
}

void App::run_exit_cleanup() {
  if (exit_cleanup_done_.exchange(true)) return;
  tasks_.shutdown();
  for (auto& service : services_) service->on_run_event(*this, RunEvent::Exit);
  if (run_callback_) run_callback_(*this, RunEvent::Exit);
}

void App::exit(int code) {
  if (!backend_->request_exit(code)) {
    run_exit_cleanup();
    std::fflush(nullptr);
    std::_Exit(code);
  }
}

void App::set_restart_preparation(RestartPreparation prepare) {
  std::lock_guard lock(restart_mutex_);
  restart_preparation_ = std::move(prepare);
}

void App::commit_restart() {
  std::function<void()> commit;
  {
    std::lock_guard lock(restart_mutex_);
    commit = std::move(restart_commit_);
    restart_commit_ = nullptr;
  }
  if (!commit) return;
  try {
    commit();
  } catch (...) {
    // The restart goes on without what the step would have kept.
  }
}

void App::restart() {
  RestartPreparation prepare;
  {
    std::lock_guard lock(restart_mutex_);
    prepare = restart_preparation_;
  }
  if (prepare) {
    std::function<void()> commit;
    try {
      commit = prepare();
    } catch (...) {
      // Prepared nothing: the restart goes on without it.
    }
    std::lock_guard lock(restart_mutex_);
    restart_commit_ = std::move(commit);
  }
  restart_requested_ = true;
  if (!backend_->request_exit(0)) {
    run_exit_cleanup();
    commit_restart();
    exec_again(executable_);
    std::_Exit(1);
  }
  // The loop ends on the interface thread and run() starts the new image;
  // this caller (a background task) waits for that without returning.
  for (;;) ::pause();
}

void App::on_ready() {
  if (run_callback_) run_callback_(*this, RunEvent::Ready);
  if (!setup_) return;
  // An exception is a failure like an error value: the setup never goes on
  // half built.
  Status status;
  try {
    status = setup_(*this);
  } catch (const std::exception& e) {
    status = fail(e.what());
  } catch (...) {
    status = fail("unknown exception");
  }
  if (!status) {
    setup_failure_ = status.error().message;
    ignore(backend_->request_exit(1));
  }
}

void App::on_reopen() {
  for (auto& service : services_) service->on_run_event(*this, RunEvent::Reopen);
  if (run_callback_) run_callback_(*this, RunEvent::Reopen);
}

void App::report_reopen() {
  // A hand-off can arrive while the services are still being set up, before
  // the backend exists: there is no window to bring back yet, and the setup
  // shows it anyway.
  Backend* backend = published_backend_.load(std::memory_order_acquire);
  if (backend == nullptr) return;
  // The application outlives its event loop, and work posted once the loop
  // has ended is dropped, so the reference cannot dangle.
  backend->post([this] { on_reopen(); });
}

void App::on_window_event(WindowEvent& event) {
  for (auto& service : services_) service->on_window_event(*this, event);
  if (window_hook_) window_hook_(*this, event);
}

void App::on_menu_event(const std::string& id) {
  if (menu_hook_) menu_hook_(*this, id);
}

void App::on_quit_requested() {
  if (quit_hook_) {
    quit_hook_(*this);
  } else {
    exit(0);
  }
}

void App::on_command(const CommandRequest& request, CommandResponder reply) {
  if (!gate_ || !gate_(request)) {
    reply({false, fmt::format("Command {} not allowed by ACL", request.command)});
    return;
  }
  auto parts = split_command(request.command);
  if (!parts) {
    reply({false, fmt::format("Command {} not found", request.command)});
    return;
  }
  const auto& [component, command] = *parts;
  for (auto& service : services_) {
    if (service->name() != component) continue;
    auto answer = service->handle_command(*this, command, request.args_json);
    if (!answer) {
      reply({false, fmt::format("Command {} not found", command)});
      return;
    }
    reply(std::move(*answer));
    return;
  }
  reply({false, fmt::format("plugin {} not found", component)});
}

}  // namespace tallowmere::shell
