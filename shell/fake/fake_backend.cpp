/*
 * An in-memory desktop for tests, in which the backend owns a map of windows by label and passes
 * events to one sink, set by run or attach. A window operation first goes through the window's
 * log, where a test can make it fail, and only then changes the window's stored state. Posted work
 * waits in a queue that either run's loop or a test's drain empties on its own thread. Backend and
 * windows each have their own non-recursive mutex, so hooks, sink calls and queued work run with
 * it released and may call back in. Windows keep a reference to the backend, which has to outlive
 * them.
 */
#include "shell/fake/fake_backend.h"

#include <future>

namespace tallowmere::shell::fake {

// ---------------------------------------------------------------- FakeWindow

FakeWindow::FakeWindow(FakeBackend& backend, WindowOptions options) : backend_(backend), options_(std::move(options)) {
  // The state starts from what was asked for and then changes on its own, while options_ keeps the
  // original request. The values are read from options_ because the parameter has already been
  // moved from.
  state_.size = {options_.width, options_.height};
  state_.decorated = options_.decorations;
  state_.visible = options_.visible;
  state_.resizable = options_.resizable;
  state_.maximized = options_.maximized;
  state_.fullscreen = options_.fullscreen;
  state_.url = options_.url;
}

// The call is logged even when it is about to fail, so a test sees the attempt. Failures are
// matched by name alone: failing "navigate" fails it for every address. This takes the mutex
// itself, so callers must not hold it yet.
Status FakeWindow::record(const std::string& name, const std::string& detail) {
  std::lock_guard lock(mutex_);
  calls_.push_back(detail.empty() ? name : name + " " + detail);
  if (failing_.count(name)) return fail(name + " failed");
  return {};
}

std::vector<std::string> FakeWindow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
void FakeWindow::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}
void FakeWindow::fail_operation(const std::string& name) {
  std::lock_guard lock(mutex_);
  failing_.insert(name);
}
FakeWindow::State FakeWindow::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}
// Replaces the whole state, including the evaluated scripts and the reload count. To change one
// value, take state(), alter it and hand it back. This is also how a test lets a deferred geometry
// request take effect.
void FakeWindow::set_state(const State& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

// Logs the operation and leaves the calling method early when it is set to fail, before any state
// changes. A detail is passed after an empty argument, which supplies the comma:
// TM_FAKE_SET("eval", , script) becomes record("eval" , script). The lock inside record is
// released again before the method takes its own.
#define TM_FAKE_SET(name, ...)              \
  do {                                      \
    auto status = record(name __VA_ARGS__); \
    if (!status) return status;             \
  } while (0)

Status FakeWindow::show() {
  TM_FAKE_SET("show");
  std::lock_guard lock(mutex_);
  state_.visible = true;
  return {};
}
Status FakeWindow::hide() {
  bool visible = false;
  {
    std::lock_guard lock(mutex_);
    // A hide that is set to fail announces nothing, since the window will stay visible. A window
    // already hidden sends no second event either, though the call is still logged below.
    visible = state_.visible && failing_.count("hide") == 0;
  }
  // Reported before the window goes, as the real backend does.
  if (visible) {
    WindowEvent hiding;
    hiding.kind = WindowEventKind::Hiding;
    hiding.label = options_.label;
    // Sent without the lock, so the sink may query this window and still finds it visible. Calls
    // the sink makes on it are logged before "hide".
    backend_.fire_window_event(hiding);
  }
  TM_FAKE_SET("hide");
  std::lock_guard lock(mutex_);
  state_.visible = false;
  return {};
}
Status FakeWindow::minimize() {
  TM_FAKE_SET("minimize");
  std::lock_guard lock(mutex_);
  state_.minimized = true;
  return {};
}
Status FakeWindow::unminimize() {
  TM_FAKE_SET("unminimize");
  std::lock_guard lock(mutex_);
  state_.minimized = false;
  return {};
}
// Focus and activation have no stored state; they show only in calls().
Status FakeWindow::set_focus() { return record("set_focus"); }
Status FakeWindow::activate(const std::string& activation_token) { return record("activate", activation_token); }
Status FakeWindow::ask_page_to_close(PageCloseCallback answer) {
  if (auto status = record("ask_page_to_close"); !status) return status;
  {
    std::lock_guard lock(mutex_);
    if (page_close_held_) {
      // Only one answer is kept: a second request while the page is held replaces the first, whose
      // callback is then never called. The request itself still reports success.
      page_close_answer_ = std::move(answer);
      return {};
    }
  }
  // Called after the lock is gone, because the callback may well use this window again, for
  // example to hide it. There is nothing left to decide, so the second argument is empty.
  if (answer) answer(PageCloseAnswer::Closes, {});
  return {};
}
void FakeWindow::hold_page_close(bool held) {
  std::lock_guard lock(mutex_);
  page_close_held_ = held;
}
bool FakeWindow::answer_page_close(PageCloseAnswer answer) {
  PageCloseCallback waiting;
  {
    std::lock_guard lock(mutex_);
    // Taking the callback out under the lock means each request is answered at most once; a second
    // call finds nothing and returns false.
    waiting = std::exchange(page_close_answer_, {});
  }
  if (!waiting) return false;
  std::function<void(bool)> decide;
  if (answer == PageCloseAnswer::AsksToStay) {
    // Only a page that asks to stay leaves a choice open. The function holds a plain pointer to
    // this window, so the window must still exist when the choice is made.
    decide = [this](bool leave) { ignore(record(leave ? "page_left" : "page_stayed")); };
  }
  waiting(answer, std::move(decide));
  return true;
}
Status FakeWindow::eval(const std::string& script) {
  TM_FAKE_SET("eval", , script);
  std::lock_guard lock(mutex_);
  state_.evaluated.push_back(script);
  return {};
}
// Queries are logged and can be made to fail just like changes. The error is carried over by hand
// because record returns a Status and this method a Result; the queries below follow the same
// pattern.
Result<std::string> FakeWindow::current_url() {
  auto status = record("current_url");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.url;
}
// Stores the address only. The navigation and page load hooks do not run from here; a test fires
// them itself.
Status FakeWindow::navigate(const std::string& url) {
  TM_FAKE_SET("navigate", , url);
  std::lock_guard lock(mutex_);
  state_.url = url;
  return {};
}
Status FakeWindow::reload() {
  TM_FAKE_SET("reload");
  std::lock_guard lock(mutex_);
  ++state_.reloads;
  return {};
}
Result<Size> FakeWindow::inner_size() {
  auto status = record("inner_size");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.size;
}
Status FakeWindow::set_inner_size(Size size) {
  TM_FAKE_SET("set_inner_size", , std::to_string(size.width) + "x" + std::to_string(size.height));
  std::lock_guard lock(mutex_);
  // A deferred request reports success without changing anything, so the caller cannot tell from
  // the result. With a stored size of 800x600, asking for 1024x768 logs "set_inner_size 1024x768"
  // while inner_size still gives 800x600.
  if (geometry_deferred_) return {};
  state_.size = size;
  return {};
}
Result<Position> FakeWindow::outer_position() {
  auto status = record("outer_position");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.position;
}
Status FakeWindow::set_outer_position(Position position) {
  TM_FAKE_SET("set_outer_position", , std::to_string(position.x) + "," + std::to_string(position.y));
  std::lock_guard lock(mutex_);
  if (geometry_deferred_) return {};
  state_.position = position;
  return {};
}
Result<bool> FakeWindow::is_maximized() {
  auto status = record("is_maximized");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.maximized;
}
Status FakeWindow::maximize() {
  TM_FAKE_SET("maximize");
  std::lock_guard lock(mutex_);
  if (geometry_deferred_) return {};
  state_.maximized = true;
  return {};
}
Result<bool> FakeWindow::is_minimized() {
  auto status = record("is_minimized");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.minimized;
}
Result<bool> FakeWindow::is_fullscreen() {
  auto status = record("is_fullscreen");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.fullscreen;
}
Status FakeWindow::set_fullscreen(bool fullscreen) {
  TM_FAKE_SET("set_fullscreen", , fullscreen ? "true" : "false");
  std::lock_guard lock(mutex_);
  if (geometry_deferred_) return {};
  state_.fullscreen = fullscreen;
  return {};
}
Result<bool> FakeWindow::is_decorated() {
  auto status = record("is_decorated");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.decorated;
}
// Decorations are not part of the deferred geometry, so they change at once even while size and
// position requests are held back.
Status FakeWindow::set_decorations(bool decorations) {
  TM_FAKE_SET("set_decorations", , decorations ? "true" : "false");
  std::lock_guard lock(mutex_);
  state_.decorated = decorations;
  return {};
}
Result<bool> FakeWindow::is_visible() {
  auto status = record("is_visible");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.visible;
}
Result<bool> FakeWindow::is_resizable() {
  auto status = record("is_resizable");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.resizable;
}
Result<double> FakeWindow::scale_factor() {
  auto status = record("scale_factor");
  if (!status) return fail(status.error());
  std::lock_guard lock(mutex_);
  return state_.scale;
}

#undef TM_FAKE_SET

bool FakeWindow::fire_navigation(const NavigationRequest& request) {
  // Without a hook every navigation is allowed.
  return options_.hooks.on_navigation ? options_.hooks.on_navigation(request) : true;
}
void FakeWindow::fire_new_window(const NavigationRequest& request) {
  if (options_.hooks.on_new_window) options_.hooks.on_new_window(request);
}
void FakeWindow::fire_page_load(LoadPhase phase, const std::string& url) {
  // The address changes when the load starts, before the hook runs, so a hook that asks for
  // current_url gets the new one. Later phases leave the stored address alone.
  if (phase == LoadPhase::Started) {
    std::lock_guard lock(mutex_);
    state_.url = url;
  }
  if (options_.hooks.on_page_load) options_.hooks.on_page_load(*this, phase, url);
}

std::optional<DownloadTarget> FakeWindow::fire_download(const DownloadRequest& request) {
  std::optional<DownloadTarget> answered;
  fire_download(request, [&answered](std::optional<DownloadTarget> target) { answered = std::move(target); });
  return answered;
}

void FakeWindow::fire_download(const DownloadRequest& request, DownloadAnswer answer) {
  if (!options_.hooks.on_download) {
    // Without a hook the request is still answered, at once and with no target, so the caller's
    // callback always runs in this case.
    answer(std::nullopt);
    return;
  }
  options_.hooks.on_download(request, std::move(answer));
}

void FakeWindow::fire_download_update(const DownloadUpdate& update) {
  if (options_.hooks.on_download_update) options_.hooks.on_download_update(update);
}

void FakeWindow::fire_web_process_ended() {
  if (options_.hooks.on_web_process_ended) options_.hooks.on_web_process_ended(*this);
}

// --------------------------------------------------------------- FakeBackend

FakeBackend::FakeBackend() : ui_thread_(std::this_thread::get_id()) {}

// The calling thread becomes the interface thread until another run or attach. on_ready is called
// before any queued work, including work posted before run.
int FakeBackend::run(EventSink& sink) {
  {
    std::lock_guard lock(mutex_);
    sink_ = &sink;
    ui_thread_ = std::this_thread::get_id();
    running_ = true;
  }
  record_event("run");
  sink.on_ready();
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || exit_code_.has_value(); });
      // An exit request does not cut the queue short: with three pieces of work waiting, all three
      // run first, and so does whatever they post. The loop ends only when the queue is empty,
      // which is also why exit_code_ is sure to hold a value below.
      if (queue_.empty() && exit_code_) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run without the lock, so the work may post more or request the exit.
    work();
  }
  std::deque<std::function<void()>> dropped;
  int code;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    loop_ended_ = true;
    // Another thread can still post between the loop's last check and this lock. Marking the end
    // and emptying the queue under one lock leaves no gap: work is either swapped out here or
    // turned away by post.
    dropped.swap(queue_);
    code = *exit_code_;
  }
  // Destroyed outside the lock, since what the work captured may call the backend from its
  // destructor.
  dropped.clear();  // posted work after the loop ended never runs
  return code;
}

