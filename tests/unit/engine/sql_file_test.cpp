// openSQL and scanSQL over script files: compression chosen by the name, the digest of the
// decompressed text, statement numbers in refusals, and cancellation.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/file_stream.h"
#include "base/gzip_stream.h"
#include "base/zstd_stream.h"
#include "engine/import_snapshot.h"
#include "engine/open_sql.h"
#include "engine/scan_sql.h"
#include "support/scratch_dir.h"

namespace vesper::engine {
namespace {

// The test that checks digests casts loop indexes 0–2 to Codec, so this order must match its names
// array.
enum class Codec { kPlain, kGzip, kZstd };

// Writes `text` to `path`, compressed with `codec`; gzip as two concatenated members.
void WriteScript(const std::string& path, const std::string& text, Codec codec) {
  // Plain text is written directly; the early return keeps the function void, which the ASSERT
  // macros below require.
  if (codec == Codec::kPlain) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  auto file = base::FileWriter::Create(path);
  ASSERT_TRUE(file.ok());
  if (codec == Codec::kGzip) {
    size_t half = text.size() / 2;
    // Each half gets its own GzipWriter over the same file, producing two concatenated gzip
    // members; reading back the whole script shows the reader continues past the first member.
    for (std::string part : {text.substr(0, half), text.substr(half)}) {
      auto gz = base::GzipWriter::Create(**file, 6);
      ASSERT_TRUE(gz.ok());
      ASSERT_FALSE((*gz)->Write(part));
      ASSERT_FALSE((*gz)->Close());
    }
  } else {
    auto zs = base::ZstdWriter::Create(**file, 3);
    ASSERT_TRUE(zs.ok());
    ASSERT_FALSE((*zs)->Write(text));
    ASSERT_FALSE((*zs)->Close());
  }
  // The file is closed only after every compressed writer has closed, so all compressed bytes are
  // written first.
  ASSERT_FALSE((*file)->Close());
}

// Reads 4096-byte chunks until Read returns 0; a failed read records a test failure and returns
// what was read so far.
std::string ReadAll(base::ByteReader& r) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto got = r.Read(buf, sizeof buf);
    EXPECT_TRUE(got.ok()) << got.error().message();
    if (!got.ok() || *got == 0) return out;
    out.append(buf, *got);
  }
}

// Covers a comment line, a versioned comment, a USE naming the source schema, a quoted semicolon,
// and a DELIMITER switch around a procedure with an inner semicolon and a DEFINER.
const char* kScript =
    "-- a small dump\n"
    "/*!40101 SET NAMES utf8mb4 */;\n"
    "USE `src`;\n"
    "CREATE TABLE `t` (id INT PRIMARY KEY, v VARCHAR(20));\n"
    "INSERT INTO `src`.`t` VALUES (1,'a;b'),(2,'c');\n"
    "DELIMITER ;;\n"
    "CREATE DEFINER=`root`@`%` PROCEDURE p() BEGIN SELECT 1; END ;;\n"
    "DELIMITER ;\n";

TEST(OpenSQL, CompressionFollowsTheNameOnly) {
  vesper::testing::ScratchDir dir;
  struct Case {
    const char* name;
    Codec codec;
  } cases[] = {{"a.sql", Codec::kPlain},    {"b.sql.gz", Codec::kGzip},  {"c.SQL.GZ", Codec::kGzip},
               {"d.sql.zst", Codec::kZstd}, {"e.Sql.Zst", Codec::kZstd}, {"f.SQL", Codec::kPlain}};
  // Endings match without regard to case and ".SQL" stays plain; getting back exactly kScript
  // checks each decompression end to end.
  for (const auto& c : cases) {
    WriteScript(dir / c.name, kScript, c.codec);
    auto s = openSQL(dir / c.name);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error().message();
    EXPECT_EQ(ReadAll(**s), kScript) << c.name;
    EXPECT_FALSE((*s)->Close()) << c.name;
  }
}

TEST(OpenSQL, Refusals) {
  vesper::testing::ScratchDir dir;
  // Other endings are refused before the file is looked at: none of these exist.
  for (const char* name : {"x.sql.bz2", "x.txt", "x.gz", "sql", "x.sql.gz.bak"}) {
    // The ".sql.gz.bak" and ".gz" cases show that only the whole ending is accepted, not a suffix
    // found somewhere inside the name.
    EXPECT_EQ(openSQL(dir / name).error().message(), "请选择 .sql、.sql.gz 或 .sql.zst 文件")
        << name;
  }
  // An accepted name that does not exist fails with the open error, which includes the full path.
  EXPECT_EQ(openSQL(dir / "missing.sql").error().message(),
            "open " + (dir / "missing.sql") + ": No such file or directory");

  // A plain file named .sql.gz already fails in openSQL, with the gzip header error.
  WriteScript(dir / "plain.sql.gz", kScript, Codec::kPlain);
  auto gz = openSQL(dir / "plain.sql.gz");
  ASSERT_FALSE(gz.ok()) << "a plain file named .sql.gz is not gzip";
  EXPECT_EQ(gz.error().message(), "gzip: incorrect header check");

  WriteScript(dir / "plain.sql.zst", kScript, Codec::kPlain);
  // The zstd case goes through scanSQL, whose error is prefixed with the number of the statement
  // being read, here 1.
  auto scanned = scanSQL(base::Background(), dir / "plain.sql.zst", "dst", nullptr);
  ASSERT_FALSE(scanned.ok());
  // rfind(prefix, 0) == 0 tests that the message starts with the prefix.
  EXPECT_EQ(scanned.error().message().rfind("第 1 条 SQL: zstd: ", 0), 0u)
      << scanned.error().message();
}

