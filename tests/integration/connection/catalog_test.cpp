/*
 * Runs catalog queries against the sandbox MySQL server. Schemas must leave out every system
 * schema, both for root and for an ordinary user. Tables must list a schema's tables and views by
 * name with their type, engine, row and byte figures. An empty or missing schema must give an
 * empty list rather than an error. Each test creates its own schema and user through the sandbox
 * helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "connection/open.h"
#include "connection/schemas.h"
#include "connection/tables.h"
#include "connection/validate_schema.h"
#include "support/sandbox_server.h"

namespace vesper::connection {
namespace {

using testing::Admin;
using testing::TestSchema;
using testing::TestUser;

// Logs in as root on the sandbox port with no secrets. A failed open is recorded as a test failure
// and returns null, which callers check with ASSERT_TRUE.
std::unique_ptr<Session> OpenAsRoot() {
  model::Source src;
  src.name = "root";
  src.host = "127.0.0.1";
  src.port = testing::SourcePort();
  src.user = "root";
  auto s = Open(base::Background(), src, {});
  EXPECT_TRUE(s) << s.error().message();
  return s ? std::move(s.value()) : nullptr;
}

TEST(Schemas, ListsUserSchemasNeverSystemOnes) {
  TestSchema schema;
  TestUser user;
  auto root = OpenAsRoot();
  ASSERT_TRUE(root);
  auto as_user = Open(base::Background(), user.source(), user.secrets());
  ASSERT_TRUE(as_user) << as_user.error().message();

  // Whatever the rights: root sees every system schema, the user at least information_schema.
  for (Session* session : {root.get(), as_user->get()}) {
    auto names = Schemas(base::Background(), *session);
    ASSERT_TRUE(names) << names.error().message();
    for (const auto& n : *names) EXPECT_FALSE(IsSystemSchema(n)) << n;
    // The test's own schema must appear in both lists.
    EXPECT_NE(std::find(names->begin(), names->end(), schema.name()), names->end());
  }
}

TEST(Tables, RowsBytesEngineAndViews) {
  // The schema name holds non-ASCII characters and a backtick, so both Quoted() and the catalog
  // query have to handle quoting.
  TestSchema schema(testing::UniqueName("订单`s"));
  Admin admin;
  std::string q = schema.Quoted();
  // The tables are created in the order b, a, c, so the expected a_log, b_items, c_view shows the
  // result comes back by name, not by creation.
  admin.Exec("CREATE TABLE " + q + ".b_items (id INT PRIMARY KEY, note VARCHAR(20)) ENGINE=InnoDB");
  // Fills b_items with 50 rows through a recursive CTE, so that its refreshed statistics show rows
  // and bytes above zero.
  admin.Exec("INSERT INTO " + q +
             ".b_items WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50) "
             "SELECT i, 'x' FROM n");
  admin.Exec("CREATE TABLE " + q + ".a_log (id INT) ENGINE=MyISAM");
  admin.Exec("CREATE VIEW " + q + ".c_view AS SELECT id FROM " + q + ".b_items");
  // The listing reads the server's cached statistics; refresh them.
  admin.Exec("ANALYZE TABLE " + q + ".b_items, " + q + ".a_log");

  auto root = OpenAsRoot();
  ASSERT_TRUE(root);
  auto tables = Tables(base::Background(), *root, schema.name());
  ASSERT_TRUE(tables) << tables.error().message();
  ASSERT_EQ(tables->size(), 3u);
  const auto& t = *tables;
  EXPECT_EQ(t[0].name, "a_log");
  EXPECT_EQ(t[0].type, "BASE TABLE");
  EXPECT_EQ(t[0].engine, "MyISAM");
  EXPECT_EQ(t[0].rows, 0);
  EXPECT_EQ(t[1].name, "b_items");
  EXPECT_EQ(t[1].type, "BASE TABLE");
  EXPECT_EQ(t[1].engine, "InnoDB");
  EXPECT_GT(t[1].rows, 0);
  EXPECT_GT(t[1].bytes, 0);
  // A view has no engine, rows or bytes, so these read as an empty string and zeros.
  EXPECT_EQ(t[2].name, "c_view");
  EXPECT_EQ(t[2].type, "VIEW");
  EXPECT_EQ(t[2].engine, "");
  EXPECT_EQ(t[2].rows, 0);
  EXPECT_EQ(t[2].bytes, 0);
}

TEST(Tables, EmptyOrMissingSchemaGivesEmptyList) {
  TestSchema empty;
  auto root = OpenAsRoot();
  ASSERT_TRUE(root);
  // A schema that exists but is empty and a name that was never created both give an empty list.
  for (const std::string& name : {empty.name(), testing::UniqueName("missing")}) {
    auto tables = Tables(base::Background(), *root, name);
    ASSERT_TRUE(tables) << tables.error().message();
    EXPECT_TRUE(tables->empty());
  }
}

}  // namespace
}  // namespace vesper::connection
