// The updater component: asks the feed endpoints for a newer release and,
// when told to, downloads its package, verifies it and installs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "lib/rfc3339.h"
#include "lib/semver.h"
#include "platform/update_profile.h"
#include "services/updater/common/http_client.h"
#include "services/updater/common/update_error.h"
#include "services/updater/download/download.h"
#include "services/updater/feed/feed_endpoint.h"
#include "services/updater/install/install.h"
#include "shell/proxy_lookup.h"

namespace tallowmere::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // asked in list order
  std::string public_key;              // Base64 of a minisign public-key text
  bool insecure_transport_allowed = false;
  bool accept_invalid_certificates = false;
  bool accept_invalid_hostnames = false;
  HttpHeaders extra_headers;  // sent with the feed request and the download
  std::optional<std::string> platform_key_override;
  std::optional<std::string> proxy;
};

// The endpoints and public key of the compiled-in configuration, the rest
// at their defaults.
UpdaterSettings settings_from_config(const config::Config& config);

// Facts of the running program that the updater uses.
struct UpdaterHost {
  std::shared_ptr<HttpClient> http;
  semver::Version current_version;
  platform::OsProfile profile = platform::host_profile();
  std::function<Result<std::filesystem::path>()> executable_path;
  // The system proxy resolver, asked for every request unless the settings
  // name a proxy; empty: libcurl's own choice from the environment.
  shell::ProxyLookup proxies;
};

// The libcurl client, the configured version, the host's profile and the
// path of this process's executable.
UpdaterHost running_host();

// How the updater's requests are made, the same for the feed and the
// package; the update record carries the updater's on to the download.
struct RequestSettings {
  std::shared_ptr<HttpClient> http;
  std::string user_agent;
  HttpHeaders extra_headers;
  std::optional<std::string> proxy;  // a configured proxy; nothing: ask `proxies`
  shell::ProxyLookup proxies;
  bool accept_invalid_certificates = false;
  bool accept_invalid_hostnames = false;

  // A request of url under these settings, with a default Accept header.
  // Fails when the system's proxy answer leaves no way to send it (see
  // request_proxy).
  Result<HttpRequest> request(std::string url, const std::string& default_accept) const;
};

struct Updater {
  UpdaterSettings settings;
  std::chrono::milliseconds timeout{0};
  RequestSettings requests;
  semver::Version current_version;
  UpdateTarget target;
  std::vector<std::string> platform_keys;   // tried in order
  std::filesystem::path install_location;   // empty for a package-managed copy
  std::filesystem::path program_in_bundle;  // the running program, relative to install_location
  // Linux: a copy the system's package manager installed (no bundle marker).
  // It may read the feed; it is never replaced by the self-updater.
  bool package_managed = false;
};

struct UpdateRecord {
  std::string current_version;
  std::string version;  // the release's version without leading "v"s
  std::optional<rfc3339::DateTime> pub_date;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
  RequestSettings requests;  // the updater's
  // What fetch_and_install needs.
  std::string public_key;
  std::filesystem::path install_location;
  std::filesystem::path program_in_bundle;  // must be in the new bundle too
};

// NoEndpoints, IoFailure (executable path) or NoInstallLocation. A Linux copy
// without the bundle marker gives an updater marked package_managed.
UpdateResult<Updater> build_updater(const UpdaterSettings& settings, std::chrono::milliseconds timeout,
                                    const UpdaterHost& host = running_host());

// nullopt: no newer release.
UpdateResult<std::optional<UpdateRecord>> check_for_update(const Updater& updater);

// The download request of an update: its extra headers with a default
// Accept of application/octet-stream, no overall timeout, the proxy chosen
// for the download address; fails as RequestSettings::request does.
Result<HttpRequest> download_request(const UpdateRecord& update);

// The feed is a small document: a body beyond this many bytes ends the check
// with HttpFailure, read no further.
inline constexpr std::size_t kFeedBodyLimit = 1024 * 1024;

// Downloads the package into a file beside the bundle (see download.h),
// verifies its signature, installs it (a privileged install is handed the
// file, its signature and the release's version); on Linux the new bundle's
// marker must record exactly the update's version, newer than the current
// one (the install's offered and running versions are always taken from the
// record). The first error ends it; the package file is deleted whichever
// way it ends.
UpdateResult<void> fetch_and_install(const UpdateRecord& update, const OnChunk& on_chunk,
                                     const OnDownloaded& on_downloaded, const InstallEnvironment& install_env);

}  // namespace tallowmere::updater
