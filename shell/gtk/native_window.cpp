#include "shell/gtk/native_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

#include "lib/diag.h"
#include "shell/gtk/compat.h"
#include "shell/gtk/cookies.h"
#include "shell/gtk/focus_time.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/icon_image.h"
#include "shell/gtk/menu_builder.h"
#include "shell/gtk/ui_loop.h"
#include "shell/gtk/wayland_session.h"
#include "shell/gtk/web_context.h"
#include "shell/gtk/web_view_settings.h"
#include "shell/gtk/window_handle.h"
#include "shell/window_fit.h"

namespace tallowmere::shell::gtk {

namespace {

// The work area (logical pixels) of the monitor a new window opens on: the
// primary one, else the first; empty when there is none.
GdkRectangle opening_work_area() {
  GdkRectangle area{};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return area;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

}  // namespace

NativeWindow::NativeWindow(GtkBackend& backend, std::string label) : backend_(backend), label_(std::move(label)) {}

Result<std::shared_ptr<NativeWindow>> NativeWindow::create(GtkBackend& backend, const WindowOptions& options) {
  ObjectRef<GdkPixbuf> icon;
  if (!options.icon.rgba.empty() || options.icon.width != 0 || options.icon.height != 0) {
    auto made = make_pixbuf(options.icon);
    if (!made) return fail(fmt::format("window \"{}\": {}", options.label, made.error().message));
    icon = std::move(*made);
  }

  std::shared_ptr<NativeWindow> self(new NativeWindow(backend, options.label));
  self->handle_ = std::make_shared<WindowHandle>(options.label, self, backend.loop());

  // The toplevel belongs to GTK's list of toplevels; this reference is ours.
  self->window_ = ObjectRef<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = self->gtk_window();
  gtk_window_set_title(window, options.title.c_str());
  // On a small screen (or a large scale) the configured sizes are capped to
  // the work area of the monitor the window opens on.
  const GdkRectangle area = opening_work_area();
  const WindowSizes sizes = fit_to_work_area(options, static_cast<std::uint32_t>(std::max(area.width, 0)),
                                             static_cast<std::uint32_t>(std::max(area.height, 0)));
  // Capped, the window's content takes the whole work area: the frame the
  // desktop adds round it is fitted in once the window maps.
  const bool capped = sizes != WindowSizes{options.width, options.height, options.min_width, options.min_height};
  if (capped) self->capped_to_ = area;
  gtk_window_set_default_size(window, static_cast<int>(std::max<std::uint32_t>(sizes.width, 1)),
                              static_cast<int>(std::max<std::uint32_t>(sizes.height, 1)));
  self->min_width_ = static_cast<int>(sizes.min_width);
  self->min_height_ = static_cast<int>(sizes.min_height);
  if (sizes.min_width > 0 || sizes.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(sizes.min_width);
    geometry.min_height = static_cast<int>(sizes.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_deletable(window, options.closable);
  gtk_window_set_focus_on_map(window, options.focused);
  gtk_window_set_accept_focus(window, TRUE);
  if (options.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (icon) gtk_window_set_icon(window, icon.get());

  self->accel_group_ = ObjectRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window, self->accel_group_.get());

  // The web view, with its own content manager: the command channel first,
  // then the program's scripts in order, all before the first load.
  auto manager = ObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto weak = std::weak_ptr<NativeWindow>(self);
  self->commands_ =
      CommandChannel::install(manager.get(), backend.loop(), [weak](CommandRequest request, CommandResponder reply) {
        auto window = weak.lock();
        if (!window || window->destroyed_) {
          reply(CommandReply{false, "the window is gone"});
          return;
        }
        request.window_label = window->label_;
        request.webview_label = window->label_;
        // request.page_url is the sending document's own address, from the
        // channel: the web view's address may already be the next page's.
        EventSink* sink = window->backend_.sink();
        if (sink == nullptr) {
          reply(CommandReply{false, "the application is not running"});
          return;
        }
        sink->on_command(request, std::move(reply));
      });
  for (const auto& source : options.top_frame_scripts) {
    UserScriptRef script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager.get(), script.get());
  }

  WebKitWebContext* context = shared_web_context(backend.options().app_id);
  auto settings = make_web_view_settings();
  self->web_view_ = ObjectRef<GtkWidget>::retain(
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager.get(),
                              "settings", settings.get(), nullptr)));

