// The notification component: the page's web notifications, forwarded by the
// notification bridge script, become native notifications sent in the name
// of the application identifier.
//
// Every page notification offers the default action. What becomes of it
// (shown, failed, clicked, closed) is reported to the page-event hook with
// the page's own name for it, so that the program can bring the window
// forward and fire the events of the page's Notification object. A
// notification with the tag of one still shown replaces it; "close"
// withdraws one. A page's icon is fetched by the program (see
// notification_content.h); notifications still leave in the order they were
// made, a notification whose icon is being fetched holding up the ones after
// it for at most the fetch's time limit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/result.h"
#include "services/notifications/notification_options.h"
#include "shell/app.h"

namespace tallowmere::notifications {

enum class PageEventKind { Show, Click, Close, Error };

struct PageEvent {
  PageEventKind kind = PageEventKind::Show;
  // The page's name for the notification; an empty document for a
  // notification the page gave no name.
  PageNotification notification;
  std::string activation_token;  // Click: the notification service's token for the window
};

struct NotificationHooks {
  // Fetches an image file (bounded in size and time); runs on a task. Empty:
  // page icons are never fetched.
  std::function<Result<std::vector<std::uint8_t>>(shell::App& app, const std::string& url)> fetch_icon;
  // Interface thread.
  std::function<void(shell::App& app, const PageEvent& event)> on_page_event;
};

class NotificationService final : public shell::Service {
 public:
  // The most notifications the component keeps track of (the oldest is
  // forgotten first), waits with for an icon, and fetches icons for at once.
  static constexpr std::size_t kTracked = 128;
  static constexpr std::size_t kQueued = 64;
  static constexpr std::size_t kFetches = 4;

  // app_id: the application identifier the notifications are sent in the
  // name of (and the name of its icon); default_title: the product name, for
  // options without a title; app_domain: the hosted domain, whose https hosts
  // may give icons.
  NotificationService(std::string app_id, std::string default_title, std::string app_domain = {},
                      NotificationHooks hooks = {});
  ~NotificationService() override;

  std::string_view name() const override { return "notification"; }
  // notify, close, request_permission and is_permission_granted; nullopt for
  // every other command.
  std::optional<shell::CommandReply> handle_command(shell::App& app, std::string_view command,
                                                    const std::string& args_json) override;

  // The native notification for these options (without events or picture).
  shell::NativeNotification native_notification(const NotificationOptions& options) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::string app_id_;
  std::string default_title_;
  std::string app_domain_;
};

}  // namespace tallowmere::notifications
