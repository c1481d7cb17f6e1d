/*
 * Decides whether a tokenized statement is one statement. Trailing semicolons are set aside first.
 * Any other statement is refused if a ";" token remains. A CREATE of an EVENT, TRIGGER, FUNCTION
 * or PROCEDURE that has a BEGIN is checked instead from that BEGIN, using a stack of open BEGIN
 * and CASE blocks, so semicolons pass only inside a block that closes at the statement's end.
 * Failures carry the user-facing message, and success is an empty Error.
 */
#include "sqlscript/single_statement.h"

#include <vector>

#include "sqlscript/ident.h"
#include "sqlscript/kind_index.h"
#include "sqlscript/words.h"

namespace vesper::sqlscript {

namespace {

bool semicolon(const Token& t) { return t.Kind == 'p' && t.Text == ";"; }

base::Error fail(const char* msg) { return base::Error::New(msg); }

}  // namespace

base::Error singleStatement(std::string_view text, const TokenList& toks) {
  // n excludes trailing semicolons: for the tokens SELECT 1 ; ; it ends at 2.
  size_t n = toks.size();
  while (n > 0 && semicolon(toks[n - 1])) n--;

  bool program = false;
  if (n >= 1 && ident(text, toks[0], "CREATE")) {
    int k = kindIndex(toks);
    if (k >= 0) {
      std::string_view kind = toks[k].Text;
      program = upperEq(kind, "EVENT") || upperEq(kind, "TRIGGER") || upperEq(kind, "FUNCTION") ||
                upperEq(kind, "PROCEDURE");
    }
  }
  // b stays n when this is not a stored program or it has no BEGIN, and then the plain
  // one-statement rule applies.
  size_t b = n;
  if (program) {
    for (size_t i = 0; i < n; i++) {
      if (ident(text, toks[i], "BEGIN")) {
        b = i;
        break;
      }
    }
  }
  if (b == n) {
    for (size_t i = 0; i < n; i++) {
      if (semicolon(toks[i])) {
        return fail("不允许在一个自定义分隔符内包含多条 SQL；存储程序的复合语句请使用 BEGIN/END");
      }
    }
    return {};
  }
  // The tokens before the first BEGIN form the program header, where a ";" would end a separate
  // statement.
  for (size_t i = 0; i < b; i++) {
    if (semicolon(toks[i])) return fail("存储程序 BEGIN 前包含额外 SQL，已停止");
  }
  enum Block { kBegin, kCase };
  std::vector<Block> stack;
  for (size_t i = b; i < n; i++) {
    const Token& t = toks[i];
    if (ident(text, t, "BEGIN")) {
      stack.push_back(kBegin);
    } else if (ident(text, t, "CASE")) {
      stack.push_back(kCase);
    } else if (ident(text, t, "END")) {
      // END IF, END LOOP, END WHILE and END REPEAT close constructs that were never pushed, so
      // both words are skipped without touching the stack.
      if (i + 1 < n && (ident(text, toks[i + 1], "IF") || ident(text, toks[i + 1], "LOOP") ||
                        ident(text, toks[i + 1], "WHILE") || ident(text, toks[i + 1], "REPEAT"))) {
        i++;
        continue;
      }
      if (stack.empty()) return fail("存储程序块不匹配");
      size_t last = i;
      if (i + 1 < n && ident(text, toks[i + 1], "CASE")) {
        if (stack.back() != kCase) return fail("存储程序 CASE 块不匹配");
        last = i + 1;
      }
      stack.pop_back();
      if (stack.empty()) {
        // The outermost block is closed. At most one word token may follow it, such as a label: "…
        // BEGIN SELECT 1; END" ends with last+1 == n, and "… END lbl" ends with last+2 == n.
        if (last + 1 == n || (last + 2 == n && toks[last + 1].Kind == 'i')) return {};
        return fail("存储程序 END 后包含额外 SQL，已停止");
      }
      // Moves past the CASE of END CASE so that it is not pushed as a new block.
      i = last;
    }
  }
  // The tokens ran out while blocks were still open, or the program never reached its closing END.
  return fail("存储程序缺少完整 BEGIN/END 块");
}

}  // namespace vesper::sqlscript