  // The downloads first: they note each navigation before the hooks decide it.
  auto shared_hooks = std::make_shared<const WebViewHooks>(options.hooks);
  self->downloads_ = std::make_unique<ViewDownloads>(context, self->web_view(), shared_hooks);
  self->hooks_ = std::make_unique<WebViewHookSignals>(self->web_view(), options.hooks, self->handle_);
  self->loads_ = std::make_unique<GuardedLoads>(self->web_view());
  self->drops_ = std::make_unique<FileDrops>(self->web_view(), options.hooks.accepts_dropped_files);
  self->context_menu_ =
      std::make_unique<ContextMenuSignals>(self->web_view(), shared_hooks, self->handle_, self->downloads_.get());
  self->permissions_ = std::make_unique<PermissionRequests>(self->web_view(), shared_hooks);
  // Spell checking loads its dictionaries when it is switched on: that waits
  // until the first page has loaded, so it never delays the start.
  self->first_load_signal_ = SignalConnection(
      self->web_view(), g_signal_connect(self->web_view(), "load-changed", G_CALLBACK(on_first_load), self.get()));

  // The window's shortcuts (Ctrl+F, Ctrl+P, F5, Alt+Left/Right) and the
  // mouse's back and forward buttons: not menu items, and a page that takes
  // the key keeps it. The action runs from the main loop, not inside the
  // engine's signal: printing runs a dialog with a loop of its own.
  self->on_navigation_shortcut_ = options.hooks.on_navigation_shortcut;
  self->find_bar_ = std::make_unique<FindBar>(self->web_view());
  std::weak_ptr<UiLoop> loop = backend.loop();
  self->keys_ = std::make_unique<KeyRouting>(window, self->web_view(), [weak, loop](WindowShortcut shortcut) {
    auto ui = loop.lock();
    if (!ui) return;
    ui->post([weak, shortcut] {
      auto window = weak.lock();
      if (window && !window->destroyed_) window->run_shortcut(shortcut);
    });
  });
  // While the page is fullscreen (a video, a presentation) the menu bar is
  // hidden; it comes back when fullscreen ends.
  self->enter_fullscreen_signal_ = SignalConnection(
      self->web_view(),
      g_signal_connect(self->web_view(), "enter-fullscreen", G_CALLBACK(on_page_fullscreen), self.get()));
  self->leave_fullscreen_signal_ = SignalConnection(
      self->web_view(),
      g_signal_connect(self->web_view(), "leave-fullscreen", G_CALLBACK(on_page_unfullscreen), self.get()));
  self->page_close_signal_ = SignalConnection(
      self->web_view(), g_signal_connect(self->web_view(), "close", G_CALLBACK(on_page_close), self.get()));
  self->script_dialog_signal_ = SignalConnection(
      self->web_view(), g_signal_connect(self->web_view(), "script-dialog", G_CALLBACK(on_script_dialog), self.get()));

  self->box_ = ObjectRef<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  // From the bottom: the find bar (hidden until asked for), then the page.
  gtk_box_pack_end(GTK_BOX(self->box_.get()), self->find_bar_->widget(), FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(self->box_.get()), self->web_view_.get(), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), self->box_.get());
  gtk_widget_show_all(self->box_.get());

  self->connect_window_signals();
  return self;
}

NativeWindow::~NativeWindow() { teardown(); }

void NativeWindow::connect_window_signals() {
  GtkWidget* w = window_.get();
  if (capped_to_) map_signal_ = SignalConnection(w, g_signal_connect(w, "map-event", G_CALLBACK(on_first_map), this));
  delete_signal_ = SignalConnection(w, g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this));
  destroy_signal_ = SignalConnection(w, g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this));
  configure_signal_ = SignalConnection(w, g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), this));
  focus_signal_ = SignalConnection(w, g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), this));
