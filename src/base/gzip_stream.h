// gzip streams: a compressing writer and a decompressing reader over another stream. The
// reader reads concatenated members as `gzip -d` does and reports truncated or corrupt input as
// an error ("gzip: ..."), never as end of input. One thread uses a stream at a time.
#pragma once

#include <memory>

#include "base/io.h"
#include "base/result.h"

namespace vesper::base {

class GzipWriter final : public ByteWriter {
 public:
  // Compresses into `out` at `level` (0 to 9, or -1 for zlib's default). Close ends the gzip
  // stream, then closes `out`. Fails for a level out of range.
  static Result<std::unique_ptr<GzipWriter>> Create(std::unique_ptr<ByteWriter> out, int level);
  // The same over a sink the caller keeps and closes itself: Close ends the gzip stream and
  // leaves `out` open (so a file can be synced before it is closed). `out` must outlive this.
  static Result<std::unique_ptr<GzipWriter>> Create(ByteWriter& out, int level);
  ~GzipWriter() override;
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  Error Write(std::string_view data) override;
  Error Close() override;

 private:
  struct State;
  explicit GzipWriter(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

class GzipReader final : public ByteReader {
 public:
  // Decompresses what `in` yields; the reader owns `in`.
  static Result<std::unique_ptr<GzipReader>> Open(std::unique_ptr<ByteReader> in);
  // The same over a source the caller keeps; `in` must outlive this.
  static Result<std::unique_ptr<GzipReader>> Open(ByteReader& in);
  ~GzipReader() override;
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  Result<size_t> Read(char* buf, size_t n) override;

 private:
  struct State;
  explicit GzipReader(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace vesper::base
