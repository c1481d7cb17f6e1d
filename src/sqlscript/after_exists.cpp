/*
 * Skips any run of IF, NOT and EXISTS tokens starting at pos, in any order and number, compared
 * without regard to letter case; e.g. in IF NOT EXISTS t it stops at t.
 */
#include "sqlscript/after_exists.h"

#include "sqlscript/words.h"

namespace vesper::sqlscript {

size_t afterExists(const TokenList& toks, size_t pos) {
  while (pos < toks.size() && (upperEq(toks[pos].Text, "IF") || upperEq(toks[pos].Text, "NOT") ||
                               upperEq(toks[pos].Text, "EXISTS"))) {
    pos++;
  }
  return pos;
}

}  // namespace vesper::sqlscript
