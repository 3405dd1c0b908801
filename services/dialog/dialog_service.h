// The message-dialog component. The update flow shows its dialogs through the
// shell directly; the component itself answers no page command (the page's
// alert and confirm requests are refused before they reach it).
#pragma once

#include "shell/app.h"

namespace tallowmere::dialog {

class DialogService final : public shell::Service {
 public:
  std::string_view name() const override { return "dialog"; }
};

}  // namespace tallowmere::dialog
