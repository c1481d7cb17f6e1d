// Token: one lexical token of a MySQL script, and TokenList, the tokens of one text.
// A token's Text points into the tokenized text, or into its list's own storage for a quoted
// token whose doubled quotes were reduced; keep both alive while the tokens are used.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vesper::sqlscript {

struct Token {
  // A bare word as written; for a quoted token, the bytes between the quotes with each doubled
  // quote reduced to one (backslash escapes are kept as written).
  std::string_view Text;
  // 'i' word or back-quoted identifier, 's' single- or double-quoted string, 'p' punctuation.
  unsigned char Kind = 0;
  // Byte offsets of the first byte (an opening quote included) and one past the last byte.
  int64_t Start = 0;
  int64_t End = 0;

  // Text in upper case (ASCII letters).
  std::string Upper() const;
};

// The tokens of one text in source order. Move-only: the tokens may point into `owned`.
class TokenList {
 public:
  TokenList() = default;
  TokenList(TokenList&&) = default;
  TokenList& operator=(TokenList&&) = default;
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const Token& operator[](size_t i) const { return items_[i]; }
  std::vector<Token>::const_iterator begin() const { return items_.begin(); }
  std::vector<Token>::const_iterator end() const { return items_.end(); }

  void clear() {
    items_.clear();
    owned_.clear();
  }
  void push(Token t) { items_.push_back(t); }
  // Keeps `text` alive as long as the list and returns a view of it.
  std::string_view keep(std::string text) { return owned_.emplace_back(std::move(text)); }

 private:
  std::vector<Token> items_;
  std::deque<std::string> owned_;  // a deque never moves its elements
};

}  // namespace vesper::sqlscript
