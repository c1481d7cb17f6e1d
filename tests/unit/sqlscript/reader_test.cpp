// The statement reader and singleStatement, pinned by tables of cases: each row is a script and
// what the reader hands out (statements in order, then the end or the exact error).
#include "sqlscript/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/string_reader.h"
#include "sqlscript/single_statement.h"
#include "sqlscript/tokens.h"

namespace vesper::sqlscript {
namespace {

// Hands out at most `chunk` bytes per read, so every buffer boundary is exercised.
class ChunkSource : public base::ByteReader {
 public:
  ChunkSource(std::string_view text, size_t chunk) : text_(text), chunk_(chunk) {}
  // Copies the smallest of the requested size, the chunk and what is left. Once the text is used
  // up it returns 0, which is the only end signal this source gives, and the expected "EOF"
  // results rely on it.
  base::Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min({n, chunk_, text_.size()});
    std::memcpy(buf, text_.data(), k);
    text_.remove_prefix(k);
    return k;
  }

 private:
  // Only a view: the caller's string must outlive the source. ReadAll keeps the script alive for
  // the whole read.
  std::string_view text_;
  size_t chunk_;
};

struct Outcome {
  std::vector<std::string> statements;
  std::string end;  // "EOF" or the error message
  // The reader's own count, taken after the last Next call.
  int64_t count = 0;
};

// Calls Next until the first error, mapping ErrEndOfInput to "EOF" so that each row compares one
// string for how the read ended. Statements are copied into owned strings as they arrive.
Outcome ReadAll(std::string_view script, size_t chunk) {
  ChunkSource src(script, chunk);
  Reader r = NewReader(src);
  Outcome out;
  for (;;) {
    base::Result<std::string_view> s = r.Next();
    if (!s.ok()) {
      out.end = base::Is(s.error(), ErrEndOfInput) ? "EOF" : s.error().message();
      break;
    }
    out.statements.emplace_back(*s);
  }
  // Cases expects this to equal the number of statements handed out, so empty pieces such as ";;;"
  // or a comment alone before ";" are not counted.
  out.count = r.count();
  return out;
}

const char* kUnexpectedEnd = "SQL 文件在字符串或注释中意外结束";
const char* kBadDelimiter = "DELIMITER 格式无效";

// Among the rows: blank lines before a statement are trimmed but a comment directly above it is
// kept, and an indented DELIMITER is passed through as an ordinary statement.
TEST(Reader, Cases) {
  struct Case {
    std::string script;
    std::vector<std::string> want;
    // Defaults to a clean end of input. Rows that expect an error name its exact message.
    std::string end = "EOF";
  } cases[] = {
      {"SELECT 'a;b'; SELECT 2;", {"SELECT 'a;b'", "SELECT 2"}},
      {"INSERT INTO t VALUES ('it''s', 'a\\'b;');", {"INSERT INTO t VALUES ('it''s', 'a\\'b;')"}},
      {"SELECT `a;``b`; x", {"SELECT `a;``b`", "x"}},
      {"SELECT \"a\\\";\";", {"SELECT \"a\\\";\""}},
      {";;;\nSELECT 1;;;", {"SELECT 1"}},
      {"SELECT 1", {"SELECT 1"}},
      {"-- only\n\n# comments\n/* and\nblocks */\n", {}},
      {"", {}},
      {"SELECT 1 -- ; not the end\n;", {"SELECT 1 -- ; not the end"}},
      {"SELECT 1 # ;\n;", {"SELECT 1 # ;"}},
      {"SELECT /* ; */ 1;", {"SELECT /* ; */ 1"}},
      {"SELECT /*/ ; */ 1;", {"SELECT /*/ ; */ 1"}},
      {"SELECT 1 --;", {"SELECT 1 --"}},
      {"-- c\nSELECT 1;", {"-- c\nSELECT 1"}},
      {"\n\n-- c\n\nSELECT 1;", {"SELECT 1"}},
      {"/*!40101 SET NAMES utf8mb4 */;", {"/*!40101 SET NAMES utf8mb4 */"}},
      {"/* c */;\nSELECT 1;", {"SELECT 1"}},
      {"/*!*/;\nSELECT 1;", {"SELECT 1"}},
      {"SELECT 'abc", {}, kUnexpectedEnd},
      {"SELECT 1 /* abc", {}, kUnexpectedEnd},
      {"SELECT 1; SELECT 'x\\", {"SELECT 1"}, kUnexpectedEnd},
      {"SELECT 1 -- trailing", {"SELECT 1 -- trailing"}},
      {"/*! 'x */;", {}, "未结束的 SQL 字符串"},
      // DELIMITER commands.
      {"DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SELECT 1; END;;\nDELIMITER ;\nSELECT 2;",
       {"CREATE PROCEDURE p() BEGIN SELECT 1; END", "SELECT 2"}},
      {"delimiter $$\nSELECT 1$$", {"SELECT 1"}},
      {"SELECT 1;\n  DELIMITER $$\n", {"SELECT 1", "DELIMITER $$"}},
      {"SELECT 1;\n\nDELIMITER $$\nSELECT 2$$", {"SELECT 1", "SELECT 2"}},
      // A comment line directly above the command does not hide it.
      {"-- routines\nDELIMITER ;;\nSELECT 1;;", {"SELECT 1"}},
      {"# a\n-- b\n/*!50003 SET x=1*/;\n-- c\nDELIMITER ;;\nSELECT 1;;",
       {"# a\n-- b\n/*!50003 SET x=1*/", "SELECT 1"}},
      {"/*!40101 SET x=1 */ -- c\nDELIMITER ;;\n", {"/*!40101 SET x=1 */ -- c\nDELIMITER"}},
      {"DELIMITER\n", {}, kBadDelimiter},
      {"DELIMITER ;; x\n", {}, kBadDelimiter},
      {"DELIMITER 12345678901234567\n", {}, kBadDelimiter},
      {"DELIMITER 1234567890123456\nSELECT 11234567890123456", {"SELECT 1"}},
      {"DELIMITER '\n", {}, "不支持此 DELIMITER"},
      {"DELIMITER a\\b\n", {}, "不支持此 DELIMITER"},
      {"DELIMITER //", {}},
      {"DELIMITERS //\nSELECT 1//", {"SELECT 1"}},
      {"DELIMITER //\nSELECT '//'//\n", {"SELECT '//'"}},
      // A delimiter whose first byte closes a comment is no delimiter.
      {"DELIMITER /;\nSELECT 1 /* x */;\nSELECT 2/;", {"SELECT 1 /* x */;\nSELECT 2"}},
      {"DELIMITER /;\nSELECT 1 /* x */ /;", {"SELECT 1 /* x */"}},
  };
  for (const Case& c : cases) {
    // One byte, three bytes and 1 MiB per read, so quotes, comment openers and multi-byte
    // delimiters like ";;" are split at every possible point. Every row must give the same result
    // for all three sizes.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{1} << 20}) {
      Outcome got = ReadAll(c.script, chunk);
      EXPECT_EQ(got.statements, c.want) << c.script << " / chunk " << chunk;
      EXPECT_EQ(got.end, c.end) << c.script << " / chunk " << chunk;
      EXPECT_EQ(got.count, static_cast<int64_t>(c.want.size())) << c.script;
    }
  }
}

