// The tokenizer, Flatten, kindIndex and ident, pinned by tables of cases.
#include "sqlscript/tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "sqlscript/flatten.h"
#include "sqlscript/ident.h"
#include "sqlscript/kind_index.h"

namespace vesper::sqlscript {
namespace {

// Tokens written as kind, text in brackets and offsets: i[SET]0-3.
std::string Show(std::string_view text) {
  // Renders each token as its kind's character code, its text in brackets and its start-end
  // offsets, or the error message when tokenizing fails, so one string compare checks a whole
  // token list; a string token's text is its unescaped content while its offsets still span the
  // quotes, as in 'it''s' giving it's at 0-7.
  base::Result<TokenList> toks = Tokens(text);
  if (!toks.ok()) return "error: " + toks.error().message();
  std::string out;
  for (const Token& t : *toks) {
    if (!out.empty()) out += ' ';
    out += static_cast<char>(t.Kind);
    out += '[';
    out += t.Text;
    out += ']';
    // Offsets are half-open byte positions: SELECT in "SELECT 1.5" is 0-6, six bytes.
    out += std::to_string(t.Start) + "-" + std::to_string(t.End);
  }
  return out;
}

// The want strings use kind i for words and backquoted names, s for single- and double-quoted
// strings and p for punctuation; a number like 1.5 splits into i, p and i.
TEST(Tokens, Cases) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"SELECT 1.5", "i[SELECT]0-6 i[1]7-8 p[.]8-9 i[5]9-10"},
      {"a-1", "i[a]0-1 p[-]1-2 i[1]2-3"},
      {"'it''s' 'a\\'b'", "s[it's]0-7 s[a\\'b]8-14"},
      {"\"x\"\"y\" `a``b` `c\\`", "s[x\"y]0-6 i[a`b]7-13 i[c\\]14-18"},
      {"--x", "p[-]0-1 p[-]1-2 i[x]2-3"},
      {"-- x\ny", "i[y]5-6"},
      {"a --", "i[a]0-1 p[-]2-3 p[-]3-4"},
      {"a --\tb", "i[a]0-1"},
      {"#x\nb", "i[b]3-4"},
      {"a/* x */b", "i[a]0-1 i[b]8-9"},
      {"/*!40101 SET NAMES utf8mb4 */", "i[SET]9-12 i[NAMES]13-18 i[utf8mb4]19-26"},
      {"/*!SET*/x", "i[SET]3-6 i[x]8-9"},
      {"/*/ x */y", "i[y]8-9"},
      {"/* a", "error: 未结束的 SQL 注释"},
      {"/*! 'a */", "error: 未结束的 SQL 字符串"},
      {"'abc", "error: 未结束的 SQL 字符串"},
      {"'abc\\'", "error: 未结束的 SQL 字符串"},
      {"`a\\`", "i[a\\]0-4"},
      // Quoted texts longer than eight bytes, with the closing quote, an escape or a doubled
      // quote on either side of an eight-byte boundary.
      {"'0123456' x", "s[0123456]0-9 i[x]10-11"},
      {"'01234567' x", "s[01234567]0-10 i[x]11-12"},
      {"'012345\\'89abcdef' x", "s[012345\\'89abcdef]0-18 i[x]19-20"},
      {"'0123456\\'9abcdef' x", "s[0123456\\'9abcdef]0-18 i[x]19-20"},
      {"'0123456''9abcdefgh''' x", "s[0123456'9abcdefgh']0-22 i[x]23-24"},
      {"\"01234567\\\"abcdefgh\" x", "s[01234567\\\"abcdefgh]0-20 i[x]21-22"},
      {"`0123456789'\"\\abcdef` x", "i[0123456789'\"\\abcdef]0-21 i[x]22-23"},
      {"'0123456789abcdef\\", "error: 未结束的 SQL 字符串"},
      {"'0123456789abcdef\\'", "error: 未结束的 SQL 字符串"},
      {"订单 $x a_1", "i[订单]0-6 i[$x]7-9 i[a_1]10-13"},
      {std::string("a\0b\x7f", 4), "i[a]0-1 i[b]2-3 p[\x7f]3-4"},
      {"'x'\n", "s[x]0-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(c.text), c.want) << c.text;
}

TEST(Tokens, BaseShiftsOffsets) {
  // Base 100 shifts every offset: 'b' at 2-5 in the text comes back as 102-105.
  base::Result<TokenList> toks = tokens("a 'b'", 100);
  ASSERT_TRUE(toks.ok());
  ASSERT_EQ(toks->size(), 2u);
  EXPECT_EQ((*toks)[1].Start, 102);
  EXPECT_EQ((*toks)[1].End, 105);
  // Upper returns the token text in upper case, so "a" compares as "A".
  EXPECT_EQ((*toks)[0].Upper(), "A");
}

TEST(Flatten, Cases) {
  struct Case {
    std::string text;
    std::string want;  // "error: ..." for a failure
  } cases[] = {
      {"/*!40101 SET NAMES utf8mb4 */", "SET NAMES utf8mb4"},
      {"a /* x */ b", "a b"},
      {"a/* x */b", "a b"},
      {"a\n  b", "a\n  b"},
      {"-- head\nSELECT 1 # tail", "SELECT 1"},
      {"SELECT 'a /* b */'", "SELECT 'a /* b */'"},
      {"/*!50003 CREATE*/ /*!50017 DEFINER=`u`@`h`*/ /*!50003 TRIGGER t */",
       "CREATE DEFINER=`u`@`h` TRIGGER t"},
      {"a\x01 b", "a b"},
      {"/* x", "error: 未结束的 SQL 注释"},
      {"", ""},
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = Flatten(c.text);
    // A failure is folded into the same string as a success, so one table holds both outcomes.
    EXPECT_EQ(got.ok() ? *got : "error: " + got.error().message(), c.want) << c.text;
  }
}

// kindIndex finds the token that names the object kind after CREATE or DROP, or returns -1.
// Clauses like OR REPLACE, ALGORITHM and DEFINER are skipped, so VIEW is found at token 14. A bare
// TABLE or an INDEX gives -1. The search stops before token 20: TABLE at 19 is found, at 20 it is
// not. Only the text is compared, so the string 'view' at token 5 counts.
TEST(KindIndex, Cases) {
  struct Case {
    std::string text;
    int want;
  } cases[] = {
      {"CREATE TABLE t", 1},
      {"CREATE OR REPLACE ALGORITHM=UNDEFINED DEFINER=`u`@`%` SQL SECURITY DEFINER VIEW v", 14},
      {"DROP PROCEDURE IF EXISTS p", 1},
      {"TABLE", -1},
      {"CREATE INDEX i ON t (a)", -1},
      {"CREATE a b c d e f g h i j k l m n o p q r s TABLE", -1},  // position 20
      {"CREATE a b c d e f g h i j k l m n o p q r TABLE", 19},
      {"CREATE USER u IDENTIFIED BY 'view'", 5},  // whatever the kind of the token
  };
  for (const Case& c : cases) {
    base::Result<TokenList> toks = Tokens(c.text);
    ASSERT_TRUE(toks.ok());
    EXPECT_EQ(kindIndex(*toks), c.want) << c.text;
  }
}

// ident takes the source text as well as the token, so it can see how the token was quoted. Only
// the unquoted begin matches BEGIN, ignoring case. The backquoted and single-quoted forms are
// rejected, and so is the longer word BEGINS.
TEST(Ident, BackQuotedNameIsNoKeyword) {
  std::string text = "begin `begin` 'begin' BEGINS";
  base::Result<TokenList> toks = Tokens(text);
  ASSERT_TRUE(toks.ok());
  EXPECT_TRUE(ident(text, (*toks)[0], "BEGIN"));
  EXPECT_FALSE(ident(text, (*toks)[1], "BEGIN"));
  EXPECT_FALSE(ident(text, (*toks)[2], "BEGIN"));
  EXPECT_FALSE(ident(text, (*toks)[3], "BEGIN"));
}

}  // namespace
}  // namespace vesper::sqlscript
