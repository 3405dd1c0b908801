// An application on the fake backend for the navigation tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "shell/app.h"
#include "shell/fake/fake_backend.h"

namespace tallowmere::navigation::testing {

struct FakeApp {
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();
  std::unique_ptr<shell::App> app;

  FakeApp() {
    auto built = shell::AppBuilder().build(backend);
    EXPECT_TRUE(built.ok());
    app = std::move(*built);
    backend->attach(*app);
  }

  // Creates a window with these hooks; returns its fake.
  std::shared_ptr<shell::fake::FakeWindow> open_window(const std::string& label, shell::WebViewHooks hooks,
                                                       const std::string& url = "https://tallowmere.test/desktop") {
    shell::WindowOptions options;
    options.label = label;
    options.url = url;
    options.hooks = std::move(hooks);
    auto created = backend->create_window(options);
    EXPECT_TRUE(created.ok());
    return backend->fake_window(label);
  }
};

}  // namespace tallowmere::navigation::testing
