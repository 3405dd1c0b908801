// The one error value of the updater: a kind to decide on, and the exact text
// that a manual check shows to the user.
#pragma once

#include <string>

#include "lib/result.h"

namespace tallowmere::updater {

enum class UpdateErrorKind {
  NoEndpoints,        // "Updater does not have any endpoints set."
  NoValidRelease,     // "Could not fetch a valid release JSON from the remote"
  FeedMapping,        // the feed document does not map onto a release
  BadAddress,         // a templated endpoint is not a URL
  HttpFailure,        // connection, TLS, time-out, unreadable body
  NoPlatformEntry,    // map form without a usable platform key
  DownloadRefused,    // the package request got a status outside 2xx
  IoFailure,          // file system, archive, executable path
  NoInstallLocation,  // "Failed to determine updater package extract path."
  BadBase64,          // signature or key text is not Base64
  SignatureNotText,   // decoded signature or key is not UTF-8
  SignatureRejected,  // minisign decoding or verification failed
};

struct UpdateError {
  UpdateErrorKind kind = UpdateErrorKind::IoFailure;
  std::string message;
  int os_error = 0;  // errno for IoFailure when there is one (EACCES decides the privileged move)

  const std::string& text() const { return message; }
};

template <class T>
using UpdateResult = Result<T, UpdateError>;

inline Unexpected<UpdateError> update_fail(UpdateErrorKind kind, std::string message, int os_error = 0) {
  return {UpdateError{kind, std::move(message), os_error}};
}

}  // namespace tallowmere::updater