TEST(Reader, StatementCap) {
  // Exactly 64 MiB including the delimiter passes; one byte more fails.
  std::string ok = "SELECT '" + std::string(kMaxStatement - 10, 'x') + "';";
  // "SELECT '" is 8 bytes and "';" is 2, so kMaxStatement - 10 x's make the statement, delimiter
  // included, exactly kMaxStatement bytes long.
  ASSERT_EQ(ok.size(), kMaxStatement);
  // A statement after the cap shows that the reader carries on normally after reaching the limit.
  ok += "\nSELECT 2;";
  Outcome a = ReadAll(ok, 1 << 20);
  ASSERT_EQ(a.end, "EOF");
  EXPECT_EQ(a.statements.size(), 2u);

  // One more x makes the statement kMaxStatement + 1 bytes. The reader refuses it before handing
  // out anything.
  std::string big = "SELECT '" + std::string(kMaxStatement - 9, 'x') + "';";
  Outcome b = ReadAll(big, 1 << 20);
  EXPECT_EQ(b.end, "单条 SQL 超过 64 MiB，请减小导出时的 INSERT 批次");
  EXPECT_TRUE(b.statements.empty());
}

// Its first read returns the 16 bytes "SELECT 1; SELECT": one complete statement and the start of
// another. Every later read fails.
class FailingSource : public base::ByteReader {
 public:
  base::Result<size_t> Read(char* buf, size_t) override {
    if (calls_++ == 0) {
      std::memcpy(buf, "SELECT 1; SELECT", 16);
      return size_t{16};
    }
    return base::Error::New("disk gone");
  }

