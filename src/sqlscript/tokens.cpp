/*
 * Turns a text into a TokenList by passing each token that scanRange reports to a sink. The sink
 * records the token's kind and its offsets shifted by base. When the scanner flags a quoted token
 * as holding doubled quotes, its content is rewritten once into storage owned by the list, so Text
 * remains valid for the list's lifetime.
 */
#include "sqlscript/tokens.h"

#include <cctype>

#include "sqlscript/scan.h"

namespace vesper::sqlscript {

const char* const kUnterminatedComment = "未结束的 SQL 注释";
const char* const kUnterminatedString = "未结束的 SQL 字符串";

// For a non-backtick quote, a backslash is copied together with the byte after it, so the sequence
// backslash-quote is never read as a doubled quote. A quote byte is kept once and its partner is
// skipped: with quote ' the content it''s becomes it's.
std::string reduceQuotes(std::string_view content, char quote) {
  std::string out;
  out.reserve(content.size());
  for (size_t i = 0; i < content.size(); i++) {
    const char b = content[i];
    out += b;
    if (quote != '`' && b == '\\' && i + 1 < content.size()) {
      out += content[++i];
    } else if (b == quote) {
      i++;  // the second byte of a doubled quote
    }
  }
  return out;
}

std::string Token::Upper() const {
  std::string out(Text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

base::Error appendTokens(std::string_view text, int64_t base, TokenList& out) {
  auto sink = [&](unsigned char kind, size_t start, size_t end, std::string_view t, bool doubled) {
    // text[start] is the opening quote, because a quoted token's start includes it.
    if (doubled) t = out.keep(reduceQuotes(t, text[start]));
    out.push(Token{t, kind, base + static_cast<int64_t>(start), base + static_cast<int64_t>(end)});
    return true;
  };
  return scanRange(text, 0, text.size(), sink);
}

base::Result<TokenList> tokens(std::string_view text, int64_t base) {
  TokenList out;
  if (base::Error err = appendTokens(text, base, out)) return err;
  return out;
}

base::Result<TokenList> Tokens(std::string_view text) { return tokens(text, 0); }

}  // namespace vesper::sqlscript
