/*
 * Takes an update from feed to installed bundle in three stages. build_updater gathers settings
 * and facts of the host into an Updater; check_for_update asks the endpoints in turn and turns the
 * first usable release into an UpdateRecord, if it is newer; fetch_and_install downloads, verifies
 * and installs what that record names. The record carries its own copy of the request settings,
 * key and install paths, so the last stage does not need the Updater. Feed and download requests
 * are both built by RequestSettings::request.
 */
#include "services/updater/updater.h"

#include <fmt/format.h>

#include <system_error>

#include "lib/diag.h"
#include "services/updater/common/request_proxy.h"
#include "services/updater/download/verify.h"
#include "services/updater/feed/feed_document.h"
#include "services/updater/feed/feed_json.h"
#include "services/updater/install/install_location.h"

namespace tallowmere::updater {

namespace {

Result<std::filesystem::path> own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message(), ec.value());
  return path;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

UpdaterSettings settings_from_config(const config::Config& config) {
  UpdaterSettings settings;
  settings.endpoints = config.update_endpoints();
  settings.public_key = config.update_public_key();
  return settings;
}

UpdaterHost running_host() {
  UpdaterHost host;
  host.http = make_curl_client();
  host.current_version = config::app_config().semantic_version;
  host.profile = platform::host_profile();
  host.executable_path = own_executable;
  return host;
}

UpdateResult<Updater> build_updater(const UpdaterSettings& settings, std::chrono::milliseconds timeout,
                                    const UpdaterHost& host) {
  if (settings.endpoints.empty()) {
    return update_fail(UpdateErrorKind::NoEndpoints, "Updater does not have any endpoints set.");
  }
  // A host that supplies no executable_path gets the path of the running process.
  auto executable = host.executable_path ? host.executable_path() : own_executable();
  if (!executable) return update_fail(UpdateErrorKind::IoFailure, executable.error().message, executable.error().code);
  auto location = find_install_location(*executable, host.profile);
  // Asked only when no install location was found, so an updater never has both a location and the
  // package_managed mark. With neither, the location's error is returned.
  const bool package_managed = !location && is_package_managed_copy(*executable, host.profile);
  if (!location && !package_managed) return fail(location.error());

  Updater updater;
  updater.settings = settings;
  updater.timeout = timeout;
  updater.requests.http = host.http ? host.http : make_curl_client();
  updater.requests.user_agent = updater_user_agent(host.current_version.to_string());
  updater.requests.extra_headers = settings.extra_headers;
  updater.requests.proxy = settings.proxy;
  updater.requests.proxies = host.proxies;
  updater.requests.accept_invalid_certificates = settings.accept_invalid_certificates;
  updater.requests.accept_invalid_hostnames = settings.accept_invalid_hostnames;
  updater.current_version = host.current_version;
  updater.target = {std::string(platform::update_os_name(host.profile)), std::string(platform::update_arch_name()),
                    std::string(platform::update_bundle_kind(host.profile))};
  // An override replaces the host's whole key list, so none of the usual keys is tried after it.
  updater.platform_keys = settings.platform_key_override ? std::vector<std::string>{*settings.platform_key_override}
                                                         : platform::update_platform_keys(host.profile);
  if (location) {
    // Has to come before the location is moved away on the next line. Example: `/opt/app/bin/tool`
    // in `/opt/app` gives `bin/tool`; the paths are compared as text, without touching the disk.
    updater.program_in_bundle = executable->lexically_relative(*location);
    updater.install_location = std::move(*location);
  }
  updater.package_managed = package_managed;
  return updater;
}

// An endpoint that cannot be reached, answers outside 2xx or sends JSON that is no usable release
// is passed over for the next one. An address that is malformed or not https, a 2xx body that
// breaks off, one beyond the limit and one that is not JSON end the whole check with an error,
// even when more endpoints remain.
UpdateResult<std::optional<UpdateRecord>> check_for_update(const Updater& updater) {
  std::optional<UpdateError> last_error;
  std::optional<ReleaseRecord> release;

  for (const auto& endpoint : updater.settings.endpoints) {
    auto address = endpoint_address(endpoint, updater.current_version, updater.target);
    if (!address) return fail(address.error());
    if (auto secure = require_https(*address); !secure) {
      return update_fail(UpdateErrorKind::BadAddress, secure.error().message);
    }

    auto prepared = updater.requests.request(*address, "application/json");
    if (!prepared) {
      // No way to send it (the proxies named cannot be used): like an
      // endpoint that did not answer, and never direct.
      last_error = UpdateError{UpdateErrorKind::HttpFailure, prepared.error().message};
      continue;
    }
    HttpRequest request = std::move(*prepared);
    request.timeout = updater.timeout;

    int status = 0;
    bool head_seen = false;
    bool too_large = false;
    std::string body;
    auto exchange = updater.requests.http->get(
        request,
        [&](const HttpResponseHead& head) {
          // Tells an endpoint that answered from one that did not, which decides below whether a
          // failed exchange ends the check.
          head_seen = true;
          status = head.status;
          // Only a 2xx other than 204 has a document to read.
          return is_success(status) && status != 204;
        },
        [&](std::span<const std::uint8_t> piece) {
          // Compares with the room left, so no sum can overflow; the body never exceeds the limit,
          // so the subtraction cannot wrap. With 1048000 bytes held, 576 more fit: a piece of 577
          // is dropped whole and stops the reading.
          if (piece.size() > kFeedBodyLimit - body.size()) {
            too_large = true;
            return false;
          }
          body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
          return true;
        });

    diag("update feed {} -> {}", without_userinfo(request.url),
         head_seen ? std::to_string(status) : std::string("no answer"));
    if (!exchange) {
      // Unanswered: try the next endpoint. A body that broke off is the end of the check.
      if (head_seen && is_success(status) && status != 204) {
        return update_fail(UpdateErrorKind::HttpFailure, exchange.error().message);
      }
      last_error = UpdateError{UpdateErrorKind::HttpFailure, exchange.error().message};
      continue;
    }
    if (too_large) {
      return update_fail(UpdateErrorKind::HttpFailure,
                         fmt::format("error reading response body for url ({}): the update feed is larger than 1 MiB",
                                     without_userinfo(request.url)));
    }
    // A 204 is a full answer, no update, so later endpoints are not asked.
    if (status == 204) return std::optional<UpdateRecord>();
    // The status is not recorded as an error. If every endpoint answers like this the result is
    // NoValidRelease, but if an earlier one was unreachable its HttpFailure is what gets reported.
    if (!is_success(status)) continue;

    auto document = parse_json_document(body);
    if (!document) {
      return update_fail(UpdateErrorKind::HttpFailure,
                         fmt::format("error decoding response body: {}", document.error().message));
    }
    auto mapped = map_release(*document);
    if (!mapped) {
      last_error = mapped.error();
      continue;
    }
    release = std::move(*mapped);
    last_error.reset();
    break;
  }

  if (!release) {
    if (last_error) return fail(*last_error);
    return update_fail(UpdateErrorKind::NoValidRelease, "Could not fetch a valid release JSON from the remote");
  }

  // The platform entry is chosen before the versions are compared.
  auto entry = select_platform_entry(*release, updater.platform_keys);
  // Since this precedes the version check, a release without an entry for this platform is an
  // error even when it is not newer.
  if (!entry) return fail(entry.error());
  // An equal or older release counts as no update: with 1.4.0 running, neither 1.4.0 nor 1.3.9 is
  // offered.
  if (semver::compare(release->version, updater.current_version) <= 0) return std::optional<UpdateRecord>();

  UpdateRecord update;
  update.current_version = updater.current_version.to_string();
  update.version = release->version.to_string();
  update.pub_date = release->pub_date;
  update.notes = release->notes;
  update.download_url = entry->url;
  update.signature = entry->signature;
  // Copies the settings, while the HTTP client behind the shared pointer stays the same one.
  update.requests = updater.requests;
  update.public_key = updater.settings.public_key;
  update.install_location = updater.install_location;
  update.program_in_bundle = updater.program_in_bundle;
  return std::optional<UpdateRecord>(std::move(update));
}

Result<HttpRequest> RequestSettings::request(std::string url, const std::string& default_accept) const {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = with_default_accept(extra_headers, default_accept);
  request.user_agent = user_agent;
  request.accept_invalid_certificates = accept_invalid_certificates;
  request.accept_invalid_hostnames = accept_invalid_hostnames;
  // The proxy is chosen for each address, so feed and download may go different ways. It reads
  // request.url because `url` has been moved from.
  auto chosen = request_proxy(proxy, proxies, request.url);
  if (!chosen) return fail(chosen.error());
  request.proxy = std::move(*chosen);
  return request;
}

Result<HttpRequest> download_request(const UpdateRecord& update) {
  auto request = update.requests.request(update.download_url, "application/octet-stream");
  if (!request) return fail(request.error());
  // The feed request, in contrast, is given the updater's timeout.
  request->timeout = std::nullopt;  // a download may take as long as it takes
  return request;
}

UpdateResult<void> fetch_and_install(const UpdateRecord& update, const OnChunk& on_chunk,
                                     const OnDownloaded& on_downloaded, const InstallEnvironment& install_env) {
  // A package-managed copy has no install location, so its update stops here, before anything is
  // downloaded.
  if (update.install_location.empty()) {
    return update_fail(UpdateErrorKind::NoInstallLocation, "Failed to determine updater package extract path.");
  }
  InstallEnvironment env = install_env;
  // The caller's value wins here, whereas the two versions below are overwritten whatever the
  // caller set.
  if (env.program_in_bundle.empty()) env.program_in_bundle = update.program_in_bundle;
  // The feed's version is not signed: the bundle must record it itself.
  env.offered_version = update.version;
  env.running_version = update.current_version;
  // The package file goes where the install makes its folders: beside the
  // bundle on Linux, on the bundle's file system and not in a temp folder
  // that is often a tmpfs, which would hold the whole package in memory.
  if (env.temp_parent.empty()) {
    std::error_code ec;
    const auto location = std::filesystem::absolute(update.install_location, ec);
    // If the absolute path cannot be formed, the location is used as recorded.
    env.temp_parent = default_temp_parent(env.profile, ec ? update.install_location : location);
  }
  auto http = update.requests.http ? update.requests.http : make_curl_client();
  // The file is deleted when `package` goes, on every way out of here.
  auto request = download_request(update);
  if (!request) return update_fail(UpdateErrorKind::HttpFailure, request.error().message);
  auto package = download_package(*http, *request, env.temp_parent, on_chunk, on_downloaded);
  if (!package) return fail(package.error());
  // The signature has to match before install_package is given the package; both read it through
  // the same source().
  auto verified = verify_package(package->source(), update.signature, update.public_key);
  if (!verified) return fail(verified.error());
  // A privileged install hands the file on; the helper verifies its own copy.
  env.release = ReleasePackage{package->path(), update.signature, update.version};
  // env.release names the package file by path, so `package` has to live until the install
  // returns, as its end deletes the file.
  return install_package(package->source(), update.install_location, env);
}

}  // namespace tallowmere::updater
