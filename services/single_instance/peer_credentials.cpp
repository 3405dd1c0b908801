#include "services/single_instance/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace tallowmere::single_instance {

std::optional<uid_t> peer_user(int connected_socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(connected_socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

bool peer_is_same_user(int connected_socket) {
  const auto user = peer_user(connected_socket);
  return user && *user == ::geteuid();
}

}  // namespace tallowmere::single_instance
