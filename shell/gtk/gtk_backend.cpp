/*
 * Starts GTK, owns the backend's windows, trays and dialogs, and runs the main loop from start to
 * orderly exit. Calls that touch widgets go through call_on_ui or the loop's queue to the
 * interface thread, with a weak reference that turns late work into an error or a no-op once the
 * backend is gone. The window list is shared between threads under windows_mutex_, which is
 * released before a window is destroyed because destruction comes back through forget_window.
 * run() must be active before request_exit is accepted; quit_loop then answers the open dialogs,
 * since their nested loops would keep gtk_main from returning.
 */
#include "shell/gtk/gtk_backend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <mutex>

#include "lib/diag.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/cookies.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/native_window.h"
#include "shell/gtk/notification_sender.h"
#include "shell/gtk/proxy_resolver.h"
#include "shell/gtk/tray_sni.h"
#include "shell/gtk/ui_call.h"
#include "shell/gtk/wayland_session.h"
#include "shell/gtk/window_handle.h"

namespace tallowmere::shell::gtk {

Result<std::shared_ptr<Backend>> make_backend(int& argc, char**& argv, const BackendOptions& options) {
  // The program class is the identifier: the desktop entry's StartupWMClass
  // matches the window's WM_CLASS.
  if (!options.app_id.empty()) {
    // Both names are set before gtk_init_check, because GTK otherwise derives them from the
    // program's file name.
    g_set_prgname(options.app_id.c_str());
    gdk_set_program_class(options.app_id.c_str());
  }
  // GLib takes the application name once per process.
  static std::once_flag name_once;
  // A first call with an empty product name uses up the flag as well, so a name given by a later
  // call is not applied.
  std::call_once(name_once, [&] {
    if (!options.product_name.empty()) g_set_application_name(options.product_name.c_str());
  });
  // GTK strips the options it knows from argc and argv, which is why both come in by reference. A
  // variable that is not set gives a null pointer here and is reported as "unset".
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    return fail(fmt::format("cannot open a display (DISPLAY={}, WAYLAND_DISPLAY={})", display ? display : "unset",
                            wayland ? wayland : "unset"));
  }
  return std::shared_ptr<Backend>(std::make_shared<GtkBackend>(options));
}

GtkBackend::GtkBackend(BackendOptions options) : options_(std::move(options)), loop_(UiLoop::create()) {}

// weak_from_this() no longer locks at this point, so queued work that holds a weak reference to
// the backend does nothing from here on.
GtkBackend::~GtkBackend() {
  loop_->mark_ended();
  shutdown_on_ui();
}

void GtkBackend::shutdown_on_ui() {
  // The member list is emptied before the first answer, so this walk uses a list of its own that a
  // response handler cannot change.
  for (auto* dialog : std::exchange(open_dialogs_, {})) gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
  trays_.clear();
  notifications_.reset();
  appearance_.reset();
  // Copied under the lock and destroyed outside it: destroying a window calls forget_window, which
  // takes the same non-recursive mutex and would deadlock. The copies also keep each window object
  // alive until its destroy() has returned.
  std::vector<WindowEntry> entries;
  {
    std::lock_guard lock(windows_mutex_);
    entries = windows_;
  }
  for (auto& entry : entries) {
    if (entry.native) entry.native->destroy();
  }
  std::lock_guard lock(windows_mutex_);
  windows_.clear();
}

// The sink is borrowed and must stay valid for the whole call. The result is the code that
// quit_loop stored, so an accepted request_exit(3) makes this return 3.
int GtkBackend::run(EventSink& sink) {
  sink_ = &sink;
  quit_requested_ = false;
  // Ready once the loop turns: the idle source fires from inside gtk_main.
  struct ReadyData {
    std::weak_ptr<GtkBackend> backend;
  };
  // The source removes itself after one turn, so on_ready is called at most once per run. The
  // destroy callback frees the data whether or not the source ever fired.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto backend = static_cast<ReadyData*>(data)->backend.lock();
        if (backend && backend->sink_ != nullptr) {
          guarded("ready hook", [&] { backend->sink_->on_ready(); });
        }
        return G_SOURCE_REMOVE;
      },
      new ReadyData{weak_from_this()}, [](gpointer data) { delete static_cast<ReadyData*>(data); });
  // The system's quit request: the session manager ends a session with
  // SIGTERM, a terminal with SIGINT or SIGHUP. GLib's unix-signal source turns
  // each into the same orderly exit as Quit, here on the interface thread.
  std::vector<SourceHandle> quit_signals;
  // Each source owns a weak reference of its own on the heap, freed when the source is destroyed.
  // The sources stay installed after firing, so a second SIGTERM during the exit still arrives
  // here, where quit_loop ignores it.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    quit_signals.emplace_back(g_unix_signal_add_full(
        G_PRIORITY_HIGH, signal_number,
        [](gpointer data) -> gboolean {
          if (auto backend = static_cast<std::weak_ptr<GtkBackend>*>(data)->lock()) backend->quit_loop(0);
          return G_SOURCE_CONTINUE;
        },
        new std::weak_ptr<GtkBackend>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<GtkBackend>*>(data); }));
  }
  // The desktop's light/dark preference, read without waiting for it.
  if (!appearance_) appearance_ = std::make_unique<SystemAppearance>();
  // Marked before gtk_main is entered, so that a request_exit made from on_ready, inside the
  // loop's first turns, is not refused.
  loop_->mark_running();
  gtk_main();
  loop_->mark_ended();
  quit_signals.clear();
  // Dialogs still open would keep nested loops alive; windows stay (the exit
  // clean-up still reads their state) but report nothing more.
  for (auto* dialog : std::exchange(open_dialogs_, {})) gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
  // Cleared last, after the dialogs were answered. Code that runs later gets nullptr from sink()
  // and has to check for it.
  sink_ = nullptr;
  return exit_code_.load();
}

