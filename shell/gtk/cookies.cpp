/*
 * Reads the session cookies of the shared web context and puts saved ones back. A read starts on
 * the interface thread, and its answer reaches the caller through a PendingRead that both sides
 * hold, so it stays valid even if the caller has given up. Adds are counted in one process-wide
 * AddGate; work handed to after_cookies_added waits until the count is zero or the time limit
 * opens the gate. The gate has no lock, so adding and waiting belong on the interface thread.
 */
#include "shell/gtk/cookies.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "lib/diag.h"
#include "shell/gtk/glib_holders.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/ui_call.h"
#include "shell/gtk/web_context.h"

namespace tallowmere::shell::gtk {

namespace {

constexpr auto kReadLimit = std::chrono::seconds(3);
constexpr guint kAddLimitMs = 2000;

WebKitCookieManager* cookie_manager(const std::string& app_id) {
  WebKitWebContext* context = shared_web_context(app_id);
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  return webkit_website_data_manager_get_cookie_manager(data);
}

std::string same_site_name(SoupSameSitePolicy policy) {
  switch (policy) {
    case SOUP_SAME_SITE_POLICY_STRICT:
      return "Strict";
    case SOUP_SAME_SITE_POLICY_LAX:
      return "Lax";
    default:
      return "None";
  }
}

// The inverse of same_site_name. The match is exact, so an empty or unknown name, or "strict" in
// lower case, gives None.
SoupSameSitePolicy same_site_policy(const std::string& name) {
  if (name == "Strict") return SOUP_SAME_SITE_POLICY_STRICT;
  if (name == "Lax") return SOUP_SAME_SITE_POLICY_LAX;
  return SOUP_SAME_SITE_POLICY_NONE;
}

// The answer of one read, shared by the engine's callback and the caller.
struct PendingRead {
  std::promise<Result<std::vector<Cookie>>> promise;
  std::shared_future<Result<std::vector<Cookie>>> future = promise.get_future().share();
  bool done = false;  // interface thread
};

void on_all_cookies(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<PendingRead>> holder(static_cast<std::shared_ptr<PendingRead>*>(data));
  PendingRead& pending = **holder;
  guarded("session cookies", [&] {
    ErrorHolder error;
    GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, error.out());
    std::vector<Cookie> cookies;
    for (GList* item = list; item != nullptr; item = item->next) {
      auto* cookie = static_cast<SoupCookie*>(item->data);
      // No expiry date marks a session cookie; persistent ones are passed over.
      if (soup_cookie_get_expires(cookie) == nullptr) {
        cookies.push_back(Cookie{to_string(soup_cookie_get_name(cookie)), to_string(soup_cookie_get_value(cookie)),
                                 to_string(soup_cookie_get_domain(cookie)), to_string(soup_cookie_get_path(cookie)),
                                 soup_cookie_get_secure(cookie) != FALSE, soup_cookie_get_http_only(cookie) != FALSE,
                                 same_site_name(soup_cookie_get_same_site_policy(cookie))});
      }
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (error) {
      pending.promise.set_value(fail(error_message(error)));
    } else {
      pending.promise.set_value(std::move(cookies));
    }
  });
  // Set outside the guarded block, so the loop in read_session_cookies ends even if no answer
  // could be stored; the future is then not ready and the read fails.
  pending.done = true;
}

void start_read(const std::string& app_id, const std::shared_ptr<PendingRead>& pending) {
  webkit_cookie_manager_get_all_cookies(cookie_manager(app_id), nullptr, on_all_cookies,
                                        new std::shared_ptr<PendingRead>(pending));
}

// The cookies being added and the work waiting for them. Interface thread.
struct AddGate {
  int pending = 0;
  std::vector<std::function<void()>> waiting;
  SourceHandle limit;

