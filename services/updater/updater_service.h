// The registered updater component: holds the updater settings for the life
// of the process and refuses, while the application is built, endpoints that
// would fetch updates without transport security.
#pragma once

#include <string_view>

#include "lib/result.h"
#include "services/updater/updater.h"
#include "shell/app.h"

namespace tallowmere::updater {

// Every endpoint must use https unless insecure transport is allowed. The
// error is "The configured updater endpoint must use a secure protocol like
// `https`." (or the URL parser's message for an endpoint that is no URL).
Status check_endpoint_rule(const UpdaterSettings& settings);

class UpdaterService final : public shell::Service {
 public:
  explicit UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {}

  std::string_view name() const override { return "updater"; }
  Status init(shell::App& app) override;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

}  // namespace tallowmere::updater
