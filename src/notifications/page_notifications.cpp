/*
 * Links notifications to the web page that raised them, through two hooks handed out as one
 * object. One downloads a notification's icon into memory within limits of time and size. The
 * other carries what happened to a notification back into the main window by running a script
 * there; a click also raises the window and may count as a user gesture.
 */
#include "src/notifications/page_notifications.h"

#include <fmt/format.h>

#include <chrono>

#include "lib/diag.h"
#include "lib/url.h"
#include "services/updater/common/http_client.h"
#include "services/updater/common/request_proxy.h"
#include "shell/user_activation.h"
#include "src/navigation/address.h"
#include "src/page_scripts/notification_bridge.h"
#include "src/window/main_window.h"

namespace tallowmere::notifications {

namespace {

Result<std::vector<std::uint8_t>> fetch_icon(shell::App& app, const std::string& address, const std::string& agent) {
  updater::HttpRequest request;
  request.url = address;
  request.user_agent = agent;
  request.timeout = std::chrono::milliseconds(kIconTimeoutMs);
  // Only the app host the page named is asked: a redirect elsewhere is an
  // answer other than the icon, and the app's own icon stands in.
  request.follow_redirects = false;
  // The proxy is worked out for this very address, and a failed lookup ends the fetch instead of
  // falling back to a direct connection.
  auto proxy = updater::request_proxy(std::nullopt, app.backend().proxy_lookup(), address);
  if (!proxy) return fail(proxy.error().message);
  request.proxy = *proxy;
  int status = 0;
  bool too_large = false;
  std::vector<std::uint8_t> body;
  auto done = updater::make_curl_client()->get(
      request,
      [&](const updater::HttpResponseHead& head) {
        status = head.status;
        return status == 200;
      },
      [&](std::span<const std::uint8_t> piece) {
        // Tested before the piece is added, so the body never grows past kIconBytes; an icon of
        // exactly that size is accepted.
        if (body.size() + piece.size() > kIconBytes) {
          too_large = true;
          return false;
        }
        body.insert(body.end(), piece.begin(), piece.end());
        return true;
      });
  if (!done) return fail(done.error().message);
  // The status starts at 0, so a transfer that never delivered a response head fails here too.
  if (status != 200) return fail(fmt::format("the icon's server answered {}", status));
  if (too_large) return fail(fmt::format("the icon is larger than {} bytes", kIconBytes));
  return body;
}

page_scripts::NotificationEventType event_type(PageEventKind kind) {
  switch (kind) {
    case PageEventKind::Show:
      return page_scripts::NotificationEventType::Show;
    case PageEventKind::Click:
      return page_scripts::NotificationEventType::Click;
    case PageEventKind::Close:
      return page_scripts::NotificationEventType::Close;
    case PageEventKind::Error:
      return page_scripts::NotificationEventType::Error;
  }
  return page_scripts::NotificationEventType::Show;
}

// The main window shows a page of the hosted application over https.
bool shows_app_page(shell::Window& window) {
  // A window with no current address, or one that does not parse, counts as not showing the app.
  auto current = window.current_url();
  if (!current) return false;
  auto address = url::Url::parse(*current);
  return address && address->scheme() == "https" && navigation::is_app_host(*address);
}

}  // namespace

// A click raises the window first, even when the notification has no document to tell.
void on_page_event(shell::App& app, const PageEvent& event) {
  if (event.kind == PageEventKind::Click) window::show_main_window(app, event.activation_token);
  auto main = app.window(window::kMainLabel);
  if (!main) return;
  // The window may have moved to another page since the notification was shown, so the current one
  // is checked. The grant comes before the script, so that an address the page opens in its click
  // handler can pass as the user's doing.
  if (event.kind == PageEventKind::Click && shows_app_page(*main)) {
    shell::user_activation().grant(std::chrono::steady_clock::now());
  }
  if (event.notification.document.empty()) return;
  ignore(main->eval(page_scripts::notification_event_script(event.notification.document, event.notification.id,
                                                            event_type(event.kind))));
}

NotificationHooks page_notification_hooks(const config::Config& config) {
  NotificationHooks hooks;
  const std::string agent = config.product_name + "/" + config.version;
  // The lambda holds its own copy of the agent text and so does not depend on config after this
  // function returns.
  hooks.fetch_icon = [agent](shell::App& app, const std::string& address) { return fetch_icon(app, address, agent); };
  hooks.on_page_event = on_page_event;
  return hooks;
}

}  // namespace tallowmere::notifications
