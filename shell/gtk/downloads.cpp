#include "shell/gtk/downloads.h"

#include <glib/gstdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <string>

#include "lib/diag.h"
#include "lib/file_lock.h"
#include "lib/unique_file.h"
#include "shell/gtk/guarded.h"

namespace tallowmere::shell::gtk {

namespace {

std::atomic<std::uint64_t> next_download_id{1};

// One download from its start to its end; owned by the WebKitDownload (freed
// with it), so no signal outlives it.
constexpr const char* kJobKey = "tallowmere-download-job";
constexpr const char* kChosenKey = "tallowmere-download-chosen";

struct DownloadJob {
  std::uint64_t id = 0;
  std::shared_ptr<const WebViewHooks> hooks;
  std::string page_url;
  std::string folder;
  std::string file_name;
  std::string temp_path;
  std::optional<DownloadTarget> chosen;  // the user's own choice of file: the hook is not asked
  bool user_gesture = false;             // the navigation that led to it came from the user
  bool answered = false;                 // the hook's answer has been carried out
  // Held on the hidden file while the download runs: a later start's
  // clean-up removes only such files that no running instance holds.
  std::optional<FileLock> temp_lock;
  bool refused = false;  // cancelled by the hook: nothing to report
  bool ended = false;    // failed or finished has been handled
};

void report(const DownloadJob& job, const DownloadUpdate& update) {
  if (!job.hooks || !job.hooks->on_download_update) return;
  guarded("download hook", [&] { job.hooks->on_download_update(update); });
}

void report_failed(DownloadJob& job, const std::string& reason) {
  DownloadUpdate update;
  update.id = job.id;
  update.kind = DownloadUpdateKind::Failed;
  update.file_name = job.file_name;
  update.reason = reason;
  report(job, update);
}

void remove_temp(DownloadJob& job) {
  if (job.temp_path.empty()) return;
  if (g_remove(job.temp_path.c_str()) != 0 && errno != ENOENT) diag("cannot remove {}", job.temp_path);
  job.temp_path.clear();
  job.temp_lock.reset();
}

// Where the answered download goes; nothing cancels it.
void apply_target(WebKitDownload* download, DownloadJob* job, std::optional<DownloadTarget> target) {
  if (job->answered || job->ended) return;  // answered before, or over
  job->answered = true;
  if (!target) {
    job->refused = true;
    webkit_download_cancel(download);
    return;
  }
  job->folder = target->folder;
  job->file_name = target->file_name;
  if (g_mkdir_with_parents(job->folder.c_str(), 0777) != 0) {
    const int error = errno;
    job->refused = true;  // reported here, not again when the cancel fails it
    report_failed(*job, std::strerror(error));
    webkit_download_cancel(download);
    return;
  }
  // A hidden name of our own in the same folder: the final rename stays
  // within one file system, and a name the server chose never matters here.
  std::string temp = job->folder + "/" + std::string(kPartialDownloadPrefix) + "XXXXXX";
  int fd = g_mkstemp(temp.data());
  if (fd < 0) {
    const int error = errno;
    job->refused = true;
    report_failed(*job, std::strerror(error));
    webkit_download_cancel(download);
    return;
  }
  // The finished file gets the usual bits of a new file (0666 less the
  // user's mask), not mkstemp's private 0600.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  job->temp_lock = FileLock::try_adopt(fd);  // owns fd from here on
  job->temp_path = temp;
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, temp.c_str());
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  DownloadRequest request;
  WebKitURIRequest* uri_request = webkit_download_get_request(download);
  request.url = uri_request ? to_string(webkit_uri_request_get_uri(uri_request)) : std::string();
  request.page_url = job->page_url;
  request.suggested_name = to_string(suggested);
  request.user_gesture = job->user_gesture;
  if (job->chosen) {
    apply_target(download, job, job->chosen);
    return TRUE;
  }
  if (!job->hooks || !job->hooks->on_download) {
    apply_target(download, job, std::nullopt);
    return TRUE;
  }
  // The download waits (the engine allows an answer later) until the hook
  // answers; the answer holds the download, and with it the job.
  auto held = ObjectRef<WebKitDownload>::retain(download);
  DownloadAnswer answer = [held, job](std::optional<DownloadTarget> target) {
    apply_target(held.get(), job, std::move(target));
  };
  bool failed = true;  // a hook that fails cancels
  guarded("download hook", [&] {
    job->hooks->on_download(request, answer);
    failed = false;
  });
  if (failed) apply_target(download, job, std::nullopt);
  return TRUE;
}

void on_progress(WebKitDownload* download, GParamSpec*, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  if (job->refused || job->ended || job->temp_path.empty()) return;
  DownloadUpdate update;
  update.id = job->id;
  update.kind = DownloadUpdateKind::Progress;
  update.progress = webkit_download_get_estimated_progress(download);
  update.file_name = job->file_name;
  report(*job, update);
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  if (job->ended) return;
  job->ended = true;
  remove_temp(*job);
  // Only downloads that were given a target are reported: one that failed
  // before its answer arrived was never asked about.
  if (job->refused || job->folder.empty()) return;
  report_failed(*job, error != nullptr ? to_string(error->message) : std::string("unknown error"));
}

void on_finished(WebKitDownload*, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  if (job->ended) return;  // "finished" also follows "failed"
  job->ended = true;
  if (job->refused || job->temp_path.empty()) return;
  auto published = publish_without_replacing(job->temp_path, job->folder, job->file_name);
  if (!published) {
    remove_temp(*job);
    report_failed(*job, published.error().message);
    return;
  }
  job->temp_path.clear();
  job->temp_lock.reset();
  DownloadUpdate update;
  update.id = job->id;
  update.kind = DownloadUpdateKind::Finished;
  update.path = *published;
  GCharPtr base(g_path_get_basename(published->c_str()));
  update.file_name = base.get();
  update.progress = 1.0;
  report(*job, update);
}

}  // namespace

