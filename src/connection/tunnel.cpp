#include "connection/tunnel.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>
#include <vector>

#include "connection/ssh_login.h"

namespace vesper::connection {

namespace {

using namespace std::chrono_literals;

constexpr auto kChannelOpenLimit = 20s;
// Smaller channel reads let libssh's receive buffer grow without bound.
constexpr size_t kChannelReadSize = 2u << 20;
constexpr size_t kLocalReadSize = 256u << 10;
// libssh reads at most a few KiB per call; a bounded number of calls per pass keeps the local
// sockets served while a large result streams in.
constexpr int kPumpRounds = 256;
// A channel confirmation can be consumed by another channel's call; look again this often.
constexpr int kOpeningRecheckMs = 5;
// How long Close lets the I/O thread say goodbye before it cuts the SSH socket.
constexpr auto kStallGrace = 500ms;

base::Result<int> listenLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::SysError("listen tcp 127.0.0.1:0: socket", errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int e = errno;
    ::close(fd);
    return base::SysError("listen tcp 127.0.0.1:0", e);
  }
  port = ntohs(addr.sin_port);
  return fd;
}

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// Bytes waiting to go one way, and how much of them has gone.
struct Pending {
  std::string data;
  size_t off = 0;
  bool empty() const { return off == data.size(); }
  void clear() {
    data.clear();
    off = 0;
  }
};

}  // namespace

struct Tunnel::Conn {
  int local = -1;                 // the accepted local socket
  ssh_channel channel = nullptr;  // its remote end
  int origin_port = 0;
  bool open = false;
  base::Clock::time_point open_deadline;
  Pending to_remote;
  Pending to_local;
  bool local_eof = false;  // the local side has stopped sending (or failed)
  bool local_hup = false;  // poll reports hang-up: it is no longer polled
  bool remote_eof = false;
  short revents = 0;
};

base::Result<std::unique_ptr<Tunnel>> Tunnel::Open(const base::Ctx& ctx,
                                                   const model::Source& source,
                                                   const model::Secrets& secrets) {
  auto client = SshLogin(ctx, source, secrets);
  if (!client) return client.error();
  int port = 0;
  auto listener = listenLoopback(port);
  if (!listener) return listener.error();
  std::unique_ptr<Tunnel> t(
      new Tunnel(std::move(*client), *listener, port, source.host, source.port));
  if (base::Error err = t->wake_.error()) return err;
  try {
    t->io_ = std::thread([p = t.get()] { p->forward(); });
  } catch (const std::system_error& e) {
    return base::Error::New(std::string("starting the SSH tunnel thread: ") + e.what());
  }
  return t;
}

Tunnel::Tunnel(std::unique_ptr<SshClient> client, int listener, int port, std::string host,
               int64_t target_port)
    : client_(std::move(client)),
      listener_(listener),
      port_(port),
      target_host_(std::move(host)),
      target_port_(target_port) {}

Tunnel::~Tunnel() { Close(); }

void Tunnel::Close() {
  std::lock_guard once(close_mu_);
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  if (!io_.joinable()) {
    std::unique_lock lock(done_mu_);
    if (!done_) {
      lock.unlock();
      teardown();
    }
    return;
  }
  stop_.store(true);
  wake_.Signal();
  {
    std::unique_lock lock(done_mu_);
    // libssh leaves the socket blocking: a goodbye to a stalled server could hang in send.
    if (!done_cv_.wait_for(lock, kStallGrace, [&] { return done_; })) {
      lock.unlock();
      client_->Shutdown();
    }
  }
  io_.join();
}

Tunnel::Conn* Tunnel::track(int local) {
  std::lock_guard lock(mu_);
  if (closed_) {
    ::close(local);
    return nullptr;
  }
  conns_.push_back(std::make_unique<Conn>());
  conns_.back()->local = local;
  return conns_.back().get();
}

void Tunnel::untrack(Conn* c) {
  if (c->local >= 0) ::close(c->local);
  c->local = -1;
  if (c->channel != nullptr) ssh_channel_free(c->channel);  // also closes an open channel
  c->channel = nullptr;
  std::lock_guard lock(mu_);
  conns_.remove_if([c](const std::unique_ptr<Conn>& p) { return p.get() == c; });
}

