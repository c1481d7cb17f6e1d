// The values that cross the query API: a column value is its raw bytes as the server sent them
// in text form (dates and times as text), or absent for NULL; parameters are bound to "?" in
// server-side prepared statements. Plain values; any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesper::connection {

using Value = std::optional<std::string>;  // std::nullopt is SQL NULL
using Row = std::vector<Value>;

// A whole, small result: column names and every row.
struct Rows {
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

// One "?" argument: NULL, text, raw bytes or an integer.
class Param {
 public:
  enum class Kind { kNull, kText, kBytes, kInt, kUint };

  Param(std::nullopt_t) {}  // NOLINT: implicit by design, so argument lists read naturally
  Param(std::string text) : kind_(Kind::kText), text_(std::move(text)) {}  // NOLINT
  Param(std::string_view text) : kind_(Kind::kText), text_(text) {}        // NOLINT
  Param(const char* text) : kind_(Kind::kText), text_(text) {}             // NOLINT
  template <std::integral T>
  Param(T v) {  // NOLINT
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::kInt;
      int_ = static_cast<int64_t>(v);
    } else {
      kind_ = Kind::kUint;
      uint_ = static_cast<uint64_t>(v);
    }
  }
  // Bytes sent as a binary string, never converted between character sets.
  static Param Bytes(std::string bytes) {
    Param p(std::move(bytes));
    p.kind_ = Kind::kBytes;
    return p;
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int64_t int_value() const { return int_; }
  uint64_t uint_value() const { return uint_; }

 private:
  Kind kind_ = Kind::kNull;
  std::string text_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
};

using Params = std::vector<Param>;

}  // namespace vesper::connection
