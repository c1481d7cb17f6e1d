#include "connection/link.h"

#include <errmsg.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "connection/address.h"

namespace vesper::connection {

namespace {

using namespace std::chrono_literals;

constexpr unsigned int kConnectTimeoutSeconds = 15;
constexpr unsigned int kWriteTimeoutSeconds = 30;
// The server's max_allowed_packet is the real limit; the client's own must not be lower.
constexpr unsigned long kMaxPacket = 1UL << 30;

// Connector/C keeps process-wide state that must be set up once before any thread uses it.
// Version 3 keeps no per-thread state (mysql_thread_init is a no-op there).
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

struct MysqlCloser {
  MYSQL* mysql;
  ~MysqlCloser() {
    if (mysql != nullptr) mysql_close(mysql);
  }
};

void SetOptions(MYSQL* m, const Endpoint& ep) {
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  unsigned int connect_timeout = kConnectTimeoutSeconds;
  unsigned int write_timeout = kWriteTimeoutSeconds;
  unsigned int read_timeout = 0;  // a long query or a slow stream must not be cut off
  unsigned long max_packet = kMaxPacket;
  my_bool report_truncation = 1;
  // The non-blocking connect runs on a stack of its own; TLS and authentication run there too,
  // and sanitizer builds need more than the library's default.
  size_t nonblocking_stack = 256 * 1024;
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
  mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
  mysql_optionsv(m, MYSQL_OPT_MAX_ALLOWED_PACKET, &max_packet);
  mysql_optionsv(m, MYSQL_REPORT_DATA_TRUNCATION, &report_truncation);
  mysql_optionsv(m, MYSQL_OPT_NONBLOCK, &nonblocking_stack);
  if (ep.tls) {
    // Required and verified against the system's trusted roots; the library checks the
    // certificate against the host it dials.
    my_bool on = 1;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    mysql_optionsv(m, MYSQL_OPT_SSL_CAPATH, X509_get_default_cert_dir());
  }
}

short PollEvents(int status) {
  short events = 0;
  if (status & MYSQL_WAIT_READ) events |= POLLIN;
  if (status & MYSQL_WAIT_WRITE) events |= POLLOUT;
  if (status & MYSQL_WAIT_EXCEPT) events |= POLLPRI;
  return events;
}

int WaitStatus(short revents) {
  int status = 0;
  if (revents & POLLIN) status |= MYSQL_WAIT_READ;
  if (revents & POLLOUT) status |= MYSQL_WAIT_WRITE;
  if (revents & POLLPRI) status |= MYSQL_WAIT_EXCEPT;
  // Errors and hang-ups surface through the next read or write.
  if (revents & (POLLERR | POLLHUP)) status |= MYSQL_WAIT_READ | MYSQL_WAIT_WRITE;
  return status;
}

}  // namespace

base::Result<std::unique_ptr<Link>> Link::Dial(const base::Ctx& ctx, const Endpoint& ep,
                                               bool multi) {
  if (ctx->Done()) return ctx->Err();
  InitLibrary();
  MysqlCloser m{mysql_init(nullptr)};
  if (m.mysql == nullptr) return base::Error::New("MySQL client: out of memory");
  SetOptions(m.mysql, ep);

  // The connection is made with the library's non-blocking calls, so that waiting for the
  // server can be broken off by the context through an eventfd in the same poll.
  FdCloser wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  if (wake.fd < 0) return base::SysError("eventfd", errno);
  base::OnDoneGuard on_done(ctx, [fd = wake.fd] {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
  });

  const auto deadline = base::Clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
  unsigned long flags = multi ? CLIENT_MULTI_STATEMENTS : 0;
  MYSQL* ret = nullptr;
  int status =
      mysql_real_connect_start(&ret, m.mysql, ep.host.c_str(), ep.user.c_str(), ep.password.c_str(),
                               nullptr, static_cast<unsigned int>(ep.port), nullptr, flags);
  while (status != 0) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - base::Clock::now());
    if (left <= 0ms) {
      return base::Error::New(fmt::format("Can't connect to server on '{}': timed out after {}s",
                                          Address(ep.host, ep.port), kConnectTimeoutSeconds));
    }
    int timeout = static_cast<int>(left.count());
    if (status & MYSQL_WAIT_TIMEOUT) {
      timeout = std::min(timeout, static_cast<int>(mysql_get_timeout_value_ms(m.mysql)));
    }
    pollfd fds[2] = {{mysql_get_socket(m.mysql), PollEvents(status), 0}, {wake.fd, POLLIN, 0}};
    int n = poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) return base::SysError("poll", errno);
    if (fds[1].revents & POLLIN) return ctx->Err();
    int ready = n > 0 ? WaitStatus(fds[0].revents) : 0;
    if (n == 0 && (status & MYSQL_WAIT_TIMEOUT)) ready |= MYSQL_WAIT_TIMEOUT;
    if (n < 0 || ready == 0) continue;
    status = mysql_real_connect_cont(&ret, m.mysql, ready);
  }
  if (ret == nullptr) {
    if (ctx->Done()) return ctx->Err();
    return base::Error::New(mysql_error(m.mysql));
  }

  int fd = fcntl(static_cast<int>(mysql_get_socket(m.mysql)), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return base::SysError("dup MySQL socket", errno);
  std::unique_ptr<Link> link(new Link(m.mysql, fd));
  m.mysql = nullptr;

  // Time values in UTC whatever the server's own zone.
  static constexpr std::string_view kZone = "SET time_zone='+00:00'";
  {
    base::OnDoneGuard cancel(ctx, [l = link.get()] { l->Cancel(); });
    if (mysql_real_query(link->mysql_, kZone.data(), kZone.size()) != 0) {
      if (ctx->Done()) return ctx->Err();
      return link->LastError();
    }
  }
  return link;
}

Link::Link(MYSQL* mysql, int cancel_fd)
    : mysql_(mysql), created_(base::Clock::now()), cancel_fd_(cancel_fd) {}

Link::~Link() {
  {
    std::lock_guard lock(mu_);
    if (cancel_fd_ >= 0) close(cancel_fd_);
    cancel_fd_ = -1;
  }
  mysql_close(mysql_);
}

void Link::Cancel() {
  broken_.store(true);
  std::lock_guard lock(mu_);
  if (cancel_fd_ >= 0) shutdown(cancel_fd_, SHUT_RDWR);
}

base::Error Link::Ping(const base::Ctx& ctx) {
  if (ctx->Done()) return ctx->Err();
  base::OnDoneGuard cancel(ctx, [this] { Cancel(); });
  if (mysql_ping(mysql_) != 0) {
    if (ctx->Done()) return ctx->Err();
    return LastError();
  }
  return {};
}

base::Error Link::Failure(unsigned int code, const char* message) {
  if (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) MarkBroken();
  if (code == 0 || message == nullptr || *message == '\0') {
    MarkBroken();
    return base::Error::New("MySQL client: unknown error");
  }
  return base::Error::New(message);
}

base::Error Link::LastError() { return Failure(mysql_errno(mysql_), mysql_error(mysql_)); }

base::Error Link::LastError(MYSQL_STMT* stmt) {
  return Failure(mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
}

}  // namespace vesper::connection
