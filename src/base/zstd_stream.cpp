/*
 * Streams data through zstd in both directions over another ByteWriter or ByteReader. The writer
 * keeps one compression context and a staging buffer in its State, sends each Write through Pump,
 * and on Close finishes the frame and closes the sink only when it owns it. The reader pulls
 * compressed chunks into its own buffer and feeds them to a decompression context with a window
 * cap. It tracks whether the source has ended and whether a frame is still open, so that end of
 * input inside a frame becomes an error. Both keep the first error and repeat it on later calls.
 */
#include "base/zstd_stream.h"

#include <fmt/format.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <string>

namespace vesper::base {

namespace {

// Size of each staging buffer: the writer's compressed output chunks and the reader's compressed
// input chunks.
constexpr size_t kBufferSize = 256 * 1024;

Error ZstdError(size_t code) {
  return Error::New(fmt::format("zstd: {}", ZSTD_getErrorName(code)));
}

}  // namespace

struct ZstdWriter::State {
  // Set only by the owning Create overload; when present, Close closes it after the frame ends.
  std::unique_ptr<ByteWriter> owned;
  ByteWriter* out = nullptr;
  ZSTD_CCtx* cctx = nullptr;
  bool closed = false;
  Error failed;  // the first error; later calls repeat it
  std::unique_ptr<char[]> buf = std::make_unique<char[]>(kBufferSize);

  ~State() { ZSTD_freeCCtx(cctx); }

  // Feeds `data` to the compressor and writes what it produces; with ZSTD_e_end, until the
  // frame is complete.
  Error Pump(std::string_view data, ZSTD_EndDirective mode) {
    // in.pos advances as zstd consumes input, and the loop watches it to know when all of `data`
    // has been taken.
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    while (true) {
      // The output buffer is reset each round, because its contents were written out to `out` at
      // the end of the previous round.
      ZSTD_outBuffer o{buf.get(), kBufferSize, 0};
      const size_t left = ZSTD_compressStream2(cctx, &o, &in, mode);
      if (ZSTD_isError(left)) {
        failed = ZstdError(left);
        return failed;
      }
      if (o.pos > 0) {
        if (Error err = out->Write(std::string_view(buf.get(), o.pos))) {
          failed = err;
          return failed;
        }
      }
      // With ZSTD_e_continue the compressor may keep data buffered internally, so done means all
      // input consumed; with ZSTD_e_end a return of 0 means nothing is left to flush.
      const bool done = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
      if (done) return Error();
    }
  }
};

ZstdWriter::ZstdWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
ZstdWriter::~ZstdWriter() = default;

Result<std::unique_ptr<ZstdWriter>> ZstdWriter::Create(std::unique_ptr<ByteWriter> out, int level) {
  // The reference is taken before `out` is moved, so the non-owning overload works on the same
  // object; on failure `out` is destroyed with this parameter.
  ByteWriter& sink = *out;
  auto w = Create(sink, level);
  if (w.ok()) (*w)->s_->owned = std::move(out);
  return w;
}

Result<std::unique_ptr<ZstdWriter>> ZstdWriter::Create(ByteWriter& out, int level) {
  // A level outside the library's bounds is refused here, with the bounds in the message, before
  // any context is created.
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_compressionLevel);
  if (level < bounds.lowerBound || level > bounds.upperBound) {
    return Error::New(fmt::format("zstd: compression level {} out of range ({} to {})", level,
                                  bounds.lowerBound, bounds.upperBound));
  }
  auto s = std::make_unique<State>();
  s->out = &out;
  s->cctx = ZSTD_createCCtx();
  if (s->cctx == nullptr) return Error::New("zstd: out of memory");
  size_t rc = ZSTD_CCtx_setParameter(s->cctx, ZSTD_c_compressionLevel, level);
  // The checksum is set only if the level succeeded, so rc holds the first failure of the two
  // calls.
  if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_setParameter(s->cctx, ZSTD_c_checksumFlag, 1);
  if (ZSTD_isError(rc)) return ZstdError(rc);
  return std::unique_ptr<ZstdWriter>(new ZstdWriter(std::move(s)));
}

Error ZstdWriter::Write(std::string_view data) {
  State& s = *s_;
  // Checked before the stored error, so writing after Close always reports that, even after a
  // failure.
  if (s.closed) return Error::New("zstd: write after close");
  if (s.failed) return s.failed;
  // Empty writes return without calling the compressor.
  if (data.empty()) return Error();
  return s.Pump(data, ZSTD_e_continue);
}

Error ZstdWriter::Close() {
  State& s = *s_;
  if (s.closed) return Error::New("zstd: close after close");
  // Marked closed before pumping, so a failing Close cannot be retried.
  s.closed = true;
  // After an earlier failure the frame is not finished and the stored error is returned, but an
  // owned sink is still closed.
  Error err = s.failed ? s.failed : s.Pump({}, ZSTD_e_end);
  if (s.owned) {
    Error close_err = s.owned->Close();
    // The frame error takes precedence over the sink's close error.
    if (!err) err = close_err;
  }
  return err;
}

