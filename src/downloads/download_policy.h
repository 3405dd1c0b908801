// Which downloads are saved: those of the hosted application. A download from
// another site goes to the default browser, as its pages do; anything else is
// cancelled.
#pragma once

#include <string>
#include <string_view>

#include "shell/types.h"

namespace tallowmere::downloads {

enum class DownloadAction {
  Save,            // into the download folder
  OpenExternally,  // the address goes to the system's opener (the default browser)
  Refuse,          // cancelled, nothing else happens
};

// By the download's address: https on an app host is saved (plain http there
// is refused: anyone on the way could have answered it), http or https on any
// other host is opened externally; a blob or data address is saved when
// the page it came from is on an app host (it is that page's own content);
// every other address is refused.
DownloadAction decide_download(const shell::DownloadRequest& request);

std::string_view download_action_name(DownloadAction action);

}  // namespace tallowmere::downloads
