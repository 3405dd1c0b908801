// Handing an address to the operating system: foreign pages go to the default
// browser, mail, phone and SMS links to their default handlers. Both profiles
// compile everywhere; the running build uses the host's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/url.h"
#include "platform/os_profile.h"

namespace tallowmere::platform {

// A mailto address with only its recipients and the to, cc, bcc, subject and
// body fields (names in any case, in their order, as written); the fragment
// and every other field are dropped.
std::string reduce_mailto(const url::Url& address);

// The address as the system is given it (its serialisation; a mailto address
// reduced as above) when it parses and its scheme is http, https, mailto, tel
// or sms; nothing otherwise.
std::optional<std::string> externally_openable(std::string_view address);

// The argument vector that opens the address under the profile, program first.
// The address is always a separate argument: no shell ever sees it.
std::vector<std::string> opener_command(OsProfile profile, const std::string& address);

// The argument vector that hands the address to the operating system under
// the host's profile, when its scheme is openable; nothing otherwise. The
// caller starts it without waiting: an opener may wait for the program it
// starts (a browser, a mail client) to exit.
std::optional<std::vector<std::string>> external_open_command(const std::string& address);

// The shape of open_externally, so that callers can be given a recorder.
using Opener = std::function<void(const std::string& address)>;

}  // namespace tallowmere::platform
