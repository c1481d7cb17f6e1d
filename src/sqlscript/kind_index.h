// kindIndex: the position of the object-kind word (VIEW, EVENT, TABLE, SCHEMA, TRIGGER, DATABASE,
// FUNCTION, PROCEDURE) of a CREATE, ALTER or DROP statement among tokens 1 to 19, or -1. Pure.
#pragma once

#include "sqlscript/token.h"

namespace vesper::sqlscript {

int kindIndex(const TokenList& toks);

}  // namespace vesper::sqlscript
