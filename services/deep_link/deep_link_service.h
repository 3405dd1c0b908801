// The deep-link component. On Linux the links arrive among the program's
// arguments: at start (the list the program was opened with) and in every
// hand-off from a second launch; the app's DeepLinks keeps the current list
// and calls the listener that the program registers at setup.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace tallowmere::deep_link {

class DeepLinkService final : public shell::Service {
 public:
  // The schemes registered for the program, and the URLs it was started with.
  DeepLinkService(std::vector<std::string> schemes, std::vector<std::string> launch_urls)
      : schemes_(std::move(schemes)), launch_urls_(std::move(launch_urls)) {}

  std::string_view name() const override { return "deep-link"; }
  Status init(shell::App& app) override;
  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> launch_urls_;
};

// The arguments of a launch that may be links: everything after the program's own path.
std::vector<std::string> link_arguments(const std::vector<std::string>& arguments);

}  // namespace tallowmere::deep_link