TEST(ScanSQL, DigestCoversTheDecompressedText) {
  vesper::testing::ScratchDir dir;
  std::string digests[3];
  const char* names[3] = {"s.sql", "s.sql.gz", "s.sql.zst"};
  for (int i = 0; i < 3; i++) {
    WriteScript(dir / names[i], kScript, static_cast<Codec>(i));
    auto scanned = scanSQL(base::Background(), dir / names[i], "dst", nullptr);
    ASSERT_TRUE(scanned.ok()) << names[i] << ": " << scanned.error().message();
    digests[i] = scanned->digest;
    // The policy takes table t from CREATE TABLE and the source schema from USE `src`.
    EXPECT_EQ(scanned->policy.Names(), std::vector<std::string>{"t"});
    EXPECT_EQ(scanned->policy.Source, "src");
  }
  // The three files differ as bytes but give equal digests, so the digest is taken over the
  // decompressed text.
  EXPECT_EQ(digests[0].size(), 64u);
  EXPECT_EQ(digests[1], digests[0]);
  EXPECT_EQ(digests[2], digests[0]);
}

TEST(ScanSQL, WritesTheKeptStatementsAsSnapshotRecords) {
  vesper::testing::ScratchDir dir;
  WriteScript(dir / "s.sql", kScript, Codec::kPlain);
  auto out = base::FileWriter::Create(dir / "snap");
  ASSERT_TRUE(out.ok());
  // Given a writer, scanSQL writes each kept statement as a snapshot record; the writer is closed
  // before reading so the file is complete.
  auto scanned = scanSQL(base::Background(), dir / "s.sql", "dst", out->get());
  ASSERT_TRUE(scanned.ok()) << scanned.error().message();
  ASSERT_FALSE((*out)->Close());

  auto in = base::FileReader::Open(dir / "snap");
  ASSERT_TRUE(in.ok());
  SnapshotReader records(**in);
  std::vector<std::string> got;
  std::string s;
  for (;;) {
    auto more = records.Next(s);
    ASSERT_TRUE(more.ok()) << more.error().message();
    if (!*more) break;
    got.push_back(s);
  }
  // USE is a statement of the script but runs nothing; the rest is rewritten to dst.
  ASSERT_EQ(got.size(), 4u);
  // The versioned-comment wrapper and the terminating semicolon are stripped; got[1], the CREATE
  // TABLE, is not pinned.
  EXPECT_EQ(got[0], "SET NAMES utf8mb4");
  // The schema qualifier becomes dst, and the semicolon inside the quoted literal does not split
  // the statement.
  EXPECT_EQ(got[2], "INSERT INTO `dst`.`t` VALUES (1,'a;b'),(2,'c')");
  // The DEFINER becomes CURRENT_USER and the ";;" delimiter is removed, while the body's own
  // semicolon is kept.
  EXPECT_EQ(got[3], "CREATE DEFINER=CURRENT_USER PROCEDURE p() BEGIN SELECT 1; END");
}

TEST(ScanSQL, RefusalsNameTheScriptStatement) {
  vesper::testing::ScratchDir dir;
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"USE src;\nCREATE TABLE t (a INT);\nSELECT 1;\nINSERT INTO t VALUES (1);\n",
       "第 3 条 SQL: SQL 导入不支持 SELECT 语句；请提供 schema 数据转储文件"},
      {"/* only a comment */;\n;\nDELIMITER //\nCREATE TABLE t (a INT)//\nDROP DATABASE x//\n",
       "第 2 条 SQL: 不执行 DROP DATABASE，避免删除目标独有表"},
      {"CREATE TABLE t (a INT);\nINSERT INTO t VALUES ('unterminated);\n",
       nullptr},  // the reader's own error, numbered as the statement being read
      {"SET NAMES utf8mb4;\n", "SQL 文件没有可导入的表或数据库对象"},
  };
  // Numbers count statements as the reader splits them: USE counts, while comment-only, empty and
  // DELIMITER lines do not, so DROP DATABASE is 2 after CREATE TABLE. A script with no table fails
  // with no number.
  for (const auto& c : cases) {
    // trunc rewrites the same file for each case.
    std::ofstream(dir / "r.sql", std::ios::binary | std::ios::trunc) << c.script;
    auto scanned = scanSQL(base::Background(), dir / "r.sql", "dst", nullptr);
    ASSERT_FALSE(scanned.ok()) << c.script;
    if (c.error != nullptr) {
      EXPECT_EQ(scanned.error().message(), c.error);
    } else {
      EXPECT_EQ(scanned.error().message().rfind("第 2 条 SQL: ", 0), 0u)
          << scanned.error().message();
    }
  }
}

TEST(ScanSQL, StopsWhenCancelled) {
  vesper::testing::ScratchDir dir;
  WriteScript(dir / "s.sql", kScript, Codec::kPlain);
  // The context is cancelled before scanSQL starts, so it must report ErrCanceled rather than a
  // result.
  base::CancelContext c = base::WithCancel(base::Background());
  c.cancel();
  auto scanned = scanSQL(c.ctx, dir / "s.sql", "dst", nullptr);
  EXPECT_TRUE(base::Is(scanned.error(), base::ErrCanceled)) << scanned.error().message();
}

}  // namespace
}  // namespace vesper::engine
