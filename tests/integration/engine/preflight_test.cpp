/*
 * Integration tests for the engine's preflight check, run against the two live sandbox MySQL
 * servers. Each test builds a Fixture, which opens a store in a scratch directory, saves three
 * sources, saves an executable script that prints a version line as the shell path, and creates a
 * source schema plus a target schema that share one table name. Tests either call the internal
 * preflight through EngineTestAccess or go through Prepare and Start. They then compare the
 * preview's object lists, warnings, stamp and error messages. The fixture's destructor releases
 * the engine before it drops, on both servers, every schema name a test may have created.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "engine/internals.h"
#include "support/sandbox_server.h"
#include "store/local_vault.h"
#include "support/scratch_dir.h"

namespace vesper::engine {
namespace {

using connection::testing::Admin;
using connection::testing::SourcePort;
using connection::testing::TargetPort;

// An engine whose store holds two saved sources — root on the sandbox's source and target
// servers — and a stand-in MySQL Shell that only answers --version.
struct Fixture {
  // Declared first, so it is destroyed last, after the store and engine whose files live inside
  // it.
  vesper::testing::ScratchDir tmp;
  std::shared_ptr<store::Store> store;
  std::unique_ptr<Engine> engine;
  std::string source_id, target_id, same_server_id;
  // Each name gets its own counter value, so schemas from different fixtures and processes never
  // clash; `other` is only created by one test, but the destructor drops it in every test.
  std::string schema = Unique("src"), target_schema = Unique("dst"), other = Unique("oth");
  // Root handles that set up and tear down server state directly, without going through the
  // engine.
  Admin src{SourcePort()}, dst{TargetPort()};

  // The counter is shared by every fixture in the process, so one fixture's three names come out
  // as eng_src_<pid>_1, eng_dst_<pid>_2 and eng_oth_<pid>_3, and the next fixture continues at 4.
  static std::string Unique(const std::string& what) {
    static int n = 0;
    return "eng_" + what + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
  }

  Fixture() {
    auto vault = store::NewLocalVault(tmp / "credentials");
    store = std::move(store::Store::Open(tmp.path(), std::move(vault).value())).value();
    engine = std::make_unique<Engine>(store, base::Background(), nullptr);
    source_id = Save("源库", SourcePort());
    target_id = Save("目标库", TargetPort());
    // A second saved source on the source server's port under its own id, which lets a test aim a
    // copy back at the source instance.
    same_server_id = Save("同一实例", SourcePort());
    std::string shell = tmp / "mysqlsh";
    // The script only prints one version line, which the Environment test expects verbatim;
    // SaveSettings returns an empty error on success.
    std::ofstream(shell) << "#!/bin/sh\necho 'mysqlsh   Ver 9.7.0 for Linux'\n";
    ::chmod(shell.c_str(), 0755);
    EXPECT_FALSE(store->SaveSettings(shell));

    src.Exec("CREATE DATABASE " + schema);
    src.Exec("CREATE TABLE " + schema + ".parent (id INT PRIMARY KEY) ENGINE=InnoDB");
    // child's foreign key onto parent, and the view chain v2 → v1 → solo, are the dependencies the
    // exclusion tests follow.
    src.Exec("CREATE TABLE " + schema +
             ".child (id INT PRIMARY KEY AUTO_INCREMENT, parent_id INT, FOREIGN KEY (parent_id) "
             "REFERENCES parent(id)) ENGINE=InnoDB");
    src.Exec("CREATE TABLE " + schema + ".solo (id INT PRIMARY KEY, v TEXT) ENGINE=InnoDB");
    src.Exec("CREATE VIEW " + schema + ".v1 AS SELECT id FROM " + schema + ".solo");
    src.Exec("CREATE VIEW " + schema + ".v2 AS SELECT id FROM " + schema + ".v1");
    dst.Exec("CREATE DATABASE " + target_schema);
    // parent exists on both sides and so is overwritten; keep_me exists only on the target and so
    // is preserved.
    dst.Exec("CREATE TABLE " + target_schema + ".parent (id INT PRIMARY KEY)");
    dst.Exec("CREATE TABLE " + target_schema + ".keep_me (id INT PRIMARY KEY)");
  }
  ~Fixture() {
    // The engine goes first, so nothing of it is still running while the schemas are dropped; IF
    // EXISTS makes drops of never-created names harmless.
    engine.reset();
    src.Exec("DROP DATABASE IF EXISTS " + schema);
    src.Exec("DROP DATABASE IF EXISTS " + target_schema);
    dst.Exec("DROP DATABASE IF EXISTS " + other);
    dst.Exec("DROP DATABASE IF EXISTS " + target_schema);
  }

  // On failure this records a non-fatal test failure and returns an empty id, so the fixture still
  // finishes building.
  std::string Save(const std::string& name, int port) {
    model::SourceInput in;
    in.source.name = name;
    in.source.host = "127.0.0.1";
    in.source.port = port;
    in.source.user = "root";
    auto s = store->SaveSource(in);
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s.ok() ? s->id : "";
  }

  // excludedTables stays unset for an empty list, which is why the default copy's preview has no
  // excluded list at all.
  model::Request Copy(std::vector<std::string> excluded = {}) {
    model::Request r;
    r.kind = "copy";
    r.sourceId = source_id;
    r.sourceSchema = schema;
    r.targetId = target_id;
    r.targetSchema = target_schema;
    r.compression = "zstd";
    r.threads = 4;
    r.maxRate = "0";
    if (!excluded.empty()) r.excludedTables = excluded;
    return r;
  }

  // Goes straight to the internal check, so no token is issued and no task is recorded.
  base::Result<Inspection> Preflight(const model::Request& r) {
    return EngineTestAccess::Of(*engine).preflight(base::Background(), r);
  }
};

using List = std::vector<std::string>;

// objects is sorted by name and takes in views; overwrite holds the names found in both schemas,
// preserve those found only on the target.
TEST(Preflight, CopyListsObjectsOverwriteAndPreserve) {
  Fixture f;
  // The expected warnings depend on this server setting; when it is off, one extra warning is put
  // first.
  bool infile = f.dst.Scalar("SELECT @@global.local_infile") == "1";
  auto got = f.Preflight(f.Copy());
  ASSERT_TRUE(got.ok()) << got.error().message();
  const model::Preview& p = got->preview;
  EXPECT_EQ(*p.objects, (List{"child", "parent", "solo", "v1", "v2"}));
  EXPECT_EQ(*p.overwrite, List{"parent"});
  EXPECT_EQ(*p.preserve, List{"keep_me"});
  EXPECT_FALSE(p.excluded.has_value());
  EXPECT_EQ(p.sourceLabel, "源库 / " + f.schema);
  EXPECT_EQ(p.targetLabel, "目标库 / " + f.target_schema);
  List warnings = {"覆盖同名表结构和数据，保留目标独有表；失败或取消后可能部分完成",
                   "同名对象的 DEFINER 使用目标连接用户；被覆盖表原有触发器随表重建",
                   "不主动锁源库，业务可继续写入；不保证全 schema 同一时点快照"};
  if (!infile) {
    warnings.insert(warnings.begin(),
                    "目标 local_infile 关闭，将使用单连接批量 INSERT 兼容复制；无需修改服务器配置，"
                    "速度低于高速模式");
  }
  EXPECT_EQ(*p.warnings, warnings);
  // The stamp's exact value is not checked here, only that it has 64 characters.
  EXPECT_EQ(got->stamp.size(), 64u);
}

// An excluded table pulls in every view that depends on it, however indirectly. Excluding a child
// alone is allowed, but excluding a parent while its child stays is refused. Excluding all three
// tables leaves nothing to copy, because the views follow their tables. Unknown names are dropped,
// so nothing ends up excluded.
TEST(Preflight, ExclusionsFollowViewsAndForeignKeys) {
  Fixture f;
  struct Case {
    const char* label;
    List excluded;
    const char* error;
    List want_excluded;
    List want_objects;
  } cases[] = {
      {"a table and its views, through a chain",
       {"solo"},
       nullptr,
       {"solo", "v1", "v2"},
       {"child", "parent"}},
      {"a child alone", {"child"}, nullptr, {"child"}, {"parent", "solo", "v1", "v2"}},
      {"a parent under a kept child",
       {"parent"},
       "待复制表 child 的外键依赖已排除表 parent，请同时复制或同时排除这两张表",
       {},
       {}},
      {"everything", {"parent", "child", "solo"}, "已排除全部表和视图，没有可传输对象", {}, {}},
      {"an unknown name", {"nope"}, nullptr, {}, {"child", "parent", "solo", "v1", "v2"}},
  };
  for (const auto& c : cases) {
    auto got = f.Preflight(f.Copy(c.excluded));
    // Error cases carry no preview, so the checks below are skipped for them.
    if (c.error != nullptr) {
      EXPECT_EQ(got.error().message(), c.error) << c.label;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.label << ": " << got.error().message();
    const model::Preview& p = got->preview;
    EXPECT_EQ(p.excluded.value_or(List{}), c.want_excluded) << c.label;
    // The list is present only when something was actually excluded; for "an unknown name" it is
    // absent.
    EXPECT_EQ(p.excluded.has_value(), !c.want_excluded.empty()) << c.label;
    EXPECT_EQ(*p.objects, c.want_objects) << c.label;
    // The unknown-name case also gets this partial-copy warning first, even though its resolved
    // exclusion list is empty.
    EXPECT_EQ(p.warnings->front(),
              "已排除指定表及依赖视图；保留目标同名对象。部分复制不覆盖存储过程、函数和事件；"
              "仅复制所选表的触发器。")
        << c.label << ": the warning follows the request's list";
  }
}

TEST(Preflight, NonInnoDBTables) {
  Fixture f;
  // A MyISAM table is refused in the default mode. With consistent set, the same table is only
  // named in a warning, and the snapshot warning comes last. An SQL export is refused with the
  // same message even when consistent is set.
  f.src.Exec("CREATE TABLE " + f.schema + ".legacy (id INT) ENGINE=MyISAM");
  EXPECT_EQ(f.Preflight(f.Copy()).error().message(),
            "表 legacy 使用 MyISAM，不满足当前不锁库导出约束；请先转换为 InnoDB");
  model::Request consistent = f.Copy();
  consistent.consistent = true;
  auto got = f.Preflight(consistent);
  ASSERT_TRUE(got.ok()) << got.error().message();
  const List& w = *got->preview.warnings;
  EXPECT_NE(std::find(w.begin(), w.end(), "非 InnoDB 表无法保证事务快照：legacy"), w.end());
  EXPECT_EQ(w.back(), "一致性模式建立快照时可能短暂阻塞写入，并限制结构变更");

  // An export request names no target source; its destination is a file under the scratch
  // directory.
  model::Request sql;
  sql.kind = "export";
  sql.exportFormat = "sql";
  sql.consistent = true;
  sql.sourceId = f.source_id;
  sql.sourceSchema = f.schema;
  sql.compression = "none";
  sql.threads = 1;
  sql.maxRate = "0";
  sql.path = f.tmp / "out.sql";
  EXPECT_EQ(f.Preflight(sql).error().message(),
            "表 legacy 使用 MyISAM，不满足当前不锁库导出约束；请先转换为 InnoDB");
}

// The third saved source reaches the same instance, so pairing it with the same schema name is
// refused, while another schema there passes. A schema that is absent on the source, and a target
// id that was never saved, each give their own message.
TEST(Preflight, RefusesOverwritingItselfAndMissingSchemas) {
  Fixture f;
  model::Request self = f.Copy();
  self.targetId = f.same_server_id;
  self.targetSchema = f.schema;
  EXPECT_EQ(f.Preflight(self).error().message(),
            "源与目标是同一个实例的同一个 schema，已阻止覆盖自身");
  self.targetSchema = f.target_schema;  // another schema on the same server is fine
  EXPECT_TRUE(f.Preflight(self).ok());

  model::Request missing = f.Copy();
  missing.sourceSchema = "eng_does_not_exist";
  EXPECT_EQ(f.Preflight(missing).error().message(), "源 schema 不存在或无访问权限");

  model::Request unknown = f.Copy();
  unknown.targetId = "0123";
  EXPECT_EQ(f.Preflight(unknown).error().message(), "数据源不存在");
}

TEST(Preflight, PreservedObjectsElsewhereStopTheCopy) {
  Fixture f;
  // A table in another target schema whose foreign key points at the target parent blocks the
  // copy, because parent would be overwritten.
  f.dst.Exec("CREATE DATABASE " + f.other);
  f.dst.Exec("CREATE TABLE " + f.other + ".orders (id INT PRIMARY KEY, p INT, FOREIGN KEY (p) " +
             "REFERENCES " + f.target_schema + ".parent(id))");
  EXPECT_EQ(f.Preflight(f.Copy()).error().message(),
            "保留表 " + f.other + ".orders 的外键依赖待覆盖表 parent，已停止");
  // Dropped first, so that the second check fails on the view alone.
  f.dst.Exec("DROP TABLE " + f.other + ".orders");
  f.dst.Exec("CREATE VIEW " + f.target_schema + ".pv AS SELECT id FROM " + f.target_schema +
             ".parent");
  EXPECT_EQ(f.Preflight(f.Copy()).error().message(),
            "保留视图 " + f.target_schema + ".pv 依赖待覆盖表 parent，已停止");
}

// Repeated preflights give the same stamp, and inserted rows do not change it. A new target table
// changes it, and so does a new source column.
TEST(Preflight, StampFollowsDefinitionsNotData) {
  Fixture f;
  auto stamp = [&] {
    auto got = f.Preflight(f.Copy());
    EXPECT_TRUE(got.ok()) << got.error().message();
    return got.ok() ? got->stamp : "";
  };
  std::string first = stamp();
  EXPECT_EQ(stamp(), first);
  f.src.Exec("INSERT INTO " + f.schema + ".parent VALUES (1),(2)");
  // These inserts also advance child's AUTO_INCREMENT counter, which the stamp must also ignore.
  f.src.Exec("INSERT INTO " + f.schema + ".child (parent_id) VALUES (1),(2)");
  EXPECT_EQ(stamp(), first) << "rows and auto-increment counters do not count";
  f.dst.Exec("CREATE TABLE " + f.target_schema + ".new_one (id INT)");
  std::string second = stamp();
  EXPECT_NE(second, first);
  f.src.Exec("ALTER TABLE " + f.schema + ".solo ADD COLUMN extra INT");
  EXPECT_NE(stamp(), second);
}

// For an export the target label is the path, and the overwrite list is present but empty. An
// existing path and a path with no parent directory are each refused.
TEST(Preflight, ExportPathsAndShell) {
  Fixture f;
  model::Request r;
  r.kind = "export";
  r.sourceId = f.source_id;
  r.sourceSchema = f.schema;
  r.compression = "zstd";
  r.threads = 4;
  r.maxRate = "0";
  r.path = f.tmp / "backup-1";
  auto got = f.Preflight(r);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->preview.targetLabel, r.path);
  EXPECT_TRUE(got->preview.overwrite->empty());

  r.path = f.tmp.path();
  EXPECT_EQ(f.Preflight(r).error().message(),
            "保存路径已存在，请选择新文件名或新目录，避免覆盖旧备份");
  r.path = f.tmp / "no-such-dir/backup";
  EXPECT_EQ(f.Preflight(r).error().message(), "保存路径的父目录不存在");

  // A fresh, non-existing path, so the path checks pass here.
  r.path = f.tmp / "backup-2";
  // The saved shell is cleared and PATH points nowhere, so no shell can be found for the default
  // export format.
  ASSERT_FALSE(f.store->SaveSettings(""));
  std::string path_env = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(f.Preflight(r).error().message(), "未找到 MySQL Shell，请在设置中选择 mysqlsh");
  r.exportFormat = "sql";
  r.path = f.tmp / "backup.sql.zst";
  // PATH is restored before the assertion, so a failing assertion cannot leave later tests with
  // the broken PATH.
  auto sql = f.Preflight(r);
  ::setenv("PATH", path_env.c_str(), 1);
  ASSERT_TRUE(sql.ok()) << "an SQL export needs no MySQL Shell: " << sql.error().message();
  EXPECT_EQ(sql->preview.warnings->back(),
            "单个 SQL 文件，单连接读取并直接压缩写入；导入无需 local_infile，不主动锁源库。");
}

// execute_hook is replaced so the task succeeds at once without doing any work. The target changes
// between Prepare and Start, and Start records the task as failed with the "changed" message.
// WaitIdleForTesting waits for the background task, so the stored task is final before it is read.
TEST(Preflight, ChangedTargetBetweenPrepareAndStartFailsTheTask) {
  Fixture f;
  auto& in = EngineTestAccess::Of(*f.engine);
  in.execute_hook = [](const base::Ctx&, const Reporter&, const model::Request&) {
    return base::Error();
  };
  auto preview = f.engine->Prepare(f.Copy());
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  // Adding a target table is the kind of change the stamp test shows alters the stamp.
  f.dst.Exec("CREATE TABLE " + f.target_schema + ".sneaky (id INT)");
  auto id = f.engine->Start(preview->token);
  ASSERT_TRUE(id.ok());
  f.engine->WaitIdleForTesting();
  auto tasks = f.store->Tasks();
  ASSERT_FALSE(tasks.empty());
  EXPECT_EQ(tasks.front().id, *id);
  EXPECT_EQ(tasks.front().status, "failed");
  EXPECT_EQ(tasks.front().error, "源文件、表清单或目标对象已变化，请重新检查覆盖范围");
}

// The saved script is run to read its version, and configDir matches the store's directory. A
// script that exits with status 3 reports that status. A missing file is kept as the shell path,
// and only its message prefix is checked.
TEST(Environment, ReportsTheShellAndItsFailures) {
  Fixture f;
  model::Environment env = f.engine->Environment();
  EXPECT_EQ(env.shellVersion, "mysqlsh   Ver 9.7.0 for Linux");
  EXPECT_EQ(env.shellError, "");
  EXPECT_EQ(env.configDir, f.tmp.path());

  std::string broken = f.tmp / "broken";
  std::ofstream(broken) << "#!/bin/sh\necho nope >&2\nexit 3\n";
  ::chmod(broken.c_str(), 0755);
  ASSERT_FALSE(f.store->SaveSettings(broken));
  env = f.engine->Environment();
  EXPECT_EQ(env.shellError, "MySQL Shell 无法运行: exit status 3");
  EXPECT_EQ(env.shellPath, broken);

  ASSERT_FALSE(f.store->SaveSettings(f.tmp / "missing"));
  env = f.engine->Environment();
  EXPECT_EQ(env.shellPath, f.tmp / "missing") << "a saved path is used as it is";
  // rfind at position 0 checks for a prefix.
  EXPECT_EQ(env.shellError.rfind("MySQL Shell 无法运行: ", 0), 0u) << env.shellError;
}

}  // namespace
}  // namespace vesper::engine
