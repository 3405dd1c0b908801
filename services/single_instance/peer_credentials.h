// The user on the other end of a local stream socket, as the kernel recorded
// it when the connection was made (SO_PEERCRED). The hand-off socket lives in
// the shared /tmp: both ends talk only to a process of their own user.
#pragma once

#include <sys/types.h>

#include <optional>

namespace tallowmere::single_instance {

// The peer's effective user id; nothing when the kernel cannot tell.
std::optional<uid_t> peer_user(int connected_socket);

// True when the peer runs as this process's effective user.
bool peer_is_same_user(int connected_socket);

}  // namespace tallowmere::single_instance
