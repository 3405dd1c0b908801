#include <gtest/gtest.h>

#include "config/config.h"
#include "config/grant_table.h"
#include "config/origin.h"
#include "services/dialog/dialog_service.h"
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
  auto read = read_notify_arguments(R"({"options": {"title": null, "body": null, "id": null, "inboxLines": null}})");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_FALSE(read->title.has_value());
  EXPECT_FALSE(read->body.has_value());
  auto empty = read_notify_arguments(R"({"options": {}})");
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->title || empty->body || empty->icon || empty->sound);
}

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
  notifications::NotificationService service("test.app.desktop", "Tallowmere");
  auto untitled = service.native_notification({std::nullopt, std::string("Body"), std::nullopt, std::nullopt});
  EXPECT_EQ(untitled.title, "Tallowmere");
  EXPECT_EQ(untitled.body, "Body");
  EXPECT_EQ(untitled.app_id, "test.app.desktop");
  auto titled = service.native_notification({std::string(""), std::nullopt, std::string("i"), std::string("s")});
  EXPECT_EQ(titled.title, "") << "an empty title is a title";
  EXPECT_EQ(titled.body, "");
  EXPECT_EQ(titled.icon, "i");
  EXPECT_EQ(titled.sound, "s");
}

// ------------------------------------------- through the program's App

class ProgramCommands : public ::testing::Test {
 protected:
  // The program's notification and dialog components behind the program's gate.
  void SetUp() override {
    shell::AppBuilder builder;
    builder.service(std::make_unique<notifications::NotificationService>(config_.identifier, config_.product_name));
    builder.service(std::make_unique<dialog::DialogService>());
    builder.command_gate(commands::program_command_gate(config_));
    auto built = builder.build(backend_);
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_ = std::move(*built);
    backend_->attach(*app_);
  }

  shell::CommandReply send(const std::string& command, const std::string& args = "{}",
                           const std::string& page = config::LANDING_URL, const std::string& window = "main") {
    return backend_->fire_command({window, window, page, command, args});
  }

  config::Config config_ = config::build_config();
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  std::unique_ptr<shell::App> app_;
};

TEST_F(ProgramCommands, NotifyFromAnAppPageShowsANativeNotificationAndAnswersNull) {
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
  EXPECT_EQ(shown[0].title, "Tallowmere");
  EXPECT_EQ(shown[0].body, "B");
}

TEST_F(ProgramCommands, BadOptionsAreRejectedAndNothingIsShown) {
  auto reply = send("plugin:notification|notify", R"({"options": {"title": ["x"]}})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json_or_error, "invalid notification options: `title`: invalid type: array, expected a string");
  EXPECT_TRUE(backend_->notifications().empty());
}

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
  const std::vector<Row> rows = {
      {"plugin:notification|notify", "https://foreign.test/page", "main"},
      {"plugin:notification|notify", "http://" + config::APP_DOMAIN + "/desktop", "main"},
      {"plugin:notification|notify", "data:text/html,offline", "main"},
      {"plugin:notification|notify", config::LANDING_URL, "other"},
      {"plugin:dialog|message", config::LANDING_URL, "main"},
      {"plugin:dialog|confirm", config::LANDING_URL, "main"},
      {"plugin:updater|check", config::LANDING_URL, "main"},
      {"plugin:deep-link|get_current", config::LANDING_URL, "main"},
  };
  for (const auto& row : rows) {
    auto reply = send(row.command, R"({"options": {"title": "x"}})", row.page, row.window);
    EXPECT_FALSE(reply.ok) << row.command << " from " << row.page;
    EXPECT_EQ(reply.json_or_error, "Command " + row.command + " not allowed by ACL");
  }
  EXPECT_TRUE(backend_->notifications().empty());
}

}  // namespace
}  // namespace tallowmere