struct ZstdReader::State {
  std::unique_ptr<ByteReader> owned;
  ByteReader* in = nullptr;
  ZSTD_DCtx* dctx = nullptr;
  // The applied window limit in bytes, used only for the error message.
  uint64_t window_limit = 0;
  std::unique_ptr<char[]> buf = std::make_unique<char[]>(kBufferSize);
  // Compressed bytes read from `in` and not yet consumed; pos equal to size means a new read is
  // needed.
  ZSTD_inBuffer input{nullptr, 0, 0};
  bool source_ended = false;  // `in` returned 0
  // Stays false when the very first read from `in` returns 0, which Read turns into the
  // empty-input error.
  bool seen_input = false;
  bool in_frame = false;  // a frame is started and not yet completely decoded
  // Set once the source is exhausted with no frame open; later Reads return 0.
  bool ended = false;
  Error failed;

  ~State() { ZSTD_freeDCtx(dctx); }
};

ZstdReader::ZstdReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
ZstdReader::~ZstdReader() = default;

Result<std::unique_ptr<ZstdReader>> ZstdReader::Open(std::unique_ptr<ByteReader> in,
                                                     uint64_t max_window_bytes) {
  ByteReader& source = *in;
  auto r = Open(source, max_window_bytes);
  if (r.ok()) (*r)->s_->owned = std::move(in);
  return r;
}

Result<std::unique_ptr<ZstdReader>> ZstdReader::Open(ByteReader& in, uint64_t max_window_bytes) {
  const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
  // bit_width minus 1 is floor(log2), so the limit rounds down to a power of two: 3 MiB (3145728)
  // gives window_log 21, a 2 MiB limit; zero gives 0, which the clamp raises to the library
  // minimum.
  int window_log = max_window_bytes == 0 ? 0 : std::bit_width(max_window_bytes) - 1;
  window_log = std::clamp(window_log, bounds.lowerBound, bounds.upperBound);
  auto s = std::make_unique<State>();
  s->in = &in;
  // Derived from the clamped log, so the message names the limit actually applied.
  s->window_limit = uint64_t{1} << window_log;
  s->dctx = ZSTD_createDCtx();
  if (s->dctx == nullptr) return Error::New("zstd: out of memory");
  const size_t rc = ZSTD_DCtx_setParameter(s->dctx, ZSTD_d_windowLogMax, window_log);
  if (ZSTD_isError(rc)) return ZstdError(rc);
  return std::unique_ptr<ZstdReader>(new ZstdReader(std::move(s)));
}

Result<size_t> ZstdReader::Read(char* buf, size_t n) {
  State& s = *s_;
  if (s.failed) return s.failed;
  // A zero-sized request returns before any input is read.
  if (s.ended || n == 0) return size_t{0};
  ZSTD_outBuffer out{buf, n, 0};
  // Bytes already decoded are handed out first; the error comes with the next call.
  auto fail = [&](Error err) -> Result<size_t> {
    s.failed = std::move(err);
    if (out.pos > 0) return out.pos;
    return s.failed;
  };

  while (true) {
    // A new chunk is read only when the previous one is fully consumed; output already decoded is
    // returned first, so a Read that has bytes never waits on `in`.
    if (s.input.pos == s.input.size && !s.source_ended) {
      if (out.pos > 0) return out.pos;
      auto got = s.in->Read(s.buf.get(), kBufferSize);
      if (!got.ok()) return fail(got.error());
      if (*got == 0) {
        s.source_ended = true;
      } else {
        s.input = ZSTD_inBuffer{s.buf.get(), *got, 0};
        s.seen_input = true;
      }
    }
    // Placed after the read, so it fires only when the very first read returned 0.
    if (!s.seen_input) return fail(Error::New("zstd: empty input"));
    // Clean end: input consumed, source finished and no frame open; this is the only path that
    // sets `ended`.
    if (s.input.pos == s.input.size && s.source_ended && !s.in_frame) {
      s.ended = true;
      return out.pos;
    }

    // Decompresses as much as fits in `out`, carrying on across the frames that follow in the same
    // input.
    const size_t hint = ZSTD_decompressStream(s.dctx, &out, &s.input);
    if (ZSTD_isError(hint)) {
      if (ZSTD_getErrorCode(hint) == ZSTD_error_frameParameter_windowTooLarge) {
        // Example: a limit of 8 MiB is shown as "8 MiB", one of 512 KiB as "512 KiB".
        const uint64_t limit = s.window_limit;
        return fail(
            Error::New(fmt::format("zstd: frame needs a window larger than the {} limit",
                                   limit >= (1 << 20) ? fmt::format("{} MiB", limit >> 20)
                                                      : fmt::format("{} KiB", limit >> 10))));
      }
      return fail(ZstdError(hint));
    }
    // 0 means the frame is complete and everything it decoded has been handed out.
    s.in_frame = hint != 0;
    // A full output buffer returns at once; anything the decoder still holds comes with the next
    // call.
    if (out.pos == out.size) return out.pos;
    // The source ended inside a frame: truncated input is reported as an error rather than
    // returned as end of data.
    if (s.input.pos == s.input.size && s.source_ended && s.in_frame) {
      return fail(Error::New("zstd: unexpected end of compressed data"));
    }
  }
}

}  // namespace vesper::base
