// What stored-program and event bodies do to the schema's tables and views. A body runs later
// (an event on its own schedule) with the definer's rights, so a DROP, TRUNCATE, RENAME or
// ALTER in it must meet the same condition as one at the top of the script: the script
// re-creates or imports the object. Tables the body creates itself, temporary ones included,
// are its own to drop.
#include "sqlscript/after_exists.h"
#include "sqlscript/ident.h"
#include "sqlscript/object_at.h"
#include "sqlscript/policy.h"

namespace vesper::sqlscript {

namespace {

bool punct(const Token& t, char c) { return t.Kind == 'p' && t.Text[0] == c; }

}  // namespace

base::Error Policy::noteProgramObjects(std::string_view text, const TokenList& toks) {
  const size_t n = toks.size();
  auto kw = [&](size_t i, std::string_view w) { return i < n && ident(text, toks[i], w); };
  // The names of a list "a, b.c, ..." from position p, each noted as KIND:name in `into`.
  auto names = [&](size_t p, const std::string& kind, std::set<std::string>& into) {
    for (p = afterExists(toks, p);;) {
      base::Result<ObjectName> obj = objectAt(toks, p);
      if (!obj.ok()) return;
      into.insert(kind + ":" + std::string(obj->name));
      if (obj->next >= n || !punct(toks[obj->next], ',')) return;
      p = obj->next + 1;
    }
  };
  for (size_t i = 1; i < n; i++) {
    if (kw(i, "DROP")) {
      size_t p = i + 1;
      if (kw(p, "TEMPORARY")) continue;
      if (kw(p, "TABLE") || kw(p, "TABLES")) names(p + 1, "TABLE", programDrops_);
      if (kw(p, "VIEW")) names(p + 1, "VIEW", programDrops_);
    } else if (kw(i, "TRUNCATE") && !(i + 1 < n && punct(toks[i + 1], '('))) {
      // TRUNCATE(x, d) is the numeric function.
      names(kw(i + 1, "TABLE") ? i + 2 : i + 1, "TABLE", programDrops_);
    } else if (kw(i, "RENAME") && (kw(i + 1, "TABLE") || kw(i + 1, "TABLES"))) {
      // RENAME TABLE a TO b, c TO d: the first of each pair goes away, the second appears.
      size_t p = i + 2;
      for (;;) {
        base::Result<ObjectName> from = objectAt(toks, p);
        if (!from.ok() || !kw(from->next, "TO")) break;
        base::Result<ObjectName> to = objectAt(toks, from->next + 1);
        if (!to.ok()) break;
        programDrops_.insert("TABLE:" + std::string(from->name));
        programCreates_.insert("TABLE:" + std::string(to->name));
        if (to->next >= n || !punct(toks[to->next], ',')) break;
        p = to->next + 1;
      }
    } else if (kw(i, "ALTER") && kw(i + 1, "TABLE")) {
      base::Result<ObjectName> obj = objectAt(toks, i + 2);
      if (!obj.ok()) continue;
      programAlters_.insert(std::string(obj->name));
      for (size_t p = obj->next; p < n && !punct(toks[p], ';'); p++) {
        if (kw(p, "RENAME") || kw(p, "EXCHANGE") || kw(p, "DISCARD") || kw(p, "IMPORT")) {
          return base::Error::New("不支持改变对象归属的 ALTER TABLE");
        }
      }
    } else if (kw(i, "CREATE")) {
      // CREATE [OR REPLACE] [TEMPORARY] TABLE, CREATE [modifiers] VIEW: the first kind word
      // before the statement ends decides.
      for (size_t p = i + 1; p < n && !punct(toks[p], ';'); p++) {
        if (kw(p, "TABLE") || kw(p, "VIEW")) {
          names(p + 1, kw(p, "TABLE") ? "TABLE" : "VIEW", programCreates_);
          break;
        }
        if (kw(p, "PROCEDURE") || kw(p, "FUNCTION") || kw(p, "TRIGGER") || kw(p, "EVENT") ||
            kw(p, "INDEX") || kw(p, "SELECT")) {
          break;
        }
      }
    }
  }
  return {};
}

}  // namespace vesper::sqlscript
