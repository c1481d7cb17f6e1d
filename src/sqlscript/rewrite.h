// Rewrite: maps a statement onto the target schema by editing its text: every qualifier equal to
// `source` (followed by ".") becomes the quoted `target`, and with `definer` set every DEFINER
// clause becomes DEFINER=CURRENT_USER. Every other byte is kept. Fails with the tokenizer's
// error. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sqlscript/token.h"

namespace vesper::sqlscript {

// One replacement: bytes [a, b) of the text become v.
struct edit {
  int64_t a = 0;
  int64_t b = 0;
  std::string v;
};

base::Result<std::string> Rewrite(std::string_view text, std::string_view source,
                                  std::string_view target, bool definer);

// Rewrite over tokens already made from `text` (offsets into it).
std::string rewriteTokens(std::string_view text, const TokenList& toks, std::string_view source,
                          std::string_view target, bool definer);

}  // namespace vesper::sqlscript
