// Quitting and the update restart ask the main window's page first: its
// beforeunload handlers run, and when one asks to stay the user chooses in
// the app's own dialog. The decision is the pure LeaveAsk; ask_page_then
// wires it to the window, the dialog and the time limit.
#pragma once

#include <chrono>
#include <functional>

#include "shell/app.h"
#include "shell/types.h"

namespace tallowmere::window {

enum class LeaveKind { Quit, Restart };

// How long the page has to answer (a hung web process never does).
inline constexpr std::chrono::seconds kPageAnswerLimit{5};

// "Leave Tallowmere?" with "Quit"/"Stay" ("Restart"/"Stay" for the update
// restart); the accepting button leaves.
shell::MessageDialog leave_dialog(LeaveKind kind);

// One request to leave the page, from the ask to the outcome. Each event
// gives the next step; once the outcome is known later events are ignored.
class LeaveAsk {
 public:
  enum class Step {
    Wait,        // nothing to do yet
    ShowDialog,  // the page asks to stay: the user chooses
    Leave,       // go on: quit or restart
    Stay,        // the user chose to stay
    Ignore,      // the outcome is known already
  };
  Step on_page_closes();
  Step on_page_asks_to_stay();
  Step on_time_up();
  Step on_dialog(bool leave);
  bool decided() const { return phase_ == Phase::Decided; }

 private:
  enum class Phase { Asking, Dialog, Decided };
  Phase phase_ = Phase::Asking;
};

// Asks the main window's page whether it may be left and calls `then` once
// on the interface thread: true to go on, false when the user chose Stay.
// Without a main window, true at once. A request while one is being asked
// waits for that one's outcome. Any thread.
void ask_page_then(shell::App& app, LeaveKind kind, std::function<void(bool leave)> then,
                   std::chrono::milliseconds answer_limit = kPageAnswerLimit);

// The user's quit (tray, menu bar): the orderly exit with status 0 once the
// page lets go. Interface thread.
void quit_asking_page(shell::App& app);

// For the update restart, from a task: blocks until the page lets go (true)
// or the user chose Stay or the application is exiting meanwhile (false).
bool page_lets_restart(shell::App& app);

}  // namespace tallowmere::window
