// afterExists: the first position at or after `pos` whose token is none of IF, NOT, EXISTS
// (whatever its kind), or the list's size. Pure.
#pragma once

#include <cstddef>

#include "sqlscript/token.h"

namespace vesper::sqlscript {

size_t afterExists(const TokenList& toks, size_t pos);

}  // namespace vesper::sqlscript
