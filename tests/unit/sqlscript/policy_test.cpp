// The import policy, pinned by a table of cases: each row is a script (read by the statement
// reader), what Analyze returns for each statement ("" = dropped), the refusal that stops it,
// and, where it matters, what Validate says at the end.
#include "sqlscript/policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/string_reader.h"
#include "sqlscript/reader.h"
#include "sqlscript/rewrite.h"

namespace vesper::sqlscript {
namespace {

// Collects everything one scan produced, so a row can check the handed-out statements, the first
// refusal and the final Validate result together, and a test can still inspect the Policy's fields
// afterwards.
struct ScanResult {
  std::vector<std::string> out;
  std::string err;       // the first refusal of the reader or Analyze
  std::string validate;  // Validate's message when the script was read to its end
  // The Policy as it stood after the last statement it accepted. Scan returns at the first
  // refusal, so later statements never reach it.
  Policy policy;
};

// Feeds each statement the reader hands out to Analyze, in file order, so earlier statements (USE,
// SET @var, CREATE) have already been recorded when later ones are judged. It stops at the first
// reader error or refusal and then leaves validate empty; only a script read through to
// ErrEndOfInput gets Validate's message. target defaults to "dst", the schema that rewritten
// qualifiers are expected to name in the rows below.
ScanResult Scan(std::string_view script, const std::string& target = "dst") {
  base::StringReader src(script);
  Reader r = NewReader(src);
  // Aggregate order follows ScanResult: out, err and validate start empty, and the policy is built
  // for the target schema.
  ScanResult run{{}, {}, {}, NewPolicy(target)};
  for (;;) {
    base::Result<std::string_view> s = r.Next();
    if (!s.ok()) {
      // Reaching the end of input is the normal way out of the loop. Any other reader error is
      // recorded in err, the same way a refusal from Analyze is.
      if (!base::Is(s.error(), ErrEndOfInput)) {
        run.err = s.error().message();
        return run;
      }
      break;
    }
    // Analyze returns the text to run, which may be rewritten (source qualifiers retargeted,
    // DEFINER replaced), or "" for a statement it accepts but drops, such as USE or LOCK TABLES in
    // the rows below.
    base::Result<std::string> got = run.policy.Analyze(*s);
    if (!got.ok()) {
      run.err = got.error().message();
      return run;
    }
    // Empty results are pushed as well, so each want list holds exactly one entry per accepted
    // statement, in order.
    run.out.push_back(*got);
  }
  // Validate runs only once, after every statement, because its checks are about the whole file:
  // nothing importable, an object dropped but never rebuilt, or a restore variable that is also
  // set elsewhere. Rows that expect "" show that it returns an empty message when the file passes.
  run.validate = run.policy.Validate().message();
  return run;
}

// Sentinel value of Case::validate. Check skips the Validate comparison when it sees this value,
// so it must never equal a real message or "".
const char* kAny = "*";  // Validate not checked
// Expected messages shared by many rows. Check compares them exactly, so they must match the
// policy's wording byte for byte.
const char* kNothing = "SQL 文件没有可导入的表或数据库对象";
const char* kSqlMode = "此 SQL_MODE 会改变 SQL 解析规则，请导出标准 MySQL dump";
const char* kGlobal = "SQL 导入不允许设置全局变量或密码";

// One table row. With the defaults, every statement must be accepted (err "") and Validate is not
// checked (kAny). Rows that give only a script and want rely on both defaults.
struct Case {
  std::string script;
  std::vector<std::string> want;
  std::string err = "";
  std::string validate = kAny;
};

// Always compares the statement list and the refusal. Validate is compared only when no refusal
// was expected and the row names a message, because a refused scan never calls Validate. The
// script is streamed into each failure so the failing row can be identified.
void Check(const Case& c, const std::string& target = "dst") {
  ScanResult got = Scan(c.script, target);
  EXPECT_EQ(got.out, c.want) << c.script;
  EXPECT_EQ(got.err, c.err) << c.script;
  if (c.err.empty() && c.validate != kAny) {
    EXPECT_EQ(got.validate, c.validate) << c.script;
  }
}

TEST(Policy, DumpHeaderAndSettings) {
  Case cases[] = {
      {"/*!40101 SET NAMES utf8mb4 */;\n"
       "/*!40101 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
       "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
       "/*!40103 SET TIME_ZONE='+00:00' */;",
       {"SET NAMES utf8mb4",
        "SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0",
        "SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO'", "SET TIME_ZONE='+00:00'"},
       "",
       kNothing},
      {"SET @@SESSION.SQL_LOG_BIN= 0; SET @@GLOBAL.GTID_PURGED='x:1-5';", {"", ""}},
      {"SET GLOBAL max_connections=10", {}, kGlobal},
      {"SET PERSIST x=1", {}, kGlobal},
      {"SET PASSWORD = 'x'", {}, kGlobal},
      {"SET @@global.max_connections=10", {}, kGlobal},
      // Session forms that still reach beyond the session or the import's own rights.
      {"SET ROLE ALL", {}, "SQL 导入不允许 SET ROLE 语句"},
      {"SET DEFAULT ROLE ALL TO u", {}, "SQL 导入不允许 SET DEFAULT ROLE 语句"},
      {"SET RESOURCE GROUP rg FOR 1, 2", {}, "SQL 导入不允许 SET RESOURCE GROUP 语句"},
      {"SET gtid_next='3e11fa47-71ca-11e1-9e33-c80aa9429562:23'",
       {},
       "SQL 导入不允许设置 GTID_NEXT"},
      {"SET @@SESSION.GTID_NEXT= 'AUTOMATIC'", {}, "SQL 导入不允许设置 GTID_NEXT"},
      {"SET @role = 1, @`resource` = 2", {"SET @role = 1, @`resource` = 2"}},
      {"SET sql_mode='ANSI_QUOTES'", {}, kSqlMode},
      {"SET sql_mode='STRICT_TRANS_TABLES'", {"SET sql_mode='STRICT_TRANS_TABLES'"}},
      {"SET x = 'no_backslash_escapes', sql_mode = ''", {}, kSqlMode},
      // Forms that would hide a lexing mode from the text.
      {"SET sql_mode='ANSI'", {}, kSqlMode},
      {"SET sql_mode='REAL_AS_FLOAT, ansi '", {}, kSqlMode},
      {"SET sql_mode='ANSI_\\QUOTES'", {}, kSqlMode},
      {"SET sql_mode=4", {}, kSqlMode},
      {"SET sql_mode=0x414E53495F51554F544553", {}, kSqlMode},
      {"SET sql_mode='ANSI_' 'QUOTES'", {}, kSqlMode},
      {"SET SESSION sql_mode=CONCAT('ANSI_','QUOTES')", {}, kSqlMode},
      {"SET @@session.sql_mode := DEFAULT", {}, kSqlMode},
      {"SET @m='ANSI_QUOTES'; SET sql_mode=@m; CREATE TABLE t (a INT)",
       {"SET @m='ANSI_QUOTES'", "SET sql_mode=@m", "CREATE TABLE t (a INT)"},
       "",
       "SQL 文件用变量 @m 恢复会话设置，但该变量另有赋值或引用，已停止"},
      {"SET @saved = @@sql_mode; SET sql_mode=''; CREATE TABLE t (a INT); SET sql_mode=@saved",
       {"SET @saved = @@sql_mode", "SET sql_mode=''", "CREATE TABLE t (a INT)",
        "SET sql_mode=@saved"},
       "",
       ""},
      // A trigger that fills the restore variable while rows are inserted.
      {"SET @s = @@sql_mode; CREATE TABLE t (a INT);\n"
       "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @s = 'ANSI_QUOTES';\n"
       "INSERT INTO t VALUES (1); SET sql_mode=@s",
       {"SET @s = @@sql_mode", "CREATE TABLE t (a INT)",
        "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @s = 'ANSI_QUOTES'",
        "INSERT INTO t VALUES (1)", "SET sql_mode=@s"},
       "",
       "SQL 文件用变量 @s 恢复会话设置，但该变量另有赋值或引用，已停止"},
      {"SET @c = @@time_zone; SET sql_mode=@c; CREATE TABLE t (a INT)",
       {"SET @c = @@time_zone", "SET sql_mode=@c", "CREATE TABLE t (a INT)"},
       "",
       "SQL 文件用变量 @c 恢复会话设置，但该变量另有赋值或引用，已停止"},
      // Client character sets in which a backslash or quote can hide inside a character.
      {"SET NAMES gbk", {}, "字符集 gbk 会改变 SQL 解析规则，请导出 utf8mb4 的标准 MySQL dump"},
      {"SET CHARACTER SET 'sjis'",
       {},
       "字符集 sjis 会改变 SQL 解析规则，请导出 utf8mb4 的标准 MySQL dump"},
      {"SET character_set_client = big5",
       {},
       "字符集 big5 会改变 SQL 解析规则，请导出 utf8mb4 的标准 MySQL dump"},
      {"SET NAMES DEFAULT",
       {},
       "字符集 DEFAULT 会改变 SQL 解析规则，请导出 utf8mb4 的标准 MySQL dump"},
      {"SET @@session.character_set_client = CONCAT('g','bk')",
       {},
       "字符集设置无法确认，请导出 utf8mb4 的标准 MySQL dump"},
      {"SET @saved_cs_client = @@character_set_client; SET character_set_client = utf8mb4;"
       "CREATE TABLE t (a INT); SET character_set_client = @saved_cs_client;",
       {"SET @saved_cs_client = @@character_set_client", "SET character_set_client = utf8mb4",
        "CREATE TABLE t (a INT)", "SET character_set_client = @saved_cs_client"},
       "",
       ""},
      {"SET NAMES latin1; CREATE TABLE t (`naïve` INT); CREATE TABLE u (naïve INT)",
       {"SET NAMES latin1", "CREATE TABLE t (`naïve` INT)"},
       "字符集 latin1 下不支持未加引号的非 ASCII 名称，请导出 utf8mb4 的标准 MySQL dump"},
      {"SET autocommit=0", {"SET autocommit=0"}},
      {"SET @a := 1, @b = @a", {"SET @a := 1, @b = @a"}},
  };
  // Each Check call runs its own Scan with a fresh Policy, so no state carries over between rows.
  for (const Case& c : cases) Check(c);
}

// The first table checks only that nothing is refused and whether HasTransactionControl ends up
// set. A plain SET x, or a user variable whose value is the text 'autocommit', leaves it false, so
// the flag follows the statement's form and not words inside literals.
TEST(Policy, TransactionControl) {
  struct {
    std::string script;
    bool want;
  } cases[] = {{"START TRANSACTION; COMMIT;", true},
               {"SET autocommit=0", true},
               {"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED", true},
               {"BEGIN", true},
               {"SET x=1; CREATE TABLE t (a INT)", false},
               {"SET @x='autocommit'", false}};
  for (const auto& c : cases) {
    ScanResult got = Scan(c.script);
    EXPECT_EQ(got.err, "") << c.script;
    // HasTransactionControl is read straight from the Policy that Scan returns.
    EXPECT_EQ(got.policy.HasTransactionControl, c.want) << c.script;
  }
  // Transaction statements pass through unchanged. START followed by REPLICA or GROUP_REPLICATION
  // is refused with the same message as any other unsupported START.
  Case passes[] = {
      {"START TRANSACTION; COMMIT;", {"START TRANSACTION", "COMMIT"}},
      {"ROLLBACK", {"ROLLBACK"}},
      {"START REPLICA", {}, "SQL 导入不支持 START 语句；请提供 schema 数据转储文件"},
      {"START GROUP_REPLICATION", {}, "SQL 导入不支持 START 语句；请提供 schema 数据转储文件"}};
  for (const Case& c : passes) Check(c);
}

// USE and CREATE DATABASE name the source schema and are dropped. A second, different schema fails
// Validate, which lists both names in the order they appeared. Qualifiers equal to the source
// become the backquoted target. Any other qualifier is refused as a cross-schema reference, and
// system schemas, dotted names and DROP/ALTER DATABASE are refused outright.
TEST(Policy, SchemaNames) {
  Case cases[] = {
      {"USE src; CREATE TABLE t (a INT)", {"", "CREATE TABLE t (a INT)"}, "", ""},
      {"DELIMITER //\nUSE src;//\n", {}, "USE 语句格式无效"},
      {"CREATE DATABASE IF NOT EXISTS src; USE other;",
       {""},
       "SQL 文件涉及多个 schema（src、other），请使用单 schema 导出"},
      {"USE mysql", {}, "不允许修改或导出系统 schema"},
      {"USE `a.b`", {}, "schema 名称不能为空，不能包含点、斜线或空字符，最长 64 字符"},
      {"CREATE DATABASE", {}, "schema 名称缺失"},
      {"DROP DATABASE src", {}, "不执行 DROP DATABASE，避免删除目标独有表"},
      {"DROP SCHEMA IF EXISTS src", {}, "不执行 DROP DATABASE，避免删除目标独有表"},
      {"ALTER DATABASE src CHARACTER SET utf8mb4", {}, "不支持 ALTER DATABASE"},
      {"CREATE DATABASE /*!32312 IF NOT EXISTS*/ `src` /*!40100 DEFAULT CHARACTER SET utf8mb4 */;"
       "USE `src`;",
       {"", ""}},
      {"USE src; INSERT INTO `src`.`t` VALUES (1)",
       {"", "INSERT INTO `dst`.`t` VALUES (1)"},
       "",
       ""},
      {"USE src; INSERT INTO t SELECT * FROM other.x",
       {""},
       "发现跨 schema 引用 other，请先调整 SQL 文件"},
      {"USE src; INSERT INTO other.t VALUES (1)",
       {""},
       "SQL 文件涉及多个 schema（src、other），请使用单 schema 导出"},
      {"INSERT INTO t VALUES (1); INSERT INTO s.t VALUES (2)",
       {"INSERT INTO t VALUES (1)", "INSERT INTO `dst`.t VALUES (2)"}},
      {"USE src; CREATE VIEW v AS SELECT * FROM dst.t JOIN src.u",
       {"", "CREATE VIEW v AS SELECT * FROM dst.t JOIN `dst`.u"}},
      {"CREATE TABLE `src`.`t` (a INT)", {"CREATE TABLE `dst`.`t` (a INT)"}},
  };
  // Two rows show further rules. Without a USE, the first qualifier seen (s in s.t) is taken as
  // the source and rewritten. A qualifier that already names the target (dst.t) is left as
  // written.
  for (const Case& c : cases) Check(c);
  // Same source and target: qualifiers stay, only definers change.
  Check({"USE s; CREATE DEFINER=`u`@`%` VIEW s.v AS SELECT 1 FROM s.t",
         {"", "CREATE DEFINER=CURRENT_USER VIEW s.v AS SELECT 1 FROM s.t"}},
        "s");
}

// A single-object DROP is normalised to DROP ... IF EXISTS, qualified with the target and
// backquoted, with embedded backquotes kept doubled. A DROP that the file never follows with a
// CREATE fails Validate, and an INSERT into the dropped table does not count. ALTER TABLE passes
// only for tables the script creates or inserts into, and only in forms that keep the table where
// it is. DEFINER clauses become DEFINER=CURRENT_USER. Statement kinds outside a dump's vocabulary
// are refused with their leading keyword named in the message.
TEST(Policy, Objects) {
  Case cases[] = {
      {"DROP TABLE IF EXISTS t; CREATE TABLE t (a INT)",
       {"DROP TABLE IF EXISTS `dst`.`t`", "CREATE TABLE t (a INT)"},
       "",
       ""},
      {"DROP TABLE IF EXISTS t; CREATE VIEW t AS SELECT 1",
       {"DROP TABLE IF EXISTS `dst`.`t`", "CREATE VIEW t AS SELECT 1"},
       "",
       ""},
      {"DROP TABLE t; INSERT INTO t VALUES (1)",
       {"DROP TABLE IF EXISTS `dst`.`t`", "INSERT INTO t VALUES (1)"},
       "",
       "文件仅删除对象 TABLE:t，却未提供重建或数据；已停止"},
      {"DROP TABLE `we``ird`; CREATE TABLE `we``ird` (a INT)",
       {"DROP TABLE IF EXISTS `dst`.`we``ird`", "CREATE TABLE `we``ird` (a INT)"},
       "",
       ""},
      {"DROP TABLE a, b", {}, "仅支持单对象 DROP 语句"},
      {"DROP PROCEDURE IF EXISTS src.p; CREATE PROCEDURE p() BEGIN END",
       {"DROP PROCEDURE IF EXISTS `dst`.`p`", "CREATE PROCEDURE p() BEGIN END"},
       "",
       ""},
      {"CREATE TABLE t (a INT); ALTER TABLE t DISABLE KEYS",
       {"CREATE TABLE t (a INT)", "ALTER TABLE t DISABLE KEYS"},
       "",
       ""},
      {"INSERT INTO t VALUES (1); ALTER TABLE t ENABLE KEYS",
       {"INSERT INTO t VALUES (1)", "ALTER TABLE t ENABLE KEYS"},
       "",
       ""},
      {"ALTER TABLE t DISABLE KEYS",
       {"ALTER TABLE t DISABLE KEYS"},
       "",
       "ALTER TABLE t 不属于本次导入的表，已停止"},
      {"ALTER TABLE t RENAME TO u", {}, "不支持改变对象归属的 ALTER TABLE"},
      {"ALTER TABLE t DISCARD TABLESPACE", {}, "不支持改变对象归属的 ALTER TABLE"},
      {"ALTER VIEW v AS SELECT 1", {}, "仅支持 ALTER TABLE"},
      {"CREATE INDEX i ON t (a)", {}, "不支持的 CREATE 语句"},
      {"CREATE USER u", {}, "不支持的 CREATE 语句"},
      {"DROP INDEX i ON t", {}, "不支持的 DROP 语句"},
      {"CREATE TABLE `exists` (a INT)", {}, "无法识别 SQL 对象名称"},
      {"CREATE TABLE s. (a INT)", {}, "SQL 对象名称无效"},
      {"CREATE TABLE t (`prepare` INT)", {}, "SQL 文件包含不支持的 PREPARE"},
      {"CREATE DEFINER=`root`@`%` PROCEDURE p() BEGIN END",
       {"CREATE DEFINER=CURRENT_USER PROCEDURE p() BEGIN END"},
       "",
       ""},
      {"CREATE DEFINER = CURRENT_USER() FUNCTION f() RETURNS INT RETURN 1",
       {"CREATE DEFINER=CURRENT_USER FUNCTION f() RETURNS INT RETURN 1"},
       "",
       ""},
      {"CREATE DEFINER=CURRENT_USER TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.a=1",
       {"CREATE DEFINER=CURRENT_USER TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.a=1"}},
      {"CREATE ALGORITHM=UNDEFINED DEFINER=`u`@`h` SQL SECURITY DEFINER VIEW v AS SELECT 1",
       {"CREATE ALGORITHM=UNDEFINED DEFINER=CURRENT_USER SQL SECURITY DEFINER VIEW v AS SELECT 1"}},
      {"CREATE PROCEDURE p() BEGIN END", {"CREATE PROCEDURE p() BEGIN END"}, "", ""},
      {"SET x=1", {"SET x=1"}, "", kNothing},
      {"TRUNCATE TABLE t", {}, "SQL 导入不支持 TRUNCATE 语句；请提供 schema 数据转储文件"},
      {"SELECT 1", {}, "SQL 导入不支持 SELECT 语句；请提供 schema 数据转储文件"},
      {"DELETE FROM t", {}, "SQL 导入不支持 DELETE 语句；请提供 schema 数据转储文件"},
      {"CALL p()", {}, "SQL 导入不支持 CALL 语句；请提供 schema 数据转储文件"},
      {"GRANT ALL ON *.* TO u", {}, "SQL 导入不支持 GRANT 语句；请提供 schema 数据转储文件"},
      {"LOCK TABLES t WRITE; UNLOCK TABLES", {"", ""}},
      {"INSERT t VALUES (1)", {}, "INSERT/REPLACE 缺少 INTO"},
      {"INSERT INTO (a) VALUES (1)", {}, "无法识别 SQL 对象名称"},
      {"REPLACE INTO t VALUES (1)", {"REPLACE INTO t VALUES (1)"}, "", ""},
      {"/* c */ INSERT /* d */ INTO t VALUES (1) -- e", {"INSERT INTO t VALUES (1)"}},
      {"INSERT INTO t VALUES ('src.x', 'DEFINER=a')",
       {"INSERT INTO t VALUES ('src.x', 'DEFINER=a')"}},
  };
  // Every row gets a fresh Policy for "dst", so an expected rewrite always names `dst`.
  for (const Case& c : cases) Check(c);
}

// Inputs that the listed rules alone would let through although they defeat the gate's
// purpose: reaching another schema, changing the server, or being lexed differently by it.
TEST(Policy, PoisonedDumps) {
  // Cross-schema refusal for the foreign schema "other". Most rows below use src as the source and
  // other as the outside schema.
  const char* kCross = "发现跨 schema 引用 other，请先调整 SQL 文件";
  // The rows check four things. Stored programs, events and SONAME functions are searched for
  // forbidden words even inside DELIMITER blocks. Qualifiers are checked in every position (LIKE,
  // UNION=, parenthesised or comma joins, function calls, three-part column names, subqueries).
  // DEL after "--" and $-prefixed names are refused. Bodies that run later may drop, truncate,
  // rename or alter only objects the script itself creates or imports. A backquoted `directory`
  // column passes, which shows these are keyword checks and not substring matches; `prepare` in
  // Objects, by contrast, was refused.
  Case cases[] = {
      // Kind words in the wrong place: CREATE USER `table` IDENTIFIED BY ... looks like a table.
      {"CREATE USER `table` IDENTIFIED BY 'x'", {}, "不支持的 CREATE 语句"},
      {"ALTER USER `table` IDENTIFIED BY 'x'", {}, "不支持的 ALTER 语句"},
      {"CREATE ROLE 'view' x", {}, "不支持的 CREATE 语句"},
      {"CREATE DEFINER=`view`@`%` PROCEDURE p() BEGIN END", {}, "不支持的 CREATE 语句"},
      // Stored programs and events run later with the definer's rights.
      {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO SET GLOBAL max_connections=1",
       {},
       "存储程序或事件包含不允许的 GLOBAL，已停止"},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SET @@global.general_log=1; END",
       {},
       "存储程序或事件包含不允许的 GLOBAL，已停止"},
      {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO GRANT ALL ON *.* TO u",
       {},
       "存储程序或事件包含不允许的 GRANT，已停止"},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN CREATE USER x IDENTIFIED BY 'y'; END",
       {},
       "存储程序或事件包含不允许的 CREATE USER，已停止"},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN DROP DATABASE other; END",
       {},
       "存储程序或事件包含不允许的 DROP DATABASE，已停止"},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SET PASSWORD = 'x'; END",
       {},
       "存储程序或事件包含不允许的 SET PASSWORD，已停止"},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN STOP REPLICA; END",
       {},
       "存储程序或事件包含不允许的 STOP REPLICA，已停止"},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SET RESOURCE GROUP rg FOR 7; END",
       {},
       "存储程序或事件包含不允许的 SET RESOURCE，已停止"},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SET gtid_next = 'AUTOMATIC'; END",
       {},
       "存储程序或事件包含不允许的 GTID_NEXT，已停止"},
      {"CREATE FUNCTION f RETURNS STRING SONAME 'evil.so'",
       {},
       "存储程序或事件包含不允许的 SONAME，已停止"},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN FLUSH PRIVILEGES; END",
       {},
       "存储程序或事件包含不允许的 FLUSH，已停止"},
      {"DELIMITER ;;\nUSE src;;\nCREATE PROCEDURE p() BEGIN DROP TABLE other.t; END", {""}, kCross},
      {"DELIMITER ;;\nUSE src;;\nCREATE PROCEDURE p() BEGIN DROP TABLE IF EXISTS t1, other.t; END",
       {""},
       kCross},
      {"DELIMITER ;;\nUSE src;;\nCREATE PROCEDURE p() BEGIN RENAME TABLE t TO other.t; END",
       {""},
       kCross},
      {"USE src; CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW INSERT other.log VALUES (1)",
       {""},
       kCross},
      {"USE src; CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW UPDATE IGNORE other.x SET a=1",
       {""},
       kCross},
      {"USE src; CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW DELETE FROM t1 USING t1, other.x",
       {""},
       kCross},
      // Qualified names in further statement shapes.
      {"USE src; CREATE TRIGGER tr BEFORE INSERT ON other.t FOR EACH ROW SET NEW.a = 1",
       {""},
       kCross},
      {"USE src; CREATE TABLE t LIKE other.x", {""}, kCross},
      {"USE src; CREATE TABLE t (a INT) ENGINE=MERGE UNION=(t1, other.x)", {""}, kCross},
      {"USE src; CREATE VIEW v AS SELECT * FROM t1, other.secret", {""}, kCross},
      {"USE src; CREATE VIEW v AS SELECT * FROM t1 JOIN t2 ON t1.a = t2.a, other.s", {""}, kCross},
      {"USE src; CREATE VIEW v AS SELECT * FROM (other.secret)", {""}, kCross},
      {"USE src; CREATE VIEW v AS TABLE other.secret", {""}, kCross},
      {"USE src; CREATE VIEW v AS SELECT other.f()", {""}, kCross},
      {"USE src; INSERT INTO t VALUES (other.f(1))", {""}, kCross},
      {"USE src; CREATE VIEW v AS SELECT other.t.c FROM t", {""}, kCross},
      {"USE src; CREATE VIEW v AS SELECT * FROM t1 STRAIGHT_JOIN other.x", {""}, kCross},
      {"USE src; INSERT INTO t SELECT a FROM t2 WHERE b IN (SELECT c FROM information_schema.x)",
       {""},
       "发现跨 schema 引用 information_schema，请先调整 SQL 文件"},
      // ... while ordinary shapes stay accepted.
      {"USE src; CREATE VIEW v AS select `t`.`a` AS `a`,`u`.`b` AS `b` from (`t` join `u` "
       "on((`t`.`a` = `u`.`a`))) where (`t`.`a` in (1,2)) order by `t`.`a`,`u`.`b`",
       {"",
        "CREATE VIEW v AS select `t`.`a` AS `a`,`u`.`b` AS `b` from (`t` join `u` "
        "on((`t`.`a` = `u`.`a`))) where (`t`.`a` in (1,2)) order by `t`.`a`,`u`.`b`"}},
      {"CREATE TABLE c (id INT, p INT, FOREIGN KEY (p) REFERENCES par (id) ON DELETE CASCADE "
       "ON UPDATE CASCADE, KEY k (p))",
       {"CREATE TABLE c (id INT, p INT, FOREIGN KEY (p) REFERENCES par (id) ON DELETE CASCADE "
        "ON UPDATE CASCADE, KEY k (p))"}},
      {"INSERT INTO t VALUES (1.5,2.25) ON DUPLICATE KEY UPDATE a = 1, b = VALUES(b)",
       {"INSERT INTO t VALUES (1.5,2.25) ON DUPLICATE KEY UPDATE a = 1, b = VALUES(b)"}},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN UPDATE t1, t2 SET t1.a = t2.b, t1.c = 1; END",
       {"CREATE PROCEDURE p() BEGIN UPDATE t1, t2 SET t1.a = t2.b, t1.c = 1; END"}},
      // Files outside the schema.
      {"INSERT INTO t VALUES (LOAD_FILE('/etc/passwd'))", {}, "SQL 文件包含不支持的 LOAD_FILE"},
      {"CREATE TABLE t (a INT) DATA DIRECTORY = '/tmp'", {}, "SQL 文件包含不支持的 DATA DIRECTORY"},
      {"CREATE TABLE t (a INT) ENGINE=FEDERATED CONNECTION='mysql://u:p@10.0.0.1/db/t'",
       {},
       "SQL 文件包含不支持的 FEDERATED"},
      {"CREATE TABLE t (a INT) CONNECTION='remote_server'", {}, "SQL 文件包含不支持的 CONNECTION"},
      {"CREATE TABLE t (`directory` INT)", {"CREATE TABLE t (`directory` INT)"}},
      // Text the server would lex differently.
      {"INSERT INTO t VALUES (1) --\x7f '\n, (2); DROP DATABASE x; -- '",
       {},
       "SQL 语句包含控制字符 DEL (0x7F)，已停止"},
      {"COMMIT --\x7f '\n; DROP DATABASE x; -- '", {}, "SQL 语句包含控制字符 DEL (0x7F)，已停止"},
      {"CREATE PROCEDURE p() LANGUAGE JAVASCRIPT AS $$ ' $$; DROP DATABASE x; -- '",
       {},
       "不支持以 $ 开头的名称 $$"},
      {"CREATE TABLE t (a$b INT, `$c` INT)", {"CREATE TABLE t (a$b INT, `$c` INT)"}},
      // Bodies that run later (an event on its own) may drop, empty, rename or alter only what
      // the script re-creates or imports, or what the body creates itself.
      {"CREATE TABLE t (a INT); CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO DROP TABLE customers",
       {"CREATE TABLE t (a INT)", "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO DROP TABLE customers"},
       "",
       "文件仅删除对象 TABLE:customers，却未提供重建或数据；已停止"},
      {"CREATE TABLE t (a INT); CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO TRUNCATE customers",
       {"CREATE TABLE t (a INT)", "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO TRUNCATE customers"},
       "",
       "文件仅删除对象 TABLE:customers，却未提供重建或数据；已停止"},
      {"CREATE TABLE t (a INT);\nDELIMITER ;;\n"
       "CREATE PROCEDURE p() BEGIN DROP VIEW IF EXISTS t, v; END;;",
       {"CREATE TABLE t (a INT)", "CREATE PROCEDURE p() BEGIN DROP VIEW IF EXISTS t, v; END"},
       "",
       "文件仅删除对象 VIEW:t，却未提供重建或数据；已停止"},
      {"CREATE TABLE t (a INT);\nDELIMITER ;;\n"
       "CREATE PROCEDURE p() BEGIN RENAME TABLE t TO old_t, customers TO junk; END;;",
       {"CREATE TABLE t (a INT)",
        "CREATE PROCEDURE p() BEGIN RENAME TABLE t TO old_t, customers TO junk; END"},
       "",
       "文件仅删除对象 TABLE:customers，却未提供重建或数据；已停止"},
      {"CREATE TABLE t (a INT);\nDELIMITER ;;\n"
       "CREATE PROCEDURE p() BEGIN ALTER TABLE customers DROP COLUMN email; END;;",
       {"CREATE TABLE t (a INT)",
        "CREATE PROCEDURE p() BEGIN ALTER TABLE customers DROP COLUMN email; END"},
       "",
       "ALTER TABLE customers 不属于本次导入的表，已停止"},
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN ALTER TABLE t RENAME TO u; END;;",
       {},
       "不支持改变对象归属的 ALTER TABLE"},
      // What real routines do with their own and the script's tables passes.
      {"CREATE TABLE t (a INT); CREATE VIEW v AS SELECT 1;\nDELIMITER ;;\n"
       "CREATE PROCEDURE p() BEGIN\n"
       "  CREATE TEMPORARY TABLE tmp (a INT); DROP TABLE IF EXISTS tmp; DROP TEMPORARY TABLE x;\n"
       "  DROP TABLE IF EXISTS report; CREATE TABLE report AS SELECT TRUNCATE(1.5, 0) AS a;\n"
       "  TRUNCATE TABLE t; ALTER TABLE t ADD COLUMN b INT; ALTER TABLE report ADD KEY (a);\n"
       "  DROP VIEW v; RENAME TABLE report TO report_old; DROP TABLE report_old;\n"
       "END;;",
       {"CREATE TABLE t (a INT)", "CREATE VIEW v AS SELECT 1",
        "CREATE PROCEDURE p() BEGIN\n"
        "  CREATE TEMPORARY TABLE tmp (a INT); DROP TABLE IF EXISTS tmp; DROP TEMPORARY TABLE x;\n"
        "  DROP TABLE IF EXISTS report; CREATE TABLE report AS SELECT TRUNCATE(1.5, 0) AS a;\n"
        "  TRUNCATE TABLE t; ALTER TABLE t ADD COLUMN b INT; ALTER TABLE report ADD KEY (a);\n"
        "  DROP VIEW v; RENAME TABLE report TO report_old; DROP TABLE report_old;\n"
        "END"},
       "",
       ""},
  };
  // Rows that expect "" also pin Validate, so a poisoned body that slipped past Analyze would
  // still fail there.
  for (const Case& c : cases) Check(c);
}

