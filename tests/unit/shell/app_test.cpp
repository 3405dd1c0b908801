/*
 * Drives an app built by AppBuilder against the in-process FakeBackend and checks how it starts,
 * dispatches commands, crosses threads and ends. Building runs the services' init before the
 * backend is made; a test then attaches the app to the fake and fires events by hand, or lets the
 * loop run until an exit is requested. Recorder services write to a log owned by the test, so the
 * order of calls can be compared as one list. The TaskRuntime tests use real threads with waits
 * far longer than a test run, so a shutdown that fails to wake them shows up as a hang or a failed
 * check.
 */
#include "shell/app.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "shell/fake/fake_backend.h"

namespace tallowmere::shell {
namespace {

using fake::FakeBackend;

// Keeps a reference to the log, so the vector must outlive the app that owns the service. The
// tests declare the log before the builder and the app, which makes it the last of them to be
// destroyed.
class Recorder final : public Service {
 public:
  Recorder(std::string name, std::vector<std::string>& log, bool fail_init = false)
      : name_(std::move(name)), log_(log), fail_init_(fail_init) {}
  std::string_view name() const override { return name_; }
  // The line is logged before the failure is returned, so a service that fails to start still
  // shows that it was asked.
  Status init(App&) override {
    log_.push_back("init " + name_);
    if (fail_init_) return fail(name_ + " could not start");
    return {};
  }
  // Other events, such as Ready, leave no line, so the exit test can compare the complete log.
  void on_run_event(App&, RunEvent event) override {
    if (event == RunEvent::Exit) log_.push_back("exit " + name_);
  }
  // An empty optional means the command is unknown to this service, which the app reports as
  // "Command batch not found". The echo reply returns the argument text unchanged and so shows
  // that it arrived as it was sent.
  std::optional<CommandReply> handle_command(App&, std::string_view command, const std::string& args) override {
    if (command == "echo") return CommandReply{true, args};
    return std::nullopt;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool fail_init_;
};

// build is given a factory here instead of a finished backend, so the flag tells whether a backend
// was asked for at all. The failure of b must stop both c's init and the factory.
TEST(App, ServicesInitialiseInRegistrationOrderAndFirstFailureEndsTheBuild) {
  std::vector<std::string> log;
  AppBuilder builder;
  builder.service(std::make_unique<Recorder>("a", log)).service(std::make_unique<Recorder>("b", log, true));
  builder.service(std::make_unique<Recorder>("c", log));
  bool backend_made = false;
  auto app = builder.build([&]() -> Result<std::shared_ptr<Backend>> {
    backend_made = true;
    return std::shared_ptr<Backend>(std::make_shared<FakeBackend>());
  });
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().message, "b could not start");
  EXPECT_EQ(log, (std::vector<std::string>{"init a", "init b"}));
  EXPECT_FALSE(backend_made) << "the toolkit must not start when a service fails";
}

TEST(App, BackendFailureEndsTheBuild) {
  AppBuilder builder;
  auto app = builder.build([]() -> Result<std::shared_ptr<Backend>> { return fail("cannot open display"); });
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().message, "cannot open display");
}

// An empty failure means setup succeeds. The same field decides the exit code the test expects.
struct SetupCase {
  const char* name;
  std::function<Status(App&)> setup;
  std::optional<std::string> failure;
};

class AppSetup : public ::testing::TestWithParam<SetupCase> {};

// The build succeeds in all four cases, even where setup fails, because setup has its turn when
// the loop reports ready. The fake needs attach before fire_ready, as that gives it the app to
// deliver the event to.
TEST_P(AppSetup, AnErrorOrAnExceptionEndsTheLoopWithStatusOne) {
  auto backend = std::make_shared<FakeBackend>();
  AppBuilder builder;
  builder.setup(GetParam().setup);
  auto app = builder.build(backend);
  ASSERT_TRUE(app.ok());
  backend->attach(**app);
  backend->fire_ready();  // must not throw into the loop
  EXPECT_EQ((*app)->setup_failure(), GetParam().failure);
  // After a success the code must be empty and not 0: a 0 would mean that an exit had been
  // requested.
  EXPECT_EQ(backend->exit_code(), GetParam().failure ? std::optional<int>(1) : std::nullopt);
}

// An int carries no what() text, so the last case expects a fixed message. The closing lambda
// builds the test names, in which googletest accepts just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppSetup,
    ::testing::Values(SetupCase{"succeeds", [](App&) { return Status(); }, std::nullopt},
                      SetupCase{"error_value", [](App&) { return Status(fail("no status area")); }, "no status area"},
                      SetupCase{"exception", [](App&) -> Status { throw std::runtime_error("bad things"); },
                                "bad things"},
                      SetupCase{"other_throw", [](App&) -> Status { throw 42; }, "unknown exception"}),
    [](const auto& info) { return std::string(info.param.name); });

