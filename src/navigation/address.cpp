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

bool is_secure_app_address(const url::Url& address) { return address.scheme() == "https" && is_app_host(address); }

bool is_blob_of_app(const url::Url& address) {
  if (address.scheme() != "blob") return false;
  auto origin = url::Url::parse(address.origin());
  return origin && is_secure_app_address(*origin);
}

AddressClass classify_address(const url::Url& address) {
  const std::string scheme = address.scheme();
  if (scheme == "http" || scheme == "https") {
    return is_app_host(address) ? AddressClass::Internal : AddressClass::External;
  }
  // A blob belongs to the document that made it: the app's own blobs stay,
  // those of any other origin (an opaque one included) are foreign.
  if (scheme == "blob") return is_blob_of_app(address) ? AddressClass::Internal : AddressClass::External;
  if (scheme == "about" || scheme == "data" || scheme == "javascript") return AddressClass::Internal;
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
