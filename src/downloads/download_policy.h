// Which downloads are saved: those of the hosted application, judged by who
// made them. A download from another site goes to the default browser, as
// its pages do; anything else is cancelled. A page that saves file after
// file by script alone is stopped after a few, until the user allows it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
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
// other host is opened externally; a blob address is saved when the blob's
// own origin is https on an app host (whichever frame made it; the page
// around it plays no part); a data address is saved when the user's own
// click or key started it on a page of an app host; every other address is
// refused.
DownloadAction decide_download(const shell::DownloadRequest& request);

std::string_view download_action_name(DownloadAction action);

// The site a download is counted against and named by: the host of its
// address, or of a blob's own origin; "" when it has none.
std::string download_site(const shell::DownloadRequest& request);

// More than this many downloads from one site that no user gesture started,
// within the window, ask the user before more are saved.
inline constexpr std::size_t kAutomaticDownloadLimit = 5;
inline constexpr std::chrono::seconds kAutomaticDownloadWindow{60};

enum class AutomaticVerdict {
  Save,    // saved now
  Ask,     // held, and the user is asked now whether the site may go on
  Wait,    // held until the question already asked is answered
  Refuse,  // the user said no to this site: cancelled
};

// The count of automatic downloads per site, and the user's answers (kept
// for as long as the program runs).
class AutomaticDownloads {
 public:
  using Clock = std::chrono::steady_clock;

  // An automatic download from site at now.
  AutomaticVerdict note(const std::string& site, Clock::time_point now);
  // The user's answer to the question about site.
  void answer(const std::string& site, bool allowed);

 private:
  enum class State { Counting, Asking, Allowed, Refused };
  struct Site {
    State state = State::Counting;
    std::deque<Clock::time_point> saved;  // within the window, oldest first
  };
  std::map<std::string, Site> sites_;
};

}  // namespace tallowmere::downloads
