/*
 * Exercises a session's Query, Stream, dedicated connections and multi-statement execution against
 * the sandbox server. QueryTest opens one session as a fresh test user for each test. Rows come
 * back as optional strings, with nullopt standing for SQL NULL. The tests pin down value text over
 * both the text and the prepared protocol, the parameter-count check, abandoning a stream early,
 * server state kept on a dedicated connection, and that only the import session accepts several
 * statements in one text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "connection/open.h"
#include "support/sandbox_server.h"

namespace vesper::connection {
namespace {

using namespace std::chrono_literals;
using testing::Admin;
using testing::TestSchema;
using testing::TestUser;

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Open(base::Background(), user_.source(), user_.secrets());
    ASSERT_TRUE(s) << s.error().message();
    session_ = std::move(s.value());
  }
  // user_ is declared before session_, so the session is destroyed before the test user goes away.
  TestUser user_;
  std::unique_ptr<Session> session_;
};

// Values arrive as the server's bytes with NULL apart from empty, over both protocols: text
// (no parameters) and prepared statements (with parameters).
TEST_F(QueryTest, RawValuesNullAndText) {
  // Eight columns, each with a known text form: NULL, an empty string, binary bytes starting with
  // a zero byte, a DATETIME with milliseconds, a DECIMAL of scale 2, a negative integer, UTF-8
  // text and epoch zero.
  const std::string select =
      "SELECT NULL, '', X'00ff0a', CAST('2024-01-02 03:04:05.125' AS DATETIME(3)), "
      "CAST(1.5 AS DECIMAL(5,2)), -7, _utf8mb4'订单', FROM_UNIXTIME(0)";
  std::string big(100000, 'z');
  struct Case {
    const char* name;
    std::string sql;
    Params params;
  } cases[] = {
      {"text", select, {}},
      {"prepared", select + ", ?, ?, ?, ?", {std::nullopt, "", Param::Bytes(big), int64_t{-42}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = session_->Query(base::Background(), c.sql, c.params);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->rows.size(), 1u);
    const Row& row = r->rows[0];
    ASSERT_EQ(row.size(), 8 + c.params.size());
    EXPECT_EQ(row[0], std::nullopt);
    EXPECT_EQ(row[1], "");
    // The explicit length of 3 is needed because the literal starts with a zero byte, where a
    // plain C-string conversion would stop.
    EXPECT_EQ(row[2], std::string("\0\xff\n", 3));
    EXPECT_EQ(row[3], "2024-01-02 03:04:05.125");
    // DECIMAL(5,2) keeps its scale, so 1.5 reads back as "1.50".
    EXPECT_EQ(row[4], "1.50");
    EXPECT_EQ(row[5], "-7");
    EXPECT_EQ(row[6], "订单");
    EXPECT_EQ(row[7], "1970-01-01 00:00:00");  // UTC
    if (!c.params.empty()) {
      EXPECT_EQ(row[8], std::nullopt);
      EXPECT_EQ(row[9], "");
      EXPECT_EQ(row[10], big);  // longer than the first fetch buffer
      EXPECT_EQ(row[11], "-42");
    }
  }
}

TEST_F(QueryTest, ParameterCountMismatchIsAnError) {
  // Two placeholders but one parameter: the query is refused with a message naming the expected
  // count, and the next query on the same session still succeeds.
  auto r = session_->Query(base::Background(), "SELECT ?, ?", {1});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("expects 2 parameters"), std::string::npos);
  EXPECT_TRUE(session_->Query(base::Background(), "SELECT 1"));
}

// First reads a two-row stream to its end; Next gives true while it filled `row` and false at the
// end. Then it starts a two-million-row stream on a dedicated connection, reads one row and drops
// both. Dropping must take under a second, and the session must still answer afterwards.
TEST_F(QueryTest, StreamsRowsAndDropsAnAbandonedStream) {
  const char* many =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000000) "
      "SELECT i, REPEAT('v', 100) FROM n";
  {
    auto reader = session_->Stream(base::Background(), "SELECT 1 AS a UNION ALL SELECT 2");
    ASSERT_TRUE(reader) << reader.error().message();
    EXPECT_EQ((*reader)->columns(), (std::vector<std::string>{"a"}));
    Row row;
    std::vector<std::string> got;
    for (;;) {
      auto more = (*reader)->Next(row);
      ASSERT_TRUE(more) << more.error().message();
      if (!*more) break;
      got.push_back(*row[0]);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"1", "2"}));
  }
  std::chrono::steady_clock::time_point start;
  {
    auto conn = session_->Connection(base::Background());
    ASSERT_TRUE(conn);
    // This setting applies to the dedicated connection only. The CTE recurses two million times,
    // well above the server's default recursion limit.
    ASSERT_TRUE((*conn)->Exec(base::Background(), "SET SESSION cte_max_recursion_depth=3000000"));
    auto reader = (*conn)->Stream(base::Background(), many);
    ASSERT_TRUE(reader) << reader.error().message();
    Row row;
    auto more = (*reader)->Next(row);
    ASSERT_TRUE(more && *more);
    EXPECT_EQ(row[0], "1");
    // start is taken just before the block closes, so the interval measures only the destruction
    // of the reader and the connection.
    start = std::chrono::steady_clock::now();
  }  // dropped after one row of two million: the rest is not read
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  auto after = session_->Query(base::Background(), "SELECT 2");
  ASSERT_TRUE(after) << after.error().message();
}

TEST_F(QueryTest, DedicatedConnectionKeepsItsServerSession) {
  // Two queries on the same Conn. The user variable set by Exec is still visible, and
  // CONNECTION_ID is the same both times, so one server connection served both.
  auto conn = session_->Connection(base::Background());
  ASSERT_TRUE(conn) << conn.error().message();
  ASSERT_TRUE((*conn)->Exec(base::Background(), "SET @mark = 'kept'"));
  auto r = (*conn)->Query(base::Background(), "SELECT @mark, CONNECTION_ID()");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rows[0][0], "kept");
  auto again = (*conn)->Query(base::Background(), "SELECT CONNECTION_ID()");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rows[0][0], r->rows[0][1]);
}

// The same three-statement script fails as a syntax error on an ordinary session. On the session
// from OpenSQLImport it runs, and Exec returns 3.
TEST(MultiStatements, OnlyForTheImportSession) {
  TestUser user;
  TestSchema schema;
  std::string q = schema.Quoted();
  std::string script = "CREATE TABLE " + q + ".t (id INT); INSERT INTO " + q +
                       ".t VALUES (1),(2); INSERT INTO " + q + ".t VALUES (3)";

  auto general = Open(base::Background(), user.source(), user.secrets());
  ASSERT_TRUE(general) << general.error().message();
  auto refused = (*general)->Exec(base::Background(), script);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("SQL syntax"), std::string::npos)
      << refused.error().message();

  auto import = OpenSQLImport(base::Background(), user.source(), user.secrets());
  ASSERT_TRUE(import) << import.error().message();
  auto n = (*import)->Exec(base::Background(), script);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 3u);
  // An error in a later statement is the whole text's error, and the connection stays usable.
  auto bad =
      (*import)->Exec(base::Background(),
                      "INSERT INTO " + q + ".t VALUES (4); INSERT INTO " + q + ".nope VALUES (5)");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("doesn't exist"), std::string::npos)
      << bad.error().message();
  auto count = (*import)->Query(base::Background(), "SELECT COUNT(*) FROM " + q + ".t");
  ASSERT_TRUE(count) << count.error().message();
  // A count of 4 shows that the failing text's first statement was applied before its second
  // failed: rows 1, 2 and 3 plus 4.
  EXPECT_EQ(count->rows[0][0], "4");
}

}  // namespace
}  // namespace vesper::connection
