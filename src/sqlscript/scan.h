// scanTokens: the tokenizer's single pass, shared by Tokens, Flatten and the statement reader.
// It calls sink(kind, start, end, text, doubled) for each token in source order, offsets counted
// from the start of `text`; `doubled` tells that a quoted token's text (the bytes between the
// quotes) still holds doubled quotes to reduce. Internal to sqlscript; pure.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vesper::sqlscript {

extern const char* const kUnterminatedComment;  // "未结束的 SQL 注释"
extern const char* const kUnterminatedString;   // "未结束的 SQL 字符串"

// Bytes that continue a bare word: ASCII letters and digits, "_", "$" and 0x80-0xFF.
inline bool wordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// The text of a quoted token whose content holds doubled quotes: each pair reduced to one,
// backslash escapes (outside back quotes) kept with the byte they escape.
std::string reduceQuotes(std::string_view content, char quote);

template <class Sink>
base::Error scanRange(std::string_view text, size_t from, size_t to, Sink& sink) {
  const char* s = text.data();
  size_t i = from;
  while (i < to) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c <= 0x20) {
      i++;
      continue;
    }
    if (wordByte(c)) {
      size_t j = i + 1;
      while (j < to && wordByte(static_cast<unsigned char>(s[j]))) j++;
      sink('i', i, j, std::string_view(s + i, j - i), false);
      i = j;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      const bool backslash = c != '`';
      bool doubled = false;
      size_t j = i + 1;
      for (;;) {
        if (j >= to) return base::Error::New(kUnterminatedString);
        const char b = s[j];
        if (b == static_cast<char>(c)) {
          if (j + 1 < to && s[j + 1] == static_cast<char>(c)) {
            doubled = true;
            j += 2;
            continue;
          }
          break;
        }
        if (backslash && b == '\\' && j + 1 < to) {
          j += 2;
          continue;
        }
        j++;
      }
      sink(c == '`' ? 'i' : 's', i, j + 1, std::string_view(s + i + 1, j - i - 1), doubled);
      i = j + 1;
      continue;
    }
    if (c == '#' || (c == '-' && i + 2 < to && s[i + 1] == '-' &&
                     static_cast<unsigned char>(s[i + 2]) <= 0x20)) {
      const void* nl = std::memchr(s + i, '\n', to - i);
      i = nl ? static_cast<size_t>(static_cast<const char*>(nl) - s) : to;
      continue;
    }
    if (c == '/' && i + 1 < to && s[i + 1] == '*') {
      std::string_view rest(s + i + 2, to - i - 2);
      size_t close = rest.find("*/");
      if (close == std::string_view::npos) return base::Error::New(kUnterminatedComment);
      const size_t end = i + 2 + close;
      if (i + 2 < end && s[i + 2] == '!') {
        size_t j = i + 3;
        while (j < end && s[j] >= '0' && s[j] <= '9') j++;
        // The body holds no "*/", so this recursion is at most one level deep.
        if (base::Error err = scanRange(text, j, end, sink)) return err;
      }
      i = end + 2;
      continue;
    }
    sink('p', i, i + 1, std::string_view(s + i, 1), false);
    i++;
  }
  return {};
}

}  // namespace vesper::sqlscript
