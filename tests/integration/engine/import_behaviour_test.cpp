// The SQL import's handling of the target and its batching, with small scripts written here,
// against the sandbox's target server.
#include <gtest/gtest.h>

#include <regex>

#include "integration/engine/import_fixture.h"

namespace vesper::engine {
namespace {

using testing::ImportFixture;

// Builds n single-row INSERT statements into `table`, one per line, with ids 1 through n; for
// example, Inserts("t", 2) gives two lines, with values 1 and 2.
std::string Inserts(const std::string& table, int n) {
  std::string s;
  for (int i = 1; i <= n; i++) {
    s += "INSERT INTO " + table + " VALUES (" + std::to_string(i) + ");\n";
  }
  return s;
}

// "完成 %d 条语句 · %d 次发送 · %d 个自动事务批次 · 写入用时 %s" with the duration left open.
std::string Done(int statements, int calls, int commits) {
  // Only the fixed text up to the duration is built, so callers compare it with rfind(..., 0) == 0
  // as a prefix check.
  return "完成 " + std::to_string(statements) + " 条语句 · " + std::to_string(calls) +
         " 次发送 · " + std::to_string(commits) + " 个自动事务批次 · 写入用时 ";
}

TEST(ImportSQL, BatchesAndAutomaticTransactions) {
  // One INSERT carrying 8 MiB plus 10 bytes of text, which the second case expects to go out as a
  // send of its own.
  const std::string big =
      "INSERT INTO t VALUES (2, '" + std::string(8 * 1024 * 1024 + 10, 'x') + "');\n";
  // In the first case, CREATE plus 65 inserts is 66 statements: the CREATE, a send of 64 inserts
  // and a send of 1, making 3 sends, and the two insert sends count as 2 automatic transaction
  // batches.
  struct Case {
    const char* label;
    std::string before;  // run on the target schema first
    std::string script;
    // Later cases expect the oversized insert to go out alone (4 statements, 4 sends, 3 batches),
    // and the MyISAM table b to get no automatic batch, which leaves 1 batch for table a. A script
    // that controls its own transactions, or a target schema that already holds a MyISAM table, is
    // expected to get 0 batches.
    std::string done;
  } cases[] = {
      {"65 inserts go out as 64 + 1", "",
       "CREATE TABLE t (id INT PRIMARY KEY);\n" + Inserts("t", 65), Done(66, 3, 2)},
      {"an insert over the budget goes alone", "",
       "CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT);\nINSERT INTO t VALUES (1,'a');\n" + big +
           "INSERT INTO t VALUES (3,'c');\n",
       Done(4, 4, 3)},
      {"a CREATE between inserts flushes and checks the engines again", "",
       "CREATE TABLE a (id INT) ENGINE=InnoDB;\n" + Inserts("a", 2) +
           "CREATE TABLE b (id INT) ENGINE=MyISAM;\n" + Inserts("b", 2),
       Done(6, 4, 1)},
      {"START TRANSACTION in the script", "",
       "START TRANSACTION;\nCREATE TABLE t (id INT);\n" + Inserts("t", 3) + "COMMIT;\n",
       Done(6, 4, 0)},
      {"SET autocommit=0 in the script", "",
       "SET autocommit=0;\nCREATE TABLE t (id INT);\n" + Inserts("t", 3) + "COMMIT;\n",
       Done(6, 4, 0)},
      {"one MyISAM table the script does not name", "CREATE TABLE other (id INT) ENGINE=MyISAM",
       "CREATE TABLE t (id INT);\n" + Inserts("t", 3), Done(4, 2, 0)},
  };
  // Each case gets its own fixture, so the schema, the reports and the scratch folder start fresh.
  for (const auto& c : cases) {
    ImportFixture f;
    // Only the MyISAM case has setup, and it creates the target schema itself so that the table
    // lands where the import will write.
    if (!c.before.empty()) {
      f.dst.Exec("CREATE DATABASE `" + f.schema + "`");
      f.dst.Exec("USE `" + f.schema + "`");
      f.dst.Exec(c.before);
    }
    base::Error err = f.Load(f.Script(c.script));
    ASSERT_FALSE(err) << c.label << ": " << err.message();
    // A prefix match, because the duration at the end differs from run to run.
    EXPECT_EQ(f.LastDetail().rfind(c.done, 0), 0u) << c.label << ": " << f.LastDetail();
    // The last report must be the import stage at full progress.
    EXPECT_EQ(f.reports.back().stage, "导入 SQL");
    EXPECT_EQ(f.reports.back().progress, 100);
  }
}

TEST(ImportSQL, ReportsStagesInOrder) {
  ImportFixture f;
  ASSERT_FALSE(f.Load(f.Script("CREATE TABLE t (id INT);\n" + Inserts("t", 2))).failed());
  // A successful run gives exactly four reports: the opening of the check stage and its
  // completion, the target preparation, and then the finishing detail.
  ASSERT_EQ(f.reports.size(), 4u);
  EXPECT_EQ(f.reports[0].stage, "检查 SQL 文件");
  EXPECT_EQ(f.reports[0].detail, "解析语句并创建导入快照，尚未修改目标");
  EXPECT_EQ(f.reports[1].detail.rfind("校验与快照准备完成，用时 ", 0), 0u);
  EXPECT_EQ(f.reports[2].stage, "准备目标表");
  EXPECT_EQ(f.reports[2].detail, "只清理 SQL 文件包含的同名表");
  // The counts are CREATE plus 2 inserts, so 3 statements in 2 sends, one of which is an automatic
  // batch; the duration must be whole milliseconds, decimal seconds or 0s.
  EXPECT_TRUE(std::regex_match(f.reports[3].detail,
                               std::regex("完成 3 条语句 · 2 次发送 · 1 个自动事务批次 · 写入用时 "
                                          "([0-9]+ms|[0-9.]+s|0s)")))
      << f.reports[3].detail;
  EXPECT_EQ(f.Count("t"), "2");
}

TEST(ImportSQL, FailingBatchRollsBackAsAWhole) {
  ImportFixture f;
  // The statements run 1 to 5: CREATE, inserts 1 and 2, a duplicate insert of 1, then CREATE u.
  // The CREATE flushes the three pending inserts, so the failure is reported at statement 5.
  base::Error err = f.Load(f.Script("CREATE TABLE t (id INT PRIMARY KEY);\n" + Inserts("t", 2) +
                                    "INSERT INTO t VALUES (1);\nCREATE TABLE u (id INT);\n"));
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(),
            "处理至第 5 条 SQL 时失败: SQL 批次（3 条语句）执行失败: Duplicate entry '1' for key "
            "'t.PRIMARY'");
  // The error is a chain: the statement position, then the batch, then the server's own message.
  base::Error batch = err.cause();
  EXPECT_EQ(batch.message().rfind("SQL 批次（3 条语句）执行失败: ", 0), 0u);
  EXPECT_EQ(batch.cause().message(), "Duplicate entry '1' for key 't.PRIMARY'");
  // Rows 1 and 2 were valid but went in the same batch as the duplicate, so none of them remain.
  EXPECT_EQ(f.Count("t"), "0") << "the whole batch is rolled back";

