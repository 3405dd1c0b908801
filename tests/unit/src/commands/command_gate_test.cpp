// The program's command gate in the application: a request is judged by the
// address of the document that sent it, and a request that carries none is
// refused like any other refused command.
#include "src/commands/command_gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/config.h"
#include "config/origin.h"
#include "shell/fake/fake_backend.h"

namespace tallowmere::commands {
namespace {

// Stands in for the notification component: answers every command it gets,
// so an admitted request shows as this answer.
class AnsweringComponent final : public shell::Service {
 public:
  std::string_view name() const override { return "notification"; }
  std::optional<shell::CommandReply> handle_command(shell::App&, std::string_view, const std::string&) override {
    return shell::CommandReply{true, "\"answered\""};
  }
};

class CommandGate : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = shell::AppBuilder()
                     .service(std::make_unique<AnsweringComponent>())
                     .command_gate(program_command_gate(config::build_config()))
                     .build(backend_);
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_ = std::move(*built);
    backend_->attach(*app_);
  }

  shell::CommandReply send(const std::string& command, const std::string& page_url) {
    return backend_->fire_command({"main", "main", page_url, command, "{}"});
  }

  std::shared_ptr<shell::fake::FakeBackend> backend_ = std::make_shared<shell::fake::FakeBackend>();
  std::unique_ptr<shell::App> app_;
};

TEST_F(CommandGate, ARequestWithoutTheSendersAddressIsRefusedWhereTheAppsAddressIsAdmitted) {
  const std::string subdomain_page = "https://app." + std::string(config::APP_DOMAIN) + "/tasks";
  for (auto name : config::NOTIFICATION_COMMANDS) {
    const std::string command = "plugin:notification|" + std::string(name);
    for (const std::string& admitted_from : {std::string(config::LANDING_URL), subdomain_page}) {
      const auto admitted = send(command, admitted_from);
      EXPECT_TRUE(admitted.ok) << command << " from " << admitted_from << ": " << admitted.json_or_error;
      EXPECT_EQ(admitted.json_or_error, "\"answered\"") << command << " from " << admitted_from;
    }
    const auto refused = send(command, "");
    EXPECT_FALSE(refused.ok) << command;
    EXPECT_EQ(refused.json_or_error, "Command " + command + " not allowed by ACL");
  }
}

}  // namespace
}  // namespace tallowmere::commands
