/* The engine's floor: the smallest program this engine allows that shows a
 * page the way the app does. One GTK window of 1440x900 holding one WebKit
 * web view, with what the app sets on the engine and nothing else: the web
 * process sandbox on, the web-browser cache model, and, where GL renders in
 * software, compositing off (the engine's switch for this process and the
 * hardware acceleration policy "never"). No menu bar, no tray, no services.
 *
 *   tm_floor URL
 */
#include <dirent.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

/* Whether GL renders in software here, judged the way the app judges it in
 * the common cases: LIBGL_ALWAYS_SOFTWARE or a software GALLIUM_DRIVER, or
 * no DRM render node this process may open. */
static gboolean software_gl(void) {
  const char* always = getenv("LIBGL_ALWAYS_SOFTWARE");
  if (always != NULL && (strcmp(always, "1") == 0 || strcasecmp(always, "true") == 0 ||
                         strcasecmp(always, "yes") == 0 || strcasecmp(always, "y") == 0)) {
    return TRUE;
  }
  const char* gallium = getenv("GALLIUM_DRIVER");
  if (gallium != NULL && (strcmp(gallium, "llvmpipe") == 0 || strcmp(gallium, "softpipe") == 0 ||
                          strcmp(gallium, "swrast") == 0 || strcmp(gallium, "swr") == 0)) {
    return TRUE;
  }
  gboolean usable = FALSE;
  DIR* dir = opendir("/dev/dri");
  if (dir != NULL) {
    struct dirent* entry;
    while (!usable && (entry = readdir(dir)) != NULL) {
      if (strncmp(entry->d_name, "renderD", 7) != 0) continue;
      char path[300];
      snprintf(path, sizeof path, "/dev/dri/%s", entry->d_name);
      usable = access(path, R_OK | W_OK) == 0;
    }
    closedir(dir);
  }
  return !usable;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: tm_floor URL\n");
    return 2;
  }
  const gboolean software = software_gl();
  if (software) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  WebKitSettings* settings = webkit_settings_new();
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  // Shown first, then asked for the page, as the app does: starting the load
  // starts the web process (in its sandbox), which need not hold up the map.
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