  // The count is zeroed and the list moved out before any work runs, so work that calls
  // after_cookies_added again runs at once and does not change the list being walked.
  void open() {
    pending = 0;
    limit.reset();
    auto work = std::move(waiting);
    waiting.clear();
    for (auto& w : work) guarded("after cookies", w);
  }
};

AddGate& add_gate() {
  static AddGate gate;
  return gate;
}

void on_cookie_added(GObject* source, GAsyncResult* result, gpointer) {
  ErrorHolder error;
  if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, error.out())) {
    diag("session cookies: one could not be added: {}", error ? error_message(error) : std::string("unknown"));
  }
  AddGate& gate = add_gate();
  // A failed add counts as answered too, so one bad cookie does not hold up the rest. Once the
  // limit has opened the gate the count is 0, and an answer that finds it so changes nothing.
  if (gate.pending > 0 && --gate.pending == 0) gate.open();
}

}  // namespace

Result<std::vector<Cookie>> read_session_cookies(UiLoop& loop, const std::string& app_id) {
  auto pending = std::make_shared<PendingRead>();
  std::chrono::steady_clock::duration wait = kReadLimit;
  if (loop.on_ui_thread()) {
    // The answer comes through this thread's main loop: run it meanwhile.
    start_read(app_id, pending);
    bool expired = false;
    // Fires after 3000 ms and so also wakes the blocking iteration below. Other sources run in
    // that loop too, so callers must allow for reentry.
    SourceHandle limit(g_timeout_add(
        static_cast<guint>(std::chrono::milliseconds(kReadLimit).count()),
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired));
    while (!pending->done && !expired) g_main_context_iteration(nullptr, TRUE);
    if (expired) limit.release();  // removed itself
    // The loop has done the waiting: either the answer is there or the time is up.
    wait = std::chrono::seconds(0);
  } else {
    // Only the start runs on the interface thread; this thread then waits on the future, for up to
    // kReadLimit.
    auto started = call_on_ui(loop, [&app_id, pending]() -> Status {
      start_read(app_id, pending);
      return {};
    });
    if (!started) return fail(started.error());
  }
  if (pending->future.wait_for(wait) != std::future_status::ready) {
    return fail("the engine did not answer with its cookies in time");
  }
  return pending->future.get();
}

void add_session_cookies(const std::string& app_id, const std::vector<Cookie>& cookies) {
  if (cookies.empty()) return;
  AddGate& gate = add_gate();
  WebKitCookieManager* manager = cookie_manager(app_id);
  for (const auto& c : cookies) {
    // A max-age of -1 makes a session cookie: it ends with this process, as
    // the one it was saved from would have.
    SoupCookie* cookie = soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(), c.path.c_str(), -1);
    soup_cookie_set_secure(cookie, c.secure);
    soup_cookie_set_http_only(cookie, c.http_only);
    soup_cookie_set_same_site_policy(cookie, same_site_policy(c.same_site));
    ++gate.pending;
    webkit_cookie_manager_add_cookie(manager, cookie, nullptr, on_cookie_added, nullptr);
    soup_cookie_free(cookie);
  }
  // A batch added while a limit is running shares it: 1500 ms in, it has 500 ms left.
  if (!gate.limit) {
    gate.limit.reset(g_timeout_add(
        kAddLimitMs,
        [](gpointer) -> gboolean {
          // The order matters: release comes before open(), which resets limit, and the message
          // before open(), which zeroes the count.
          AddGate& g = add_gate();
          g.limit.release();  // this source ends by returning G_SOURCE_REMOVE
          diag("session cookies: {} not confirmed in time; loading anyway", g.pending);
          g.open();
          return G_SOURCE_REMOVE;
        },
        nullptr));
  }
}

// Call after add_session_cookies. With nothing pending the work runs before this returns;
// otherwise it runs later, in the order it was handed in.
void after_cookies_added(std::function<void()> work) {
  AddGate& gate = add_gate();
  if (gate.pending == 0) {
    work();
    return;
  }
  gate.waiting.push_back(std::move(work));
}

}  // namespace tallowmere::shell::gtk
