/*
 * Carries page notifications to the native backend and brings their events back to the page.
 * "notify" gives each accepted notification a handle, tracks the page's name under it and queues
 * it; ready entries leave from the front of the queue, while icons are fetched on tasks that post
 * their result back. Events find the page's name again through the handle. Tasks and callbacks
 * hold the shared state only weakly, so whatever arrives after the service is gone is dropped.
 */
#include "services/notifications/notification_service.h"

#include <deque>
#include <map>

#include "lib/diag.h"
#include "services/notifications/notification_content.h"

namespace tallowmere::notifications {

// Interface thread only: the commands, the backend's events and the end of an
// icon fetch (posted) all run there.
struct NotificationService::State : std::enable_shared_from_this<State> {
  // An entry is ready when no icon is awaited, which includes a failed fetch; its image is then
  // empty.
  struct Queued {
    shell::NativeNotification native;
    bool ready = false;
  };

  NotificationHooks hooks;
  shell::App* app = nullptr;
  // Raised before each use and never reused, so the smallest key in `tracked` is the oldest
  // notification.
  std::uint64_t last_handle = 0;
  std::map<std::uint64_t, PageNotification> tracked;  // by handle; the oldest first
  // Points only at tracked handles: track() adds an entry and forget() takes it out. Empty tags
  // are not entered.
  std::map<std::string, std::uint64_t, std::less<>> tags;
  std::deque<Queued> queue;  // made, not yet handed to the backend, in order
  std::size_t fetches = 0;

  void track(std::uint64_t handle, PageNotification page) {
    while (tracked.size() >= kTracked) forget(tracked.begin()->first);
    // The tag has to be read before the next line moves the page away.
    if (!page.tag.empty()) tags[page.tag] = handle;
    tracked.emplace(handle, std::move(page));
  }

  // The handle is taken by value because track() passes the key of the very entry that is erased
  // here. An unknown handle does nothing.
  void forget(std::uint64_t handle) {
    auto found = tracked.find(handle);
    if (found == tracked.end()) return;
    auto tag = tags.find(found->second.tag);
    // The tag goes only while it still belongs to this handle, so forgetting an older notification
    // cannot cut off a newer one.
    if (tag != tags.end() && tag->second == handle) tags.erase(tag);
    tracked.erase(found);
  }

  void flush() {
    // Stops at the first entry still waiting, which keeps the order: if 5 waits for its icon and 6
    // is ready, both stay until 5 is done. A refused hand-over is logged and not retried.
    while (!queue.empty() && queue.front().ready) {
      if (auto status = app->backend().notify(queue.front().native); !status) {
        diag("notification not handed over: {}", status.error().message);
      }
      queue.pop_front();
    }
  }

  // Ends a fetch whatever its outcome; an empty image means no picture. The handle may have left
  // the queue meanwhile, by a close or a replacement, and then only the count changes.
  void icon_fetched(std::uint64_t handle, std::vector<std::uint8_t> image) {
    if (fetches > 0) --fetches;
    for (auto& queued : queue) {
      if (queued.native.handle != handle) continue;
      queued.native.image = std::move(image);
      queued.ready = true;
    }
    flush();
  }

