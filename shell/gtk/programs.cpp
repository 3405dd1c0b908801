// Starting programs without waiting for them: GLib spawns the argument vector
// directly (no shell) and a child watch on the default main context reaps the
// program when it exits, so an opener that waits for the browser or the mail
// client never holds up the interface thread and leaves no zombie behind.
#include <fmt/format.h>

#include "lib/child_environment.h"
#include "shell/gtk/glib_holders.h"
#include "shell/gtk/gtk_backend_impl.h"

namespace tallowmere::shell::gtk {

Status GtkBackend::start_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  std::vector<gchar*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  // The program gets this process's environment less what it set for itself alone.
  child_environment::Block environment(child_environment::for_started_programs());
  GPid pid = 0;
  ErrorHolder error;
  const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL |
                                 G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, args.data(), environment.data(), flags, nullptr, nullptr, &pid, error.out())) {
    return fail(fmt::format("{} could not be started: {}", argv.front(), error_message(error)));
  }
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

}  // namespace tallowmere::shell::gtk
