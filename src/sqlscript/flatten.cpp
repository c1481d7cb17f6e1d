/*
 * Removes comments from a statement by tokenizing it and rejoining the tokens' source text.
 * flattenInto first checks whether the tokens span the whole text with only white space between
 * them. In that case the text is already flat and nothing is copied. Flatten then returns a copy
 * of the input instead of the rebuilt text. Empty text counts as flat, while text holding only a
 * comment flattens to empty.
 */
#include "sqlscript/flatten.h"

#include "sqlscript/scan.h"
#include "sqlscript/tokens.h"

namespace vesper::sqlscript {

base::Error flattenInto(std::string_view text, TokenList& toks, std::string& out, bool* same) {
  toks.clear();
  out.clear();
  if (base::Error err = appendTokens(text, 0, toks)) return err;
  // Usually a statement holds no comment at all: then it is its own flattened form.
  bool clean = toks.empty() ? text.empty()
                            : toks[0].Start == 0 &&
                                  toks[toks.size() - 1].End == static_cast<int64_t>(text.size());
  for (size_t i = 1; clean && i < toks.size(); i++) {
    clean = onlySpace(text.substr(toks[i - 1].End, toks[i].Start - toks[i - 1].End));
  }
  *same = clean;
  if (clean) return {};
  out.reserve(text.size());
  for (size_t i = 0; i < toks.size(); i++) {
    if (i > 0) {
      std::string_view gap = text.substr(toks[i - 1].End, toks[i].Start - toks[i - 1].End);
      if (onlySpace(gap)) {
        out += gap;
      } else {
        out += ' ';
      }
    }
    out += text.substr(toks[i].Start, toks[i].End - toks[i].Start);
  }
  return {};
}

base::Result<std::string> Flatten(std::string_view text) {
  TokenList toks;
  std::string out;
  bool same = false;
  if (base::Error err = flattenInto(text, toks, out, &same)) return err;
  if (same) return std::string(text);
  return out;
}

}  // namespace vesper::sqlscript
