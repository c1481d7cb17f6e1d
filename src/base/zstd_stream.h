// Zstandard streams: a compressing writer and a decompressing reader over another stream. The
// reader reads concatenated frames, refuses frames whose window exceeds its memory limit, and
// reports truncated or corrupt input as an error ("zstd: ..."), never as end of input. One
// thread uses a stream at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "base/io.h"
#include "base/result.h"

namespace vesper::base {

class ZstdWriter final : public ByteWriter {
 public:
  // Compresses into `out` at `level` (the library's range, e.g. 1 to 19; 0 is its default),
  // with a content checksum in each frame. Close ends the frame, then closes `out`. Fails for
  // a level out of range.
  static Result<std::unique_ptr<ZstdWriter>> Create(std::unique_ptr<ByteWriter> out, int level);
  // The same over a sink the caller keeps and closes itself: Close ends the frame and leaves
  // `out` open (so a file can be synced before it is closed). `out` must outlive this.
  static Result<std::unique_ptr<ZstdWriter>> Create(ByteWriter& out, int level);
  ~ZstdWriter() override;
  ZstdWriter(const ZstdWriter&) = delete;
  ZstdWriter& operator=(const ZstdWriter&) = delete;

  Error Write(std::string_view data) override;
  Error Close() override;

 private:
  struct State;
  explicit ZstdWriter(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

class ZstdReader final : public ByteReader {
 public:
  // Decompresses what `in` yields; the reader owns `in`. A frame that needs a window larger
  // than `max_window_bytes` (rounded down to a power of two) is an error.
  static Result<std::unique_ptr<ZstdReader>> Open(std::unique_ptr<ByteReader> in,
                                                  uint64_t max_window_bytes);
  // The same over a source the caller keeps; `in` must outlive this.
  static Result<std::unique_ptr<ZstdReader>> Open(ByteReader& in, uint64_t max_window_bytes);
  ~ZstdReader() override;
  ZstdReader(const ZstdReader&) = delete;
  ZstdReader& operator=(const ZstdReader&) = delete;

  Result<size_t> Read(char* buf, size_t n) override;

 private:
  struct State;
  explicit ZstdReader(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace vesper::base
