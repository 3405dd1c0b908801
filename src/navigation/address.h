// Address tests of the navigation policy: which hosts belong to the hosted
// application and how an address is classed (stays, goes to the system, or
// is refused).
#pragma once

#include <string_view>

#include "lib/url.h"

namespace tallowmere::navigation {

enum class AddressClass { Internal, External, Refused };

// The host text equals APP_DOMAIN, or is longer and ends with "." + APP_DOMAIN.
bool is_app_host_text(std::string_view host);
// The address's host is an app host. Addresses without a host or with an IP
// address as host never are; scheme and port play no part.
bool is_app_host(const url::Url& address);

// http and https.
bool is_web_scheme(const url::Url& address);

// An https address on an app host.
bool is_secure_app_address(const url::Url& address);
// A blob address whose own origin (the document that made it) is an https app host.
bool is_blob_of_app(const url::Url& address);

// By scheme: http/https Internal on an app host, else External; a blob
// Internal when is_blob_of_app, else External; about, data and javascript
// Internal; mailto, tel and sms External; anything else Refused.
AddressClass classify_address(const url::Url& address);

std::string_view address_class_name(AddressClass value);

}  // namespace tallowmere::navigation
