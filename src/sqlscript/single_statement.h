// singleStatement: whether a statement text (with its tokens) holds exactly one statement: no
// ";" token except trailing ones, unless it is a stored program (CREATE EVENT, TRIGGER, FUNCTION
// or PROCEDURE) whose BEGIN/END blocks are complete and hold the only ";" tokens. Returns the
// refusal message as an error, or success. Pure.
#pragma once

#include <string_view>

#include "base/error.h"
#include "sqlscript/token.h"

namespace vesper::sqlscript {

base::Error singleStatement(std::string_view text, const TokenList& toks);

}  // namespace vesper::sqlscript
