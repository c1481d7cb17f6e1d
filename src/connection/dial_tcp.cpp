/*
 * Resolves a host and tries each returned address in turn with a non-blocking connect, waiting in
 * poll on both the socket and a cancellation descriptor until one shared deadline. The first
 * address that connects is returned with TCP_NODELAY set; otherwise the error of the last attempt
 * is returned.
 */
#include "connection/dial_tcp.h"

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "connection/address.h"

namespace vesper::connection {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

}  // namespace

base::Result<int> DialTcp(const base::Ctx& ctx, const std::string& host, int64_t port,
                          std::chrono::milliseconds limit, int cancel) {
  const std::string address = Address(host, port);
  // One deadline covers every address, so a slow first address leaves less time for the others.
  const auto deadline = base::Clock::now() + limit;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as its decimal text, so no service name lookup is done.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    return base::Error::New(fmt::format("dial tcp {}: lookup {}: {}", address, host,
                                        rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);

  // Returned only if the lookup list holds no entries; each failed attempt replaces it.
  base::Error last = base::Error::New(fmt::format("dial tcp {}: no address", address));
  for (addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = base::SysError(fmt::format("dial tcp {}: socket", address), errno);
      continue;
    }
    int err = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) err = errno;
    // A non-blocking connect usually reports EINPROGRESS; 0 means connected at once, and any other
    // errno goes straight to the failure path.
    if (err == EINPROGRESS) {
      for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - base::Clock::now());
        if (left.count() <= 0) {
          ::close(fd);
          return base::Error::New(
              fmt::format("dial tcp {}: no connection within {}s", address, limit.count() / 1000));
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {cancel, POLLIN, 0}};
        int n = ::poll(p, 2, static_cast<int>(left.count()));
        // Interrupted by a signal: the remaining time is recomputed and poll is called again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          break;
        }
        // Cancel is checked before the socket, so cancellation wins when both are ready.
        if (p[1].revents != 0) {
          ::close(fd);
          return ctx->Done() ? ctx->Err() : base::ErrCanceled;
        }
        if (p[0].revents != 0) {
          socklen_t len = sizeof err;
          // SO_ERROR gives the outcome of the pending connect; 0 means it succeeded.
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
          break;
        }
      }
    }
    if (err == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    ::close(fd);
    last = base::SysError(fmt::format("dial tcp {}: connect", address), err);
  }
  return last;
}

}  // namespace vesper::connection
