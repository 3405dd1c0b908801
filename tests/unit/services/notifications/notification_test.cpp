/*
 * Follows a page's notification from the JSON arguments of its command to what the fake backend
 * would show. The first tests call the argument readers and the service directly; the later ones
 * build an App with the program's command gate, attach it to a FakeBackend and fire commands as a
 * page would. In the last fixture, hooks stand in for the icon fetch and for the events sent back
 * to the page, so a test decides when a fetch ends. That fetch runs beside the test's own thread,
 * so its state is shared under a mutex and its result shows up only once the backend's posted work
 * is drained.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/config.h"
#include "config/grant_table.h"
#include "config/origin.h"
#include "services/dialog/dialog_service.h"
#include "services/notifications/notification_content.h"
#include "services/notifications/notification_options.h"
#include "services/notifications/notification_service.h"
#include "shell/fake/fake_backend.h"
#include "src/commands/command_gate.h"

namespace tallowmere {
namespace {

using notifications::read_notify_arguments;
using shell::fake::FakeBackend;

// ----------------------------------------------------------------- options

TEST(NotificationOptions, UsedKeysAreReadAndOthersIgnored) {
  // Only title, body, icon and sound end up in the result. The other keys still need values of the
  // right type here, because a wrong type in an unused key fails the request too, as the
  // `unused_text_key` case shows.
  auto read = read_notify_arguments(R"({"options": {"title": "Hi", "body": "There", "icon": "mail", "sound": "bell",
      "tag": "t1", "data": {"x": [1, 2]}, "requireInteraction": true, "id": -7, "channelId": "c",
      "groupSummary": false, "inboxLines": ["a", "b"], "attachments": [{"id": "1"}], "extra": {},
      "schedule": "2024-01-01T09:00:00Z", "silent": true, "largeBody": "L", "iconColor": "#fff"}})");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->title, "Hi");
  EXPECT_EQ(read->body, "There");
  EXPECT_EQ(read->icon, "mail");
  EXPECT_EQ(read->sound, "bell");
}

TEST(NotificationOptions, NullAndMissingKeysAreAbsent) {
  // Null passes for keys of differing types: `id` would otherwise need an integer and `inboxLines`
  // an array.
  auto read = read_notify_arguments(R"({"options": {"title": null, "body": null, "id": null, "inboxLines": null}})");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_FALSE(read->title.has_value());
  EXPECT_FALSE(read->body.has_value());
  auto empty = read_notify_arguments(R"({"options": {}})");
  ASSERT_TRUE(empty.ok());
  // The fields are optionals, so this tests presence, not emptiness; a title given as an empty
  // text would count as present.
  EXPECT_FALSE(empty->title || empty->body || empty->icon || empty->sound);
}

// `args` is the whole argument document of the command, and `error` the complete message, compared
// word for word.
struct BadCase {
  const char* name;
  std::string args;
  std::string error;
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AWrongTypeFailsTheWholeRequest) {
  auto read = read_notify_arguments(GetParam().args);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, GetParam().error);
}

// The prefix tells where reading stopped: "invalid arguments for notify" when the outer document
// is not JSON, not an object or lacks `options`, and "invalid notification options" for anything
// inside it. The two large ids lie one step outside the 32-bit range, which runs from -2147483648
// to 2147483647. A bad array element is reported under the array's key, without its index.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    ::testing::Values(
        BadCase{"title_number", R"({"options": {"title": 5}})",
                "invalid notification options: `title`: invalid type: integer `5`, expected a string"},
        BadCase{"body_object", R"({"options": {"title": "x", "body": {}}})",
                "invalid notification options: `body`: invalid type: object, expected a string"},
        BadCase{"unused_text_key", R"({"options": {"channelId": true}})",
                "invalid notification options: `channelId`: invalid type: boolean `true`, expected a string"},
        BadCase{"id_fraction", R"({"options": {"id": 1.5}})",
                "invalid notification options: `id`: invalid type: number `1.5`, expected a 32-bit integer"},
        BadCase{"id_too_large", R"({"options": {"id": 2147483648}})",
                "invalid notification options: `id`: invalid type: integer `2147483648`, expected a 32-bit integer"},
        BadCase{"id_too_small", R"({"options": {"id": -2147483649}})",
                "invalid notification options: `id`: invalid type: integer `-2147483649`, expected a 32-bit integer"},
        BadCase{"silent_string", R"({"options": {"silent": "yes"}})",
                "invalid notification options: `silent`: invalid type: string \"yes\", expected a boolean"},
        BadCase{"inbox_line_number", R"({"options": {"inboxLines": ["a", 2]}})",
                "invalid notification options: `inboxLines`: invalid type: integer `2`, expected a string"},
        BadCase{"inbox_lines_text", R"({"options": {"inboxLines": "a"}})",
                "invalid notification options: `inboxLines`: invalid type: string \"a\", expected an array of strings"},
        BadCase{"attachments_object", R"({"options": {"attachments": {}}})",
                "invalid notification options: `attachments`: invalid type: object, expected an array"},
        BadCase{"schedule_object", R"({"options": {"schedule": {"at": "2024-01-01"}}})",
                "invalid notification options: `schedule`: invalid type: object, expected a string"},
        BadCase{"extra_array", R"({"options": {"extra": []}})",
                "invalid notification options: `extra`: invalid type: array, expected an object"},
        BadCase{"options_text", R"({"options": "Hello"})",
                "invalid notification options: invalid type: string \"Hello\", expected an object"},
        BadCase{"options_missing", R"({"title": "Hello"})", "invalid arguments for notify: missing `options`"},
        BadCase{"arguments_array", R"([1])", "invalid arguments for notify: invalid type: array, expected an object"},
        BadCase{"not_json", R"({"options": )", "invalid arguments for notify: not a JSON document"}),
    [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------- service

TEST(NotificationService, TitleFallsBackToTheProductNameAndGoesOutInTheIdentifiersName) {
  // The braces below fill title, body, icon and sound in that order.
  notifications::NotificationService service("test.app.desktop", "Tallowmere");
  auto untitled = service.native_notification({std::nullopt, std::string("Body"), std::nullopt, std::nullopt});
  EXPECT_EQ(untitled.title, "Tallowmere");
  EXPECT_EQ(untitled.body, "Body");
  EXPECT_EQ(untitled.app_id, "test.app.desktop");
  // The product name steps in only for a missing title, not for an empty one. The body has no such
  // fallback: a missing one goes out as an empty text.
  auto titled = service.native_notification({std::string(""), std::nullopt, std::string("i"), std::string("s")});
  EXPECT_EQ(titled.title, "") << "an empty title is a title";
  EXPECT_EQ(titled.body, "");
  EXPECT_EQ(titled.sound, "s");
}

TEST(NotificationService, ThePagesIconTextNeverReachesTheDesktopAndTheTextsAreCut) {
  notifications::NotificationService service("test.app.desktop", "Tallowmere", "tallowmere.test");
  // The third entry is an address on the app's own host, and even that leaves `image` empty:
  // native_notification does not fetch. Pixels are added later, on the path the PageNotifications
  // tests take.
  for (const std::string icon : {"file:///etc/passwd", "/home/u/.ssh/id_rsa", "https://tallowmere.test/a.png", "i"}) {
    auto native = service.native_notification({std::string("T"), std::nullopt, icon, std::nullopt});
    EXPECT_EQ(native.icon, "test.app.desktop") << icon;
    EXPECT_TRUE(native.image.empty()) << icon;
  }
  // Both lengths must stay above their limits, or nothing would be cut. The mark counts towards
  // the limit, hence one letter fewer than the limit in each expected text.
  auto long_one =
      service.native_notification({std::string(1000, 't'), std::string(5000, 'b'), std::nullopt, std::nullopt});
  EXPECT_EQ(long_one.title, std::string(notifications::kTitleLimit - 1, 't') + "\u2026");
  EXPECT_EQ(long_one.body, std::string(notifications::kBodyLimit - 1, 'b') + "\u2026");
}

// ------------------------------------------------- the page's own names

struct PageCase {
  const char* name;
  std::string args;
  std::optional<notifications::PageNotification> read;  // nullopt with error empty: absent
  // An empty `error` means the read must succeed and give `read`; otherwise `read` is not looked
  // at.
  std::string error;
};

class PageNames : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageNames, AreReadOrRefusedWithTheReadersText) {
  // The second argument is the command's name, which the reader puts into its messages.
  auto read = notifications::read_page_notification(GetParam().args, "notify");
  if (!GetParam().error.empty()) {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, GetParam().error);
    return;
  }
  ASSERT_TRUE(read.ok()) << read.error().message;
  // A missing name is a success holding nullopt, not an error, so the optionals are compared as a
  // whole.
  EXPECT_EQ(*read, GetParam().read);
}

// One message covers a name that is empty, too long or holds a forbidden character.
const std::string kBadDocument =
    "invalid arguments for notify: `notification`: `document` must be a name of 1 to 64 letters, digits, '-' or '_'";
// Zero, a number given as text and a number above the range share this message.
const std::string kBadId = "invalid arguments for notify: `notification`: `id` must be an integer from 1 to 2147483647";

// Lengths and ids are tried at their edges: 65 letters is one over the limit of 64, id 2147483647
// is accepted and 2147483648 is not. A missing tag reads as an empty text, but a tag of the wrong
// type fails. The `quote_in_document` case holds a name that would end a quoted string in a
// script; the allowed characters exclude that.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageNames,
    ::testing::Values(
        PageCase{"absent", R"({"options": {}})", std::nullopt, ""},
        PageCase{"null", R"({"options": {}, "notification": null})", std::nullopt, ""},
        PageCase{"full", R"({"notification": {"document": "a1-B_", "id": 7, "tag": "chat"}})",
                 notifications::PageNotification{"a1-B_", 7, "chat"}, ""},
        PageCase{"no_tag", R"({"notification": {"document": "d", "id": 2147483647}})",
                 notifications::PageNotification{"d", 2147483647u, ""}, ""},
        PageCase{"not_an_object", R"({"notification": "d"})", std::nullopt,
                 "invalid arguments for notify: `notification`: invalid type: string \"d\", expected an object"},
        PageCase{"quote_in_document", R"({"notification": {"document": "d\"); alert(1); (\"", "id": 1}})", std::nullopt,
                 kBadDocument},
        PageCase{"empty_document", R"({"notification": {"document": "", "id": 1}})", std::nullopt, kBadDocument},
        PageCase{"long_document", R"({"notification": {"document": ")" + std::string(65, 'a') + R"(", "id": 1}})",
                 std::nullopt, kBadDocument},
        PageCase{"id_zero", R"({"notification": {"document": "d", "id": 0}})", std::nullopt, kBadId},
        PageCase{"id_text", R"({"notification": {"document": "d", "id": "1"}})", std::nullopt, kBadId},
        PageCase{"id_too_large", R"({"notification": {"document": "d", "id": 2147483648}})", std::nullopt, kBadId},
        PageCase{"tag_number", R"({"notification": {"document": "d", "id": 1, "tag": 5}})", std::nullopt,
                 "invalid arguments for notify: `notification`: `tag` must be a text of at most 1024 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------- through the program's App

class ProgramCommands : public ::testing::Test {
 protected:
  // The program's notification and dialog components behind the program's gate.
  void SetUp() override {
    shell::AppBuilder builder;
    // No app domain and no hooks are given here, so these tests cover commands and plain texts,
    // not icon fetches or page events.
    builder.service(std::make_unique<notifications::NotificationService>(config_.identifier, config_.product_name));
    builder.service(std::make_unique<dialog::DialogService>());
    builder.command_gate(commands::program_command_gate(config_));
    auto built = builder.build(backend_);
    // A fatal failure in SetUp makes gtest skip the test's body, so no test runs with an empty
    // app_.
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_ = std::move(*built);
    backend_->attach(*app_);
  }

  // The defaults describe the allowed caller, the landing page in the main window, so a test names
  // only what it varies.
  shell::CommandReply send(const std::string& command, const std::string& args = "{}",
                           const std::string& page = config::LANDING_URL, const std::string& window = "main") {
    return backend_->fire_command({window, window, page, command, args});
  }

  config::Config config_ = config::build_config();
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  // Declared last and so destroyed first: the app goes while the backend it was built on and the
  // configuration still exist.
  std::unique_ptr<shell::App> app_;
};

TEST_F(ProgramCommands, NotifyFromAnAppPageShowsANativeNotificationAndAnswersNull) {
  // This `tag` sits inside `options`, where it is ignored. The tag that makes one notification
  // replace another belongs to the separate `notification` object.
  auto reply = send("plugin:notification|notify", R"({"options": {"title": "Hello", "tag": "ignored"}})");
  EXPECT_TRUE(reply.ok) << reply.json_or_error;
  EXPECT_EQ(reply.json_or_error, "null");
  auto shown = backend_->notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Hello");
  EXPECT_EQ(shown[0].body, "");
  EXPECT_EQ(shown[0].app_id, config_.identifier);
}

TEST_F(ProgramCommands, NotifyFromASubdomainIsShownWithTheDefaultTitle) {
  auto reply = send("plugin:notification|notify", R"({"options": {"body": "B"}})",
                    "https://app." + config::APP_DOMAIN + "/dashboard");
  EXPECT_TRUE(reply.ok) << reply.json_or_error;
  auto shown = backend_->notifications();
  ASSERT_EQ(shown.size(), 1u);
  // Written out rather than taken from config_, so a change of the configured product name shows
  // up here.
  EXPECT_EQ(shown[0].title, "Tallowmere");
  EXPECT_EQ(shown[0].body, "B");
}

TEST_F(ProgramCommands, BadOptionsAreRejectedAndNothingIsShown) {
  auto reply = send("plugin:notification|notify", R"({"options": {"title": ["x"]}})");
  EXPECT_FALSE(reply.ok);
  // The reader's message reaches the page unchanged, with no command name added.
  EXPECT_EQ(reply.json_or_error, "invalid notification options: `title`: invalid type: array, expected a string");
  EXPECT_TRUE(backend_->notifications().empty());
}

// Both commands answer with JSON, in different forms: the first gives a quoted string, the second
// a bare boolean.
TEST_F(ProgramCommands, PermissionQueriesAreAlwaysGranted) {
  auto request = send("plugin:notification|request_permission");
  EXPECT_TRUE(request.ok);
  EXPECT_EQ(request.json_or_error, "\"granted\"");
  auto granted = send("plugin:notification|is_permission_granted");
  EXPECT_TRUE(granted.ok);
  EXPECT_EQ(granted.json_or_error, "true");
}

TEST_F(ProgramCommands, TheOtherGrantedCommandsAreNotFound) {
  for (auto name : config::NOTIFICATION_COMMANDS) {
    // These three have handlers. The rest get past the gate and then find none, so their error
    // carries the short name, unlike the gate's refusal, which quotes the full command.
    if (name == "notify" || name == "request_permission" || name == "is_permission_granted") continue;
    auto reply = send("plugin:notification|" + std::string(name));
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.json_or_error, "Command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(backend_->notifications().empty());
}

TEST_F(ProgramCommands, RefusalsCarryTheFullCommandName) {
  struct Row {
    std::string command, page, window;
  };
  // The first six rows break one condition at a time for notification commands: a foreign host,
  // plain http on the app's own domain, a data page or another window. The last four come from the
  // allowed page and window but name other plugins. The dialog service is registered in SetUp, so
  // its refusals come from the gate and not from a missing component.
  const std::vector<Row> rows = {
      {"plugin:notification|notify", "https://foreign.test/page", "main"},
      {"plugin:notification|notify", "http://" + config::APP_DOMAIN + "/desktop", "main"},
      {"plugin:notification|notify", "data:text/html,offline", "main"},
      {"plugin:notification|notify", config::LANDING_URL, "other"},
      {"plugin:notification|close", "https://foreign.test/page", "main"},
      {"plugin:notification|close", "http://" + config::APP_DOMAIN + "/desktop", "main"},
      {"plugin:dialog|message", config::LANDING_URL, "main"},
      {"plugin:dialog|confirm", config::LANDING_URL, "main"},
      {"plugin:updater|check", config::LANDING_URL, "main"},
      {"plugin:deep-link|get_current", config::LANDING_URL, "main"},
  };
  for (const auto& row : rows) {
    // The arguments are well formed for notify, so a refusal in its rows cannot come from reading
    // them.
    auto reply = send(row.command, R"({"options": {"title": "x"}})", row.page, row.window);
    EXPECT_FALSE(reply.ok) << row.command << " from " << row.page;
    EXPECT_EQ(reply.json_or_error, "Command " + row.command + " not allowed by ACL");
  }
  EXPECT_TRUE(backend_->notifications().empty());
}

}  // namespace
}  // namespace tallowmere

namespace tallowmere {
namespace {

using notifications::PageEvent;
using notifications::PageEventKind;
using shell::NotificationEvent;

// The component with its hooks: page events recorded, icon fetches held
// until the test answers them.
class PageNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    notifications::NotificationHooks hooks;
    // Runs on a thread other than the test's, which goes on while this waits. The address is noted
    // before the wait, so a fetch is on record even while it is held.
    hooks.fetch_icon = [this](shell::App&, const std::string& url) -> Result<std::vector<std::uint8_t>> {
      std::unique_lock lock(mutex_);
      fetched_.push_back(url);
      // released_ stays true once set, so a fetch that starts after release() does not block at
      // all.
      wake_.wait(lock, [&] { return released_; });
      // No icon stands for a failed fetch; release(std::nullopt) is how a test asks for one.
      if (!icon_) return fail("the icon's server answered 404");
      return *icon_;
    };
    // events_ has no lock: tests read it as soon as on_event returns, so this hook has to run
    // inside that call, on the test's thread.
    hooks.on_page_event = [this](shell::App&, const PageEvent& event) { events_.push_back(event); };
    shell::AppBuilder builder;
    // Unlike in ProgramCommands, the app domain is passed, and icon addresses are judged against
    // it.
    builder.service(std::make_unique<notifications::NotificationService>(config_.identifier, config_.product_name,
                                                                         config::APP_DOMAIN, hooks));
    builder.command_gate(commands::program_command_gate(config_));
    auto built = builder.build(backend_);
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_ = std::move(*built);
    backend_->attach(*app_);
  }

  // The fetches still held end, and the app (whose tasks use this fixture's
  // members) goes before those members do.
  void TearDown() override {
    // The release has to come first, since a fetch blocked on wake_ cannot end by itself. After a
    // test's own release() this call only sets icon_ back to nullopt.
    release(std::nullopt);
    app_.reset();
  }

  // Lets go of held fetches and of later ones alike, giving each the same answer. Both members are
  // set under the lock so that a waking fetch sees them together, and notify_all is used because
  // more than one fetch may be waiting.
  void release(std::optional<std::vector<std::uint8_t>> icon) {
    {
      std::lock_guard lock(mutex_);
      icon_ = std::move(icon);
      released_ = true;
    }
    wake_.notify_all();
  }

  // Takes the short command name and adds the plugin prefix; the caller is fixed to the landing
  // page in the main window.
  shell::CommandReply send(const std::string& command, const std::string& args) {
    return backend_->fire_command({"main", "main", config::LANDING_URL, "plugin:notification|" + command, args});
  }
  // Joins JSON by hand, so `title` must not contain characters that need escaping. `name` is a
  // complete JSON object or empty, and `extra` must begin with a comma because it follows the
  // title. Title A with document doc1 and id 3 gives {"options": {"title": "A"}, "notification":
  // {"document": "doc1", "id": 3}}.
  shell::CommandReply notify(const std::string& title, const std::string& name, const std::string& extra = "") {
    return send("notify", R"({"options": {"title": ")" + title + "\"" + extra + "}" +
                              (name.empty() ? "" : R"(, "notification": )" + name) + "}");
  }

  // Runs posted work until the backend holds `count` notifications.
  bool wait_for_notifications(std::size_t count) {
    // Gives up after 500 rounds of 10 ms, about five seconds. Draining in each round is needed
    // because a finished fetch only posts its result. More than `count` also passes, so a test
    // that needs an exact number must check it afterwards.
    for (int i = 0; i < 500; ++i) {
      backend_->drain();
      if (backend_->notifications().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static NotificationEvent event(NotificationEvent::Kind kind, std::string token = "") { return {kind, token}; }

  config::Config config_ = config::build_config();
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  // The members below are declared later and would be destroyed before app_, while its tasks may
  // still use them; that is why TearDown resets it by hand.
  std::unique_ptr<shell::App> app_;
  std::vector<PageEvent> events_;
  // Guards released_, icon_ and fetched_, which the fetching thread shares with the test.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
  std::optional<std::vector<std::uint8_t>> icon_;
  std::vector<std::string> fetched_;
};

TEST_F(PageNotifications, EventsReachThePageByItsNameUntilTheNotificationCloses) {
  ASSERT_TRUE(notify("A", R"({"document": "doc1", "id": 3})").ok);
  ASSERT_EQ(backend_->notifications().size(), 1u);
  // A copy, so its callback can still be called after the component has forgotten the
  // notification.
  const auto native = backend_->notifications()[0];
  ASSERT_TRUE(native.on_event) << "every page notification offers the default action";
  // Zero is kept for "none": `replaces` holds 0 when there is nothing to replace.
  EXPECT_NE(native.handle, 0u);
  native.on_event(event(NotificationEvent::Kind::Shown));
  native.on_event(event(NotificationEvent::Kind::Clicked, "token-1"));
  native.on_event(event(NotificationEvent::Kind::Closed));
  native.on_event(event(NotificationEvent::Kind::Closed));  // forgotten: the page hears nothing more
  ASSERT_EQ(events_.size(), 3u);
  const notifications::PageNotification named{"doc1", 3, ""};
  EXPECT_EQ(events_[0].kind, PageEventKind::Show);
  EXPECT_EQ(events_[0].notification, named);
  EXPECT_EQ(events_[1].kind, PageEventKind::Click);
  EXPECT_EQ(events_[1].notification, named);
  // The token handed over with the desktop's click travels on with the page event.
  EXPECT_EQ(events_[1].activation_token, "token-1");
  EXPECT_EQ(events_[2].kind, PageEventKind::Close);
  // A click on one the component forgot still brings the window forward,
  // without naming anything in the page.
  native.on_event(event(NotificationEvent::Kind::Clicked));
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_[3].kind, PageEventKind::Click);
  EXPECT_TRUE(events_[3].notification.document.empty());
}

// A failure ends the notification just as closing does: the entry is forgotten, so the Closed that
// follows adds no second event.
TEST_F(PageNotifications, AFailedNotificationReportsAnErrorOnce) {
  ASSERT_TRUE(notify("A", R"({"document": "doc1", "id": 1})").ok);
  const auto native = backend_->notifications()[0];
  native.on_event(event(NotificationEvent::Kind::Failed));
  native.on_event(event(NotificationEvent::Kind::Closed));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].kind, PageEventKind::Error);
}

TEST_F(PageNotifications, ANotificationTakesThePlaceOfTheOneStillShownWithItsTag) {
  ASSERT_TRUE(notify("first", R"({"document": "d", "id": 1, "tag": "chat"})").ok);
  ASSERT_TRUE(notify("second", R"({"document": "d", "id": 2, "tag": "chat"})").ok);
  ASSERT_TRUE(notify("other", R"({"document": "d", "id": 3, "tag": "mail"})").ok);
  // Tags hold across documents of the site, as on the web.
  ASSERT_TRUE(notify("third", R"({"document": "e", "id": 1, "tag": "chat"})").ok);
  // The backend's list keeps replaced notifications too, so the indexes follow the order of
  // sending.
  auto shown = backend_->notifications();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].replaces, 0u);
  EXPECT_EQ(shown[1].replaces, shown[0].handle);
  EXPECT_EQ(shown[2].replaces, 0u);
  // The third chat message replaces the second and not the first, because the tag passes to the
  // newest holder each time.
  EXPECT_EQ(shown[3].replaces, shown[1].handle);
  // The replaced one is forgotten: its events reach no page.
  shown[1].on_event(event(NotificationEvent::Kind::Closed));
  EXPECT_TRUE(events_.empty());
  // Once closed, a tag replaces nothing.
  shown[3].on_event(event(NotificationEvent::Kind::Closed));
  ASSERT_TRUE(notify("fourth", R"({"document": "e", "id": 2, "tag": "chat"})").ok);
  // Index 4 is the fifth one sent. Its tag had been used three times, but the last holder was
  // closed just before, so there is nothing to replace.
  EXPECT_EQ(backend_->notifications()[4].replaces, 0u);
}

TEST_F(PageNotifications, CloseWithdrawsOnlyTheNotificationItNames) {
  ASSERT_TRUE(notify("A", R"({"document": "d", "id": 1})").ok);
  ASSERT_TRUE(notify("B", R"({"document": "d", "id": 2})").ok);
  const auto shown = backend_->notifications();
  // A notification is named by document and id together. The first name has a known document with
  // an unknown id, the second a known id under another document. Neither matches, yet the reply is
  // still a success: closing what is not there is no error.
  for (const char* other :
       {R"({"notification": {"document": "d", "id": 9}})", R"({"notification": {"document": "x", "id": 2}})"}) {
    auto reply = send("close", other);
    EXPECT_TRUE(reply.ok) << reply.json_or_error;
    EXPECT_EQ(reply.json_or_error, "null");
  }
  EXPECT_TRUE(backend_->withdrawn_notifications().empty());
  auto reply = send("close", R"({"notification": {"document": "d", "id": 2}})");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json_or_error, "null");
  // The desktop is given the service's own handle, not the page's id of 2.
  EXPECT_EQ(backend_->withdrawn_notifications(), std::vector<std::uint64_t>{shown[1].handle});
  // Withdrawn: the desktop's closing reaches no page (the page closed it itself).
  shown[1].on_event(event(NotificationEvent::Kind::Closed));
  EXPECT_TRUE(events_.empty());
  // For notify the `notification` object may be missing, but close has nothing to act on without
  // it.
  auto bad = send("close", "{}");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json_or_error, "invalid arguments for close: missing `notification`");
}

TEST_F(PageNotifications, AnAppHostIconIsFetchedAndSentAsPixelsWithoutReorderingNotifications) {
  const std::string icon = "https://" + config::APP_DOMAIN + "/_api/icon.png";
  ASSERT_TRUE(notify("with icon", R"({"document": "d", "id": 1})", R"(, "icon": ")" + icon + "\"").ok);
  // This icon is not one to fetch, so the notification could go out at once; it is held back only
  // to keep the order in which the page sent them.
  ASSERT_TRUE(notify("after it", R"({"document": "d", "id": 2})", R"(, "icon": "file:///etc/passwd")").ok);
  // Draining first makes the check below meaningful: the list is empty because the fetch is held,
  // not because posted work has yet to run.
  backend_->drain();
  EXPECT_TRUE(backend_->notifications().empty()) << "the second waits for the first one's icon";
  release(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'});
  ASSERT_TRUE(wait_for_notifications(2));
  const auto shown = backend_->notifications();
  EXPECT_EQ(shown[0].title, "with icon");
  EXPECT_EQ(shown[0].image, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(shown[1].title, "after it");
  EXPECT_TRUE(shown[1].image.empty());
  EXPECT_EQ(shown[1].icon, config_.identifier);
  // fetched_ is written by the fetching thread, so it is read under the same lock.
  std::lock_guard lock(mutex_);
  EXPECT_EQ(fetched_, std::vector<std::string>{icon}) << "only the app host's icon is fetched";
}

TEST_F(PageNotifications, AnIconThatCannotBeFetchedLeavesTheAppsOwn) {
  // Released before anything is sent, so the fetch fails straight away instead of waiting. The
  // notification must still go out, only without pixels.
  release(std::nullopt);
  ASSERT_TRUE(
      notify("T", R"({"document": "d", "id": 1})", R"(, "icon": "https://)" + config::APP_DOMAIN + R"(/missing.png")")
          .ok);
  ASSERT_TRUE(wait_for_notifications(1));
  EXPECT_TRUE(backend_->notifications()[0].image.empty());
  EXPECT_EQ(backend_->notifications()[0].icon, config_.identifier);
}

TEST_F(PageNotifications, ANotificationClosedWhileItsIconIsFetchedNeverLeaves) {
  const std::string icon = R"(, "icon": "https://)" + config::APP_DOMAIN + R"(/a.png")";
  ASSERT_TRUE(notify("closed early", R"({"document": "d", "id": 1})", icon).ok);
  // The fetch is still held here, so the notification has a name in the component but has not
  // reached the backend. Closing must work in that state too.
  ASSERT_TRUE(send("close", R"({"notification": {"document": "d", "id": 1}})").ok);
  // Queued behind the closed one, it also shows that dropping an entry does not block those after
  // it.
  ASSERT_TRUE(notify("next", R"({"document": "d", "id": 2})").ok);
  release(std::vector<std::uint8_t>{1});
  ASSERT_TRUE(wait_for_notifications(1));
  // The wait ends at the first notification, so one more drain gives a wrongly sent one the chance
  // to appear before the count is checked.
  backend_->drain();
  const auto shown = backend_->notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "next");
}

}  // namespace
}  // namespace tallowmere
