// The address and headers of a feed request.
#pragma once

#include <string>
#include <string_view>

#include "lib/semver.h"
#include "services/updater/common/http_client.h"
#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

// What a feed address may ask for: the running platform's names.
struct UpdateTarget {
  std::string os;      // "linux", "darwin"
  std::string arch;    // "x86_64"
  std::string bundle;  // "app"
};

// The endpoint's serialisation with the placeholders filled in (the
// percent-encoded forms of a stored path first, then the plain forms of a
// query), parsed again. BadAddress with the URL parser's message when either
// parse fails.
UpdateResult<std::string> endpoint_address(std::string_view endpoint, const semver::Version& current,
                                           const UpdateTarget& target);

// The feed and the package are fetched over https alone: an address of any
// other scheme fails with "invalid URL: the updater fetches over `https` only,
// not `{scheme}`".
Status require_https(std::string_view address);

// The extra headers, plus "Accept: <accept>" when they hold no Accept header.
HttpHeaders with_default_accept(const HttpHeaders& extra, std::string_view accept);

// The updater's product token for the User-Agent header.
std::string updater_user_agent(std::string_view version);

}  // namespace tallowmere::updater
