// Case-insensitive word comparison for the tokenizer's users: keywords are compared in ASCII
// upper case without building new strings. Internal to sqlscript; pure.
#pragma once

#include <string_view>

namespace vesper::sqlscript {

inline char upperByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when `s` equals `upper` (given in upper case) ignoring ASCII letter case.
inline bool upperEq(std::string_view s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (size_t i = 0; i < s.size(); i++) {
    if (upperByte(s[i]) != upper[i]) return false;
  }
  return true;
}

// True when `s` equals one of `words` (upper case) ignoring ASCII letter case.
template <class List>
inline bool upperIn(std::string_view s, const List& words) {
  for (std::string_view w : words) {
    if (upperEq(s, w)) return true;
  }
  return false;
}

}  // namespace vesper::sqlscript
