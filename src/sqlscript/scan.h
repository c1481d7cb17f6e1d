// scanRange: the tokenizer's single pass, shared by Tokens, Flatten, the statement reader and the
// policy. It calls sink(kind, start, end, text, doubled) for each token in source order, offsets
// counted from the start of `text`; `doubled` tells that a quoted token's text (the bytes between
// the quotes) still holds doubled quotes to reduce. Internal to sqlscript; pure.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vesper::sqlscript {

extern const char* const kUnterminatedComment;  // "未结束的 SQL 注释"
extern const char* const kUnterminatedString;   // "未结束的 SQL 字符串"

// Bytes that continue a bare word: ASCII letters and digits, "_", "$" and 0x80-0xFF.
inline constexpr auto kWordBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; c++) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
  }
  return t;
}();

inline bool wordByte(unsigned char c) { return kWordBytes[c]; }

// White space as the server and Flatten see it between tokens: space, \t, \n, \v, \f, \r.
inline bool spaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool onlySpace(std::string_view s) {
  for (char c : s) {
    if (!spaceByte(c)) return false;
  }
  return true;
}

// Index of the first byte in [i, to) equal to `a` or `b`, or `to`. Quoted data is the bulk of a
// dump, so this looks at eight bytes at a time where the byte order allows it.
inline size_t findEither(const char* s, size_t i, size_t to, char a, char b) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const uint64_t ma = kOnes * static_cast<unsigned char>(a);
    const uint64_t mb = kOnes * static_cast<unsigned char>(b);
    for (; i + 8 <= to; i += 8) {
      uint64_t v;
      std::memcpy(&v, s + i, 8);
      const uint64_t xa = v ^ ma;
      const uint64_t xb = v ^ mb;
      // The lowest flagged byte is exact: false flags only appear above a real match.
      const uint64_t hit = (((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb)) & kHigh;
      if (hit) return i + (std::countr_zero(hit) >> 3);
    }
  }
  while (i < to && s[i] != a && s[i] != b) i++;
  return i;
}

// Index of the byte that closes a quoted token opened at i - 1 with `quote` (backslash escapes
// count outside back quotes, a doubled quote stays inside), or `to` when the text ends first.
// Sets *doubled when the content holds a doubled quote.
inline size_t quoteEnd(const char* s, size_t i, size_t to, char quote, bool* doubled) {
  const char escape = quote == '`' ? quote : '\\';
  for (;;) {
    i = findEither(s, i, to, quote, escape);
    if (i >= to) return to;
    if (s[i] == quote) {
      if (i + 1 < to && s[i + 1] == quote) {
        *doubled = true;
        i += 2;
        continue;
      }
      return i;
    }
    if (i + 1 >= to) return to;  // a backslash as the last byte escapes nothing that closes
    i += 2;
  }
}

// The text of a quoted token whose content holds doubled quotes: each pair reduced to one,
// backslash escapes (outside back quotes) kept with the byte they escape.
std::string reduceQuotes(std::string_view content, char quote);

inline base::Error stop(bool& stopped) {
  stopped = true;
  return {};
}

template <class Sink>
base::Error scanPart(std::string_view text, size_t from, size_t to, Sink& sink, bool& stopped) {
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
      if (!sink('i', i, j, std::string_view(s + i, j - i), false)) return stop(stopped);
      i = j;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      bool doubled = false;
      const size_t j = quoteEnd(s, i + 1, to, static_cast<char>(c), &doubled);
      if (j >= to) return base::Error::New(kUnterminatedString);
      if (!sink(c == '`' ? 'i' : 's', i, j + 1, std::string_view(s + i + 1, j - i - 1), doubled)) {
        return stop(stopped);
      }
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
        if (base::Error err = scanPart(text, j, end, sink, stopped)) return err;
        if (stopped) return {};
      }
      i = end + 2;
      continue;
    }
    if (!sink('p', i, i + 1, std::string_view(s + i, 1), false)) return stop(stopped);
    i++;
  }
  return {};
}

// Calls sink(kind, start, end, text, doubled) for each token of text[from, to); a sink that
// returns false ends the scan there, without an error.
template <class Sink>
base::Error scanRange(std::string_view text, size_t from, size_t to, Sink& sink) {
  bool stopped = false;
  return scanPart(text, from, to, sink, stopped);
}

}  // namespace vesper::sqlscript
