// programRules: what a stored program or event may not contain. Its body runs later, with the
// definer's rights and without the import gate: statements that change the server (accounts,
// privileges, global settings, replication, plugins, other schemas) are refused, and so is a
// loadable function (SONAME). Returns success for other kinds. Pure.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "sqlscript/token.h"

namespace vesper::sqlscript {

// Whether objects of `kind` (upper case) carry a body that runs later.
bool programKind(std::string_view kind);

base::Error programRules(std::string_view text, const TokenList& toks, const std::string& kind);

}  // namespace vesper::sqlscript