  void on_native_event(std::uint64_t handle, const shell::NotificationEvent& event) {
    auto found = tracked.find(handle);
    PageEvent page_event;
    page_event.activation_token = event.activation_token;
    // Copied now, because Failed and Closed erase the entry before the hook runs.
    if (found != tracked.end()) page_event.notification = found->second;
    switch (event.kind) {
      case shell::NotificationEvent::Kind::Shown:
        if (found == tracked.end()) return;
        page_event.kind = PageEventKind::Show;
        break;
      case shell::NotificationEvent::Kind::Failed:
        if (found == tracked.end()) return;
        page_event.kind = PageEventKind::Error;
        forget(handle);
        break;
      // A click leaves the entry tracked, so a Closed event that follows still reaches the page.
      case shell::NotificationEvent::Kind::Clicked:
        // Even a notification the component forgot brings the window forward.
        page_event.kind = PageEventKind::Click;
        break;
      case shell::NotificationEvent::Kind::Closed:
        // Notifications the page closed itself, or replaced by tag, were forgotten beforehand and
        // so report no Close.
        if (found == tracked.end()) return;
        page_event.kind = PageEventKind::Close;
        forget(handle);
        break;
    }
    if (hooks.on_page_event) hooks.on_page_event(*app, page_event);
  }
};

NotificationService::NotificationService(std::string app_id, std::string default_title, std::string app_domain,
                                         NotificationHooks hooks)
    : state_(std::make_shared<State>()),
      app_id_(std::move(app_id)),
      default_title_(std::move(default_title)),
      app_domain_(std::move(app_domain)) {
  state_->hooks = std::move(hooks);
}

NotificationService::~NotificationService() = default;

shell::NativeNotification NotificationService::native_notification(const NotificationOptions& options) const {
  shell::NativeNotification native;
  native.app_id = app_id_;
  // The default stands in only for a missing title, not for an empty one.
  native.title = cut_text(options.title.value_or(default_title_), kTitleLimit);
  native.body = cut_text(options.body.value_or(""), kBodyLimit);
  // The page's icon text is never handed on: the application's own icon,
  // and the page's picture only as pixels the program fetched itself.
  native.icon = app_id_;
  native.sound = options.sound.value_or("");
  return native;
}

std::optional<shell::CommandReply> NotificationService::handle_command(shell::App& app, std::string_view command,
                                                                       const std::string& args_json) {
  State& state = *state_;
  state.app = &app;
  if (command == "notify") {
    // Both parts of the arguments are read before any tracking or queueing, so a refused command
    // leaves no trace there.
    auto options = read_notify_arguments(args_json);
    if (!options) return shell::CommandReply{false, options.error().message};
    auto page = read_page_notification(args_json, "notify");
    if (!page) return shell::CommandReply{false, page.error().message};
    // The count includes ready entries held up behind a waiting one. Checking before the tag is
    // handled means a dropped notification leaves its predecessor in place; the page still gets a
    // success reply.
    if (state.queue.size() >= kQueued) {
      diag("notification dropped: {} wait for their icons", state.queue.size());
      return shell::CommandReply{true, "null"};
    }
    shell::NativeNotification native = native_notification(*options);
    native.handle = ++state.last_handle;
    // The callback is stored in the queue, which the state owns; a shared pointer in it would keep
    // the state alive through itself.
    std::weak_ptr<State> weak = state_;
    native.on_event = [weak, handle = native.handle](const shell::NotificationEvent& event) {
      if (auto self = weak.lock()) self->on_native_event(handle, event);
    };
    // Without a name this is an empty document, number 0 and no tag. It is tracked all the same,
    // so its events reach the hook, but no "close" can match it.
    PageNotification named = page->value_or(PageNotification{});
    if (!named.tag.empty()) {
      // The earlier notification with this tag is replaced: forgotten here,
      // its place on the desktop taken by this one.
      auto earlier = state.tags.find(named.tag);
      if (earlier != state.tags.end()) {
        // Copied because forget() erases the tag entry. If handle 7 was handed over, its successor
        // 9 gets replaces = 7; if 7 is still queued, it is erased and `replaces` is not set.
        const std::uint64_t replaced = earlier->second;
        state.forget(replaced);
        // One still waiting here for its icon never leaves at all.
        if (std::erase_if(state.queue, [replaced](const State::Queued& q) { return q.native.handle == replaced; }) == 0)
          native.replaces = replaced;
      }
    }
    state.track(native.handle, named);
    auto icon = options->icon ? page_icon_address(*options->icon, app_domain_) : std::nullopt;
    // When four fetches are already running, the notification goes without its picture instead of
    // waiting for a free place.
    const bool fetch = icon && state.hooks.fetch_icon && state.fetches < kFetches;
    state.queue.push_back(State::Queued{std::move(native), !fetch});
    if (fetch) {
      // Read back from the queue, since `native` has been moved from.
      const std::uint64_t handle = state.queue.back().native.handle;
      ++state.fetches;
      shell::App* app_ptr = &app;
      const bool spawned = app.tasks().spawn([weak, app_ptr, handle, url = *icon, fetch_icon = state.hooks.fetch_icon] {
        auto image = fetch_icon(*app_ptr, url);
        if (!image) diag("notification icon not fetched: {}", image.error().message);
        // A failed fetch still posts, with no bytes; otherwise its entry would never become ready
        // and would block the queue.
        std::vector<std::uint8_t> bytes = image ? std::move(*image) : std::vector<std::uint8_t>{};
        app_ptr->post([weak, handle, bytes = std::move(bytes)]() mutable {
          if (auto self = weak.lock()) self->icon_fetched(handle, std::move(bytes));
        });
      });
      // No task means no post will come, so the count and the entry are settled here.
      if (!spawned) state.icon_fetched(handle, {});
    }
    state.flush();
    return shell::CommandReply{true, "null"};
  }
  if (command == "close") {
    auto page = read_page_notification(args_json, "close");
    if (!page) return shell::CommandReply{false, page.error().message};
    if (!page->has_value()) return shell::CommandReply{false, "invalid arguments for close: missing `notification`"};
    const PageNotification& named = **page;
    for (const auto& [handle, tracked] : state.tracked) {
      if (tracked.document != named.document || tracked.id != named.id) continue;
      // Copied because forget() erases the entry this loop stands on; for the same reason the loop
      // must end with the break.
      const std::uint64_t found = handle;
      state.forget(found);
      // Not yet handed over (its icon is on the way): it never leaves.
      std::erase_if(state.queue, [found](const State::Queued& q) { return q.native.handle == found; });
      // The removed entry may have been the one holding up ready ones behind it.
      state.flush();
      ignore(app.backend().withdraw_notification(found));
      break;
    }
    return shell::CommandReply{true, "null"};
  }
  if (command == "request_permission") return shell::CommandReply{true, "\"granted\""};
  if (command == "is_permission_granted") return shell::CommandReply{true, "true"};
  return std::nullopt;
}

}  // namespace tallowmere::notifications
