#include "sqlscript/object_at.h"

namespace vesper::sqlscript {

base::Result<ObjectName> objectAt(const TokenList& toks, size_t pos) {
  if (pos >= toks.size() || toks[pos].Kind != 'i') {
    return base::Error::New("无法识别 SQL 对象名称");
  }
  if (pos + 1 < toks.size() && toks[pos + 1].Text == ".") {
    if (pos + 2 >= toks.size() || toks[pos + 2].Kind != 'i') {
      return base::Error::New("SQL 对象名称无效");
    }
    return ObjectName{toks[pos].Text, toks[pos + 2].Text, pos + 3};
  }
  return ObjectName{{}, toks[pos].Text, pos + 1};
}

}  // namespace vesper::sqlscript