  // At the final flush the batch error is not wrapped with a statement number.
  err = f.Load(f.Script("CREATE TABLE t (id INT PRIMARY KEY);\n" + Inserts("t", 1) +
                        "INSERT INTO t VALUES (1);\n"));
  EXPECT_EQ(err.message(), "SQL 批次（2 条语句）执行失败: Duplicate entry '1' for key 't.PRIMARY'");
}

// The script has INSERTs but no CREATE, so the tables it names are emptied and refilled while
// keeping their structure.
TEST(ImportSQL, DataOnlyScripts) {
  ImportFixture f;
  f.dst.Exec("CREATE DATABASE `" + f.schema + "`");
  f.dst.Exec("CREATE TABLE `" + f.schema +
             "`.t (id INT PRIMARY KEY, note VARCHAR(10) DEFAULT 'kept', KEY by_note (note))");
  f.dst.Exec("INSERT INTO `" + f.schema + "`.t (id) VALUES (10),(11),(12)");
  f.dst.Exec("CREATE TABLE `" + f.schema + "`.keep_me (id INT)");
  f.dst.Exec("INSERT INTO `" + f.schema + "`.keep_me VALUES (1)");
  f.dst.Exec("CREATE VIEW `" + f.schema + "`.v AS SELECT id FROM `" + f.schema + "`.keep_me");
  // Gives the column names, types and defaults of t in ordinal order as one string, to compare
  // before and after the import.
  auto structure = [&] {
    return f.dst.Scalar(
        "SELECT GROUP_CONCAT(COLUMN_NAME, COLUMN_TYPE, IFNULL(COLUMN_DEFAULT,'') "
        "ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE "
        "TABLE_SCHEMA='" +
        f.schema + "' AND TABLE_NAME='t'");
  };
  const auto before = structure();

  base::Error err = f.Load(f.Script("INSERT INTO t (id) VALUES (1),(2);\n"));
  ASSERT_FALSE(err.failed()) << err.message();
  // The ids 10 to 12 that were there are gone, and ids 1 and 2 are inserted.
  EXPECT_EQ(f.Count("t"), "2") << "old rows are deleted, new ones inserted";
  EXPECT_EQ(structure(), before);
  // The script inserts only id, so reading 'kept' shows that the table's own column default
  // survived.
  EXPECT_EQ(f.dst.Scalar("SELECT note FROM `" + f.schema + "`.t WHERE id=1"), "kept");
  EXPECT_EQ(f.Count("keep_me"), "1");

  // Both refused scripts start with a valid insert into t, but the bad statement is found while
  // preparing, so t keeps its 2 rows.
  EXPECT_EQ(f.Load(f.Script("INSERT INTO t VALUES (3,'x');\nINSERT INTO missing VALUES (1);\n"))
                .message(),
            "纯数据 SQL 需要目标表 missing 已存在");
  EXPECT_EQ(
      f.Load(f.Script("INSERT INTO t VALUES (3,'x');\nINSERT INTO v VALUES (1);\n")).message(),
      "纯数据 SQL 不能覆盖视图 v");
  EXPECT_EQ(f.Count("t"), "2") << "a refused preparation changes no table";
}

// When the script creates t itself, a target view named t gives way to a base table.
TEST(ImportSQL, ScriptTableReplacesTargetView) {
  ImportFixture f;
  f.dst.Exec("CREATE DATABASE `" + f.schema + "`");
  f.dst.Exec("CREATE TABLE `" + f.schema + "`.base (id INT)");
  f.dst.Exec("CREATE VIEW `" + f.schema + "`.t AS SELECT id FROM `" + f.schema + "`.base");
  ASSERT_FALSE(
      f.Load(f.Script("CREATE TABLE t (id INT, v INT);\nINSERT INTO t VALUES (1,2);\n")).failed());
  EXPECT_EQ(f.dst.Scalar("SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                         f.schema + "' AND TABLE_NAME='t'"),
            "BASE TABLE");
  EXPECT_EQ(f.Count("t"), "1");
}

TEST(ImportSQL, RefusalsAndCancellationLeaveTheTargetUntouched) {
  ImportFixture f;
  // GRANT is statement 3; the USE src before it is not what gets refused.
  base::Error err =
      f.Load(f.Script("CREATE TABLE t (id INT);\nUSE src;\nGRANT ALL ON *.* TO x;\nINSERT INTO t "
                      "VALUES (1);\n"));
  EXPECT_EQ(err.message(), "第 3 条 SQL: SQL 导入不支持 GRANT 语句；请提供 schema 数据转储文件");
  // The refusal comes while checking, before the target schema is ever created.
  EXPECT_FALSE(f.SchemaExists());
  EXPECT_EQ(f.reports.size(), 1u) << "only the first stage was reported";

  std::string script = "CREATE TABLE t (id INT);\n" + Inserts("t", 2000);
  // Cancels at the opening report of the first stage, before the target is touched.
  err = f.Load(f.Script(script, "big.sql"), [&](const testing::Report& r) {
    if (r.detail == "解析语句并创建导入快照，尚未修改目标") f.cancel();
  });
  EXPECT_TRUE(base::Is(err, base::ErrCanceled)) << err.message();
  EXPECT_FALSE(f.SchemaExists());

  // A missing file fails with the open error and its path.
  EXPECT_EQ(f.Load(f.files / "absent.sql").message(),
            "open " + (f.files / "absent.sql") + ": No such file or directory");
  // The file name decides the format, so notes.txt is refused whatever it holds.
  EXPECT_EQ(f.Load(f.Script("x", "notes.txt")).message(), "请选择 .sql、.sql.gz 或 .sql.zst 文件");
}

TEST(ImportSQL, CancellingDuringExecutionStops) {
  ImportFixture f;
  // The CREATE TABLE u at the end shows how far execution got.
  std::string script =
      "CREATE TABLE t (id INT);\n" + Inserts("t", 200) + "CREATE TABLE u (id INT);\n";
  base::Error err = f.Load(f.Script(script), [&](const testing::Report& r) {
    // Cancels once target preparation is reported, that is, after the run has started changing the
    // target.
    if (r.stage == "准备目标表") f.cancel();
  });
  EXPECT_TRUE(base::Is(err, base::ErrCanceled)) << err.message();
  // u comes last in the script and must never have been created.
  EXPECT_EQ(f.dst.Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                         f.schema + "' AND TABLE_NAME='u'"),
            "0");
}

}  // namespace
}  // namespace vesper::engine
