#include "src/downloads/download_policy.h"

#include "lib/url.h"
#include "src/navigation/address.h"

namespace tallowmere::downloads {

DownloadAction decide_download(const shell::DownloadRequest& request) {
  auto address = url::Url::parse(request.url);
  if (!address) return DownloadAction::Refuse;
  if (navigation::is_web_scheme(*address)) {
    return navigation::is_app_host(*address)
               ? (address->scheme() == "https" ? DownloadAction::Save : DownloadAction::Refuse)
               : DownloadAction::OpenExternally;
  }
  const std::string scheme = address->scheme();
  if (scheme == "blob" || scheme == "data") {
    auto page = url::Url::parse(request.page_url);
    if (page && navigation::is_web_scheme(*page) && navigation::is_app_host(*page)) return DownloadAction::Save;
  }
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
  return "refuse";
}

}  // namespace tallowmere::downloads