void Tunnel::forward() {
  ssh_session s = client_->session();
  ssh_event ev = ssh_event_new();
  if (ev != nullptr && ssh_event_add_session(ev, s) != SSH_OK) {
    ssh_event_free(ev);
    ev = nullptr;
  }
  std::unique_ptr<char[]> buf(new char[kChannelReadSize]);
  std::vector<pollfd> fds;
  std::vector<Conn*> polled;

  while (ev != nullptr && !stop_.load()) {
    fds.clear();
    polled.clear();
    fds.push_back({wake_.fd(), POLLIN, 0});
    fds.push_back({listener_, static_cast<short>(listener_ >= 0 ? POLLIN : 0), 0});
    short ssh_events = POLLIN;
    if ((ssh_get_poll_flags(s) & SSH_WRITE_PENDING) != 0) ssh_events |= POLLOUT;
    fds.push_back({client_->fd(), ssh_events, 0});
    int timeout = -1;
    for (auto& p : conns_) {
      Conn& c = *p;
      c.revents = 0;
      if (!c.open) {
        timeout = timeout < 0 ? kOpeningRecheckMs : std::min(timeout, kOpeningRecheckMs);
        continue;
      }
      // Work libssh has already buffered does not show on any socket.
      if ((c.to_local.empty() && ssh_channel_poll(c.channel, 0) != 0) ||
          (!c.to_remote.empty() && ssh_channel_window_size(c.channel) > 0) ||
          (c.local_hup && !c.local_eof && c.to_remote.empty())) {
        timeout = 0;
      }
      if (c.local_hup) continue;  // poll would report the hang-up again and again
      short events = 0;
      if (!c.local_eof && c.to_remote.empty()) events |= POLLIN;
      if (!c.to_local.empty()) events |= POLLOUT;
      if (events != 0) {
        fds.push_back({c.local, events, 0});
        polled.push_back(&c);
      }
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) wake_.Drain();
    if (stop_.load()) break;

    for (int i = 0; i < kPumpRounds; i++) {
      if (ssh_event_dopoll(ev, 0) != SSH_OK) break;
    }
    if (!ssh_is_connected(s)) break;  // the SSH connection is gone; nothing can be forwarded

    if ((fds[1].revents & POLLIN) != 0) {
      for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int local = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len,
                              SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (local < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          if (!wouldBlock(errno)) {
            // Out of descriptors or similar: stop accepting rather than spin on the listener.
            ::close(listener_);
            listener_ = -1;
          }
          break;
        }
        int one = 1;
        ::setsockopt(local, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Conn* c = track(local);
        if (c == nullptr) break;
        c->origin_port = ntohs(peer.sin_port);
        c->open_deadline = base::Clock::now() + kChannelOpenLimit;
        c->channel = ssh_channel_new(s);
        if (c->channel == nullptr) untrack(c);
      }
    }
    for (size_t i = 0; i < polled.size(); i++) polled[i]->revents = fds[3 + i].revents;
    for (auto it = conns_.begin(); it != conns_.end();) {
      Conn* c = (it++)->get();
      if (!step(*c, c->revents, buf.get(), kChannelReadSize)) untrack(c);
    }
  }
  if (ev != nullptr) {
    ssh_event_remove_session(ev, s);
    ssh_event_free(ev);
  }
  teardown();
}

// Moves what it can in both directions; false once the connection has ended.
bool Tunnel::step(Conn& c, short revents, char* buf, size_t size) {
  if (!c.open) {
    int rc = ssh_channel_open_forward(c.channel, target_host_.c_str(),
                                      static_cast<int>(target_port_), "127.0.0.1", c.origin_port);
    if (rc == SSH_OK) {
      c.open = true;
    } else {
      // A refused or late channel: the local client sees its connection closed.
      return rc == SSH_AGAIN && base::Clock::now() < c.open_deadline;
    }
  }
  if ((revents & (POLLHUP | POLLERR)) != 0) c.local_hup = true;

  // Local to remote.
  if (!c.local_eof && c.to_remote.empty() && (revents != 0 || c.local_hup)) {
    ssize_t n = ::recv(c.local, buf, std::min(size, kLocalReadSize), MSG_DONTWAIT);
    if (n > 0) {
      c.to_remote.data.assign(buf, static_cast<size_t>(n));
      c.to_remote.off = 0;
    } else if (n == 0 || !wouldBlock(errno)) {
      c.local_eof = true;
    }
  }
  if (!c.to_remote.empty()) {
    size_t left = std::min<size_t>(c.to_remote.data.size() - c.to_remote.off, INT_MAX);
    int w = ssh_channel_write(c.channel, c.to_remote.data.data() + c.to_remote.off,
                              static_cast<uint32_t>(left));
    if (w < 0) return false;
    c.to_remote.off += static_cast<size_t>(w);
    if (c.to_remote.empty()) c.to_remote.clear();
  }
  if (c.local_eof && c.to_remote.empty()) return false;

  // Remote to local.
  if (!c.to_local.empty()) {
    ssize_t w = ::send(c.local, c.to_local.data.data() + c.to_local.off,
                       c.to_local.data.size() - c.to_local.off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && !wouldBlock(errno)) return false;
    if (w > 0) c.to_local.off += static_cast<size_t>(w);
    if (c.to_local.empty()) c.to_local.clear();
  }
  if (c.to_local.empty() && !c.remote_eof) {
    int n = ssh_channel_read_nonblocking(c.channel, buf, static_cast<uint32_t>(size), 0);
    if (n > 0) {
      ssize_t w = ::send(c.local, buf, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0) {
        if (!wouldBlock(errno)) return false;
        w = 0;
      }
      if (w < n) {
        c.to_local.data.assign(buf + w, static_cast<size_t>(n - w));
        c.to_local.off = 0;
      }
    } else if (n == SSH_EOF || n == SSH_ERROR || ssh_channel_is_closed(c.channel)) {
      c.remote_eof = true;
    }
  }
  return !(c.remote_eof && c.to_local.empty());
}

void Tunnel::teardown() {
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& c : conns_) {
      if (c->local >= 0) ::close(c->local);
      c->local = -1;
      c->channel = nullptr;  // freed with the session below
    }
  }
  client_->Close();
  {
    std::lock_guard lock(mu_);
    conns_.clear();
  }
  std::lock_guard lock(done_mu_);
  done_ = true;
  done_cv_.notify_all();
}

}  // namespace vesper::connection
