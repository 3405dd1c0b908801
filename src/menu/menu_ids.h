// The ids of the custom menu items: "menu-" for the menu bar, "tray-" for the
// status-bar menu. Every one of them reaches the one dispatcher.
#pragma once

namespace tallowmere::menu {

inline constexpr const char* kCheckUpdates = "menu-check-updates";
inline constexpr const char* kBack = "menu-back";
inline constexpr const char* kForward = "menu-forward";
inline constexpr const char* kReload = "menu-reload";
inline constexpr const char* kLock = "menu-lock";
inline constexpr const char* kTrayOpen = "tray-open";
inline constexpr const char* kTrayQuit = "tray-quit";
inline constexpr const char* kTrayAutostart = "tray-autostart";

// The page scripts of the View commands, character for character.
inline constexpr const char* kBackScript = "history.back()";
inline constexpr const char* kForwardScript = "history.forward()";
inline constexpr const char* kLockScript = "window.dispatchEvent(new CustomEvent('tm:lock'))";

}  // namespace tallowmere::menu
