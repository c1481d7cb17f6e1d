// The extended-INSERT shortcut of the policy: which statements take it, and that for every
// statement — taken or not — the policy answers exactly as its full rules do.
#include "sqlscript/literal_insert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlscript/policy.h"
#include "sqlscript/policy_test_access.h"

namespace vesper::sqlscript {
namespace {

// Each statement's answer (the text, or "error: " and the message), up to the first refusal.
std::vector<std::string> Answers(const std::vector<std::string>& statements, bool shortcut) {
  Policy p = NewPolicy("dst");
  if (!shortcut) PolicyTestAccess::WithoutShortcut(p);
  std::vector<std::string> out;
  for (const std::string& s : statements) {
    base::Result<std::string> got = p.Analyze(s);
    out.push_back(got.ok() ? *got : "error: " + got.error().message());
    if (!got.ok()) break;
  }
  return out;
}

TEST(LiteralInsert, ShortcutAgreesWithTheFullRules) {
  struct Case {
    std::vector<std::string> statements;  // the last one is the INSERT under test
    bool shortcut;                        // whether it takes the shortcut
    std::string want = "";                // its answer, when worth pinning
  } cases[] = {
      // What dump tools write.
      {{"INSERT INTO `t` VALUES (1,'a',NULL),(2,'b''c',-3.5e-2),(3,'x\\'y\\\\',+.5)"}, true},
      {{"INSERT INTO `t` VALUES (1,'a'),\n(2,'b')"}, true},
      {{"REPLACE INTO t (a, b) VALUE (0x1F, _binary 'x\\'y'), (0b101, _utf8mb4 0x41)"}, true},
      {{"INSERT IGNORE INTO t VALUES (X'41', b'01', N'n', TRUE, false, 1., \"d\\\"q\")"}, true},
      {{"insert into t values (null), ()"}, true},
      {{"USE src", "INSERT INTO `src`.`t` VALUES ('src.x','DEFINER=a')"},
       true,
       "INSERT INTO `dst`.`t` VALUES ('src.x','DEFINER=a')"},
      // A schema named like a number: the numbers in the rows stay numbers.
      {{"USE `2024`", "INSERT INTO `2024`.`t` VALUES (2024.5,-2024.5e1)"},
       true,
       "INSERT INTO `dst`.`t` VALUES (2024.5,-2024.5e1)"},
      {{"USE `2024`", "INSERT INTO `2024`.`t` VALUES (2024.5,f(1))"},
       false,
       "INSERT INTO `dst`.`t` VALUES (2024.5,f(1))"},
      // Anything else goes the long way, with the same answer.
      {{"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 1"}, false},
      {{"INSERT INTO t VALUES (1) AS n"}, false},
      {{"INSERT INTO t VALUES (1), (other.f(2))"}, false},
      {{"USE src", "INSERT INTO t VALUES (1), (other.f(2))"}, false},
      {{"INSERT INTO t VALUES (LOAD_FILE('/etc/passwd'))"}, false},
      {{"INSERT INTO t VALUES (1) --\x7f '\n, (2)"}, false},
      {{"INSERT INTO t VALUES (1,\x7f 2)"}, false},
      {{"INSERT INTO t VALUES (1,\x01 2)"}, false, "INSERT INTO t VALUES (1, 2)"},
      {{"INSERT /* c */ INTO t VALUES (1)"}, false, "INSERT INTO t VALUES (1)"},
      {{"INSERT INTO t VALUES (1) /* c */"}, false, "INSERT INTO t VALUES (1)"},
      {{"INSERT INTO t VALUES (1 /*!50000 , 2 */)"}, false},
      {{"INSERT INTO t VALUES (1) "}, false, "INSERT INTO t VALUES (1)"},
      {{" INSERT INTO t VALUES (1)"}, false, "INSERT INTO t VALUES (1)"},
      {{"INSERT INTO t VALUES (1);"}, false},
      {{"INSERT INTO t VALUES (1); DROP TABLE u"}, false},
      {{"INSERT INTO t VALUES (@a)"}, false},
      {{"INSERT INTO t VALUES ($$x$$)"}, false},
      {{"INSERT INTO t VALUES (1.5.3)"}, false},
      {{"INSERT INTO t VALUES (1abc), (0x1G), (1e)"}, false},
      {{"INSERT INTO t VALUES ('a' 'b')"}, false},
      {{"INSERT INTO t VALUES (_utf8mb4'x' COLLATE utf8mb4_bin)"}, false},
      {{"INSERT INTO t VALUES ('open)"}, false},
      {{"INSERT INTO t VALUES ROW(1)"}, false},
      {{"INSERT INTO t SELECT 1"}, false},
      {{"INSERT INTO t VALUES (1) UNION SELECT 2"}, false},
      {{"INSERT t VALUES (1)"}, true, "error: INSERT/REPLACE 缺少 INTO"},
      // VALUES where rules read across it: part of a name, or after "=".
      {{"INSERT INTO db.VALUES (1)"}, false},
      {{"INSERT INTO t DEFINER = VALUES ()"}, false},
      {{"INSERT INTO `values` VALUES (1)"}, true},
      {{"INSERT INTO t (a, VALUES) VALUES (1)"}, true},
      {{"INSERT INTO t ) VALUES (1)"}, false},
      // Bytes that a character set other than utf8mb4 could read otherwise.
      {{"SET NAMES latin1", "INSERT INTO t VALUES (_latin1\xe9 'x')"}, false},
      {{"SET NAMES latin1", "INSERT INTO t VALUES ('\xe9')"}, true},
  };
  for (const Case& c : cases) {
    const std::string& last = c.statements.back();
    TokenList toks;
    EXPECT_EQ(literalInsert(last, toks), c.shortcut) << last;
    const std::vector<std::string> fast = Answers(c.statements, true);
    EXPECT_EQ(fast, Answers(c.statements, false)) << last;
    if (!c.want.empty() && fast.size() == c.statements.size()) {
      EXPECT_EQ(fast.back(), c.want) << last;
    }
  }
}

// The tokens handed to the rules end with VALUES and match the full tokenization's.
TEST(LiteralInsert, TokensStopAtValues) {
  const std::string text = "INSERT INTO `a``b` (x) VALUES (1,'2')";
  TokenList toks;
  ASSERT_TRUE(literalInsert(text, toks));
  ASSERT_EQ(toks.size(), 7u);
  EXPECT_EQ(toks[2].Text, "a`b");
  EXPECT_EQ(toks[6].Text, "VALUES");
  EXPECT_EQ(toks[6].End, 29);
}

}  // namespace
}  // namespace vesper::sqlscript