// Runs one mixed script that passes and then inspects the Policy's fields. The script re-creates
// table b and both drops and re-creates trigger tr, yet Validate still returns "".
TEST(Policy, NamesAndFields) {
  ScanResult got = Scan(
      "USE src; CREATE TABLE b (a INT); CREATE VIEW a AS SELECT 1; INSERT INTO c VALUES (1);"
      "INSERT INTO b VALUES (1); CREATE PROCEDURE p() BEGIN END; CREATE TABLE b (x INT);"
      "DROP TRIGGER IF EXISTS tr; CREATE TRIGGER tr BEFORE INSERT ON b FOR EACH ROW SET NEW.a=1");
  // ASSERT rather than EXPECT: after a refusal the Policy holds only part of the script, and the
  // field checks below would report misleading failures.
  ASSERT_EQ(got.err, "");
  EXPECT_EQ(got.validate, "");
  // Source is the schema named by USE, not the target "dst".
  EXPECT_EQ(got.policy.Source, "src");
  // Names() comes back sorted. It includes c, which the script only inserts into, and leaves out
  // procedure p.
  EXPECT_EQ(got.policy.Names(), (std::vector<std::string>{"a", "b", "c"}));
  // Objects is keyed by "KIND:name", as the lookups show, so the second CREATE TABLE b cannot add
  // an entry of its own.
  EXPECT_EQ(got.policy.Objects.size(), 4u);
  EXPECT_EQ(got.policy.Objects.at("PROCEDURE:p"), (Object{"p", "PROCEDURE"}));
  // DropNames records the dropped trigger under the same "KIND:name" key, even though the script
  // later re-creates it.
  EXPECT_EQ(got.policy.DropNames, (std::set<std::string>{"TRIGGER:tr"}));
  // Object converts to JSON with kind and name keys. nlohmann::json's default object keeps keys
  // sorted, so kind comes first.
  EXPECT_EQ(nlohmann::json(got.policy.Objects.at("VIEW:a")).dump(),
            R"({"kind":"VIEW","name":"a"})");
}