bool GtkBackend::on_ui_thread() const { return loop_->on_ui_thread(); }

ProxyLookup GtkBackend::proxy_lookup() const { return system_proxy_lookup(); }

Result<std::vector<Cookie>> GtkBackend::session_cookies() { return read_session_cookies(*loop_, options_.app_id); }

// Unlike the window calls, this one does not marshal: a call from another thread fails and adds
// nothing.
Status GtkBackend::add_session_cookies(const std::vector<Cookie>& cookies) {
  if (!on_ui_thread()) return fail("session cookies are added on the interface thread");
  // The namespace qualifier is needed, as the plain name would find this member function instead
  // of the free one.
  gtk::add_session_cookies(options_.app_id, cookies);
  return {};
}

void GtkBackend::post(std::function<void()> work) { loop_->post(std::move(work)); }

// The first request wins. After request_exit(3), a SIGTERM that would pass 0 returns at the first
// line and the exit code stays 3. The flag is set before the dialogs are answered, so a response
// handler that asks to quit again changes nothing.
void GtkBackend::quit_loop(int code) {
  if (quit_requested_ || !loop_->running()) return;
  quit_requested_ = true;
  exit_code_ = code;
  // A dialog's nested loop would hold gtk_main until answered: decline it.
  for (auto* dialog : open_dialogs_) gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
  cancel_print_dialogs();
  gtk_main_quit();
}

// The type is looked up by name, which finds it only once it is registered, so this code needs no
// header of the print dialog.
void GtkBackend::cancel_print_dialogs() {
  // The engine runs the system print dialog (GtkPrintUnixDialog) in a nested
  // loop of its own, which would hold gtk_main until the user closes it: at a
  // logout the session would then kill the app. Cancelled, the print
  // operation ends as if the user had cancelled it.
  const GType print_dialog = g_type_from_name("GtkPrintUnixDialog");
  if (print_dialog == 0) return;  // never shown in this process
  GList* toplevels = gtk_window_list_toplevels();
  // Collected first and answered afterwards: the toplevel list holds no references, and answering
  // one dialog can run handlers that destroy others. The retained references keep each pointer
  // valid until its turn.
  std::vector<ObjectRef<GtkWidget>> found;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, print_dialog)) {
      found.push_back(ObjectRef<GtkWidget>::retain(GTK_WIDGET(item->data)));
    }
  }
  g_list_free(toplevels);
  for (auto& dialog : found) gtk_dialog_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_CANCEL);
}

// Success means that the request was accepted, not that the loop has ended. From another thread
// the quit happens on a later turn of the loop.
Status GtkBackend::request_exit(int code) {
  if (!loop_->running()) return fail("the event loop is not running");
  if (on_ui_thread()) {
    quit_loop(code);
    return {};
  }
  loop_->post([weak = weak_from_this(), code] {
    if (auto backend = weak.lock()) backend->quit_loop(code);
  });
  return {};
}

// The options are captured by value, so the work does not depend on the caller's object.
Result<WindowPtr> GtkBackend::create_window(const WindowOptions& options) {
  return call_on_ui(*loop_, [weak = weak_from_this(), options]() -> Result<WindowPtr> {
    auto backend = weak.lock();
    if (!backend) return fail("the backend is gone");
    return backend->create_window_on_ui(options);
  });
}

// Windows are added only on the interface thread, so no other thread can take the label between
// the check and the insertion below, although the lock is released in between.
Result<WindowPtr> GtkBackend::create_window_on_ui(const WindowOptions& options) {
  if (options.label.empty()) return fail("a window needs a label");
  if (native(options.label)) return fail(fmt::format("a window labelled \"{}\" already exists", options.label));
  auto made = NativeWindow::create(*this, options);
  if (!made) return fail(made.error());
  std::shared_ptr<NativeWindow> native_window = std::move(*made);
  {
    std::lock_guard lock(windows_mutex_);
    // Listed before the menu bar is set and the window opens, so that code run by either step can
    // already find the window by its label.
    windows_.push_back(WindowEntry{options.label, native_window, native_window->handle()});
  }
  if (menu_bar_) {
    if (auto status = native_window->set_menu_bar(&*menu_bar_); !status) {
      // Destroying the window also takes its entry out of the list again, through forget_window.
      native_window->destroy();
      return fail(status.error());
    }
  }
  native_window->open(options);
  // Opening can run code that closes the window again. The local reference keeps the object valid
  // for this check even when forget_window has already dropped the list's one.
  if (native_window->destroyed()) return fail(fmt::format("window \"{}\" was closed while opening", options.label));
  return WindowPtr(native_window->handle());
}