bool FakeBackend::on_ui_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == ui_thread_;
}

void FakeBackend::post(std::function<void()> work) {
  {
    std::unique_lock lock(mutex_);
    if (loop_ended_) {
      // The lock is released first for the same reason as at the end of run: destroying the work
      // can run code that comes back here.
      lock.unlock();
      work = nullptr;  // like a real loop that has ended: the work is dropped
      return;
    }
    queue_.push_back(std::move(work));
  }
  wake_.notify_all();
}

Status FakeBackend::request_exit(int code) {
  record_event("request_exit " + std::to_string(code));
  {
    std::lock_guard lock(mutex_);
    // The attempt is in events() even when it is refused. An accepted code may come before run,
    // which then ends once its queue is empty; a later request overwrites an earlier one.
    if (!exit_deliverable_) return fail("the event loop is not running");
    exit_code_ = code;
  }
  wake_.notify_all();
  return {};
}

std::optional<int> FakeBackend::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

Result<WindowPtr> FakeBackend::create_window(const WindowOptions& options) {
  record_event("create_window " + options.label);
  if (create_window_error_) return fail(*create_window_error_);
  auto window = std::make_shared<FakeWindow>(*this, options);
  {
    std::lock_guard lock(mutex_);
    window->defer_geometry(defer_geometry_);
    // A second window with the same label takes the first one's place in the map; the first lives
    // on only while someone else holds it.
    windows_[options.label] = window;
  }
  if (sink_) {
    WindowEvent created;
    created.kind = WindowEventKind::Created;
    created.label = options.label;
    // Sent after the window is stored, so the sink can already find it by its label.
    sink_->on_window_event(created);
  }
  return WindowPtr(window);
}

