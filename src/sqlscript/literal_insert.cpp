#include "sqlscript/literal_insert.h"

#include "sqlscript/scan.h"
#include "sqlscript/words.h"

namespace vesper::sqlscript {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool hexDigit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool asciiWordByte(char c) {
  return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Reads literal rows "(v, ...), (...)" from a position to the end of the text, white space
// between them, the last ")" ending the text. Every accepted byte sequence tokenizes
// into strings, number words, the words NULL/TRUE/FALSE/X/B/N/_charset and the punctuation
// "( ) , . + -", never into "w.w." or "w.w(" — shapes no rule looks at.
class RowScanner {
 public:
  RowScanner(std::string_view text, size_t from) : s_(text.data()), n_(text.size()), i_(from) {}

  bool rows() {
    space();
    for (;;) {
      if (!row()) return false;
      if (i_ == n_) return true;
      space();
      if (i_ >= n_ || s_[i_] != ',') return false;
      i_++;
      space();
    }
  }

 private:
  // White space as Flatten keeps it; other control bytes would be rewritten by it.
  void space() {
    while (i_ < n_ && spaceByte(s_[i_])) i_++;
  }

  bool row() {
    if (i_ >= n_ || s_[i_] != '(') return false;
    i_++;
    space();
    if (i_ < n_ && s_[i_] == ')') {
      i_++;
      return true;
    }
    for (;;) {
      if (!value()) return false;
      space();
      if (i_ >= n_) return false;
      if (s_[i_] == ')') {
        i_++;
        return true;
      }
      if (s_[i_] != ',') return false;
      i_++;
      space();
    }
  }

  bool value() {
    if (i_ >= n_) return false;
    const char c = s_[i_];
    if (c == '\'' || c == '"') return quoted();
    if (c == '-' || c == '+') {
      i_++;
      return number();
    }
    if (digit(c) || c == '.') return number();
    size_t j = i_;
    while (j < n_ && asciiWordByte(s_[j])) j++;
    if (j < n_ && wordByte(static_cast<unsigned char>(s_[j]))) return false;
    const std::string_view w(s_ + i_, j - i_);
    if (w.empty()) return false;
    if (upperEq(w, "NULL") || upperEq(w, "TRUE") || upperEq(w, "FALSE")) {
      i_ = j;
      return true;
    }
    // X'4142', B'01', N'text'.
    if (w.size() == 1 && (upperEq(w, "X") || upperEq(w, "B") || upperEq(w, "N")) && j < n_ &&
        s_[j] == '\'') {
      i_ = j;
      return quoted();
    }
    // _binary 'abc', _utf8mb4 0x41.
    if (w.size() > 1 && w[0] == '_') {
      i_ = j;
      space();
      if (i_ < n_ && (s_[i_] == '\'' || s_[i_] == '"')) return quoted();
      return i_ < n_ && digit(s_[i_]) && number();
    }
    return false;
  }

  bool quoted() {
    bool doubled = false;
    const size_t end = quoteEnd(s_, i_ + 1, n_, s_[i_], &doubled);
    if (end >= n_) return false;
    i_ = end + 1;
    return true;
  }

  // 12, 1.5, .5, 1e-3, 0x1F, 0b101; the next byte must not continue a word.
  bool number() {
    size_t j = i_;
    if (j + 1 < n_ && s_[j] == '0' && (s_[j + 1] == 'x' || s_[j + 1] == 'b')) {
      const bool hex = s_[j + 1] == 'x';
      j += 2;
      const size_t first = j;
      while (j < n_ && (hex ? hexDigit(s_[j]) : (s_[j] == '0' || s_[j] == '1'))) j++;
      if (j == first) return false;
    } else {
      size_t digits = 0;
      while (j < n_ && digit(s_[j])) j++, digits++;
      if (j < n_ && s_[j] == '.') {
        j++;
        while (j < n_ && digit(s_[j])) j++, digits++;
      }
      if (digits == 0) return false;
      if (j < n_ && (s_[j] == 'e' || s_[j] == 'E')) {
        j++;
        if (j < n_ && (s_[j] == '-' || s_[j] == '+')) j++;
        const size_t first = j;
        while (j < n_ && digit(s_[j])) j++;
        if (j == first) return false;
      }
    }
    if (j < n_ && wordByte(static_cast<unsigned char>(s_[j]))) return false;
    i_ = j;
    return true;
  }

  const char* s_;
  size_t n_;
  size_t i_;
};

}  // namespace

bool literalInsert(std::string_view text, TokenList& toks) {
  toks.clear();
  if (text.empty() || !(upperByte(text[0]) == 'I' || upperByte(text[0]) == 'R')) return false;
  bool found = false;
  int depth = 0;
  size_t valuesEnd = 0;
  auto sink = [&](unsigned char kind, size_t start, size_t end, std::string_view t,
                  bool doubled) -> bool {
    // A comment or a stray control byte before VALUES would make the policy judge a flattened
    // text; leave such statements to the general path.
    const size_t prevEnd = toks.empty() ? 0 : static_cast<size_t>(toks[toks.size() - 1].End);
    if (!onlySpace(text.substr(prevEnd, start - prevEnd))) return false;
    const bool bare = kind == 'i' && text[start] != '`';
    if (toks.empty() && !(bare && (upperEq(t, "INSERT") || upperEq(t, "REPLACE")))) return false;
    if (kind == 'p' && t[0] == '(') depth++;
    if (kind == 'p' && t[0] == ')' && --depth < 0) return false;
    if (depth == 0 && bare && (upperEq(t, "VALUES") || upperEq(t, "VALUE"))) {
      // After "." or "=" a VALUES is part of a name or a clause that rules read across.
      const Token& prev = toks[toks.size() - 1];
      if (prev.Kind == 'p' && (prev.Text[0] == '.' || prev.Text[0] == '=')) return false;
      found = true;
      valuesEnd = end;
    }
    if (doubled) t = toks.keep(reduceQuotes(t, text[start]));
    toks.push(Token{t, kind, static_cast<int64_t>(start), static_cast<int64_t>(end)});
    return !found;
  };
  if (scanRange(text, 0, text.size(), sink) || !found) return false;
  return RowScanner(text, valuesEnd).rows();
}

}  // namespace vesper::sqlscript
