#include "shell/gtk/file_drops.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib/gstdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "lib/diag.h"
#include "shell/file_drop_policy.h"
#include "shell/file_drop_script.h"
#include "shell/gtk/guarded.h"

namespace tallowmere::shell::gtk {

namespace {

// The isolated script world the drop is delivered from: the page's own
// globals never see the helper or the drop's mark.
constexpr const char* kDropWorld = "tallowmere-drops";

constexpr const char* kPortalBusName = "org.freedesktop.portal.Documents";
constexpr const char* kPortalPath = "/org/freedesktop/portal/documents";
constexpr const char* kPortalInterface = "org.freedesktop.portal.FileTransfer";
constexpr int kPortalTimeoutMs = 10000;
// The info number of the portal target in the view's drop targets: apart
// from the engine's own.
constexpr guint kPortalTargetInfo = 0x70f7;

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  StrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));  // file: URIs only
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

std::vector<std::string> target_names(GdkDragContext* context) {
  std::vector<std::string> names;
  for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
    GCharPtr name(gdk_atom_name(GDK_POINTER_TO_ATOM(item->data)));
    if (name) names.emplace_back(name.get());
  }
  return names;
}

// A dropped file, open and judged, waiting to be read.
struct OpenedFile {
  std::string name;  // the base name it was dropped under
  ObjectRef<GInputStream> stream;
  std::string contents;  // sized to the file; filled by the read
};

std::optional<std::string> real_path_of(const char* path) {
  char* real = realpath(path, nullptr);
  if (real == nullptr) return std::nullopt;
  std::string result(real);
  free(real);
  return result;
}

// Opens the file when it may be read: judged by its name before it is
// opened (no device or pipe is ever opened) and again by the open
// descriptor (a name swapped in between plays no part).
std::optional<OpenedFile> open_dropped_file(const std::string& path) {
  struct stat named {};
  struct statfs named_fs {};
  if (stat(path.c_str(), &named) != 0 || statfs(path.c_str(), &named_fs) != 0) return std::nullopt;
  auto real = real_path_of(path.c_str());
  if (!real) return std::nullopt;
  if (!may_read_dropped_file({*real, S_ISREG(named.st_mode), static_cast<std::uint64_t>(named.st_size),
                              is_kernel_file_system(static_cast<std::int64_t>(named_fs.f_type))})) {
    return std::nullopt;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  OpenedFile file;
  file.stream = ObjectRef<GInputStream>::adopt(g_unix_input_stream_new(fd, TRUE));  // closes fd from here on
  struct stat opened {};
  struct statfs opened_fs {};
  if (fstat(fd, &opened) != 0 || fstatfs(fd, &opened_fs) != 0) return std::nullopt;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return std::nullopt;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::optional<std::string> where = real_path_of(link.c_str());
  if (!may_read_dropped_file({where.value_or(*real), S_ISREG(opened.st_mode),
                              static_cast<std::uint64_t>(opened.st_size),
                              is_kernel_file_system(static_cast<std::int64_t>(opened_fs.f_type))})) {
    return std::nullopt;
  }
  GCharPtr base(g_path_get_basename(path.c_str()));
  file.name = base.get();
  file.contents.resize(static_cast<std::size_t>(opened.st_size));
  return file;
}

// The files among the paths that may be read, while their sizes together
// stay within the limit; nothing when they do not.
std::optional<std::vector<OpenedFile>> open_dropped_files(const std::vector<std::string>& paths) {
  std::vector<OpenedFile> files;
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    auto file = open_dropped_file(path);
    if (!file) continue;
    total += file->contents.size();
    if (total > kDropByteLimit) return std::nullopt;
    files.push_back(std::move(*file));
  }
  return files;
}

std::string new_token() {
  GCharPtr uuid(g_uuid_string_random());
  return uuid.get();
}

}  // namespace

// One drop taken from the engine, from the drop until its files have been
// delivered or refused.
struct PendingDrop : std::enable_shared_from_this<PendingDrop> {
  PendingDrop(WebKitWebView* target, std::shared_ptr<const DropAdmission> admission, GdkDragContext* drag, guint when)
      : view(target), accepts(std::move(admission)), context(ObjectRef<GdkDragContext>::retain(drag)), time(when) {}
  ~PendingDrop() { finish(false); }

  WeakObject<WebKitWebView> view;
  std::shared_ptr<const DropAdmission> accepts;
  ObjectRef<GdkDragContext> context;
  guint time;
  double x = 0;
  double y = 0;
  std::string token = new_token();
  std::vector<OpenedFile> files;
  std::vector<std::optional<DroppedFile>> read;
  std::size_t reads_left = 0;
  bool finished = false;

  bool admits(const std::optional<std::string>& document_url) const {
    return document_url && !document_url->empty() && accepts && *accepts && (*accepts)(*document_url);
  }