WindowPtr FakeBackend::window(std::string_view label) { return fake_window(label); }

std::shared_ptr<FakeWindow> FakeBackend::fake_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

// Drops the backend's own reference and sends no event. A test that wants the sink to hear of it
// fires the event itself.
void FakeBackend::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found != windows_.end()) windows_.erase(found);
}

std::vector<WindowPtr> FakeBackend::windows() {
  std::lock_guard lock(mutex_);
  std::vector<WindowPtr> out;
  // The order is that of the labels, not of creation, because the map is sorted.
  for (auto& [label, w] : windows_) out.push_back(w);
  return out;
}

Result<std::vector<Rect>> FakeBackend::monitors() { return monitors_; }

Status FakeBackend::set_menu_bar(const Menu& menu) {
  record_event("set_menu_bar");
  // A failed call leaves the earlier menu in place; create_tray likewise keeps the earlier tray.
  if (menu_bar_error_) return fail(*menu_bar_error_);
  menu_bar_ = menu;
  return {};
}

Result<TrayPtr> FakeBackend::create_tray(const TrayOptions& options) {
  record_event("create_tray " + options.id);
  if (tray_error_) return fail(*tray_error_);
  tray_ = std::make_shared<FakeTray>(options);
  return TrayPtr(tray_);
}

