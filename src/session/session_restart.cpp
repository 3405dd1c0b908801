/*
 * Carries session cookies over a restart in two halves. Before the restart the cookies are read
 * and encoded in memory, and a returned step writes that text to the file. At the next start the
 * file is taken, decoded and handed to the backend. A failure in either half is logged and ends
 * only the carry; the caller gets no status.
 */
#include "src/session/session_restart.h"

#include "lib/diag.h"
#include "src/session/session_carry.h"

namespace tallowmere::session {

shell::App::RestartPreparation session_carry_preparation(shell::Backend& backend, std::optional<std::string> path) {
  // The backend is captured by reference and must outlive the preparation; the path is an owned
  // copy.
  return [&backend, path = std::move(path)]() -> std::function<void()> {
    if (!path) return nullptr;
    auto cookies = backend.session_cookies();
    if (!cookies) {
      diag("session carry: the session cookies could not be read: {}", cookies.error().message);
      return nullptr;
    }
    if (cookies->empty()) return nullptr;
    // Held in memory until the restart really happens; never logged.
    return [path = *path, text = encode_cookies(*cookies), count = cookies->size()] {
      if (auto written = write_carry_file(path, text); !written) {
        diag("session carry: not written: {}", written.error().message);
        return;
      }
      diag("session carry: {} session cookie(s) kept for the new version", count);
    };
  };
}

void restore_carried_session(shell::Backend& backend, const std::optional<std::string>& path,
                             std::chrono::system_clock::time_point now) {
  if (!path) return;
  auto taken = take_carry_file(*path, now);
  if (!taken) {
    diag("session carry: refused the session file: {}", taken.error().message);
    return;
  }
  // The outer result was checked above. This is the optional inside it, empty when no file was
  // found, so an ordinary start logs nothing.
  if (!*taken) return;
  auto cookies = decode_cookies(**taken);
  if (!cookies) {
    diag("session carry: the session file is damaged");
    return;
  }
  if (auto added = backend.add_session_cookies(*cookies); !added) {
    diag("session carry: not added: {}", added.error().message);
    return;
  }
  diag("session carry: {} session cookie(s) added back", cookies->size());
}

void install_session_carry(shell::App& app, const std::string& identifier) {
  auto path = carry_file_path(platform::host_profile(), platform::UserEnvironment::process(), identifier);
  // Both halves get the same path, so the next start looks where this process writes.
  restore_carried_session(app.backend(), path, std::chrono::system_clock::now());
  app.set_restart_preparation(session_carry_preparation(app.backend(), path));
}

}  // namespace tallowmere::session