// reply holds the JSON result when ok is true and the error text when it is false, like
// json_or_error in the app's answer.
struct CommandCase {
  const char* name;
  bool admitted;
  std::string command;
  bool ok;
  std::string reply;
};

class AppCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(AppCommands, DispatchAndRejectionTexts) {
  std::vector<std::string> log;
  auto backend = std::make_shared<FakeBackend>();
  const auto& c = GetParam();
  AppBuilder builder;
  builder.service(std::make_unique<Recorder>("notification", log));
  builder.command_gate([&](const CommandRequest&) { return c.admitted; });
  auto app = builder.build(backend);
  ASSERT_TRUE(app.ok());
  backend->attach(**app);
  auto reply = backend->fire_command({"main", "main", "https://example.test/", c.command, "{\"x\":1}"});
  EXPECT_EQ(reply.ok, c.ok);
  EXPECT_EQ(reply.json_or_error, c.reply);
}

// In "plugin:notification|echo" the part before the bar picks the service by its name() and the
// part after it is what handle_command receives. A refusal quotes the whole command, while an
// unknown service or command is quoted alone, as "window" or "batch". The refused row uses a
// command that would succeed, so the gate alone accounts for its answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppCommands,
    ::testing::Values(CommandCase{"refused", false, "plugin:notification|echo", false,
                                  "Command plugin:notification|echo not allowed by ACL"},
                      CommandCase{"dispatched", true, "plugin:notification|echo", true, "{\"x\":1}"},
                      CommandCase{"unknown_component", true, "plugin:window|close", false, "plugin window not found"},
                      CommandCase{"unknown_command", true, "plugin:notification|batch", false,
                                  "Command batch not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// On the interface thread invoke must run the function directly: no loop is running yet, so a
// queued call would wait for ever.
TEST(App, InvokeRunsInlineOnTheInterfaceThreadAndMarshalsFromWorkers) {
  auto backend = std::make_shared<FakeBackend>();
  auto app = AppBuilder().build(backend);
  ASSERT_TRUE(app.ok());
  auto ui = std::this_thread::get_id();
  auto inline_result = (*app)->invoke([&] { return std::this_thread::get_id() == ui; });
  ASSERT_TRUE(inline_result.ok());
  EXPECT_TRUE(*inline_result);

  std::thread::id ran_on;
  // The worker may queue its call before the loop starts; run then serves it. The request_exit
  // that follows is what lets run return, and without it join would not be reached.
  std::thread worker([&] {
    auto r = (*app)->invoke([&] {
      ran_on = std::this_thread::get_id();
      return 42;
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(*r, 42);
    ignore(backend->request_exit(0));
  });
  struct NullSink : EventSink {
    void on_ready() override {}
    void on_reopen() override {}
    void on_window_event(WindowEvent&) override {}
    void on_menu_event(const std::string&) override {}
    void on_quit_requested() override {}
    void on_command(const CommandRequest&, CommandResponder) override {}
  } sink;
  backend->run(sink);  // serves the worker's request on this (interface) thread
  worker.join();
  EXPECT_EQ(ran_on, ui);
}

// The exit is requested before run, so no loop is left to serve the worker. If invoke waited for
// an answer, join would block and the test would hang instead of failing. The plain bool is enough
// because join orders the worker's write before the read.
TEST(App, InvokeFailsInsteadOfHangingWhenTheLoopIsGone) {
  auto backend = std::make_shared<FakeBackend>();
  auto app = AppBuilder().build(backend);
  ASSERT_TRUE(app.ok());
  struct NullSink : EventSink {
    void on_ready() override {}
    void on_reopen() override {}
    void on_window_event(WindowEvent&) override {}
    void on_menu_event(const std::string&) override {}
    void on_quit_requested() override {}
    void on_command(const CommandRequest&, CommandResponder) override {}
  } sink;
  ignore(backend->request_exit(0));
  backend->run(sink);  // the loop ends at once
  bool failed = false;
  std::thread worker([&] { failed = !(*app)->invoke([] { return 1; }).ok(); });
  worker.join();
  EXPECT_TRUE(failed);
}

// sleep_seconds returns false when a shutdown cuts it short and also when it is called after one.
// Both matter here, since shutdown may run before the new thread has begun to sleep its 86400
// seconds.
TEST(App, SleepsEndPromptlyWhenTheAppExits) {
  TaskRuntime tasks;
  std::atomic<bool> woke_early{false};
  std::thread sleeper([&] { woke_early = !tasks.sleep_seconds(86400); });
  tasks.shutdown();
  sleeper.join();
  EXPECT_TRUE(woke_early);
  EXPECT_FALSE(tasks.sleep_seconds(1));
}

TEST(App, ExitCleanupReachesEveryServiceOnce) {
  std::vector<std::string> log;
  auto backend = std::make_shared<FakeBackend>();
  AppBuilder builder;
  builder.service(std::make_unique<Recorder>("a", log)).service(std::make_unique<Recorder>("b", log));
  auto app = builder.build(backend);
  ASSERT_TRUE(app.ok());
  std::vector<RunEvent> seen;
  // Posted before run, the exit is already waiting when the loop starts, yet Ready must still be
  // seen ahead of Exit. The later explicit run_exit_cleanup must not add a second exit line for
  // either service.
  backend->post([&] { (*app)->exit(0); });
  int code = (*app)->run([&](App&, RunEvent e) { seen.push_back(e); });
  EXPECT_EQ(code, 0);
  (*app)->run_exit_cleanup();
  EXPECT_EQ(log, (std::vector<std::string>{"init a", "init b", "exit a", "exit b"}));
  EXPECT_EQ(seen, (std::vector<RunEvent>{RunEvent::Ready, RunEvent::Exit}));
  EXPECT_TRUE((*app)->tasks().shutting_down());
}

// The type is the key: the lookup gives null until an int has been handed to manage, then a
// pointer to the stored value.
TEST(App, ApplicationStateIsFoundByType) {
  auto app = AppBuilder().build(std::make_shared<FakeBackend>());
  ASSERT_TRUE(app.ok());
  EXPECT_EQ((*app)->state<int>(), nullptr);
  (*app)->manage(std::make_shared<int>(7));
  ASSERT_NE((*app)->state<int>(), nullptr);
  EXPECT_EQ(*(*app)->state<int>(), 7);
}

}  // namespace
}  // namespace tallowmere::shell

namespace tallowmere::shell {
namespace {

// The runtime's destructor at the end of the block must wake the task and wait for it, or finished
// could still be false. finished lives outside the block because it is read afterwards. asleep is
// destroyed before the runtime, so the task must not touch it after the write that the loop waits
// for.
TEST(TaskRuntimeLifetime, DestructionWaitsForSleepingTasksToLeave) {
  std::atomic<bool> finished{false};
  {
    TaskRuntime tasks;
    std::atomic<bool> asleep{false};
    tasks.spawn([&] {
      asleep = true;
      tasks.sleep_seconds(86400);
      finished = true;
    });
    while (!asleep) std::this_thread::yield();
  }
  EXPECT_TRUE(finished);
}

TEST(TaskRuntimeLifetime, ShutdownWakesATaskWaitingInPoll) {
  std::atomic<short> seen{0};
  {
    TaskRuntime tasks;
    // poll ignores a negative descriptor, so the task would then sit out its full timeout.
    ASSERT_GE(tasks.stop_descriptor(), 0);
    std::atomic<bool> waiting{false};
    // waiting is set just before poll, so the shutdown may come first. The descriptor therefore
    // has to stay readable and not merely signal once in passing. A timeout makes poll return 0
    // and leaves seen at 0, which fails the check below.
    ASSERT_TRUE(tasks.spawn([&] {
      pollfd stop{tasks.stop_descriptor(), POLLIN, 0};
      waiting = true;
      // Far longer than any test: only the shutdown can end this wait early.
      if (::poll(&stop, 1, 600000) == 1) seen = stop.revents;
    }));
    while (!waiting) std::this_thread::yield();
  }
  EXPECT_TRUE(seen & POLLIN) << "the stop descriptor became readable at shutdown";
}

}  // namespace
}  // namespace tallowmere::shell