// Rewrite retargets only qualifiers that match source exactly: SRC.a, src2.b and the string 'src'
// are untouched, while spaces around the dot and comments are kept. The target is backquoted with
// embedded backquotes doubled (d`st becomes `d``st`). With the last argument true, any DEFINER
// value becomes CURRENT_USER; a bare "DEFINER=" with nothing after it is returned unchanged.
TEST(Rewrite, Cases) {
  struct {
    std::string text, source, target;
    std::string want;
  } cases[] = {
      {"SELECT 1 /* x */ , 'src'.a", "src", "dst", "SELECT 1 /* x */ , 'src'.a"},
      {"INSERT INTO `src`.`t` SELECT * FROM src . u", "src", "d`st",
       "INSERT INTO `d``st`.`t` SELECT * FROM `d``st` . u"},
      {"SELECT SRC.a FROM src2.b", "src", "dst", "SELECT SRC.a FROM src2.b"},
      {"CREATE DEFINER = 'u'@'h' VIEW v", "", "dst", "CREATE DEFINER=CURRENT_USER VIEW v"},
      {"CREATE DEFINER=u VIEW v", "", "dst", "CREATE DEFINER=CURRENT_USER VIEW v"},
      {"CREATE DEFINER=", "", "dst", "CREATE DEFINER="},
  };
  for (const auto& c : cases) {
    // ASSERT inside the loop: the first row that returns an error ends the test before *got is
    // read.
    base::Result<std::string> got = Rewrite(c.text, c.source, c.target, true);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // With the last argument false, the DEFINER clause is kept as written while the source qualifier
  // is still retargeted.
  EXPECT_EQ(*Rewrite("CREATE DEFINER=u VIEW src.v", "src", "dst", false),
            "CREATE DEFINER=u VIEW `dst`.v");
  // An unterminated string makes Rewrite return an error rather than the text unchanged.
  EXPECT_EQ(Rewrite("'x", "a", "b", true).error().message(), "未结束的 SQL 字符串");
}

}  // namespace
}  // namespace vesper::sqlscript
