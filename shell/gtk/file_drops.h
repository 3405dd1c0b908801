// Files dropped on a web view, handed to the page. WebKitGTK lists a file
// dragged in from another program to the page's drop handlers by its types
// only, with no File objects, so an upload by drag and drop could never
// work. This takes such a drop from the engine and delivers its files to the
// page as an HTML drop event (see file_drop_script.h).
//
// Only a drag from another program that is a file selection yields files
// (file_drop_policy.h): the page's own drags and dragged links stay the
// engine's, which gives them no files. The files come from the File
// Transfer portal's list when the drag offers one, else from its
// text/uri-list (noted as the view receives it). Each file is opened and
// judged by its open descriptor, then read off the interface thread's back
// (GIO's asynchronous reads). The top document is asked for its own address
// at the drop, marked, and asked again when the reads end; the files go only
// to that same document, and only while the accepts_dropped_files hook
// accepts its address. A drop above kDropByteLimit, of no readable file, or
// that the page refused while it was dragged over is left to the engine,
// which never opens a dropped file in the view: the navigation policy
// refuses file addresses.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

using DropAdmission = std::function<bool(const std::string& document_url)>;

struct PendingDrop;

class FileDrops {
 public:
  FileDrops(WebKitWebView* view, DropAdmission accepts);
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

 private:
  static void on_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                               guint, gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);

  WebKitWebView* view_;
  std::shared_ptr<const DropAdmission> accepts_;
  // The drag whose uri-list is known. Held, so that a later drag can never
  // come at the same address.
  ObjectRef<GdkDragContext> drag_;
  std::vector<std::string> paths_;
  // A drop taken whose portal key has been asked for.
  std::shared_ptr<PendingDrop> awaiting_portal_;
  SignalConnection received_;
  SignalConnection dropped_;
};

}  // namespace tallowmere::shell::gtk