bool FakeBackend::message_dialog(const MessageDialog& dialog) {
  std::function<bool(const MessageDialog&)> responder;
  {
    std::lock_guard lock(mutex_);
    dialogs_.push_back(dialog);
    // Added directly because record_event would lock the mutex already held here and deadlock.
    // notify and the other methods that write to events_ under their own lock do the same.
    events_.push_back("message_dialog " + dialog.title);
    responder = responder_;
  }
  // A copy of the responder is called after the lock is released, so it may read dialogs() or
  // events(), which already contain this dialog.
  return responder ? responder(dialog) : false;
}

void FakeBackend::answer_dialogs(std::function<bool(const MessageDialog&)> responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

Status FakeBackend::notify(const NativeNotification& notification) {
  std::lock_guard lock(mutex_);
  notifications_.push_back(notification);
  events_.push_back("notify " + notification.title);
  return {};
}

Status FakeBackend::withdraw_notification(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  withdrawn_.push_back(handle);
  events_.push_back("withdraw_notification " + std::to_string(handle));
  return {};
}

std::vector<std::uint64_t> FakeBackend::withdrawn_notifications() const {
  std::lock_guard lock(mutex_);
  return withdrawn_;
}

Status FakeBackend::start_program(const std::vector<std::string>& argv) {
  // Refused before anything is logged, and before front() is used, which needs at least one
  // element. The event names only the program; started_programs() has all the arguments.
  if (argv.empty()) return fail("no program to start");
  std::lock_guard lock(mutex_);
  started_programs_.push_back(argv);
  events_.push_back("start_program " + argv.front());
  return {};
}

std::vector<std::vector<std::string>> FakeBackend::started_programs() const {
  std::lock_guard lock(mutex_);
  return started_programs_;
}

Status FakeBackend::reveal_file(const std::string& path) {
  record_event("reveal_file " + path);
  return {};
}

Status FakeBackend::set_launcher_progress(std::optional<double> progress) {
  std::lock_guard lock(mutex_);
  // Clearing the progress is stored as an entry too: after 0.5 and then nothing, the history has
  // two entries and launcher_progress() gives nothing.
  launcher_progress_.push_back(progress);
  return {};
}

std::optional<double> FakeBackend::launcher_progress() const {
  std::lock_guard lock(mutex_);
  return launcher_progress_.empty() ? std::nullopt : launcher_progress_.back();
}

std::vector<std::optional<double>> FakeBackend::launcher_progress_history() const {
  std::lock_guard lock(mutex_);
  return launcher_progress_;
}

Result<std::vector<Cookie>> FakeBackend::session_cookies() {
  std::lock_guard lock(mutex_);
  return cookies_;
}

Status FakeBackend::add_session_cookies(const std::vector<Cookie>& cookies) {
  // Must come before the lock below, as record_event takes the same mutex. The event holds only
  // the count, for example "add_session_cookies 2".
  record_event("add_session_cookies " + std::to_string(cookies.size()));
  std::lock_guard lock(mutex_);
  cookies_.insert(cookies_.end(), cookies.begin(), cookies.end());
  return {};
}

void FakeBackend::set_session_cookies(std::vector<Cookie> cookies) {
  std::lock_guard lock(mutex_);
  cookies_ = std::move(cookies);
}

std::vector<Cookie> FakeBackend::cookie_store() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}