ViewDownloads::ViewDownloads(WebKitWebContext* context, WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks)
    : view_(view), hooks_(std::move(hooks)) {
  started_ =
      SignalConnection(context, g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this));
  policy_ = SignalConnection(view, g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this));
}

gboolean ViewDownloads::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* self = static_cast<ViewDownloads*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  if (request == nullptr) return FALSE;
  self->actions_.push_back(
      {to_string(webkit_uri_request_get_uri(request)), webkit_navigation_action_is_user_gesture(action) != FALSE});
  if (self->actions_.size() > kRememberedActions) self->actions_.pop_front();
  return FALSE;  // noted only: the navigation hook decides
}

bool ViewDownloads::take_gesture(const std::string& url) {
  for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
    if (it->url != url) continue;
    const bool gesture = it->user_gesture;
    actions_.erase(std::next(it).base());
    return gesture;
  }
  return false;  // no navigation seen for it: nobody's click
}

void ViewDownloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<ViewDownloads*>(data);
  if (webkit_download_get_web_view(download) != self->view_) return;  // another window's
  auto* job = new DownloadJob;
  job->id = next_download_id++;
  job->hooks = self->hooks_;
  job->page_url = to_string(webkit_web_view_get_uri(self->view_));
  WebKitURIRequest* started = webkit_download_get_request(download);
  job->user_gesture = self->take_gesture(started ? to_string(webkit_uri_request_get_uri(started)) : std::string());
  // The job lives as long as the download object and is freed with it.
  g_object_set_data_full(G_OBJECT(download), kJobKey, job, [](gpointer p) { delete static_cast<DownloadJob*>(p); });
  if (auto* chosen = static_cast<DownloadTarget*>(g_object_get_data(G_OBJECT(download), kChosenKey))) {
    job->chosen = *chosen;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), job);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), job);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), job);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), job);
}

void ViewDownloads::save_as(const std::string& uri, const DownloadTarget& target) {
  auto download = ObjectRef<WebKitDownload>::adopt(webkit_web_view_download_uri(view_, uri.c_str()));
  if (!download) return;
  // download-started may come during the call above or after it.
  if (auto* job = static_cast<DownloadJob*>(g_object_get_data(G_OBJECT(download.get()), kJobKey))) {
    job->chosen = target;
  } else {
    g_object_set_data_full(G_OBJECT(download.get()), kChosenKey, new DownloadTarget(target),
                           [](gpointer p) { delete static_cast<DownloadTarget*>(p); });
  }
}

}  // namespace tallowmere::shell::gtk