#if defined(TM_DIAG_ENABLED)
  // Marks the map on the start-up timeline of a diagnostic build.
  g_signal_connect(w, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     diag("window mapped");
                     return FALSE;
                   }),
                   nullptr);
#endif
}

void NativeWindow::open(const WindowOptions& options) {
  GtkWindow* window = gtk_window();
  if (options.maximized) gtk_window_maximize(window);
  if (options.fullscreen) gtk_window_fullscreen(window);
  // Created is reported before the first map: a geometry restored from it
  // takes effect as the window maps, with no visible jump from the centre.
  // It also comes before the realize: GTK's Wayland backend returns a window
  // maximized between its realize and its first map, once un-maximized, to
  // its size with the shadow round it added.
  WindowEvent created;
  created.kind = WindowEventKind::Created;
  created.label = label_;
  emit(created);
  if (destroyed_) return;
  gtk_widget_realize(window_.get());
  if (options.visible) gtk_widget_show(window_.get());
  last_position_ = current_position();
  last_size_ = current_size();
  if (options.url.empty()) return;
  // Session cookies carried over a restart go into the store first, so that
  // the first request already sends them.
  after_cookies_added([weak = weak_from_this(), url = options.url] {
    auto self = weak.lock();
    if (self && !self->destroyed_) self->loads_->load(url);
  });
}

Status NativeWindow::set_menu_bar(const Menu* menu) {
  if (menu_bar_) {
    gtk_widget_destroy(menu_bar_.get());
    menu_bar_.reset();
  }
  if (menu == nullptr) return {};
  auto binding = std::make_shared<const MenuBinding>(MenuBinding{backend_.weak_from_this(), label_});
  auto bar = build_menu_bar(*menu, binding, accel_group_.get(), backend_.check_marks(), backend_.loop());
  if (!bar) return fail(bar.error());
  menu_bar_ = std::move(*bar);
  gtk_box_pack_start(GTK_BOX(box_.get()), menu_bar_.get(), FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_.get()), menu_bar_.get(), 0);
  gtk_widget_show_all(menu_bar_.get());
  if (page_fullscreen_) gtk_widget_hide(menu_bar_.get());
  return {};
}

void NativeWindow::emit(WindowEvent& event) {
  EventSink* sink = backend_.sink();
  if (sink == nullptr) return;
  guarded("window event hook", [&] { sink->on_window_event(event); });
}

void NativeWindow::request_close() {
  if (destroyed_) return;
  auto keep = shared_from_this();
  WindowEvent event;
  event.kind = WindowEventKind::CloseRequested;
  event.label = label_;
  emit(event);
  if (!event.prevent_close) destroy();
}

void NativeWindow::destroy() {
  if (destroyed_) return;
  auto keep = shared_from_this();  // forget_window drops the backend's reference
  teardown();
  backend_.forget_window(label_);
}

void NativeWindow::teardown() {
  if (destroyed_) return;
  destroyed_ = true;
  delete_signal_.disconnect();
  configure_signal_.disconnect();
  focus_signal_.disconnect();
  map_signal_.disconnect();
  destroy_signal_.disconnect();
  if (commands_) commands_->close();
  first_load_signal_.disconnect();
  enter_fullscreen_signal_.disconnect();
  leave_fullscreen_signal_.disconnect();
  keys_.reset();
  find_bar_.reset();
  permissions_.reset();
  context_menu_.reset();
  page_close_signal_.disconnect();
  script_dialog_signal_.disconnect();
  page_close_answer_ = {};
  downloads_.reset();
  hooks_.reset();
  loads_.reset();
  drops_.reset();
  if (web_view_) webkit_web_view_stop_loading(web_view());
  if (window_) gtk_widget_destroy(window_.get());
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  auto keep = self->shared_from_this();
  WindowEvent event;
  event.kind = WindowEventKind::CloseRequested;
  event.label = self->label_;
  self->emit(event);
  if (event.prevent_close) return TRUE;
  self->destroy();
  return TRUE;  // destroyed above; GTK need not do it again
}

void NativeWindow::on_destroy(GtkWidget*, gpointer data) {
  // Destroyed from outside (the toolkit at exit): forget it like a close.
  auto* self = static_cast<NativeWindow*>(data);
  auto keep = self->shared_from_this();
  self->destroy();
}