  // Ends the drag for its source: taken or not.
  void finish(bool taken) {
    if (finished || !context) return;
    finished = true;
    gtk_drag_finish(context.get(), taken, FALSE, time);
  }

  // Runs a script in the drop's world of the top document; `then` gets its
  // string value (nothing on any failure, or when the view is gone).
  void ask(const std::string& script, void (*then)(PendingDrop&, std::optional<std::string>)) {
    ObjectRef<WebKitWebView> target = view.lock();
    if (!target) {
      then(*this, std::nullopt);
      return;
    }
    struct Call {
      std::shared_ptr<PendingDrop> drop;
      void (*then)(PendingDrop&, std::optional<std::string>);
    };
    auto done = [](GObject* source, GAsyncResult* result, gpointer data) {
      std::unique_ptr<Call> call(static_cast<Call*>(data));
      guarded("file drop", [&] {
        ErrorHolder error;
        auto value = ObjectRef<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        std::optional<std::string> text;
        if (value && jsc_value_is_string(value.get())) {
          GCharPtr chars(jsc_value_to_string(value.get()));
          text = to_string(chars.get());
        } else if (error) {
          diag("a drop script failed: {}", error_message(error));
        }
        call->then(*call->drop, std::move(text));
      });
    };
    webkit_web_view_evaluate_javascript(target.get(), script.c_str(), static_cast<gssize>(script.size()), kDropWorld,
                                        nullptr, nullptr, done, new Call{shared_from_this(), then});
  }

  // The drop: the document the user dropped on is marked and judged by its
  // own address before any file is read.
  void start() {
    ask(file_drop_mark_script(token), [](PendingDrop& drop, std::optional<std::string> document_url) {
      const bool admitted = drop.admits(document_url);
      drop.finish(admitted);
      if (!admitted) {
        drop.files.clear();
        return;
      }
      drop.read_files();
    });
  }

  void read_files() {
    read.resize(files.size());
    reads_left = files.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
      struct Read {
        std::shared_ptr<PendingDrop> drop;
        std::size_t index;
      };
      auto done = [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Read> read(static_cast<Read*>(data));
        guarded("file drop", [&] { read->drop->file_read(G_INPUT_STREAM(source), result, read->index); });
      };
      OpenedFile& file = files[i];
      g_input_stream_read_all_async(file.stream.get(), file.contents.data(), file.contents.size(), G_PRIORITY_DEFAULT,
                                    nullptr, done, new Read{shared_from_this(), i});
    }
  }

  void file_read(GInputStream* stream, GAsyncResult* result, std::size_t index) {
    gsize length = 0;
    ErrorHolder error;
    OpenedFile& file = files[index];
    if (g_input_stream_read_all_finish(stream, result, &length, error.out())) {
      file.contents.resize(std::min<std::size_t>(length, file.contents.size()));
      GCharPtr display(g_filename_display_name(file.name.c_str()));
      const auto* bytes = reinterpret_cast<const guchar*>(file.contents.data());
      GCharPtr content_type(
          g_content_type_guess(file.name.c_str(), bytes, std::min<gsize>(file.contents.size(), 4096), nullptr));
      GCharPtr mime(g_content_type_get_mime_type(content_type.get()));
      GCharPtr base64(g_base64_encode(bytes, file.contents.size()));
      read[index] = DroppedFile{display.get(), mime ? mime.get() : "", base64 ? base64.get() : ""};
    } else {
      diag("a dropped file could not be read: {}", error_message(error));
    }
    std::string().swap(file.contents);
    file.stream.reset();
    if (--reads_left == 0) reads_ended();
  }

  // The reads are over: the same document is asked again and judged by its
  // address now; the delivery itself checks the mark once more.
  void reads_ended() {
    ask(file_drop_check_script(token), [](PendingDrop& drop, std::optional<std::string> document_url) {
      if (!drop.admits(document_url)) {
        diag("dropped files withheld: the document changed or no longer qualifies");
        return;
      }
      drop.deliver();
    });
  }

  void deliver() {
    std::vector<DroppedFile> ready;
    for (auto& file : read) {
      if (file) ready.push_back(std::move(*file));
    }
    read.clear();
    ObjectRef<WebKitWebView> target = view.lock();
    if (!target || ready.empty()) return;
    const std::string script = file_drop_script(ready, x, y, token);
    webkit_web_view_evaluate_javascript(target.get(), script.c_str(), static_cast<gssize>(script.size()), kDropWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // The portal's list for the key the drag gave.
  void retrieve_portal_files(const std::string& key) {
    ErrorHolder error;
    auto bus = ObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
      diag("no session bus for the portal's files: {}", error_message(error));
      finish(false);
      return;
    }
    auto done = [](GObject* source, GAsyncResult* result, gpointer data) {
      std::unique_ptr<std::shared_ptr<PendingDrop>> drop(static_cast<std::shared_ptr<PendingDrop>*>(data));
      guarded("file drop", [&] {
        ErrorHolder failure;
        VariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, failure.out()));
        std::vector<std::string> paths;
        if (reply) {
          StrvPtr list;
          g_variant_get(reply.get(), "(^as)", list.out());
          for (gchar** path = list.get(); path != nullptr && *path != nullptr; ++path) paths.emplace_back(*path);
        } else {
          diag("the portal gave no files: {}", error_message(failure));
        }
        (*drop)->portal_files(paths);
      });
    };
    GVariant* options = g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
    g_dbus_connection_call(bus.get(), kPortalBusName, kPortalPath, kPortalInterface, "RetrieveFiles",
                           g_variant_new("(s@a{sv})", key.c_str(), options), G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, done,
                           new std::shared_ptr<PendingDrop>(shared_from_this()));
  }

  void portal_files(const std::vector<std::string>& paths) {
    auto opened = open_dropped_files(paths);
    if (!opened || opened->empty()) {
      finish(false);
      return;
    }
    files = std::move(*opened);
    start();
  }
};

