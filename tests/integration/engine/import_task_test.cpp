// An SQL file import as the user runs it: Prepare previews it from the analysis pass, Start runs
// it through the engine, and a script changed in between fails the task.
#include <gtest/gtest.h>

#include "integration/engine/import_fixture.h"

namespace vesper::engine {
namespace {

using testing::ImportFixture;
using List = std::vector<std::string>;

// Two CREATEs and one INSERT of two rows into t, which makes 3 statements.
const char* kScript =
    "CREATE TABLE t (id INT PRIMARY KEY);\n"
    "CREATE TABLE u (id INT);\n"
    "INSERT INTO t VALUES (1),(2);\n";

// Waits until the engine is idle, then finds the task in the store; an unknown id records a
// failure and returns an empty task.
model::Task Finished(ImportFixture& f, const std::string& id) {
  f.engine->WaitIdleForTesting();
  for (const auto& t : f.store->Tasks()) {
    if (t.id == id) return t;
  }
  ADD_FAILURE() << "no task " << id;
  return {};
}

TEST(ImportTask, PreviewAndRun) {
  ImportFixture f;
  // t exists and will be overwritten, while keep_me exists only on the target and is preserved.
  f.dst.Exec("CREATE DATABASE `" + f.schema + "`");
  f.dst.Exec("CREATE TABLE `" + f.schema + "`.t (old INT)");
  f.dst.Exec("CREATE TABLE `" + f.schema + "`.keep_me (id INT)");
  std::string path = f.Script(kScript, "backup.sql");

  // Prepare checks the script without changing the target, and Start takes the token the preview
  // returns.
  auto preview = f.engine->Prepare(f.Request(path));
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  EXPECT_EQ(preview->sourceLabel, "backup.sql");
  EXPECT_EQ(preview->targetLabel, "目标库 / " + f.schema);
  EXPECT_EQ(*preview->objects, (List{"t", "u"}));
  EXPECT_EQ(*preview->overwrite, List{"t"});
  EXPECT_EQ(*preview->preserve, List{"keep_me"});
  EXPECT_EQ(
      *preview->warnings,
      (List{
          "SQL 文件按顺序批量发送；无显式事务控制时，对 InnoDB 使用限量事务批次，失败回滚当前批次",
          "覆盖同名表结构和数据，保留目标独有表；失败或取消后可能部分完成",
          "同名对象的 DEFINER 使用目标连接用户；被覆盖表原有触发器随表重建"}));

  auto id = f.engine->Start(preview->token);
  ASSERT_TRUE(id.ok()) << id.error().message();
  model::Task task = Finished(f, *id);
  EXPECT_EQ(task.status, "completed") << task.error;
  ASSERT_TRUE(task.logs && !task.logs->empty());
  // 3 statements go out in 3 sends, with 1 automatic transaction batch.
  EXPECT_NE(task.logs->back().find("完成 3 条语句 · 3 次发送 · 1 个自动事务批次"),
            std::string::npos)
      << task.logs->back();
  EXPECT_EQ(f.Count("t"), "2");
  // "0" rather than "?" shows that keep_me, created empty, still exists.
  EXPECT_EQ(f.Count("keep_me"), "0");
}

TEST(ImportTask, ChangedOrRefusedScripts) {
  ImportFixture f;
  std::string path = f.Script(kScript, "backup.sql");
  auto preview = f.engine->Prepare(f.Request(path));
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  // Rewrites the file after Prepare; Start still returns an id, and the change is caught when the
  // task runs.
  f.Script(std::string(kScript) + "INSERT INTO t VALUES (3);\n", "backup.sql");
  auto id = f.engine->Start(preview->token);
  ASSERT_TRUE(id.ok());
  model::Task task = Finished(f, *id);
  EXPECT_EQ(task.status, "failed");
  EXPECT_EQ(task.error, "源文件、表清单或目标对象已变化，请重新检查覆盖范围");
  // The failed task never created the target schema.
  EXPECT_FALSE(f.SchemaExists());

  // Statement 3 reads other.x from another schema, and Prepare refuses it; the USE src at
  // statement 1 is not what is refused.
  f.Script("USE src;\nCREATE TABLE t (id INT);\nINSERT INTO t SELECT * FROM other.x;\n",
           "backup.sql");
  EXPECT_EQ(f.engine->Prepare(f.Request(path)).error().message(),
            "第 3 条 SQL: 发现跨 schema 引用 other，请先调整 SQL 文件");
}

}  // namespace
}  // namespace vesper::engine
