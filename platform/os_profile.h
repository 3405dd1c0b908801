// The platforms the product is defined for. Every platform rule in this folder
// takes one of these profiles; both compile everywhere and are tested here,
// and the running build uses the host's.
#pragma once

namespace tallowmere::platform {

enum class OsProfile {
  MacOS,  // ~/Library folders and LaunchAgents, /usr/bin/open, an .app bundle moved with privileges through AppleScript
  Linux,  // XDG folders and autostart, xdg-open, a relocatable bundle folder moved with privileges through pkexec
};

// The profile of the platform this program was built for.
OsProfile host_profile();

}  // namespace tallowmere::platform
