// What a page asks of the machine through the engine's permission requests
// (microphone, camera, screen, location, another program's clipboard) and
// the program's answer, as the shell carries them between the engine and the
// program's decisions (src/permissions).
#pragma once

#include <string>

namespace tallowmere::shell {

enum class Capability { Microphone, Camera, MicrophoneAndCamera, Screen, Location, Clipboard };

struct PermissionRequest {
  Capability capability = Capability::Microphone;
  std::string page_url;  // the address of the web view's top document
};

struct PermissionVerdict {
  enum class Kind { Allow, Deny, Ask } kind = Kind::Deny;
  std::string prompt;  // Ask: the question the dialog puts

  bool operator==(const PermissionVerdict&) const = default;
};

// The Permissions API's question: the permission's name as the page gave it
// ("microphone", "camera", "geolocation"…) and the origin that asks.
struct PermissionQuery {
  std::string name;
  std::string origin;  // scheme://host[:port]
};

}  // namespace tallowmere::shell
