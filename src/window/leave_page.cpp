#include "src/window/leave_page.h"

#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "lib/diag.h"
#include "src/window/main_window.h"

namespace tallowmere::window {

using Step = LeaveAsk::Step;

shell::MessageDialog leave_dialog(LeaveKind kind) {
  shell::MessageDialog dialog;
  dialog.title = "Leave Tallowmere?";
  dialog.message = "Changes you made may not be saved.";
  dialog.kind = shell::DialogKind::Warning;
  dialog.accept_label = kind == LeaveKind::Restart ? "Restart" : "Quit";
  dialog.decline_label = "Stay";
  return dialog;
}

Step LeaveAsk::on_page_closes() {
  if (phase_ != Phase::Asking) return Step::Ignore;
  phase_ = Phase::Decided;
  return Step::Leave;
}

Step LeaveAsk::on_page_asks_to_stay() {
  if (phase_ != Phase::Asking) return Step::Ignore;
  phase_ = Phase::Dialog;
  return Step::ShowDialog;
}

Step LeaveAsk::on_time_up() {
  // The limit is the page's, not the user's: an open dialog waits for them.
  if (phase_ == Phase::Dialog) return Step::Wait;
  if (phase_ != Phase::Asking) return Step::Ignore;
  phase_ = Phase::Decided;
  return Step::Leave;
}

Step LeaveAsk::on_dialog(bool leave) {
  if (phase_ != Phase::Dialog) return Step::Ignore;
  phase_ = Phase::Decided;
  return leave ? Step::Leave : Step::Stay;
}

namespace {

// The request being asked, on the interface thread only.
struct LeaveFlow {
  LeaveKind kind = LeaveKind::Quit;
  LeaveAsk ask;
  std::vector<std::function<void(bool)>> waiters;
};

// The application's one current request (application state).
struct CurrentLeave {
  std::shared_ptr<LeaveFlow> flow;
};

void finish(const std::shared_ptr<LeaveFlow>& flow, bool leave) {
  for (auto& then : std::exchange(flow->waiters, {})) {
    if (then) then(leave);
  }
}

void carry_out(shell::App& app, const std::shared_ptr<LeaveFlow>& flow, Step step,
               std::function<void(bool)> decide = {}) {
  switch (step) {
    case Step::Wait:
      return;
    case Step::Ignore:
      // The outcome is known: a late question of the page is answered so
      // that the engine lets it go.
      if (decide) decide(true);
      return;
    case Step::Leave:
    case Step::Stay:
      finish(flow, step == Step::Leave);
      return;
    case Step::ShowDialog:
      break;
  }
  diag("quit: the page asks to stay");
  // The user sees the page that asks, then chooses.
  show_main_window(app);
  shell::App* owner = &app;
  const bool spawned = app.tasks().spawn([owner, flow, decide] {
    const bool leave = owner->backend().message_dialog(leave_dialog(flow->kind));
    if (decide) decide(leave);
    owner->post([owner, flow, leave] { carry_out(*owner, flow, flow->ask.on_dialog(leave)); });
  });
  // No thread for the dialog: nobody can answer, and the quit is not held.
  if (!spawned) {
    if (decide) decide(true);
    carry_out(app, flow, flow->ask.on_dialog(true));
  }
}

void ask_on_ui(shell::App& app, LeaveKind kind, std::function<void(bool)> then, std::chrono::milliseconds limit) {
  auto current = app.state<CurrentLeave>();
  if (!current) {
    current = std::make_shared<CurrentLeave>();
    app.manage(current);
  }
  if (current->flow && !current->flow->ask.decided()) {
    current->flow->waiters.push_back(std::move(then));
    return;
  }
  auto flow = std::make_shared<LeaveFlow>();
  flow->kind = kind;
  flow->waiters.push_back(std::move(then));
  current->flow = flow;

  auto main = app.window(kMainLabel);
  if (!main) return carry_out(app, flow, flow->ask.on_page_closes());
  shell::App* owner = &app;
  // A page that does not answer in time does not hold the quit.
  app.tasks().spawn([owner, flow, limit] {
    if (!owner->tasks().sleep_for(limit)) return;
    owner->post([owner, flow] {
      if (!flow->ask.decided()) diag("quit: the page did not answer");
      carry_out(*owner, flow, flow->ask.on_time_up());
    });
  });
  auto asked =
      main->ask_page_to_close([owner, flow](shell::PageCloseAnswer answer, std::function<void(bool leave)> decide) {
        if (answer == shell::PageCloseAnswer::Closes) {
          carry_out(*owner, flow, flow->ask.on_page_closes());
        } else {
          carry_out(*owner, flow, flow->ask.on_page_asks_to_stay(), std::move(decide));
        }
      });
  // A window that cannot ask its page (it is gone) holds nothing.
  if (!asked) carry_out(app, flow, flow->ask.on_page_closes());
}

}  // namespace

void ask_page_then(shell::App& app, LeaveKind kind, std::function<void(bool leave)> then,
                   std::chrono::milliseconds answer_limit) {
  if (app.backend().on_ui_thread()) return ask_on_ui(app, kind, std::move(then), answer_limit);
  shell::App* owner = &app;
  app.post([owner, kind, answer_limit, then = std::move(then)]() mutable {
    ask_on_ui(*owner, kind, std::move(then), answer_limit);
  });
}

void quit_asking_page(shell::App& app) {
  shell::App* owner = &app;
  ask_page_then(app, LeaveKind::Quit, [owner](bool leave) {
    if (leave) owner->exit(0);
  });
}

bool page_lets_restart(shell::App& app) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  ask_page_then(app, LeaveKind::Restart, [answer](bool leave) { answer->set_value(leave); });
  // The promise is held only by the request: a loop that ended drops it, and
  // an exit while the user decides ends the wait.
  answer.reset();
  while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (app.tasks().shutting_down()) return false;
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return false;
  }
}

}  // namespace tallowmere::window
