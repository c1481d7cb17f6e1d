// ident: whether a token is the keyword `word`: a bare word (not back-quoted) whose text equals
// `word` ignoring letter case. `text` is the text the token's offsets refer to. Pure.
#pragma once

#include <string_view>

#include "sqlscript/token.h"

namespace vesper::sqlscript {

bool ident(std::string_view text, const Token& tok, std::string_view word);

}  // namespace vesper::sqlscript
