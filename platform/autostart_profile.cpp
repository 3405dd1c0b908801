/*
 * Works out where the launch-at-login file belongs and builds its text, without touching the disk.
 * The profile selects between a launch agent and an XDG entry in both steps, so location and text
 * must be asked for with the same profile. Arguments stay separate in the property list but are
 * joined into one quoted command line for the desktop entry.
 */
#include "platform/autostart_profile.h"

#include "platform/desktop_entry.h"
#include "platform/xml_text.h"

namespace tallowmere::platform {

Result<AutostartLocation> autostart_location(OsProfile profile, const UserEnvironment& env, const std::string& name,
                                             const std::string& identifier) {
  AutostartLocation where;
  if (profile == OsProfile::MacOS) {
    auto home = home_folder(env);
    if (!home) return fail(home.error());
    where.folder = *home + "/Library/LaunchAgents";
    where.file = where.folder + "/" + name + ".plist";
    where.create_parents = false;
    return where;
  }
  // Every profile other than macOS comes here; the file is named after the identifier and the name
  // is not used.
  auto base = config_home(env);
  if (!base) return fail(base.error());
  where.folder = *base + "/autostart";
  where.file = where.folder + "/" + identifier + ".desktop";
  where.create_parents = true;
  return where;
}

std::string autostart_file_text(OsProfile profile, const std::string& name, const std::vector<std::string>& arguments) {
  return profile == OsProfile::MacOS ? launch_agent_plist(name, arguments) : xdg_autostart_entry(name, arguments);
}

std::string launch_agent_plist(const std::string& name, const std::vector<std::string>& arguments) {
  std::string args;
  // Each argument is an array element of its own, so blanks in it need no quoting, only XML
  // escaping.
  for (const auto& argument : arguments) args += "<string>" + xml_text(argument, XmlQuotes::Kept) + "</string>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "  <dict>\n"
         "  <key>Label</key>\n"
         "  <string>" +
         xml_text(name, XmlQuotes::Kept) +
         "</string>\n"
         "  <key>ProgramArguments</key>\n"
         "  <array>" +
         args +
         "</array>\n"
         "  <key>RunAtLoad</key>\n"
         "  <true/>\n"
         "  </dict>\n"
         "</plist>";
}

std::string desktop_exec_argument(std::string_view argument) {
  // Always quoted: a path may hold any reserved character.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    // A single '%' would start a field code in an Exec value.
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // The second escaping layer doubles the backslashes added above: a$b becomes "a\$b" and then
  // "a\\$b", and one backslash in the argument ends as four. The opening quote also keeps a
  // leading blank from being written as \s.
  return desktop_entry_string(quoted);
}

std::string xdg_autostart_entry(const std::string& name, const std::vector<std::string>& arguments) {
  std::string exec;
  for (const auto& argument : arguments) {
    // Even an empty argument yields a pair of quotes, so exec is empty only before the first one.
    if (!exec.empty()) exec.push_back(' ');
    exec += desktop_exec_argument(argument);
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         desktop_entry_string(name) +
         "\n"
         "Exec=" +
         exec +
         "\n"
         "X-GNOME-Autostart-enabled=true\n"
         "NoDisplay=false\n";
}

}  // namespace tallowmere::platform
