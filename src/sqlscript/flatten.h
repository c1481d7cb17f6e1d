// Flatten: a statement rebuilt from its tokens' source text with every comment removed: white
// space between tokens is kept, any other gap (a comment, an executable comment's markers)
// becomes one space, text before the first and after the last token is dropped. Fails with the
// tokenizer's error. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "sqlscript/token.h"

namespace vesper::sqlscript {

base::Result<std::string> Flatten(std::string_view text);

// Flatten for the policy's hot path: tokenizes `text` into `toks` (offsets into `text`) and
// writes the flattened text to `out`, unless it would equal `text` byte for byte, in which case
// `out` is left empty and `*same` is set. Either way `toks` are the tokens of the flattened text
// only when `*same` is true.
base::Error flattenInto(std::string_view text, TokenList& toks, std::string& out, bool* same);

}  // namespace vesper::sqlscript
