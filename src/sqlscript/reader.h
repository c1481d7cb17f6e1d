// Reader: hands out the statements of a MySQL script one at a time, pulling the script from a
// base::ByteReader through a 64 KiB buffer. It honours quotes, comments and DELIMITER commands and
// holds at most the statement being read (at most 64 MiB). Next returns ErrEndOfInput at the
// end of the script; any other error is final. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace vesper::sqlscript {

// The end of the script: not a failure. Test with base::Is(err, ErrEndOfInput).
extern const base::Error ErrEndOfInput;

inline constexpr size_t kInputBuffer = 64 * 1024;
inline constexpr size_t kMaxStatement = 64 * 1024 * 1024;

class Reader {
 public:
  Reader(Reader&&) = default;
  Reader& operator=(Reader&&) = default;

  // The next statement without its delimiter and surrounding white space (comments inside it,
  // and comment lines directly above it, are kept). The text stays valid until the next call.
  base::Result<std::string_view> Next();

  // Statements returned so far; callers number statements with it.
  int64_t count() const { return count_; }
  // The current statement delimiter (";" at first).
  const std::string& delimiter() const { return delimiter_; }

 private:
  friend Reader NewReader(base::ByteReader& source);
  explicit Reader(base::ByteReader& source);

  base::Error fill();            // refills an empty buffer; sets eof_ at the end
  base::Error ensure(size_t n);  // makes n bytes available unless the stream ends
  base::Error delimiterCommand(bool* atEnd);
  // The statement collected so far is text_ followed by buf_[mark_, pos_): bytes are copied out
  // of the buffer only when it is refilled, and a statement that fits in it is never copied.
  void flush();
  std::string_view collected();
  size_t held() const { return text_.size() + (pos_ - mark_); }
  void setDelimiter(std::string d);

  base::ByteReader* source_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  size_t mark_ = 0;
  bool eof_ = false;

  std::string delimiter_;
  int64_t count_ = 0;
  std::string text_;  // the statement being collected
  unsigned char class_[256] = {};
};

// A reader over `source` with delimiter ";" and count 0. `source` must outlive the reader.
Reader NewReader(base::ByteReader& source);

}  // namespace vesper::sqlscript
