// The lexing rules of the import policy: text that the server would split into statements,
// strings and comments differently from the tokenizer is refused, since the gate judges the
// tokens it sees and the server runs what it sees.
#include <fmt/format.h>

#include "sqlscript/policy.h"

namespace vesper::sqlscript {

base::Error Policy::lexingRules(std::string_view text, const TokenList& toks) const {
  const bool utf8 = clientCharset_ == "utf8mb4" || clientCharset_ == "utf8mb3" ||
                    clientCharset_ == "utf8" || clientCharset_ == "ascii" ||
                    clientCharset_ == "binary";
  for (const Token& t : toks) {
    if (t.Kind == 'p' && t.Text[0] == 0x7F) {
      // The server reads "--" followed by DEL as the start of a comment.
      return base::Error::New("SQL 语句包含控制字符 DEL (0x7F)，已停止");
    }
    if (t.Kind != 'i' || text[t.Start] == '`') continue;
    if (t.Text[0] == '$') {
      // The server reads $$ ... $$ and $tag$ ... $tag$ as a quoted string.
      return base::Error::New(fmt::format("不支持以 $ 开头的名称 {}", t.Text));
    }
    if (!utf8) {
      for (char c : t.Text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
          // In a single-byte or EUC character set such a byte may be white space or punctuation.
          return base::Error::New(fmt::format(
              "字符集 {} 下不支持未加引号的非 ASCII 名称，请导出 utf8mb4 的标准 MySQL dump",
              clientCharset_));
        }
      }
    }
  }
  return {};
}

}  // namespace vesper::sqlscript
