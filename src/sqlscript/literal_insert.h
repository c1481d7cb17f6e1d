// literalInsert: the policy's shortcut for extended INSERTs, the bulk of every dump. When `text`
// is an INSERT or REPLACE without comments whose VALUES clause holds only rows of literals —
// quoted strings, numbers, NULL, TRUE, FALSE, hex and bit literals, a character set introducer
// before a string — it fills `toks` with the statement's tokens up to and including VALUES and
// returns true. No rule of the policy can fire on the rows, so judging these tokens gives the
// same answer as judging all of them, and the rows keep their text. Otherwise it returns false
// and `toks` is unspecified. Pure; any thread.
#pragma once

#include <string_view>

#include "sqlscript/token.h"

namespace vesper::sqlscript {

bool literalInsert(std::string_view text, TokenList& toks);

}  // namespace vesper::sqlscript
