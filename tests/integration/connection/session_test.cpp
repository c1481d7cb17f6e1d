/*
 * Tests the session lifecycle against the sandbox server and against a silent local TCP listener.
 * It covers opening, the server-side connection count, closing once or from two threads, and
 * cancellation. Cancelling the context given to Open ends the whole session. A context given to a
 * single Query ends only that query, and the session then uses a new connection. The pool is held
 * to at most four server connections, and a caller waiting for one honours its own context.
 * AwaitConnections polls the server's count because closes show up there after a delay.
 */
#include "connection/session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

#include "connection/open.h"
#include "support/sandbox_server.h"

namespace vesper::connection {
namespace {

using namespace std::chrono_literals;
using testing::Admin;
using testing::TestUser;

// Polls until `user` has `want` server connections or 10 s have passed.
int AwaitConnections(Admin& admin, const std::string& user, int want) {
  // n keeps the last sample taken, so on timeout the caller sees the count it last saw, not
  // `want`.
  int n = -1;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    if ((n = admin.Connections(user)) == want) break;
  }
  return n;
}

// After opening, the user has exactly one idle connection on the server. Close drops it, and any
// later call fails with ErrSessionClosed.
TEST(Open, OpensQueriesAndCloses) {
  TestUser user;
  auto s = Open(base::Background(), user.source(), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  Session& session = **s;
  EXPECT_EQ(session.endpoint().host, "127.0.0.1");
  EXPECT_EQ(session.endpoint().port, testing::SourcePort());
  EXPECT_EQ(session.endpoint().user, user.name());
  EXPECT_FALSE(session.endpoint().tls);

  // The real sandbox server passes the version gate; the session runs in UTC.
  auto rows = session.Query(base::Background(), "SELECT VERSION(), @@session.time_zone");
  ASSERT_TRUE(rows) << rows.error().message();
  // The sandbox server's version starts with "9.", and "+00:00" shows the session runs in UTC.
  EXPECT_EQ(rows->rows.at(0).at(0)->substr(0, 2), "9.");
  EXPECT_EQ(rows->rows.at(0).at(1), "+00:00");

  Admin admin;
  EXPECT_EQ(admin.Connections(user.name()), 1);  // the opening connection stays idle
  session.Close();
  EXPECT_EQ(AwaitConnections(admin, user.name(), 0), 0);
  auto after = session.Query(base::Background(), "SELECT 1");
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().Is(ErrSessionClosed)) << after.error().message();
}

TEST(Open, FailuresLeaveNothingOpen) {
  TestUser user;
  Admin admin;
  model::Secrets wrong = user.secrets();
  wrong.password = "not-the-password";
  auto s = Open(base::Background(), user.source(), wrong);
  ASSERT_FALSE(s);
  // The client library's own text, unchanged.
  EXPECT_EQ(s.error().message().rfind("Access denied for user '" + user.name() + "'", 0), 0u)
      << s.error().message();

  model::Source invalid = user.source();
  // Port 0 is refused with the session's own fixed message, not the client library's text.
  invalid.port = 0;
  s = Open(base::Background(), invalid, user.secrets());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "数据库端口无效");

  // Neither failed open may leave a server connection behind.
  EXPECT_EQ(AwaitConnections(admin, user.name(), 0), 0);
}

// A TCP listener that accepts and then says nothing, like a hung server.
class SilentServer {
 public:
  // Binds the loopback address of the chosen family on port 0, so the kernel picks a free port,
  // which getsockname reads back.
  explicit SilentServer(bool ipv6) {
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage addr{};
    socklen_t len;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }
  // True when a client has connected (the connection is then held open, silent).
  bool Accepted() {
    // The non-blocking accept returns at once. A negative result with no pending client means
    // nobody has connected yet.
    int c = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) return false;
    // Accepted sockets are kept open, so the client sees a live but silent peer until Release.
    held_.push_back(c);
    return true;
  }
  void Release() {
    for (int c : held_) close(c);
    held_.clear();
  }

 private:
  int fd_;
  int port_ = 0;
  std::vector<int> held_;
};

// Opening waits for a greeting that never comes; cancelling the context ends it at once. The
// IPv6 case also shows that a literal like ::1 is dialled as such.
TEST(Open, CancelledWhileServerIsSilent) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "ipv6" : "ipv4");
    SilentServer server(ipv6);
    model::Source src;
    src.name = "silent";
    src.host = ipv6 ? "::1" : "127.0.0.1";
    src.port = server.port();
    src.user = "nobody";
    auto [ctx, cancel] = base::WithCancel(base::Background());
    // Waits until the client has connected, trying up to 200 times at 20 ms (about 4 s), and then
    // cancels. Open is therefore stuck waiting for the greeting when the cancel arrives. The
    // capture copies `cancel` into the thread.
    std::thread canceller([&, cancel = cancel] {
      for (int i = 0; i < 200 && !server.Accepted(); i++) std::this_thread::sleep_for(20ms);
      cancel();
    });
    auto start = std::chrono::steady_clock::now();
    auto s = Open(ctx, src, {});
    canceller.join();
    // Release comes after join, so the held socket stays open for the whole attempt.
    server.Release();
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Is(base::ErrCanceled)) << s.error().message();
    // The canceller fires after about 4 s even if no client was seen, so this 10 s bound only
    // catches an Open that ignores cancellation.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

