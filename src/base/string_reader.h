// StringReader: a ByteReader over text held in memory (DDL text, tests). The text must outlive
// the reader. Never fails.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/io.h"

namespace vesper::base {

class StringReader : public ByteReader {
 public:
  explicit StringReader(std::string_view text) : text_(text) {}

  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, text_.size());
    if (k > 0) std::memcpy(buf, text_.data(), k);
    text_.remove_prefix(k);
    return k;
  }

 private:
  std::string_view text_;
};

}  // namespace vesper::base
