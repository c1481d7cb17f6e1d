// SshClient: an authenticated libssh session together with the TCP socket under it (libssh does
// not close a socket it was handed). The session is used by one thread at a time; Shutdown may
// be called from any thread to unblock a send stalled inside libssh.
#pragma once

#include <libssh/libssh.h>

#include <mutex>

namespace vesper::connection {

class SshClient {
 public:
  SshClient(ssh_session session, int fd) : session_(session), fd_(fd) {}
  ~SshClient() { Close(); }
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  ssh_session session() const { return session_; }
  int fd() const { return fd_; }

  // Disconnects (which frees every channel), frees the session and closes the socket.
  // Harmless when repeated.
  void Close();
  // Shuts the socket down so that a blocked send or receive returns at once.
  void Shutdown();

 private:
  ssh_session session_;
  std::mutex mu_;  // guards fd_ between Close and Shutdown
  int fd_;
};

}  // namespace vesper::connection