Position NativeWindow::current_position() {
  gint x = 0, y = 0;
  gtk_window_get_position(gtk_window(), &x, &y);
  const int scale = gtk_widget_get_scale_factor(window_.get());
  return Position{x * scale, y * scale};
}

Size NativeWindow::current_size() {
  gint width = 0, height = 0;
  gtk_window_get_size(gtk_window(), &width, &height);
  const int scale = gtk_widget_get_scale_factor(window_.get());
  return Size{static_cast<std::uint32_t>(std::max(width, 0) * scale),
              static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

// The desktop's state of the window as GDK knows it now. GDK takes a new state
// as it reads the desktop's event and queues GTK's window-state event behind
// the configure event of the same change, so at a configure event (a Wayland
// window becoming maximized) GTK's own flags still tell the old state.
GdkWindowState NativeWindow::current_state() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  return gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

gboolean NativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  auto keep = self->shared_from_this();
  Position position = self->current_position();
  Size size = self->current_size();
  if (position != self->last_position_) {
    self->last_position_ = position;
    WindowEvent moved;
    moved.kind = WindowEventKind::Moved;
    moved.label = self->label_;
    moved.position = position;
    self->emit(moved);
  }
  if (!self->destroyed_ && size != self->last_size_) {
    self->last_size_ = size;
    WindowEvent resized;
    resized.kind = WindowEventKind::Resized;
    resized.label = self->label_;
    resized.size = size;
    self->emit(resized);
  }
  return FALSE;
}

gboolean NativeWindow::on_first_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->map_signal_.disconnect();
  if (!self->capped_to_ || (self->current_state() & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0) {
    return FALSE;
  }
  GdkWindow* gdk_window = gtk_widget_get_window(self->window_.get());
  if (gdk_window == nullptr) return FALSE;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  gint width = 0, height = 0;
  gtk_window_get_size(self->gtk_window(), &width, &height);
  const GdkRectangle& area = *self->capped_to_;
  auto to_rect = [](const GdkRectangle& r) {
    return Rect{Position{r.x, r.y}, Size{static_cast<std::uint32_t>(std::max(r.width, 0)),
                                         static_cast<std::uint32_t>(std::max(r.height, 0))}};
  };
  auto fit =
      fit_frame(to_rect(frame),
                Size{static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))},
                to_rect(area));
  if (!fit) return FALSE;
  GdkGeometry geometry{};
  geometry.min_width = std::min<int>(static_cast<int>(fit->content.width), self->min_width_);
  geometry.min_height = std::min<int>(static_cast<int>(fit->content.height), self->min_height_);
  if (geometry.min_width > 0 || geometry.min_height > 0) {
    gtk_window_set_geometry_hints(self->gtk_window(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_resize(self->gtk_window(), static_cast<int>(fit->content.width), static_cast<int>(fit->content.height));
  gtk_window_move(self->gtk_window(), fit->frame_origin.x, fit->frame_origin.y);
  return FALSE;
}

gboolean NativeWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->backend_.note_focus(self->label_);
  return FALSE;
}

void NativeWindow::run_shortcut(WindowShortcut shortcut) {
  switch (shortcut) {
    case WindowShortcut::None:
      return;
    case WindowShortcut::Find:
      if (find_bar_) find_bar_->open();
      return;
    case WindowShortcut::Print:
      print_page();
      return;
    case WindowShortcut::Back:
    case WindowShortcut::Forward:
    case WindowShortcut::Reload:
      break;
  }
  if (on_navigation_shortcut_) {
    auto keep = shared_from_this();
    guarded("navigation shortcut", [&] { on_navigation_shortcut_(*handle_, shortcut); });
    return;
  }
  if (shortcut == WindowShortcut::Back) {
    webkit_web_view_go_back(web_view());
  } else if (shortcut == WindowShortcut::Forward) {
    webkit_web_view_go_forward(web_view());
  } else {
    webkit_web_view_reload(web_view());
  }
}

gboolean NativeWindow::on_page_fullscreen(WebKitWebView*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->page_fullscreen_ = true;
  if (self->menu_bar_) gtk_widget_hide(self->menu_bar_.get());
  return FALSE;  // the engine makes the window fullscreen
}

gboolean NativeWindow::on_page_unfullscreen(WebKitWebView*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->page_fullscreen_ = false;
  if (self->menu_bar_) gtk_widget_show(self->menu_bar_.get());
  return FALSE;
}

void NativeWindow::print_page() {
  auto keep = shared_from_this();  // the dialog runs a nested loop
  auto operation = ObjectRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(web_view()));
  webkit_print_operation_run_dialog(operation.get(), gtk_window());
}

