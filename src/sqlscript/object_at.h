// objectAt: the object name at a token position: an optional schema part before a full stop,
// the name, and the position after it. Fails with "SQL 对象名称无效" (nothing after the full
// stop) or "无法识别 SQL 对象名称" (no word there). Pure.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "sqlscript/token.h"

namespace vesper::sqlscript {

struct ObjectName {
  std::string_view schema;  // empty when the name is not qualified
  std::string_view name;
  size_t next = 0;
};

base::Result<ObjectName> objectAt(const TokenList& toks, size_t pos);

}  // namespace vesper::sqlscript
