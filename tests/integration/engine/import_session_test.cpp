// The import connection is pinned to the state the SQL gate judged scripts against, whatever
// the server's or the session's defaults were.
#include <gtest/gtest.h>

#include "connection/open.h"
#include "engine/pin_import_session.h"
#include "support/sandbox_server.h"

namespace vesper::engine {
namespace {

TEST(PinImportSession, ClearsLexingModesAndSetsUtf8mb4) {
  model::Source src;
  src.name = "target";
  src.host = "127.0.0.1";
  src.port = connection::testing::TargetPort();
  src.user = "root";
  // Opens an import session with no extra options and takes its connection.
  auto session = connection::OpenSQLImport(base::Background(), src, {});
  ASSERT_TRUE(session.ok()) << session.error().message();
  auto conn = (*session)->Connection(base::Background());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  connection::Conn& c = **conn;
  // Returns the first column of the first row, or an empty string when there are no rows or the
  // value is NULL.
  auto scalar = [&](const char* sql) {
    auto rows = c.Query(base::Background(), sql);
    EXPECT_TRUE(rows.ok()) << rows.error().message();
    return rows.ok() && !rows->rows.empty() ? rows->rows[0][0].value_or("") : "";
  };

  struct Case {
    const char* start;
    const char* want;
  } cases[] = {
      {"ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES", "STRICT_TRANS_TABLES"},
      {"ANSI", "REAL_AS_FLOAT,PIPES_AS_CONCAT,IGNORE_SPACE,ONLY_FULL_GROUP_BY"},
      {"NO_BACKSLASH_ESCAPES", ""},
      {"STRICT_ALL_TABLES,NO_ZERO_DATE", "STRICT_ALL_TABLES,NO_ZERO_DATE"},
  };
  // All cases reuse one connection, and each resets it before pinning. ANSI_QUOTES and
  // NO_BACKSLASH_ESCAPES are expected to be gone and the rest kept; ANSI as set keeps
  // REAL_AS_FLOAT, PIPES_AS_CONCAT, IGNORE_SPACE and ONLY_FULL_GROUP_BY.
  for (const auto& k : cases) {
    // latin1 is set first, so the utf8mb4 checks show that pinning changed the character sets.
    ASSERT_TRUE(c.Exec(base::Background(),
                       std::string("SET NAMES latin1, SESSION sql_mode='") + k.start + "'")
                    .ok());
    ASSERT_FALSE(pinImportSession(base::Background(), c)) << k.start;
    EXPECT_EQ(scalar("SELECT @@SESSION.sql_mode"), k.want) << k.start;
    EXPECT_EQ(scalar("SELECT @@SESSION.character_set_client"), "utf8mb4") << k.start;
    EXPECT_EQ(scalar("SELECT @@SESSION.character_set_connection"), "utf8mb4") << k.start;
  }
}

}  // namespace
}  // namespace vesper::engine
