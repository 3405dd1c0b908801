/*
 * Checks that message_dialog(), called on a worker thread, shows a modal dialog on the loop's
 * thread and keeps the worker waiting until there is an answer. A timer inside the turning loop
 * finds the dialog, and its callback plays the user or asks for the exit. The worker is joined
 * only after the loop has done its part, since joining sooner would stop the loop the dialog
 * needs.
 */
#include <atomic>
#include <thread>

#include "backend_fixture.h"

namespace tallowmere::shell::gtk::testing {
namespace {

// The list returned by GTK must be freed, but its windows are only borrowed. Hidden dialogs are
// passed over, and null means none is showing.
GtkMessageDialog* find_message_dialog() {
  GList* all = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* item = all; item != nullptr; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_MESSAGE_DIALOG(item->data);
    }
  }
  g_list_free(all);
  return found;
}

std::vector<std::string> button_labels(GtkDialog* dialog) {
  std::vector<std::string> labels;
  // The labels come in this fixed order, whatever the layout on screen. A dialog without a reject
  // button yields one label, as in {"OK"}.
  for (int response : {GTK_RESPONSE_REJECT, GTK_RESPONSE_ACCEPT}) {
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response)) {
      labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
    }
  }
  return labels;
}

// A dialog runs its own nested loop, so the test cannot wait for it from the
// outside: this source looks for it from inside whatever loop is turning and
// hands it to the callback once.
class DialogWatch {
 public:
  explicit DialogWatch(std::function<void(GtkMessageDialog*)> on_dialog) : on_dialog_(std::move(on_dialog)) {
    source_ = g_timeout_add(10, &DialogWatch::tick, this);
  }
  ~DialogWatch() {
    if (source_ != 0) g_source_remove(source_);
  }
  bool seen() const { return seen_; }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<DialogWatch*>(data);
    if (GtkMessageDialog* dialog = find_message_dialog()) {
      // Returning G_SOURCE_REMOVE ends the source, so its id is cleared to keep the destructor
      // from removing it a second time.
      self->source_ = 0;
      self->seen_ = true;
      self->on_dialog_(dialog);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
  std::function<void(GtkMessageDialog*)> on_dialog_;
  guint source_ = 0;
  bool seen_ = false;
};

struct DialogCase {
  const char* name;
  MessageDialog dialog;
  std::vector<std::string> buttons;
  GtkResponseType response;
  bool expected;
};

TEST_F(BackendTest, AMessageDialogFromAWorkerBlocksItUntilAnswered) {
  // Empty labels give a single OK button, and closing the window counts as declining.
  const DialogCase cases[] = {
      {"ok",
       {"Up to date", "You run the latest version.", DialogKind::Info, "", ""},
       {"OK"},
       GTK_RESPONSE_ACCEPT,
       true},
      {"accept", {"Update", "Install it?", DialogKind::Warning, "Yes", "No"}, {"No", "Yes"}, GTK_RESPONSE_ACCEPT, true},
      {"decline",
       {"Update", "Install it?", DialogKind::Warning, "Yes", "No"},
       {"No", "Yes"},
       GTK_RESPONSE_REJECT,
       false},
      {"closed",
       {"Update", "Install it?", DialogKind::Info, "Yes", "No"},
       {"No", "Yes"},
       GTK_RESPONSE_DELETE_EVENT,
       false},
  };
  run_in_loop([&] {
    ASSERT_TRUE(backend->create_window(page_window("main", "<p>x</p>")));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::atomic<bool> answered{false};
      // Both flags start at the value that fails the test, so neither check can pass unless the
      // worker and the watch really set them.
      bool answer = !c.expected;
      bool answered_while_open = true;
      DialogWatch watch([&](GtkMessageDialog* dialog) {
        answered_while_open = answered.load();
        EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), c.dialog.title);
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), find_toplevel("Test main"));
        GtkMessageType type = GTK_MESSAGE_OTHER;
        g_object_get(dialog, "message-type", &type, nullptr);
        EXPECT_EQ(type, c.dialog.kind == DialogKind::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO);
        EXPECT_EQ(button_labels(GTK_DIALOG(dialog)), c.buttons);
        gtk_dialog_response(GTK_DIALOG(dialog), c.response);
      });
      std::thread worker([&] {
        // answer is a plain bool: the worker writes it before setting the atomic flag, and the
        // test reads it only after the join.
        answer = backend->message_dialog(c.dialog);
        answered = true;
      });
      EXPECT_TRUE(pump_until([&] { return answered.load(); }));
      worker.join();
      EXPECT_TRUE(watch.seen());
      EXPECT_FALSE(answered_while_open);
      EXPECT_EQ(answer, c.expected);
    }
  });
}

TEST_F(BackendTest, ADialogLeftOpenDoesNotHoldUpTheExit) {
  std::atomic<bool> answered{false};
  bool answer = true;
  // Declared outside the loop body because it is joined only after run() has returned.
  std::thread worker;
  // The exit is asked for while the dialog's own loop turns.
  DialogWatch watch([&](GtkMessageDialog*) { EXPECT_TRUE(backend->request_exit(4)); });
  // run_in_loop() asks for the exit again once the body returns, so it is given the same code, 4,
  // as the watch.
  int code = run_in_loop(
      [&] {
        worker = std::thread([&] {
          answer = backend->message_dialog(MessageDialog{"Question", "Still there?", DialogKind::Info, "Yes", "No"});
          answered = true;
        });
        pump_until([&] { return answered.load(); });
      },
      4);
  EXPECT_TRUE(watch.seen());
  EXPECT_EQ(code, 4);
  worker.join();
  EXPECT_TRUE(answered.load());
  // answer began as true, so false shows that a dialog ended by the exit reads as declined.
  EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