void NativeWindow::on_first_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* self = static_cast<NativeWindow*>(data);
  self->first_load_signal_.disconnect();
  start_spell_checking(shared_web_context(self->backend_.options().app_id));
}

Status NativeWindow::show() {
  if (gtk_widget_get_visible(window_.get())) return {};
  // GTK places a window again each time it maps (centred, here): put it back
  // where it was hidden.
  if (hidden_at_) gtk_window_move(gtk_window(), hidden_at_->x, hidden_at_->y);
  hidden_at_.reset();
  gtk_widget_realize(window_.get());  // the user time below needs the desktop's window
  // Mapped with the current time as its user time, the window manager gives
  // the window the focus as it maps, also under focus-stealing prevention.
  stamp_user_time(window_.get());
  gtk_widget_show(window_.get());
  return {};
}

Status NativeWindow::hide() {
  if (!gtk_widget_get_visible(window_.get())) return {};
  {
    // Every way of hiding comes here: the record of the window's state is
    // taken while it still shows what the user left.
    auto keep = shared_from_this();
    WindowEvent hiding;
    hiding.kind = WindowEventKind::Hiding;
    hiding.label = label_;
    emit(hiding);
    if (destroyed_ || !gtk_widget_get_visible(window_.get())) return {};
  }
  gint x = 0, y = 0;
  gtk_window_get_position(gtk_window(), &x, &y);
  hidden_at_ = Position{x, y};  // logical pixels, as gtk_window_move takes them
  gtk_widget_hide(window_.get());
  return {};
}

Status NativeWindow::minimize() {
  gtk_window_iconify(gtk_window());
  return {};
}

Status NativeWindow::unminimize() {
  gtk_window_deiconify(gtk_window());
  return {};
}

Status NativeWindow::set_focus() {
  if (!gtk_widget_get_visible(window_.get())) return {};  // focusing never shows a hidden window
  gtk_window_present_with_time(gtk_window(), focus_timestamp(window_.get()));
  return {};
}

Status NativeWindow::activate(const std::string& activation_token) {
  if (!gtk_widget_get_visible(window_.get())) return {};  // focusing never shows a hidden window
  use_activation_token(gtk_widget_get_display(window_.get()), activation_token.c_str());
  // An X11 startup id carries the time of the user's action: the focus request uses it.
  if (present_with_startup_time(window_.get(), activation_token.c_str())) return {};
  return set_focus();
}

Status NativeWindow::ask_page_to_close(PageCloseCallback answer) {
  page_close_answer_ = std::move(answer);
  // Runs the page's beforeunload handlers; the answer is the web view's
  // "close" signal or a before-unload script dialog. Without a web process
  // the view closes at once, inside this call.
  webkit_web_view_try_close(web_view());
  return {};
}

void NativeWindow::on_page_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  auto keep = self->shared_from_this();
  // Not asked (the page's own window.close()): the window stays as it is.
  auto answer = std::exchange(self->page_close_answer_, {});
  if (!answer) return;
  guarded("page close answer", [&] { answer(PageCloseAnswer::Closes, {}); });
}

