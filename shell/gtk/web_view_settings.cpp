#include "shell/gtk/web_view_settings.h"

#include <cstdio>

#include "lib/diag.h"
#include "shell/gtk/graphics_probe.h"

namespace tallowmere::shell::gtk {

namespace {

const char* policy_name(WebKitHardwareAccelerationPolicy policy) {
  switch (policy) {
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND:
      return "on-demand";
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS:
      return "always";
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER:
      return "never";
  }
  return "unknown";
}

}  // namespace

ObjectRef<WebKitSettings> make_web_view_settings() {
  auto settings = ObjectRef<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // Every window.open reaches the create signal (and so the new-window hook)
  // instead of being dropped by the engine's popup blocker; none ever opens.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  // Calls in the app: media streams are on by default, WebRTC is not. Every
  // capture still goes through the permission prompt (permission_requests.h).
  webkit_settings_set_enable_webrtc(settings.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);

  // With software GL only, accelerated compositing gives the web process an
  // llvmpipe context with its rasteriser threads (about 90 MiB more of it)
  // and draws nothing faster: the engine then draws without it. Where a GPU
  // may render, the engine's default stays. How the machine is judged, and
  // what that costs: graphics_profile.h and graphics_probe.h. The interface
  // process sets up GL either way: WebKit makes its EGL display and a GDK GL
  // context while any web view is built, before settings apply.
  const GraphicsDecision& decision = graphics_decision();
  if (decision.path == GraphicsPath::Software) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  const char* policy = policy_name(webkit_settings_get_hardware_acceleration_policy(settings.get()));
#if TM_FAULT_INJECTION
  // Test builds always say which way the view draws: the end-to-end tests
  // read this line to know which path they compare.
  std::fprintf(stderr, "tallowmere: graphics: %s (%s), hardware acceleration policy %s\n",
               graphics_path_name(decision.path), decision.reason.c_str(), policy);
#else
  diag("graphics: {} ({}), hardware acceleration policy {}", graphics_path_name(decision.path), decision.reason,
       policy);
#endif
  return settings;
}

}  // namespace tallowmere::shell::gtk
