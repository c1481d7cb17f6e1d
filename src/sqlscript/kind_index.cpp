/*
 * Scans tokens 1 to 19 for the first of the eight kind words, comparing without regard to letter
 * case. Token 0 is skipped. For example, CREATE OR REPLACE VIEW v gives 3, and a statement without
 * any kind word in that range gives -1.
 */
#include "sqlscript/kind_index.h"

#include <array>
#include <string_view>

#include "sqlscript/words.h"

namespace vesper::sqlscript {

int kindIndex(const TokenList& toks) {
  static constexpr std::array<std::string_view, 8> kKinds = {
      "VIEW", "EVENT", "TABLE", "SCHEMA", "TRIGGER", "DATABASE", "FUNCTION", "PROCEDURE"};
  for (size_t i = 1; i < toks.size() && i <= 19; i++) {
    if (upperIn(toks[i].Text, kKinds)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vesper::sqlscript