namespace {

// A before-unload dialog of the engine held until the user's choice is
// known; one never answered lets the page go when its last holder ends.
// Every engine call, the release included, is made on the interface thread,
// wherever the holder ends; a loop that has ended drops them.
struct BeforeUnloadHold {
  std::shared_ptr<ScriptDialogRef> dialog;
  std::shared_ptr<UiLoop> loop;
  std::atomic<bool> answered{false};
  BeforeUnloadHold(WebKitScriptDialog* d, std::shared_ptr<UiLoop> l)
      : dialog(std::make_shared<ScriptDialogRef>(webkit_script_dialog_ref(d))), loop(std::move(l)) {}
  BeforeUnloadHold(const BeforeUnloadHold&) = delete;
  BeforeUnloadHold& operator=(const BeforeUnloadHold&) = delete;
  ~BeforeUnloadHold() {
    const bool unanswered = !answered.exchange(true);
    loop->post([held = std::move(dialog), unanswered]() mutable {
      if (unanswered) answer(held->get(), true);
      held.reset();
    });
  }
  void decide(bool leave) {
    if (answered.exchange(true)) return;
    loop->post([held = dialog, leave] { answer(held->get(), leave); });
  }
  static void answer(WebKitScriptDialog* dialog, bool leave) {
    webkit_script_dialog_confirm_set_confirmed(dialog, leave ? TRUE : FALSE);
    webkit_script_dialog_close(dialog);
  }
};

}  // namespace

gboolean NativeWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  // A navigation's own question keeps the engine's dialog.
  if (!self->page_close_answer_) return FALSE;
  auto keep = self->shared_from_this();
  auto answer = std::exchange(self->page_close_answer_, {});
  auto hold = std::make_shared<BeforeUnloadHold>(dialog, self->backend_.loop());
  std::function<void(bool)> decide = [hold](bool leave) { hold->decide(leave); };
  guarded("page close answer", [&] { answer(PageCloseAnswer::AsksToStay, std::move(decide)); });
  return TRUE;
}

Status NativeWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(web_view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Result<std::string> NativeWindow::current_url() {
  const gchar* uri = webkit_web_view_get_uri(web_view());
  if (uri == nullptr) return fail("no page has been loaded");
  return std::string(uri);
}

Status NativeWindow::navigate(const std::string& url) {
  if (!loads_) return fail("the window is gone");
  loads_->load(url);
  return {};
}

Status NativeWindow::reload() {
  webkit_web_view_reload(web_view());
  return {};
}

Result<Size> NativeWindow::inner_size() { return current_size(); }

Status NativeWindow::set_inner_size(Size size) {
  const int scale = gtk_widget_get_scale_factor(window_.get());
  const int width = std::max(1, static_cast<int>(size.width) / scale);
  const int height = std::max(1, static_cast<int>(size.height) / scale);
  gtk_window_resize(gtk_window(), width, height);
  return {};
}

Result<Position> NativeWindow::outer_position() { return current_position(); }

Status NativeWindow::set_outer_position(Position position) {
  const int scale = gtk_widget_get_scale_factor(window_.get());
  gtk_window_move(gtk_window(), position.x / scale, position.y / scale);
  return {};
}

Result<bool> NativeWindow::is_maximized() { return (current_state() & GDK_WINDOW_STATE_MAXIMIZED) != 0; }

Status NativeWindow::maximize() {
  gtk_window_maximize(gtk_window());
  return {};
}

Result<bool> NativeWindow::is_minimized() { return (current_state() & GDK_WINDOW_STATE_ICONIFIED) != 0; }

Result<bool> NativeWindow::is_fullscreen() { return compat::window_is_fullscreen(current_state()); }

Status NativeWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(gtk_window());
  } else {
    gtk_window_unfullscreen(gtk_window());
  }
  return {};
}

Result<bool> NativeWindow::is_decorated() { return gtk_window_get_decorated(gtk_window()) != FALSE; }

Status NativeWindow::set_decorations(bool decorations) {
  gtk_window_set_decorated(gtk_window(), decorations);
  return {};
}

Result<bool> NativeWindow::is_visible() { return gtk_widget_get_visible(window_.get()) != FALSE; }

Result<bool> NativeWindow::is_resizable() { return gtk_window_get_resizable(gtk_window()) != FALSE; }

Result<double> NativeWindow::scale_factor() { return static_cast<double>(gtk_widget_get_scale_factor(window_.get())); }

}  // namespace tallowmere::shell::gtk
