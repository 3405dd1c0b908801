// Downloads of one web view, wired to WebKit's download signals. The web
// view's on_download hook says where a download goes; the file is written
// under a temporary name in that folder and moved to its final name, never
// over an existing file, only when it is complete, so a failed or cancelled
// download leaves nothing behind. Progress and the outcome go to the
// on_download_update hook. Whether the user's own click or key led to a
// download is taken from the navigation that asked for its address (seen
// here before the navigation hook decides it).
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "shell/gtk/glib_holders.h"
#include "shell/window.h"

namespace tallowmere::shell::gtk {

class ViewDownloads {
 public:
  // Takes the downloads of `view` among those of `context`. Made before the
  // view's navigation hooks are connected, so that it sees every navigation.
  ViewDownloads(WebKitWebContext* context, WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks);
  ViewDownloads(const ViewDownloads&) = delete;
  ViewDownloads& operator=(const ViewDownloads&) = delete;
  ~ViewDownloads() = default;

  // Downloads `uri` into the file the user chose ("Save Image As…", the PDF
  // viewer's save): written and published like every download (never over
  // an existing file), without asking the on_download hook where.
  void save_as(const std::string& uri, const DownloadTarget& target);

 private:
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  // Whether the latest navigation to url came from a user gesture; that
  // navigation is then forgotten.
  bool take_gesture(const std::string& url);

  struct Action {
    std::string url;
    bool user_gesture = false;
  };
  static constexpr std::size_t kRememberedActions = 32;

  WebKitWebView* view_;  // not owned: the window owns it and outlives this
  std::shared_ptr<const WebViewHooks> hooks_;
  std::deque<Action> actions_;  // the latest navigations asked for, oldest first
  SignalConnection started_;
  SignalConnection policy_;
};

}  // namespace tallowmere::shell::gtk