 private:
  int calls_ = 0;
};

// The complete first statement is still handed out. The failure surfaces at the unfinished second
// one, with the source's own message, and is not mistaken for ErrEndOfInput.
TEST(Reader, SourceErrorsPassUnchanged) {
  FailingSource src;
  Reader r = NewReader(src);
  base::Result<std::string_view> s = r.Next();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, "SELECT 1");
  s = r.Next();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "disk gone");
  EXPECT_FALSE(base::Is(s.error(), ErrEndOfInput));
}

const char* kSeveral = "不允许在一个自定义分隔符内包含多条 SQL；存储程序的复合语句请使用 BEGIN/END";

// singleStatement takes a text the reader has already cut out, together with its tokens, and
// accepts it only as one statement. Semicolons are allowed inside a BEGIN ... END body, block ends
// must match (END CASE and the rest), a label may follow the final END, and trailing empty
// statements (";;;") are ignored. Text without BEGIN is judged as a plain statement.
TEST(SingleStatement, Cases) {
  struct Case {
    std::string text;
    std::string want;  // "" accepted
  } cases[] = {
      {"CREATE PROCEDURE p() BEGIN IF a THEN SELECT 1; END IF; END", ""},
      {"CREATE PROCEDURE p() BEGIN SELECT 1; END lbl", ""},
      {"CREATE PROCEDURE p() BEGIN SELECT 1; END; SELECT 2", "存储程序 END 后包含额外 SQL，已停止"},
      {"CREATE PROCEDURE p() SELECT 1; SELECT 2", kSeveral},
      {"CREATE PROCEDURE p() BEGIN CASE x WHEN 1 THEN SELECT 1; END CASE; END", ""},
      {"CREATE PROCEDURE p() BEGIN SELECT 1; END CASE", "存储程序 CASE 块不匹配"},
      {"CREATE PROCEDURE p() BEGIN SELECT 1;", "存储程序缺少完整 BEGIN/END 块"},
      {"CREATE PROCEDURE p() BEGIN SELECT CASE a WHEN 1 THEN 2 END; END", ""},
      {"CREATE PROCEDURE p() BEGIN l: LOOP LEAVE l; END LOOP; WHILE 1 DO SELECT 1; END WHILE; "
       "REPEAT SELECT 1; UNTIL 1 END REPEAT; END",
       ""},
      {"CREATE PROCEDURE p() SELECT 1; BEGIN END", "存储程序 BEGIN 前包含额外 SQL，已停止"},
      {"CREATE PROCEDURE p() BEGIN SELECT 'END'; SELECT `begin`; END", ""},
      {"CREATE PROCEDURE p() END", ""},  // no BEGIN: judged as a plain statement
      {"CREATE PROCEDURE p() BEGIN END END", ""},
      {"CREATE PROCEDURE p() BEGIN END END x", "存储程序 END 后包含额外 SQL，已停止"},
      {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1", ""},
      {"CREATE TABLE t (a INT); INSERT INTO t VALUES (1)", kSeveral},
      {"SELECT 1;;;", ""},
      {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN END", ""},
  };
  for (const Case& c : cases) {
    // Every row must tokenize, so the table exercises singleStatement itself and not the
    // tokenizer.
    base::Result<TokenList> toks = Tokens(c.text);
    ASSERT_TRUE(toks.ok()) << c.text;
    // Returns an Error whose message is "" when the text is accepted, which is why want uses ""
    // for acceptance.
    base::Error err = singleStatement(c.text, *toks);
    EXPECT_EQ(err.message(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace vesper::sqlscript
