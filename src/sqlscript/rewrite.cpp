/*
 * Finds the spans to replace by walking identifier tokens forward, gathering edits in ascending,
 * non-overlapping order. It then rebuilds the text by copying the bytes between edits. Rewrite
 * tokenizes the text first, and rewriteTokens assumes offsets into that same text.
 */
#include "sqlscript/rewrite.h"

#include <vector>

#include "connection/quote.h"
#include "sqlscript/tokens.h"
#include "sqlscript/words.h"

namespace vesper::sqlscript {

namespace {

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string rewriteTokens(std::string_view text, const TokenList& toks, std::string_view source,
                          std::string_view target, bool definer) {
  std::vector<edit> edits;
  const bool mapSchema = !source.empty() && source != target;
  std::string quotedTarget;
  const size_t n = toks.size();
  for (size_t i = 0; i < n; i++) {
    const Token& t = toks[i];
    if (t.Kind != 'i') continue;
    if (definer && i + 2 < n && toks[i + 1].Text == "=" && upperEq(t.Text, "DEFINER")) {
      size_t last = i + 2;
      // Extends the span over user@host, or over a CURRENT_USER() call; for example
      // DEFINER=`u`@`h` is tokens DEFINER = `u` @ `h`, so last=i+4.
      if (i + 4 < n &&
          (toks[i + 3].Text == "@" || (toks[i + 3].Text == "(" && toks[i + 4].Text == ")"))) {
        last = i + 4;
      }
      edits.push_back({t.Start, toks[last].End, "DEFINER=CURRENT_USER"});
      // Resumes after the clause, so no later edit can overlap this span.
      i = last;
      continue;
    }
    // An unquoted run of digits is a number (1.5), never a schema name.
    if (mapSchema && i + 1 < n && t.Text == source && toks[i + 1].Text == "." &&
        !(text[t.Start] != '`' && allDigits(t.Text))) {
      // Quoted at most once, on the first match.
      if (quotedTarget.empty()) quotedTarget = connection::Quote(target);
      edits.push_back({t.Start, t.End, quotedTarget});
    }
  }
  if (edits.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 64);
  int64_t at = 0;
  // Works only because edits are sorted by start and disjoint; each copies text[at, a), then v,
  // then skips to b.
  for (const edit& e : edits) {
    out.append(text.substr(at, e.a - at));
    out += e.v;
    at = e.b;
  }
  out.append(text.substr(at));
  return out;
}

base::Result<std::string> Rewrite(std::string_view text, std::string_view source,
                                  std::string_view target, bool definer) {
  TokenList toks;
  if (base::Error err = appendTokens(text, 0, toks)) return err;
  return rewriteTokens(text, toks, source, target, definer);
}

}  // namespace vesper::sqlscript
