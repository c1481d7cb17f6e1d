// Forwarding through the SSH tunnel: several connections at once, closing while a large result
// streams, and what a closed or failed tunnel leaves behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "connection/open.h"
#include "connection/session.h"
#include "support/sandbox_server.h"
#include "integration/connection/ssh_sandbox.h"

namespace vesper::connection {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// A plain TCP connection to 127.0.0.1:port; -1 with errno set when refused.
int ConnectLocal(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// The server version announced in MySQL's greeting packet (protocol 10), read raw.
std::string Greeting(int fd) {
  std::string got;
  char buf[512];
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (got.size() < 8) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return "";
    got.append(buf, static_cast<size_t>(n));
  }
  if (got[4] != '\x0a') return "";
  return std::string(got.c_str() + 5);
}

int AwaitConnections(Admin& admin, const std::string& user, int want) {
  int n = -1;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    if ((n = admin.Connections(user)) == want) break;
  }
  return n;
}

TEST(SshTunnel, ForwardsFiveConnectionsAtOnceBothWays) {
  TestUser user;
  auto s = Open(base::Background(), ViaSsh(user), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  const int port = static_cast<int>((*s)->endpoint().port);

  // The pool's four, all held at once.
  std::vector<std::unique_ptr<Conn>> conns;
  for (int i = 0; i < 4; i++) {
    auto c = (*s)->Connection(base::Background());
    ASSERT_TRUE(c) << c.error().message();
    conns.push_back(std::move(*c));
  }
  // A fifth from another local program.
  int raw = ConnectLocal(port);
  ASSERT_GE(raw, 0) << strerror(errno);

  // Megabytes each way on every connection at once: more than an SSH window, so writes are
  // split and resumed in both directions.
  const std::string up(3 << 20, 'u');
  std::vector<std::string> ids(4), errors(4);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; i++) {
    workers.emplace_back([&, i] {
      auto rows = conns[i]->Query(base::Background(), "SELECT CONNECTION_ID(), LENGTH('" + up +
                                                          "'), REPEAT('d', 4194304), SLEEP(0.3)");
      if (!rows) {
        errors[i] = rows.error().message();
        return;
      }
      const auto& row = rows->rows.at(0);
      if (row.at(1) != std::to_string(up.size())) errors[i] = "upload arrived damaged";
      if (row.at(2) != std::string(4194304, 'd')) errors[i] = "download arrived damaged";
      ids[i] = *row.at(0);
    });
  }
  EXPECT_EQ(Greeting(raw).substr(0, 2), "9.");
  for (auto& w : workers) w.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 4u);
  Admin admin;
  EXPECT_EQ(admin.Connections(user.name()), 4);
  close(raw);
}

TEST(SshTunnel, CloseDuringALargeTransferEndsEverything) {
  TestUser user;
  Admin admin;
  {  // Process-wide helpers made on first use (the deadline timer, libssh) are not leaks.
    auto warm = Open(base::Background(), ViaSsh(user), user.secrets());
    ASSERT_TRUE(warm) << warm.error().message();
  }
  ASSERT_EQ(AwaitConnections(admin, user.name(), 0), 0);
  const int fds = OpenDescriptors();
  const int threads = Threads();

  auto s = Open(base::Background(), ViaSsh(user), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  const int port = static_cast<int>((*s)->endpoint().port);
  // Gigabytes: the transfer is still running when the session closes.
  auto reader = (*s)->Stream(base::Background(),
                             "SELECT REPEAT('x', 8000) FROM "
                             "(SELECT 1 FROM information_schema.COLUMNS LIMIT 1000) a, "
                             "(SELECT 1 FROM information_schema.COLUMNS LIMIT 1000) b");
  ASSERT_TRUE(reader) << reader.error().message();
  Row row;
  for (int i = 0; i < 100; i++) ASSERT_TRUE((*reader)->Next(row));

  base::Error ended;
  size_t rows_read = 0;
  std::thread consumer([&] {
    for (;;) {
      auto more = (*reader)->Next(row);
      if (!more) {
        ended = more.error();
        return;
      }
      if (!*more) return;
      rows_read++;
    }
  });
  // A connection of another local program, unknown to the pool: only the tunnel can end it.
  int raw = ConnectLocal(port);
  ASSERT_GE(raw, 0) << strerror(errno);
  EXPECT_EQ(Greeting(raw).substr(0, 2), "9.");
  std::this_thread::sleep_for(300ms);
  auto start = std::chrono::steady_clock::now();
  (*s)->Close();
  consumer.join();
  char byte;
  EXPECT_EQ(recv(raw, &byte, 1, 0), 0) << "the tunnel left a local connection open";
  close(raw);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 5s);
  RecordProperty(
      "close_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_GT(rows_read, 0u);
  EXPECT_TRUE(ended.failed()) << "the stream ended as if complete";

  // The server's side is gone too, and nothing answers on the old port.
  EXPECT_EQ(AwaitConnections(admin, user.name(), 0), 0);
  int again = ConnectLocal(port);
  EXPECT_EQ(again, -1);
  EXPECT_EQ(errno, ECONNREFUSED);

  reader->reset();
  s->reset();
  EXPECT_EQ(OpenDescriptors(), fds);
  EXPECT_EQ(Threads(), threads);
}

TEST(SshTunnel, AChannelTheServerCannotOpenFailsTheOpeningCleanly) {
  TestUser user;
  {
    auto warm = Open(base::Background(), ViaSsh(user), user.secrets());
    ASSERT_TRUE(warm) << warm.error().message();
  }
  const int fds = OpenDescriptors();
  const int threads = Threads();
  model::Source source = ViaSsh(user);
  source.port = 1;  // the SSH server cannot reach MySQL there
  auto s = Open(base::Background(), source, user.secrets());
  ASSERT_FALSE(s);
  // The MySQL client's own report of a connection that closed at once.
  EXPECT_NE(s.error().message().find("Lost connection"), std::string::npos) << s.error().message();
  EXPECT_EQ(OpenDescriptors(), fds);
  EXPECT_EQ(Threads(), threads);
}

TEST(SshTunnel, EndingTheOpeningContextClosesTheTunnel) {
  TestUser user;
  base::CancelContext cc = base::WithCancel(base::Background());
  auto s = Open(cc.ctx, ViaSsh(user), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  const int port = static_cast<int>((*s)->endpoint().port);
  cc.cancel();
  int fd = -1;
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(20ms)) {
    fd = ConnectLocal(port);
    if (fd < 0) break;
    close(fd);
  }
  EXPECT_EQ(fd, -1) << "the listener is still open";
  auto rows = (*s)->Query(base::Background(), "SELECT 1");
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().Is(base::ErrCanceled)) << rows.error().message();
}

}  // namespace
}  // namespace vesper::connection
