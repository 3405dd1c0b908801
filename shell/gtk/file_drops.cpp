#include "shell/gtk/file_drops.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "lib/diag.h"
#include "shell/file_drop_script.h"

namespace tallowmere::shell::gtk {

namespace {

// The isolated script world the drop is delivered from: the page's own
// globals never see the helper.
constexpr const char* kDropWorld = "tallowmere-drops";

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

// The regular files among the paths, while their sizes together stay within
// the limit; nothing when they do not.
std::optional<std::vector<std::string>> files_to_hand_over(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    GStatBuf info;
    if (g_stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    total += static_cast<std::uint64_t>(info.st_size);
    if (total > kDropByteLimit) return std::nullopt;
    files.push_back(path);
  }
  return files;
}

// One drop's files being read; delivered to the view (if it is still there)
// once the last read has ended.
struct PendingDrop {
  explicit PendingDrop(WebKitWebView* target) : view(target) {}

  WeakObject<WebKitWebView> view;
  double x = 0;
  double y = 0;
  std::vector<std::optional<DroppedFile>> files;
  std::size_t reads_left = 0;

  void deliver() {
    std::vector<DroppedFile> read;
    for (auto& file : files) {
      if (file) read.push_back(std::move(*file));
    }
    ObjectRef<WebKitWebView> target = view.lock();
    if (!target || read.empty()) return;
    const std::string script = file_drop_script(read, x, y);
    webkit_web_view_evaluate_javascript(target.get(), script.c_str(), static_cast<gssize>(script.size()), kDropWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  }
};

struct FileRead {
  std::shared_ptr<PendingDrop> drop;
  std::size_t index;
};

void on_file_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FileRead> read(static_cast<FileRead*>(data));
  GFile* file = G_FILE(source);
  char* contents = nullptr;
  gsize length = 0;
  ErrorHolder error;
  if (g_file_load_contents_finish(file, result, &contents, &length, nullptr, error.out())) {
    GCharPtr owned(contents);
    GCharPtr name(g_file_get_basename(file));
    GCharPtr display(g_filename_display_name(name.get()));
    GCharPtr content_type(g_content_type_guess(name.get(), reinterpret_cast<const guchar*>(contents),
                                               std::min<gsize>(length, 4096), nullptr));
    GCharPtr mime(g_content_type_get_mime_type(content_type.get()));
    GCharPtr base64(g_base64_encode(reinterpret_cast<const guchar*>(contents), length));
    read->drop->files[read->index] =
        DroppedFile{display.get(), mime ? mime.get() : "", base64.get() != nullptr ? base64.get() : ""};
  } else {
    diag("a dropped file could not be read: {}", error_message(error));
  }
  if (--read->drop->reads_left == 0) read->drop->deliver();
}

}  // namespace

FileDrops::FileDrops(WebKitWebView* view) : view_(view) {
  received_ = SignalConnection(view, g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), this));
  dropped_ = SignalConnection(view, g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this));
}

// Runs before the engine's own handler, which goes on to see the same data.
void FileDrops::on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                                 gpointer self_pointer) {
  auto* self = static_cast<FileDrops*>(self_pointer);
  GCharPtr target(gdk_atom_name(gtk_selection_data_get_target(data)));
  if (target.get() == nullptr || g_strcmp0(target.get(), "text/uri-list") != 0) return;
  self->drag_ = ObjectRef<GdkDragContext>::retain(context);
  self->paths_ = local_paths(data);
}

gboolean FileDrops::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self_pointer) {
  auto* self = static_cast<FileDrops*>(self_pointer);
  if (context != self->drag_.get() || self->paths_.empty()) return FALSE;
  // The page refused the drop while it was dragged over.
  if (gdk_drag_context_get_selected_action(context) == 0) return FALSE;
  std::optional<std::vector<std::string>> files = files_to_hand_over(self->paths_);
  self->drag_.reset();
  self->paths_.clear();
  if (!files || files->empty()) return FALSE;

  auto drop = std::make_shared<PendingDrop>(self->view_);
  const double zoom = webkit_web_view_get_zoom_level(self->view_);
  drop->x = zoom > 0 ? x / zoom : x;
  drop->y = zoom > 0 ? y / zoom : y;
  drop->files.resize(files->size());
  drop->reads_left = files->size();
  for (std::size_t i = 0; i < files->size(); ++i) {
    auto file = ObjectRef<GFile>::adopt(g_file_new_for_path((*files)[i].c_str()));
    g_file_load_contents_async(file.get(), nullptr, on_file_read, new FileRead{drop, i});
  }
  // Taken: the engine neither delivers it nor opens the file.
  gtk_drag_finish(context, TRUE, FALSE, time);
  return TRUE;
}

}  // namespace tallowmere::shell::gtk
