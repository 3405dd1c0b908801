// Prints where the self-updater would install an update for the executable at
// the given path (the Linux rules): "location: <folder>" and exit 0, or the
// updater's error text and exit 1. The packaging tests run it on installed
// copies of the program.
#include <cstdio>

#include "platform/update_profile.h"
#include "services/updater/install/install_location.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: install_location_probe EXECUTABLE\n");
    return 2;
  }
  auto location = tallowmere::updater::find_install_location(argv[1], tallowmere::platform::OsProfile::Linux);
  if (!location) {
    std::printf("%s\n", location.error().message.c_str());
    return 1;
  }
  std::printf("location: %s\n", location->c_str());
  return 0;
}
