// Files dropped on a web view, handed to the page. WebKitGTK lists a file
// dragged in from another program to the page's drop handlers by its types
// only, with no File objects, so an upload by drag and drop could never
// work. This follows the drag: the file list it carries (text/uri-list, as
// file managers offer it) is noted as the view receives it, and a drop of
// local files is taken from the engine and delivered to the page as an HTML
// drop event holding the files (see file_drop_script.h). The files are read
// off the interface thread's back (GIO's asynchronous reads); a drop above
// kDropByteLimit, of no regular file, or that the page refused while it was
// dragged over is left to the engine. The engine never opens a dropped file
// in the view: the navigation policy refuses file addresses.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

class FileDrops {
 public:
  explicit FileDrops(WebKitWebView* view);
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

 private:
  static void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                               gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);

  WebKitWebView* view_;
  // The drag whose files are known. Held, so that a later drag can never
  // come at the same address.
  ObjectRef<GdkDragContext> drag_;
  std::vector<std::string> paths_;
  SignalConnection received_;
  SignalConnection dropped_;
};

}  // namespace tallowmere::shell::gtk
