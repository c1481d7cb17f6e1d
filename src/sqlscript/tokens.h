// Tokens / tokens: split one MySQL text into tokens, skipping comments and opening executable
// comments (/*!...*/), whose bodies count whatever their version. Fails with "未结束的 SQL 注释"
// or "未结束的 SQL 字符串". Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "sqlscript/token.h"

namespace vesper::sqlscript {

// The tokens of `text`, offsets counted from its first byte.
base::Result<TokenList> Tokens(std::string_view text);

// As Tokens, with every Start and End shifted by `base`.
base::Result<TokenList> tokens(std::string_view text, int64_t base);

// Appends the tokens of `text` to `out` (offsets shifted by `base`); reuses its storage.
base::Error appendTokens(std::string_view text, int64_t base, TokenList& out);

}  // namespace vesper::sqlscript
