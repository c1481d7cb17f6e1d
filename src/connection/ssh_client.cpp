/*
 * Tears down an SSH session and its socket; Shutdown only unblocks I/O on that socket.
 */
#include "connection/ssh_client.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vesper::connection {

void SshClient::Close() {
  if (session_ != nullptr) {
    if (ssh_is_connected(session_)) ssh_disconnect(session_);
    ssh_free(session_);
    session_ = nullptr;
  }
  // Only fd_ is shared with Shutdown, so only the socket is closed under the lock.
  std::lock_guard lock(mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SshClient::Shutdown() {
  std::lock_guard lock(mu_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace vesper::connection
