/*
 * The profile is fixed when the program is built: Apple targets get MacOS, all others Linux.
 */
#include "platform/os_profile.h"

namespace tallowmere::platform {

OsProfile host_profile() {
#if defined(__APPLE__)
  return OsProfile::MacOS;
#else
  return OsProfile::Linux;
#endif
}

}  // namespace tallowmere::platform
