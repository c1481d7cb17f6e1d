// Tunnel: the SSH side of a tunnelled session. Logs in to the source's SSH server, listens on
// 127.0.0.1 at a port the system chooses, and forwards every connection accepted there as a
// direct-tcpip channel to the source's MySQL host and port as the SSH server sees them.
// Open fails with the login's or the listener's error and leaves nothing behind. port() and
// Close may be called from any thread; Close ends every forwarded connection and waits for the
// tunnel's one I/O thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/result.h"
#include "connection/ssh_client.h"
#include "connection/wake_fd.h"
#include "model/records.h"

namespace vesper::connection {

class Tunnel {
 public:
  static base::Result<std::unique_ptr<Tunnel>> Open(const base::Ctx& ctx,
                                                    const model::Source& source,
                                                    const model::Secrets& secrets);
  ~Tunnel();  // closes
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;

  // The listener's port on 127.0.0.1.
  int port() const { return port_; }

  // Closes the listener, then every forwarded connection, then the SSH connection, and joins
  // the I/O thread. Later calls return at once.
  void Close();

 private:
  struct Conn;  // one forwarded connection: the local socket and its channel

  Tunnel(std::unique_ptr<SshClient> client, int listener, int port, std::string host,
         int64_t target_port);
  void forward();  // the I/O thread
  Conn* track(int local);
  void untrack(Conn* c);
  bool step(Conn& c, short revents, char* buf, size_t size);
  void teardown();

  std::unique_ptr<SshClient> client_;
  int listener_;
  const int port_;
  const std::string target_host_;  // the MySQL server as the SSH server sees it
  const int64_t target_port_;
  WakeFd wake_;
  std::thread io_;

  std::mutex mu_;                           // guards conns_ and closed_
  std::list<std::unique_ptr<Conn>> conns_;  // changed on the I/O thread only
  bool closed_ = false;

  std::atomic<bool> stop_{false};
  std::mutex done_mu_;
  std::condition_variable done_cv_;
  bool done_ = false;  // the I/O thread has released everything
  std::mutex close_mu_;
};

}  // namespace vesper::connection
