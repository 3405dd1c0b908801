/*
 * Settles what becomes of a download from its address and, for some blob and data addresses, from
 * the page around it. That decision keeps no state. The count of downloads per site does: a site
 * is counted at first, moves to asking once over the limit, and is then allowed or refused by the
 * answer. Calls on that count share one map without a lock, so they must not overlap.
 */
#include "src/downloads/download_policy.h"

#include <optional>

#include "lib/url.h"
#include "src/navigation/address.h"

namespace tallowmere::downloads {

namespace {

// The origin a blob address was made by, as an address of its own.
std::optional<url::Url> blob_origin(const url::Url& blob) {
  // The path of a blob address is itself a full address, scheme and host included, so a second
  // parse yields its maker's.
  auto inner = url::Url::parse(blob.path());
  if (!inner) return std::nullopt;
  return *inner;
}

bool is_app_page(const std::string& address) {
  auto page = url::Url::parse(address);
  return page && page->scheme() == "https" && navigation::is_app_host(*page);
}

// The origin of the engine's own PDF viewer: no page can make a blob of it,
// only the viewer, whose save button hands over the document it shows.
constexpr const char* kPdfViewerOrigin = "webkit-pdfjs-viewer://pdfjs";

}  // namespace

DownloadAction decide_download(const shell::DownloadRequest& request) {
  auto address = url::Url::parse(request.url);
  if (!address) return DownloadAction::Refuse;
  if (navigation::is_web_scheme(*address)) {
    return navigation::is_app_host(*address)
               ? (address->scheme() == "https" ? DownloadAction::Save : DownloadAction::Refuse)
               : DownloadAction::OpenExternally;
  }
  const std::string scheme = address->scheme();
  if (scheme == "blob") {
    auto origin = blob_origin(*address);
    if (origin && origin->scheme() == "https" && navigation::is_app_host(*origin)) return DownloadAction::Save;
    // The added slash ends the host: without it a longer host that merely begins with pdfjs would
    // match as well.
    const bool from_pdf_viewer = address->path().rfind(std::string(kPdfViewerOrigin) + "/", 0) == 0;
    // Such a blob names the viewer and not the site of the document, so the page around it
    // decides.
    if (from_pdf_viewer && is_app_page(request.page_url)) return DownloadAction::Save;
    return DownloadAction::Refuse;
  }
  if (scheme == "data" && request.user_gesture && is_app_page(request.page_url)) return DownloadAction::Save;
  return DownloadAction::Refuse;
}

std::string_view download_action_name(DownloadAction action) {
  switch (action) {
    case DownloadAction::Save:
      return "save";
    case DownloadAction::OpenExternally:
      return "open externally";
    case DownloadAction::Refuse:
      return "refuse";
  }
  // Reached only by a value outside the enumeration.
  return "refuse";
}

std::string download_site(const shell::DownloadRequest& request) {
  auto address = url::Url::parse(request.url);
  if (!address) return {};
  if (address->scheme() == "blob") {
    auto origin = blob_origin(*address);
    return origin ? origin->host() : std::string();
  }
  // A data address names no host, so the download counts against the page's.
  if (address->scheme() == "data") {
    auto page = url::Url::parse(request.page_url);
    return page ? page->host() : std::string();
  }
  return address->host();
}

// Five downloads at seconds 0 to 4 are saved; a sixth at second 5 gives Ask, and a seventh Wait
// until answer is called. Had the sixth come at second 60, the one from second 0 would have
// dropped out and it would be saved.
AutomaticVerdict AutomaticDownloads::note(const std::string& site, Clock::time_point now) {
  Site& entry = sites_[site];
  switch (entry.state) {
    case State::Allowed:
      return AutomaticVerdict::Save;
    case State::Refused:
      return AutomaticVerdict::Refuse;
    case State::Asking:
      return AutomaticVerdict::Wait;
    case State::Counting:
      break;
  }
  // A clock that went back counts as no time passed.
  while (!entry.saved.empty() && now > entry.saved.front() && now - entry.saved.front() >= kAutomaticDownloadWindow) {
    entry.saved.pop_front();
  }
  if (entry.saved.size() >= kAutomaticDownloadLimit) {
    entry.state = State::Asking;
    entry.saved.clear();
    return AutomaticVerdict::Ask;
  }
  entry.saved.push_back(now);
  return AutomaticVerdict::Save;
}

void AutomaticDownloads::answer(const std::string& site, bool allowed) {
  sites_[site].state = allowed ? State::Allowed : State::Refused;
}

}  // namespace tallowmere::downloads
