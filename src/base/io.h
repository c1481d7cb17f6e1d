// Byte streams: the small reader and writer interfaces that files, compressors and the SQL
// reader pass data through. A reader returns 0 at the end of its input; errors are returned,
// never thrown. One thread uses a stream at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesper::base {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `n` bytes into `buf`; 0 means end of input.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual Error Write(std::string_view data) = 0;
  // Flushes everything written so far (for compressors: ends the stream) and closes the sink.
  // Must be called for the output to be complete; writing after Close is an error.
  virtual Error Close() = 0;
};

}  // namespace vesper::base