void FakeBackend::attach(EventSink& sink) {
  std::lock_guard lock(mutex_);
  sink_ = &sink;
  ui_thread_ = std::this_thread::get_id();
}

// Also runs work that the work itself posts, in order, and returns once the queue is empty. Unlike
// run it does not look at the exit code and never waits.
void FakeBackend::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

std::vector<std::string> FakeBackend::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<MessageDialog> FakeBackend::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}
std::vector<NativeNotification> FakeBackend::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}
void FakeBackend::record_event(const std::string& event) {
  std::lock_guard lock(mutex_);
  events_.push_back(event);
}

// The event is passed by reference, so whatever the sink changes in it is there for the caller to
// read afterwards. Without a sink nothing happens.
void FakeBackend::fire_window_event(WindowEvent& event) {
  if (sink_) sink_->on_window_event(event);
}
void FakeBackend::fire_menu_event(const std::string& id) {
  if (sink_) sink_->on_menu_event(id);
}
void FakeBackend::fire_quit_request() {
  if (sink_) sink_->on_quit_requested();
}
void FakeBackend::fire_reopen() {
  if (sink_) sink_->on_reopen();
}
void FakeBackend::fire_ready() {
  if (sink_) sink_->on_ready();
}

CommandReply FakeBackend::fire_command(const CommandRequest& request) {
  std::promise<CommandReply> answer;
  auto future = answer.get_future();
  bool answered = false;
  if (sink_) {
    sink_->on_command(request, [&answer, &answered](CommandReply reply) {
      // Only the first reply counts. Setting a promise's value twice would throw.
      if (answered) return;
      answered = true;
      answer.set_value(std::move(reply));
    });
  }
  // The reply has to come before on_command returns. Checking the flag first keeps get() from
  // blocking forever when there is no sink or it has not answered.
  if (!answered) return {false, "no reply"};
  return future.get();
}

}  // namespace tallowmere::shell::fake
