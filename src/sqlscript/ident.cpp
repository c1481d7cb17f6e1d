/*
 * Separates a bare keyword from a quoted name: only 'i' tokens count, and a token whose source
 * starts with a back-quote is refused even when its text matches. So `select` stays a name and
 * never counts as SELECT.
 */
#include "sqlscript/ident.h"

#include "sqlscript/words.h"

namespace vesper::sqlscript {

bool ident(std::string_view text, const Token& tok, std::string_view word) {
  if (tok.Kind != 'i') return false;
  if (tok.Start >= 0 && static_cast<size_t>(tok.Start) < text.size() && text[tok.Start] == '`') {
    return false;
  }
  if (tok.Text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); i++) {
    if (upperByte(tok.Text[i]) != upperByte(word[i])) return false;
  }
  return true;
}

}  // namespace vesper::sqlscript
