// Real mysqldump scripts of a schema with every common column kind, views on views, triggers,
// routines, an event and foreign keys, imported into a differently named target schema: equal
// rows and checksums, objects present with the importing account as definer, the target's
// other tables untouched. The dumps are made here with the sandbox root's mysqldump.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "base/file_stream.h"
#include "base/gzip_stream.h"
#include "base/zstd_stream.h"
#include "integration/engine/import_fixture.h"

namespace vesper::engine {
namespace {

using connection::testing::Admin;
using connection::testing::SourcePort;
using testing::ImpName;
using testing::ImportFixture;

// Uses VESPER_SANDBOX_ROOT when it is set and non-empty, and the fixed path otherwise.
std::string SandboxRoot() {
  const char* v = std::getenv("VESPER_SANDBOX_ROOT");
  return v != nullptr && *v != '\0' ? v : "/var/cache/vesper-sandbox/sid";
}

// The source schema, owned by a definer that does not exist on the target.
class SourceSchema {
 public:
  // owner exists only on the source server and gets every privilege there. The DEFINER clauses
  // below are therefore accepted on the source but name nobody on the target.
  SourceSchema() {
    src.Exec("CREATE USER '" + owner + "'@'%'");
    src.Exec("GRANT ALL ON *.* TO '" + owner + "'@'%'");
    src.Exec("CREATE DATABASE `" + name + "`");
    src.Exec("USE `" + name + "`");
    const std::string d = "DEFINER=`" + owner + "`@`%` ";
    // The list mixes literals and concatenations, so the literals are wrapped in std::string to
    // give the braced list one element type. cte_max_recursion_depth is raised because a sequence
    // to 3000 goes deeper than MySQL's default limit of 1000.
    for (const std::string& sql : {
             std::string("CREATE TABLE kinds (id INT AUTO_INCREMENT PRIMARY KEY, ti TINYINT, "
                         "su SMALLINT UNSIGNED, bi BIGINT, de DECIMAL(20,6), fl FLOAT, db DOUBLE, "
                         "bt BIT(10), dt DATE, dtm DATETIME(6), ts TIMESTAMP NULL, tm TIME(3), "
                         "yr YEAR, ch CHAR(10), vc VARCHAR(200), tx TEXT, lt LONGTEXT, "
                         "bn BINARY(8), vb VARBINARY(64), bl BLOB, en ENUM('a','b','c'), "
                         "st SET('x','y','z'), js JSON, g GEOMETRY, pt POINT, "
                         "gen INT AS (ti * 2) STORED) ENGINE=InnoDB"),
             std::string("CREATE TABLE parent (id INT PRIMARY KEY, label VARCHAR(20))"),
             std::string("CREATE TABLE child (id INT PRIMARY KEY, parent_id INT NOT NULL, "
                         "FOREIGN KEY (parent_id) REFERENCES parent(id))"),
             std::string("CREATE TABLE audit (n INT AUTO_INCREMENT PRIMARY KEY, what TEXT)"),
             "CREATE " + d + "VIEW v1 AS SELECT id, vc FROM kinds WHERE id % 2 = 0",
             "CREATE " + d + "VIEW v2 AS SELECT COUNT(*) AS n FROM v1",
             "CREATE " + d +
                 "TRIGGER kinds_ai AFTER INSERT ON kinds FOR EACH ROW INSERT INTO audit (what) "
                 "VALUES (CONCAT('kinds ', NEW.id))",
             "CREATE " + d + "FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2",
             "CREATE " + d +
                 "PROCEDURE touch() BEGIN DECLARE n INT; SELECT COUNT(*) INTO n FROM parent; "
                 "UPDATE audit SET what = CONCAT(what, ';') WHERE n < 0; END",
             "CREATE " + d +
                 "EVENT nightly ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM audit "
                 "WHERE n < 0",
             std::string("INSERT INTO kinds (ti, su, bi, de, fl, db, bt, dt, dtm, ts, tm, yr, ch, "
                         "vc, tx, lt, bn, vb, bl, en, st, js, g, pt) VALUES "
                         "(-128, 65535, -9223372036854775808, 12345678901234.123456, 1.5, "
                         "-2.25e300, b'1010101010', '2024-02-29', '2024-02-29 23:59:59.999999', "
                         "'2038-01-19 03:14:07', '-838:59:59.000', 2155, 'quote''s', "
                         "'back\\\\slash\\nnew line;semi', '中文 😀', REPEAT('long ', 5000), "
                         "0x00FF0A0D5C2760, 0x0001020304FEFF, 0x5C00270A0D1A22, 'b', 'x,z', "
                         "'{\"k\": [1, \"two\", null]}', ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 "
                         "0))'), POINT(1.5, -2)), "
                         "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                         "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"),
             // Enough rows for several extended inserts and batches.
             std::string("SET SESSION cte_max_recursion_depth = 10000"),
             std::string("INSERT INTO kinds (ti, vc, bl, js, pt) WITH RECURSIVE seq(n) AS "
                         "(SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 3000) SELECT n % "
                         "100, CONCAT('row ', n, ' \\'q\\''), RANDOM_BYTES(40), JSON_OBJECT('n', "
                         "n), POINT(n, n) FROM seq"),
             std::string("INSERT INTO parent VALUES (1,'one'),(2,'two')"),
             std::string("INSERT INTO child VALUES (10,1),(20,2),(30,2)"),
         }) {
      // Runs in list order: tables before the views, trigger and routines that use them, and kinds
      // rows after the trigger so that each insert adds an audit row. kinds ends with 2 + 3000 =
      // 3002 rows.
      src.Exec(sql);
    }
  }
  // Drops the schema and the source-only user, so the source server keeps nothing across runs.
  ~SourceSchema() {
    src.Exec("DROP DATABASE IF EXISTS `" + name + "`");
    src.Exec("DROP USER IF EXISTS '" + owner + "'@'%'");
  }

  // Runs the sandbox's mysqldump with `flags` and writes its output to `path`.
  void Dump(const std::string& flags, const std::string& path) {
    // The `>` redirection is parsed by the shell that std::system starts, outside the chroot, so
    // `path` is a host path while mysqldump runs from the sandbox root. stderr is discarded.
    std::string cmd = "chroot " + SandboxRoot() + " mysqldump -h127.0.0.1 -P" +
                      std::to_string(SourcePort()) + " -uroot " + flags + " > " + path +
                      " 2>/dev/null";
    // A failed assertion returns only from Dump, so the test carries on with a missing or partial
    // file.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // Members are built in declaration order, so src exists before the constructor body uses name
  // and owner.
  Admin src{SourcePort()};
  std::string name = ImpName("src");
  std::string owner = ImpName("owner");
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the contents of `from` to `to` through zstd at level 3 or gzip at level 6.
void Compress(const std::string& from, const std::string& to, bool zstd) {
  std::string text = ReadFile(from);
  auto file = base::FileWriter::Create(to);
  ASSERT_TRUE(file.ok());
  std::unique_ptr<base::ByteWriter> w;
  if (zstd) {
    w = std::move(base::ZstdWriter::Create(**file, 3)).value();
  } else {
    w = std::move(base::GzipWriter::Create(**file, 6)).value();
  }
  ASSERT_FALSE(w->Write(text));
  // The compressor is closed before the file it writes into, so its final frame reaches the file
  // first.
  ASSERT_FALSE(w->Close());
  ASSERT_FALSE((*file)->Close());
}

// The checksum column of CHECKSUM TABLE, which the admin handle's Scalar (first column) cannot
// read.
std::string Checksum(int port, const std::string& qualified) {
  // Opens a client connection of its own, as root with an empty password on `port`.
  MYSQL* m = mysql_init(nullptr);
  std::string out = "?";
  if (mysql_real_connect(m, "127.0.0.1", "root", "", nullptr, port, nullptr, 0) != nullptr) {
    std::string sql = "CHECKSUM TABLE " + qualified;
    if (mysql_real_query(m, sql.data(), sql.size()) == 0) {
      if (MYSQL_RES* r = mysql_store_result(m)) {
        // CHECKSUM TABLE returns the table name and then the checksum; row[1] is NULL for a table
        // that does not exist.
        if (MYSQL_ROW row = mysql_fetch_row(r); row != nullptr && row[1] != nullptr) out = row[1];
        mysql_free_result(r);
      }
    }
  }
  // Also runs when the connect failed, to release the handle from mysql_init.
  mysql_close(m);
  // "?" stands for any failure; callers assert that it is absent.
  return out;
}

// `sql` must name its single column x, and the result holds its distinct values.
std::set<std::string> Column(Admin& a, const std::string& sql) {
  std::set<std::string> out;
  // One value per row, joined by the server so the admin handle's scalar reads it.
  auto joined = a.Scalar("SELECT GROUP_CONCAT(x SEPARATOR '|') FROM (" + sql + ") AS q");
  // No rows make GROUP_CONCAT NULL, which gives an empty set.
  if (!joined) return out;
  size_t pos = 0;
  // The `<=` reads the piece after the last bar; for "a|b", pos 0 gives "a", pos 2 gives "b", and
  // pos 4 stops the loop.
  while (pos <= joined->size()) {
    size_t bar = joined->find('|', pos);
    if (bar == std::string::npos) bar = joined->size();
    out.insert(joined->substr(pos, bar - pos));
    pos = bar + 1;
  }
  return out;
}

TEST(ImportDump, MysqldumpFlavoursImportIntoAnotherSchema) {
  SourceSchema source;
  vesper::testing::ScratchDir dumps;
  const std::string& s = source.name;
  struct Flavour {
    const char* label;
    std::string file;
    bool routines;  // routines and events are in the dump
  } flavours[] = {
      {"default", dumps / "default.sql", false},
      {"routines, triggers, events, single transaction", dumps / "full.sql", true},
      {"--databases", dumps / "databases.sql", false},
      {"one row per insert", dumps / "rows.sql", false},
      {"gzip", dumps / "full.SQL.GZ", true},
      {"zstd", dumps / "full.sql.zst", true},
  };
  // Four dumps give six flavours, since the gzip and zstd files compress the full dump.
  // --databases adds statements that name the source schema, yet the test still expects everything
  // in the target schema.
  source.Dump(s, flavours[0].file);
  source.Dump("--routines --triggers --events --single-transaction " + s, flavours[1].file);
  source.Dump("--databases " + s, flavours[2].file);
  // Writes one INSERT per row, for example 3002 for kinds.
  source.Dump("--skip-extended-insert " + s, flavours[3].file);
  // The uppercase .SQL.GZ name expects the extension to be matched regardless of case.
  Compress(flavours[1].file, flavours[4].file, false);
  Compress(flavours[1].file, flavours[5].file, true);

  const std::vector<std::string> tables = {"audit", "child", "kinds", "parent"};
  std::map<std::string, std::string> want_checksum;
  // Joins the row count and the checksum as "count/checksum", so both must match.
  auto checksum = [](Admin& a, int port, const std::string& schema, const std::string& table) {
    std::string q = "`" + schema + "`.`" + table + "`";
    return a.Scalar("SELECT COUNT(*) FROM " + q).value_or("") + "/" + Checksum(port, q);
  };
  for (const auto& t : tables) {
    want_checksum[t] = checksum(source.src, SourcePort(), s, t);
    ASSERT_EQ(want_checksum[t].find('?'), std::string::npos) << t;
  }
  // The 2 explicit rows plus the 3000 generated ones.
  ASSERT_EQ(want_checksum["kinds"].substr(0, 5), "3002/");

  for (const auto& f : flavours) {
    // A fresh fixture and target schema for each flavour.
    ImportFixture imp;
    const std::string& d = imp.schema;
    imp.dst.Exec("CREATE DATABASE `" + d + "`");
    // keep_me is not in the dump and must keep its single row.
    imp.dst.Exec("CREATE TABLE `" + d + "`.keep_me (id INT PRIMARY KEY)");
    imp.dst.Exec("INSERT INTO `" + d + "`.keep_me VALUES (7)");
    imp.dst.Exec("CREATE TABLE `" + d + "`.kinds (old INT)");  // replaced by the dump's kinds

    base::Error err = imp.Load(f.file);
    ASSERT_FALSE(err) << f.label << ": " << err.message();
    for (const auto& t : tables) {
      EXPECT_EQ(checksum(imp.dst, connection::testing::TargetPort(), d, t), want_checksum[t])
          << f.label << ": " << t;
    }
    EXPECT_EQ(imp.Count("keep_me"), "1") << f.label;
    // v2 counts the rows of v1, which filters kinds, so equal values show that the view chain
    // reads the imported data.
    EXPECT_EQ(imp.dst.Scalar("SELECT n FROM `" + d + "`.v2"),
              source.src.Scalar("SELECT n FROM `" + s + "`.v2"))
        << f.label;

    // The account the import connects with on the target.
    const std::string me = imp.dst.Scalar("SELECT CURRENT_USER()").value_or("");
    // The UNION over views, triggers, routines and events gives one row per distinct definer. The
    // set must hold only the current user, so the source owner was replaced everywhere.
    std::set<std::string> definers = Column(
        imp.dst, "SELECT DEFINER AS x FROM information_schema.VIEWS WHERE TABLE_SCHEMA='" + d +
                     "' UNION SELECT DEFINER FROM information_schema.TRIGGERS WHERE "
                     "TRIGGER_SCHEMA='" +
                     d +
                     "' UNION SELECT DEFINER FROM information_schema.ROUTINES WHERE "
                     "ROUTINE_SCHEMA='" +
                     d +
                     "' UNION SELECT DEFINER FROM information_schema.EVENTS WHERE EVENT_SCHEMA='" +
                     d + "'");
    EXPECT_EQ(definers, std::set<std::string>{me}) << f.label;
    std::set<std::string> objects = Column(
        imp.dst, "SELECT TABLE_NAME AS x FROM information_schema.VIEWS WHERE TABLE_SCHEMA='" + d +
                     "' UNION SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
                     "TRIGGER_SCHEMA='" +
                     d +
                     "' UNION SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE "
                     "ROUTINE_SCHEMA='" +
                     d +
                     "' UNION SELECT EVENT_NAME FROM information_schema.EVENTS WHERE "
                     "EVENT_SCHEMA='" +
                     d + "'");
    // Triggers are in every dump; routines and events appear only in the flavours dumped with
    // --routines and --events.
    std::set<std::string> want = {"kinds_ai", "v1", "v2"};
    if (f.routines) want.insert({"nightly", "touch", "twice"});
    EXPECT_EQ(objects, want) << f.label;
    // Exactly one foreign key column points to parent in the target schema, so child's key follows
    // the schema change instead of naming the source schema.
    EXPECT_EQ(imp.dst.Scalar("SELECT COUNT(*) FROM information_schema.KEY_COLUMN_USAGE WHERE "
                             "TABLE_SCHEMA='" +
                             d + "' AND REFERENCED_TABLE_SCHEMA='" + d +
                             "' AND REFERENCED_TABLE_NAME='parent'"),
              "1")
        << f.label;
  }
}

}  // namespace
}  // namespace vesper::engine