// The context given to Open stays tied to the session. Cancelling it breaks off a query that runs
// under Background, and every later query fails with ErrCanceled.
TEST(Session, EndOfOpeningContextBreaksOffRunningQuery) {
  TestUser user;
  auto [ctx, cancel] = base::WithCancel(base::Background());
  auto s = Open(ctx, user.source(), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  Session& session = **s;

  std::atomic<bool> started{false};
  // Written by the query thread and read only after join.
  base::Result<Rows> result = base::Error::New("not run");
  std::chrono::steady_clock::time_point ended;
  std::thread query([&] {
    started = true;
    result = session.Query(base::Background(), "SELECT SLEEP(60)");
    ended = std::chrono::steady_clock::now();
  });
  Admin admin;
  // Wait until the statement runs on the server, then end the session's context.
  for (int i = 0; i < 200; i++) {
    auto n = admin.Scalar("SELECT COUNT(*) FROM performance_schema.processlist WHERE USER='" +
                          user.name() + "' AND INFO LIKE 'SELECT SLEEP%'");
    if (n == "1") break;
    std::this_thread::sleep_for(20ms);
  }
  auto cancelled = std::chrono::steady_clock::now();
  cancel();
  query.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(base::ErrCanceled)) << result.error().message();
  // Finishing within 10 s of the cancel, against a 60 s SLEEP, shows the query was broken off
  // rather than left to finish.
  EXPECT_LT(ended - cancelled, 10s);

  auto later = session.Query(base::Background(), "SELECT 1");
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().Is(base::ErrCanceled)) << later.error().message();
}

TEST(Session, QueryContextBreaksOffOnlyItsQuery) {
  TestUser user;
  auto s = Open(base::Background(), user.source(), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  // A 300 ms deadline on this query alone ends the 60 s SLEEP with ErrDeadlineExceeded rather than
  // ErrCanceled.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 300ms);
  auto start = std::chrono::steady_clock::now();
  auto r = (*s)->Query(ctx, "SELECT SLEEP(60)");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrDeadlineExceeded)) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // The session itself is still open; a new connection replaces the broken one.
  auto ok = (*s)->Query(base::Background(), "SELECT 1");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->rows.at(0).at(0), "1");
}

// Six threads each run three 0.3 s queries on one session while a sampler counts the user's server
// connections every 20 ms. The peak must stay at or below four and reach at least two.
TEST(Session, SixUsersShareAtMostFourConnections) {
  TestUser user;
  auto s = Open(base::Background(), user.source(), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  Session& session = **s;

  std::atomic<bool> done{false};
  int most = 0;
  std::thread sampler([&] {
    Admin admin;
    while (!done) {
      most = std::max(most, admin.Connections(user.name()));
      std::this_thread::sleep_for(20ms);
    }
  });
  std::vector<std::thread> users;
  std::atomic<int> failures{0};
  for (int i = 0; i < 6; i++) {
    users.emplace_back([&] {
      for (int j = 0; j < 3; j++) {
        if (!session.Query(base::Background(), "SELECT SLEEP(0.3)")) failures++;
      }
    });
  }
  for (auto& t : users) t.join();
  done = true;
  sampler.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(most, 4);
  EXPECT_GE(most, 2);  // they really ran side by side
}

TEST(Session, WaitingForAConnectionHonoursTheContext) {
  TestUser user;
  auto s = Open(base::Background(), user.source(), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  // Holding four Conn objects takes every connection the pool allows. The fifth request must wait,
  // and its 200 ms deadline ends it with ErrDeadlineExceeded.
  std::vector<std::unique_ptr<Conn>> held;
  for (int i = 0; i < 4; i++) {
    auto c = (*s)->Connection(base::Background());
    ASSERT_TRUE(c) << c.error().message();
    held.push_back(std::move(c.value()));
  }
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 200ms);
  auto fifth = (*s)->Connection(ctx);
  ASSERT_FALSE(fifth);
  EXPECT_TRUE(fifth.error().Is(base::ErrDeadlineExceeded)) << fifth.error().message();

  // Returning one lets the next waiter in.
  std::thread waiter([&] {
    auto c = (*s)->Connection(base::Background());
    EXPECT_TRUE(c) << c.error().message();
  });
  // The sleep gives the waiter time to block. Destroying one held Conn through pop_back returns it
  // to the pool, and join only returns once the waiter has a connection.
  std::this_thread::sleep_for(100ms);
  held.pop_back();
  waiter.join();
}

TEST(Session, CloseTwiceAndFromTwoThreads) {
  TestUser user;
  Admin admin;
  auto s = Open(base::Background(), user.source(), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  Session& session = **s;
  // Keep three connections busy so that Close has to break them off.
  std::vector<std::thread> busy;
  std::atomic<int> broken{0};
  for (int i = 0; i < 3; i++) {
    busy.emplace_back([&] {
      if (!session.Query(base::Background(), "SELECT SLEEP(60)")) broken++;
    });
  }
  // Waits until all three SLEEPs hold server connections, so Close really has busy connections to
  // break off.
  EXPECT_EQ(AwaitConnections(admin, user.name(), 3), 3);

  // A barrier of two releases both closers together, so their Close calls overlap.
  std::barrier sync(2);
  auto closer = [&] {
    sync.arrive_and_wait();
    session.Close();
  };
  std::thread a(closer), b(closer);
  a.join();
  b.join();
  for (auto& t : busy) t.join();
  // Each busy query must fail once Close breaks off its connection.
  EXPECT_EQ(broken, 3);
  session.Close();  // and once more: nothing left to do
  EXPECT_EQ(AwaitConnections(admin, user.name(), 0), 0);
  // Exec after Close fails with ErrSessionClosed, just as Query does.
  auto r = session.Exec(base::Background(), "DO 1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrSessionClosed));
}

}  // namespace
}  // namespace vesper::connection