FileDrops::FileDrops(WebKitWebView* view, DropAdmission accepts)
    : view_(view), accepts_(std::make_shared<const DropAdmission>(std::move(accepts))) {
  received_ = SignalConnection(view, g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), this));
  dropped_ = SignalConnection(view, g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this));
  // GTK hands a drop's data only for targets of the widget's drop target
  // list: the portal's is added to the engine's (after its own, so that the
  // engine's choice of a target for a drag stays as it was).
  GdkAtom portal = gdk_atom_intern_static_string(kPortalFilesTarget);
  GtkTargetList* targets = gtk_drag_dest_get_target_list(GTK_WIDGET(view));
  if (targets != nullptr && !gtk_target_list_find(targets, portal, nullptr)) {
    gtk_target_list_add(targets, portal, 0, kPortalTargetInfo);
  }
}

// Runs before the engine's own handler, which goes on to see the same data
// (all but the portal key this asked for itself).
void FileDrops::on_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                 guint, gpointer self_pointer) {
  auto* self = static_cast<FileDrops*>(self_pointer);
  guarded("file drop", [&] {
    GCharPtr target(gdk_atom_name(gtk_selection_data_get_target(data)));
    if (target.get() == nullptr) return;
    if (g_strcmp0(target.get(), kPortalFilesTarget) == 0) {
      if (!self->awaiting_portal_ || self->awaiting_portal_->context.get() != context) return;
      g_signal_stop_emission_by_name(widget, "drag-data-received");
      std::shared_ptr<PendingDrop> drop = std::move(self->awaiting_portal_);
      gint length = 0;
      const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
      std::string key = bytes != nullptr && length > 0
                            ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))
                            : std::string();
      key = key.substr(0, key.find('\0'));
      if (key.empty()) {
        drop->finish(false);
        return;
      }
      drop->retrieve_portal_files(key);
      return;
    }
    if (g_strcmp0(target.get(), kUriListTarget) != 0) return;
    self->drag_ = ObjectRef<GdkDragContext>::retain(context);
    self->paths_ = local_paths(data);
  });
}

gboolean FileDrops::on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer self_pointer) {
  auto* self = static_cast<FileDrops*>(self_pointer);
  gboolean taken = FALSE;
  guarded("file drop", [&] {
    const DropFileList list =
        choose_drop_file_list(gtk_drag_get_source_widget(context) != nullptr, target_names(context));
    std::vector<std::string> paths;
    if (context == self->drag_.get()) paths = std::move(self->paths_);
    self->drag_.reset();
    self->paths_.clear();
    if (list == DropFileList::None) return;
    // The page refused the drop while it was dragged over.
    if (gdk_drag_context_get_selected_action(context) == 0) return;
    // A first look by the view's address; the document itself is asked next.
    if (!*self->accepts_ || !(*self->accepts_)(to_string(webkit_web_view_get_uri(self->view_)))) return;

    auto drop = std::make_shared<PendingDrop>(self->view_, self->accepts_, context, time);
    const double zoom = webkit_web_view_get_zoom_level(self->view_);
    drop->x = zoom > 0 ? x / zoom : x;
    drop->y = zoom > 0 ? y / zoom : y;
    if (list == DropFileList::Portal) {
      // Taken: the key arrives in drag-data-received.
      self->awaiting_portal_ = drop;
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kPortalFilesTarget), time);
      taken = TRUE;
      return;
    }
    auto files = open_dropped_files(paths);
    if (!files || files->empty()) {
      drop->finished = true;  // left to the engine, which finishes it
      return;
    }
    drop->files = std::move(*files);
    drop->start();
    // Taken: the engine neither delivers it nor opens the file.
    taken = TRUE;
  });
  return taken;
}

}  // namespace tallowmere::shell::gtk
