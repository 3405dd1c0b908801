/*
 * Prepares the process for the backend tests and gives them ways to turn the main loop. Before the
 * first test a global environment sets the XDG folders, the display backend and a private session
 * bus through environment variables, which GTK and GIO read when first used; after the last test
 * it stops the bus and removes the folder. pump_until and pump_pending run the default main
 * context on the calling thread, and data_url turns HTML into an address a window can load.
 */
#include "test_env.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/temp_folder.h"

namespace tallowmere::shell::gtk::testing {

namespace {

// Empty until SetUp has read the daemon's address.
std::string g_bus_address;

// Starts dbus-daemon for the run, points the XDG folders at a scratch
// directory, and undoes both at the end (the daemon is stopped by its PID).
class BackendEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_.emplace("tm-gtk-tests");
    const std::filesystem::path& scratch = folder_->path();
    for (const char* sub : {"data", "cache", "config", "runtime"}) {
      std::filesystem::create_directories(scratch / sub);
    }
    // Replaces the mode, which takes away all access for group and others, as the XDG rules demand
    // of a runtime folder.
    std::filesystem::permissions(scratch / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);

    // A bus of our own with no service folders: nothing gets activated on it.
    const std::string config = (scratch / "session.conf").string();
    {
      FILE* file = std::fopen(config.c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fputs(
          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
          file);
      // Closing writes out the buffered text, so it must happen before the daemon is started and
      // reads the file.
      std::fclose(file);
    }
    const std::string config_arg = "--config-file=" + config;
    // With --nofork the PID we get is the daemon's own, which TearDown needs to stop it. The
    // address goes to standard output, the pipe read below.
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(config_arg.c_str()),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
    gint out_fd = -1;
    GError* error = nullptr;
    // The daemon ends with the test program, even when that is killed.
    gboolean started = g_spawn_async_with_pipes(
        nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
        [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, &daemon_pid_, nullptr, &out_fd, nullptr, &error);
    ASSERT_TRUE(started) << (error ? error->message : "");
    // The first line the daemon prints is its address; reading blocks until then.
    std::string address;
    // Read byte by byte up to the newline. If the daemon exits early, the pipe ends and the
    // address stays empty, which the assertion reports.
    char c = 0;
    while (read(out_fd, &c, 1) == 1 && c != '\n') address.push_back(c);
    close(out_fd);
    ASSERT_FALSE(address.empty()) << "dbus-daemon printed no address";
    g_bus_address = address;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  void TearDown() override {
    // The PID stays 0 when the daemon never started, and kill with 0 would signal our whole
    // process group.
    if (daemon_pid_ > 0) {
      kill(daemon_pid_, SIGTERM);
      int status = 0;
      // Possible because the spawn flags leave reaping to us. The wait makes sure the daemon has
      // ended before its folder is removed.
      waitpid(daemon_pid_, &status, 0);
      g_spawn_close_pid(daemon_pid_);
    }
    folder_.reset();
  }

 private:
  std::optional<::tallowmere::testing::TempFolder> folder_;
  GPid daemon_pid_ = 0;
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new BackendEnvironment());

}  // namespace

const std::string& session_bus_address() { return g_bus_address; }

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A ticking source bounds each blocking iteration, so the deadline is seen.
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Checked before the first turn: a condition that already holds returns at once, without running
  // any source.
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  // The tick source would otherwise go on firing every 20 ms and keep later loops from being idle.
  g_source_remove(tick);
  return met;
}

void pump_pending() {
  // Does not block: it stops as soon as no source is ready, so work that becomes due later is not
  // waited for.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

std::string data_url(const std::string& html) {
  std::string out = "data:text/html;charset=utf-8,";
  // Unsigned, because isalnum is undefined for negative values and each byte must format as two
  // digits: "<p>" becomes "%3Cp%3E", and a two-byte UTF-8 letter becomes two escapes.
  for (unsigned char c : html) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace tallowmere::shell::gtk::testing