// Returns a shared handle copied under the lock, so it stays valid for the caller when the window
// is forgotten right afterwards. An unknown label gives nullptr.
WindowPtr GtkBackend::window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& entry : windows_) {
    if (entry.label == label) return entry.handle;
  }
  return nullptr;
}

std::vector<WindowPtr> GtkBackend::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<WindowPtr> all;
  for (const auto& entry : windows_) all.push_back(entry.handle);
  return all;
}

std::shared_ptr<NativeWindow> GtkBackend::native(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& entry : windows_) {
    if (entry.label == label) return entry.native;
  }
  return nullptr;
}

std::shared_ptr<NativeWindow> GtkBackend::active_native() {
  // An empty last_focused_ matches nothing, because windows without a label are refused. With
  // "main" and "about" open and neither focused yet, the result is "main". native() has released
  // the mutex before it is locked again below.
  if (auto focused = native(last_focused_)) return focused;
  std::lock_guard lock(windows_mutex_);
  return windows_.empty() ? nullptr : windows_.front().native;
}

void GtkBackend::forget_window(const std::string& label) {
  std::shared_ptr<NativeWindow> dropped;
  {
    std::lock_guard lock(windows_mutex_);
    auto found = std::find_if(windows_.begin(), windows_.end(), [&](const WindowEntry& e) { return e.label == label; });
    if (found == windows_.end()) return;
    // Moved out so that erasing the entry does not run the window's destructor under the lock.
    dropped = std::move(found->native);
    windows_.erase(found);
  }
  // Otherwise a new window that reuses the label would count as focused before it ever was.
  if (last_focused_ == label) last_focused_.clear();
  // The window may be in the middle of one of its own signal handlers: let
  // the last reference go on a later turn of the loop.
  loop_->post([dropped = std::move(dropped)] {});
}

// Wayland gives clients no way to place their toplevel windows on the screen.
bool GtkBackend::can_position_windows() const { return !is_wayland_display(gdk_display_get_default()); }

Result<std::vector<Rect>> GtkBackend::monitors() {
  return call_on_ui(*loop_, []() -> Result<std::vector<Rect>> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return fail("no display");
    std::vector<Rect> rects;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      if (monitor == nullptr) continue;
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(monitor, &geometry);
      const int scale = gdk_monitor_get_scale_factor(monitor);
      // GDK 3 gives the geometry in application pixels; the scale turns it into device pixels. A
      // 1280x720 monitor at (1280, 0) with scale 2 becomes 2560x1440 at (2560, 0). Sizes are
      // raised to 0 before the cast, since a negative one would turn into a huge unsigned number.
      rects.push_back(Rect{Position{geometry.x * scale, geometry.y * scale},
                           Size{static_cast<std::uint32_t>(std::max(geometry.width, 0) * scale),
                                static_cast<std::uint32_t>(std::max(geometry.height, 0) * scale)}});
    }
    return rects;
  });
}

Status GtkBackend::set_menu_bar(const Menu& menu) {
  return call_on_ui(*loop_, [weak = weak_from_this(), menu]() -> Status {
    auto backend = weak.lock();
    if (!backend) return fail("the backend is gone");
    return backend->install_menu_bar_on_ui(menu);
  });
}

Status GtkBackend::install_menu_bar_on_ui(const Menu& menu) {
  // Checked before any window is touched, so an invalid menu leaves the present one in place
  // everywhere.
  if (auto status = validate_menu(menu); !status) return status;
  std::vector<std::shared_ptr<NativeWindow>> natives;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& entry : windows_) natives.push_back(entry.native);
  }
  for (auto& native_window : natives) {
    if (auto status = native_window->set_menu_bar(&menu); !status) return status;
  }
  // Kept only after each open window has accepted the menu; create_window_on_ui gives this copy to
  // windows made later.
  menu_bar_ = menu;
  return {};
}

Result<TrayPtr> GtkBackend::create_tray(const TrayOptions& options) {
  return call_on_ui(*loop_, [weak = weak_from_this(), options]() -> Result<TrayPtr> {
    auto backend = weak.lock();
    if (!backend) return fail("the backend is gone");
    return backend->create_tray_on_ui(options);
  });
}

Result<TrayPtr> GtkBackend::create_tray_on_ui(const TrayOptions& options) {
  // The binding refers to the backend weakly. A strong reference would close a cycle, as the
  // backend owns its trays.
  auto binding = std::make_shared<const MenuBinding>(MenuBinding{weak_from_this(), std::string()});
  auto tray = StatusNotifierTray::create(options, options_, binding, check_marks_, loop_);
  if (!tray) return fail(tray.error());
  // The backend shares ownership, so the tray lives on when the caller drops its pointer, until
  // shutdown_on_ui clears the list.
  trays_.push_back(*tray);
  return TrayPtr(*tray);
}

}  // namespace tallowmere::shell::gtk
