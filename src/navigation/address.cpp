#include "src/navigation/address.h"

#include "config/origin.h"

namespace tallowmere::navigation {

bool is_app_host_text(std::string_view host) {
  const std::string_view domain = config::APP_DOMAIN;
  if (host == domain) return true;
  // Any subdomain at any depth: the host ends with "." and the domain. (A
  // host of the dot and the domain alone counts too: it is one byte longer.)
  return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

bool is_app_host(const url::Url& address) {
  if (address.host_kind() != url::HostKind::Domain) return false;
  return is_app_host_text(address.host());
}

bool is_web_scheme(const url::Url& address) {
  const std::string scheme = address.scheme();
  return scheme == "http" || scheme == "https";
}

AddressClass classify_address(const url::Url& address) {
  const std::string scheme = address.scheme();
  if (scheme == "http" || scheme == "https") {
    return is_app_host(address) ? AddressClass::Internal : AddressClass::External;
  }
  if (scheme == "about" || scheme == "blob" || scheme == "data" || scheme == "javascript") {
    return AddressClass::Internal;
  }
  if (scheme == "mailto" || scheme == "tel" || scheme == "sms") return AddressClass::External;
  return AddressClass::Refused;
}

std::string_view address_class_name(AddressClass value) {
  switch (value) {
    case AddressClass::Internal:
      return "Internal";
    case AddressClass::External:
      return "External";
    case AddressClass::Refused:
      return "Refused";
  }
  return "Refused";
}

}  // namespace tallowmere::navigation
