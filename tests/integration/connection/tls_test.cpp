#include <gtest/gtest.h>

#include <chrono>

#include "connection/open.h"
#include "support/sandbox_server.h"

namespace vesper::connection {
namespace {

using namespace std::chrono_literals;
using testing::TestUser;

std::string Cipher(Session& session) {
  auto rows = session.Query(base::Background(), "SHOW SESSION STATUS LIKE 'Ssl_cipher'");
  EXPECT_TRUE(rows) << rows.error().message();
  if (!rows || rows->rows.empty()) return "?";
  return rows->rows[0].at(1).value_or("NULL");
}

TEST(TLS, TrustedCertificateGivesEncryptedConnection) {
  TestUser user(testing::SourcePort());
  auto s = Open(base::Background(), user.source(true), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_NE(Cipher(**s), "");
  // Breaking off a statement works over TLS too, and the session goes on.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 200ms);
  auto r = (*s)->Query(ctx, "SELECT SLEEP(60)");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrDeadlineExceeded)) << r.error().message();
  EXPECT_NE(Cipher(**s), "");
}

TEST(TLS, OffMeansPlainConnection) {
  TestUser user(testing::SourcePort());
  auto s = Open(base::Background(), user.source(false), user.secrets());
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(Cipher(**s), "");
}

TEST(TLS, UntrustedCertificateFails) {
  TestUser user(testing::TargetPort());
  auto s = Open(base::Background(), user.source(true), user.secrets());
  ASSERT_FALSE(s);
  // The client library's verification error, e.g. "TLS/SSL error: self-signed certificate in
  // certificate chain".
  EXPECT_EQ(s.error().message().rfind("TLS/SSL error: ", 0), 0u) << s.error().message();
  EXPECT_NE(s.error().message().find("certificate"), std::string::npos) << s.error().message();
  // Without TLS the same server and account are fine: the refusal is the certificate's.
  auto plain = Open(base::Background(), user.source(false), user.secrets());
  EXPECT_TRUE(plain) << plain.error().message();
}

}  // namespace
}  // namespace vesper::connection
