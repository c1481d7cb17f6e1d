#include "connection/ssh_login.h"

#include <fmt/format.h>
#include <poll.h>

#include <chrono>
#include <optional>

#include "connection/address.h"
#include "connection/dial_tcp.h"
#include "connection/host_key_check.h"
#include "connection/private_key.h"
#include "connection/ssh_log.h"
#include "connection/wake_fd.h"

namespace vesper::connection {

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectLimit = 15s;
constexpr auto kHandshakeLimit = 20s;

// Every failure of the handshake proper carries the same prefix, host-key refusals included.
base::Error handshakeFailed(const base::Error& cause) {
  return base::Wrapf("ssh: handshake failed: %w", cause);
}

// Runs one non-blocking libssh step until it stops answering `again` (SSH_AGAIN, or
// SSH_AUTH_AGAIN for the login), waiting on the socket (and for writes libssh still has
// pending) in between. Returns the step's last result, or an error for the deadline and for
// cancellation.
template <typename Step>
base::Result<int> drive(const base::Ctx& ctx, ssh_session s, int fd, int cancel,
                        base::Clock::time_point deadline, int again, Step step) {
  for (;;) {
    int rc = step();
    if (rc != again) return rc;
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - base::Clock::now());
      if (left.count() <= 0) {
        return handshakeFailed(base::Error::New(fmt::format(
            "no complete handshake within {}s",
            std::chrono::duration_cast<std::chrono::seconds>(kHandshakeLimit).count())));
      }
      short events = POLLIN;
      if ((ssh_get_poll_flags(s) & SSH_WRITE_PENDING) != 0) events |= POLLOUT;
      pollfd p[2] = {{fd, events, 0}, {cancel, POLLIN, 0}};
      int n = ::poll(p, 2, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::SysError("poll", errno);
      if (p[1].revents != 0) return ctx->Done() ? ctx->Err() : base::ErrCanceled;
      if (p[0].revents != 0) break;
    }
  }
}

base::Error setOptions(ssh_session s, const model::SSH& ssh, const HostKeyCheck& check, int fd) {
  int no = 0;
  unsigned int port = static_cast<unsigned int>(ssh.port);
  socket_t sock = fd;
  // Config first, off: a ~/.ssh/config could otherwise rename the host or add trusted keys.
  // HOST before USER, because a host option may carry a user of its own.
  if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HOST, ssh.host.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_USER, ssh.user.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, check.knownHostsFile().c_str()) != SSH_OK ||
      // A system-wide entry would override a changed key in the user's file.
      ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_FD, &sock) != SSH_OK) {
    return base::Error::New(std::string("setting up the SSH session: ") + ssh_get_error(s));
  }
  return {};
}

}  // namespace

base::Result<std::unique_ptr<SshClient>> SshLogin(const base::Ctx& ctx, const model::Source& source,
                                                  const model::Secrets& secrets) {
  InstallSshLog();
  const model::SSH& ssh = source.ssh;
  const std::string address = Address(ssh.host, ssh.port);

  // Trust and credentials are settled before any traffic.
  auto check = HostKeyCallback(ssh);
  if (!check) return check.error();
  std::optional<SshKey> key;
  if (ssh.auth == "key") {
    auto signer = privateKeySigner(secrets, source);
    if (!signer) return signer.error();
    key = std::move(*signer);
  }

  WakeFd cancel;
  if (base::Error err = cancel.error()) return err;
  base::OnDoneGuard unblock(ctx, [&cancel] { cancel.Signal(); });

  auto fd = DialTcp(ctx, ssh.host, ssh.port, kConnectLimit, cancel.fd());
  if (!fd) return fd.error();
  const auto deadline = base::Clock::now() + kHandshakeLimit;

  ssh_session s = ssh_new();
  if (s == nullptr) {
    ::close(*fd);
    return base::Error::New("creating the SSH session failed");
  }
  auto client = std::make_unique<SshClient>(s, *fd);
  if (base::Error err = setOptions(s, ssh, *check, *fd)) return err;
  ssh_set_blocking(s, 0);

  auto rc = drive(ctx, s, *fd, cancel.fd(), deadline, SSH_AGAIN, [s] { return ssh_connect(s); });
  if (!rc) return rc.error();
  if (*rc != SSH_OK) return handshakeFailed(base::Error::New(ssh_get_error(s)));

  if (base::Error err = check->Verify(s, address)) return handshakeFailed(err);

  if (key) {
    rc = drive(ctx, s, *fd, cancel.fd(), deadline, SSH_AUTH_AGAIN,
               [&] { return ssh_userauth_publickey(s, nullptr, key->get()); });
    key.reset();  // the private key is not needed past this point
  } else {
    rc = drive(ctx, s, *fd, cancel.fd(), deadline, SSH_AUTH_AGAIN,
               [&] { return ssh_userauth_password(s, nullptr, secrets.sshPassword.c_str()); });
  }
  if (!rc) return rc.error();
  if (*rc != SSH_AUTH_SUCCESS) {
    std::string why = ssh_get_error(s);
    if (why.empty()) why = fmt::format("the SSH server refused the login of {}", ssh.user);
    return handshakeFailed(base::Error::New(why));
  }
  return client;
}

}  // namespace vesper::connection
