// The single-instance hand-off. The first process serves a local stream
// socket; a second process hands its working directory and arguments over it
// and exits with status 0 while the application is still being built, before
// any later service or the desktop toolkit has started.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"

namespace tallowmere::single_instance {

// The running instance's reaction to a hand-off, on the listener's thread.
using SecondLaunchCallback = std::function<void(shell::App& app, const std::vector<std::string>& arguments,
                                                const std::string& working_directory)>;

struct SingleInstanceOptions {
  std::string socket_path;             // socket_path_for(identifier) in the program
  std::vector<std::string> arguments;  // this process's arguments, its own path first
  SecondLaunchCallback on_second_launch;
  // Ends a process that handed off. Default: flush the C streams, _exit.
  std::function<void(int status)> exit_process;
  // The working directory to send. Default: getcwd, empty when unknown.
  std::function<std::string()> working_directory;
};

// What the start-up check found.
enum class StartupRole {
  HandedOff,  // another process serves and has the message
  Serve,      // nobody serves (no socket file, or a stale one)
  Alone,      // a listener of another user, or any other failure: neither hand off nor serve
};

// Connects to the socket and, when a process of this user listens, sends the
// message; to another user's listener it sends nothing (Alone). Failures are
// classed by their error: not found or refused -> Serve.
StartupRole hand_off(const std::string& socket_path, const std::string& message);

class Listener;

class SingleInstanceService final : public shell::Service {
 public:
  explicit SingleInstanceService(SingleInstanceOptions options);
  ~SingleInstanceService() override;

  std::string_view name() const override { return "single-instance"; }
  // The start-up check. Hands off and ends the process, or starts the listener.
  Status init(shell::App& app) override;
  // At exit the socket file is removed.
  void on_run_event(shell::App& app, shell::RunEvent event) override;

  // True while a listener really listens for hand-offs.
  bool serving() const;

 private:
  SingleInstanceOptions options_;
  std::shared_ptr<Listener> listener_;
};

// The service as the program registers it: the socket path (see
// socket_path_for; empty for no hand-off at all), the process's arguments and
// the callback.
std::unique_ptr<SingleInstanceService> make_single_instance_service(std::string socket_path,
                                                                    std::vector<std::string> arguments,
                                                                    SecondLaunchCallback on_second_launch);

}  // namespace tallowmere::single_instance
