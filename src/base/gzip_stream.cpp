/*
 * Gzip compression and decompression streams over zlib. Each keeps its zlib state and a 256 KiB
 * buffer in a private State. The writer feeds input to deflate, passes each full output buffer to
 * the underlying ByteWriter, ends the stream on Close, and closes the sink only when it owns it.
 * The reader pulls compressed bytes on demand, inflates them into the caller's buffer and accepts
 * several gzip members back to back. It reports empty or truncated input as errors. Both return
 * their first failure again on later calls.
 */
#include "base/gzip_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace vesper::base {

namespace {

constexpr size_t kBufferSize = 256 * 1024;
// zlib counts in uInt; larger requests are handled in pieces.
constexpr size_t kMaxChunk = UINT_MAX;
constexpr int kGzipWindowBits = 15 + 16;  // largest window, gzip wrapper

Error ZlibError(const z_stream& z, int rc) {
  return Error::New(std::string("gzip: ") + (z.msg != nullptr ? z.msg : zError(rc)));
}

}  // namespace

struct GzipWriter::State {
  std::unique_ptr<ByteWriter> owned;
  ByteWriter* out = nullptr;
  z_stream z{};
  bool initialized = false;
  bool closed = false;
  Error failed;  // the first error; later calls repeat it
  std::unique_ptr<char[]> buf = std::make_unique<char[]>(kBufferSize);

  ~State() {
    if (initialized) deflateEnd(&z);
  }

  // Sends the filled part of buf to the sink and rewinds the output pointer; when nothing was
  // produced it writes nothing. For example, with 1000 bytes of room left it sends 261144 bytes.
  Error Emit() {
    const size_t n = kBufferSize - z.avail_out;
    z.next_out = reinterpret_cast<Bytef*>(buf.get());
    z.avail_out = kBufferSize;
    if (n == 0) return Error();
    if (Error err = out->Write(std::string_view(buf.get(), n))) failed = err;
    return failed;
  }

  // Runs deflate until the pending input is consumed (or, for Z_FINISH, the stream is ended).
  Error Pump(int flush) {
    while (true) {
      const int rc = deflate(&z, flush);
      // Z_BUF_ERROR only means that no progress was possible in this round; it is not fatal.
      if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) {
        failed = ZlibError(z, rc);
        return failed;
      }
      // A full output buffer means deflate may have more output, so the buffer is emptied and
      // deflate is called again before the other checks.
      if (z.avail_out == 0) {
        if (Error err = Emit()) return err;
        continue;
      }
      // With Z_FINISH the loop continues until the trailer is written, which Z_STREAM_END signals.
      // Then the last partial buffer is emitted.
      if (flush == Z_FINISH) {
        if (rc == Z_STREAM_END) return Emit();
        continue;
      }
      // Without finishing, consumed input with room left in the buffer means deflate has taken
      // everything. Compressed bytes may still wait in buf for a later Emit.
      if (z.avail_in == 0) return Error();
    }
  }
};

GzipWriter::GzipWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
GzipWriter::~GzipWriter() = default;

Result<std::unique_ptr<GzipWriter>> GzipWriter::Create(std::unique_ptr<ByteWriter> out, int level) {
  // The reference is taken before out is moved. Ownership passes to State only on success, so a
  // failed Create destroys the sink here.
  ByteWriter& sink = *out;
  auto w = Create(sink, level);
  if (w.ok()) (*w)->s_->owned = std::move(out);
  return w;
}

Result<std::unique_ptr<GzipWriter>> GzipWriter::Create(ByteWriter& out, int level) {
  // Z_DEFAULT_COMPRESSION is -1, so the accepted levels are -1 through 9.
  if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION) {
    return Error::New("gzip: compression level " + std::to_string(level) +
                      " out of range (-1 to 9)");
  }
  auto s = std::make_unique<State>();
  s->out = &out;
  const int rc = deflateInit2(&s->z, level, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return ZlibError(s->z, rc);
  s->initialized = true;
  s->z.next_out = reinterpret_cast<Bytef*>(s->buf.get());
  s->z.avail_out = kBufferSize;
  return std::unique_ptr<GzipWriter>(new GzipWriter(std::move(s)));
}

Error GzipWriter::Write(std::string_view data) {
  State& s = *s_;
  if (s.closed) return Error::New("gzip: write after close");
  if (s.failed) return s.failed;
  while (!data.empty()) {
    // Input longer than a uInt can count is fed in pieces of at most UINT_MAX bytes.
    const size_t chunk = std::min(data.size(), kMaxChunk);
    // zlib does not write through next_in; its type merely lacks const.
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.z.avail_in = static_cast<uInt>(chunk);
    if (Error err = s.Pump(Z_NO_FLUSH)) return err;
    data.remove_prefix(chunk);
  }
  return Error();
}

Error GzipWriter::Close() {
  State& s = *s_;
  if (s.closed) return Error::New("gzip: close after close");
  s.closed = true;
  s.z.next_in = nullptr;
  s.z.avail_in = 0;
  // closed is set before finishing, so a second Close fails even if finishing failed. An owned
  // sink is closed even after an error, and the earlier error wins.
  Error err = s.failed ? s.failed : s.Pump(Z_FINISH);
  if (s.owned) {
    Error close_err = s.owned->Close();
    if (!err) err = close_err;
  }
  return err;
}

struct GzipReader::State {
  std::unique_ptr<ByteReader> owned;
  ByteReader* in = nullptr;
  z_stream z{};
  bool initialized = false;
  std::unique_ptr<char[]> buf = std::make_unique<char[]>(kBufferSize);
  bool source_ended = false;  // `in` returned 0
  // Set once any byte arrives. A source that ends before that is reported as empty input.
  bool seen_input = false;
  bool member_done = false;  // the last member's trailer was read
  bool ended = false;
  Error failed;

  ~State() {
    if (initialized) inflateEnd(&z);
  }
};

GzipReader::GzipReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
GzipReader::~GzipReader() = default;

Result<std::unique_ptr<GzipReader>> GzipReader::Open(std::unique_ptr<ByteReader> in) {
  ByteReader& source = *in;
  auto r = Open(source);
  if (r.ok()) (*r)->s_->owned = std::move(in);
  return r;
}

Result<std::unique_ptr<GzipReader>> GzipReader::Open(ByteReader& in) {
  auto s = std::make_unique<State>();
  s->in = &in;
  const int rc = inflateInit2(&s->z, kGzipWindowBits);
  if (rc != Z_OK) return ZlibError(s->z, rc);
  s->initialized = true;
  return std::unique_ptr<GzipReader>(new GzipReader(std::move(s)));
}

Result<size_t> GzipReader::Read(char* buf, size_t n) {
  State& s = *s_;
  if (s.failed) return s.failed;
  if (s.ended || n == 0) return size_t{0};
  const size_t want = std::min(n, kMaxChunk);
  s.z.next_out = reinterpret_cast<Bytef*>(buf);
  s.z.avail_out = static_cast<uInt>(want);
  // Bytes written into the caller's buffer during this call.
  auto produced = [&] { return want - s.z.avail_out; };
  // Bytes already decoded are handed out first; the error comes with the next call.
  auto fail = [&](Error err) -> Result<size_t> {
    s.failed = std::move(err);
    if (produced() > 0) return produced();
    return s.failed;
  };

  while (true) {
    // The source is read only after zlib has used all its input. Bytes already produced are
    // returned first, so the call does not block on the source for more.
    if (s.z.avail_in == 0 && !s.source_ended) {
      if (produced() > 0) return produced();
      auto got = s.in->Read(s.buf.get(), kBufferSize);
      if (!got.ok()) return fail(got.error());
      if (*got == 0) {
        s.source_ended = true;
      } else {
        s.z.next_in = reinterpret_cast<Bytef*>(s.buf.get());
        s.z.avail_in = static_cast<uInt>(*got);
        s.seen_input = true;
      }
    }
    // After a member's trailer, leftover input means another member follows, so zlib is reset for
    // it. Reaching here with no input means the source ended, which is a clean end.
    if (s.member_done) {
      if (s.z.avail_in == 0) {  // the source ended right after a member: a clean end
        s.ended = true;
        return produced();
      }
      inflateReset(&s.z);
      s.member_done = false;
    }
    if (!s.seen_input) return fail(Error::New("gzip: empty input"));

    const int rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      s.member_done = true;
      // When a member ends exactly as the caller's buffer fills, the call returns now. The next
      // call decides between another member and a clean end.
      if (s.z.avail_out == 0) return produced();
      continue;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(ZlibError(s.z, rc));
    if (s.z.avail_out == 0) return produced();
    // zlib still needs input but the source has none, so the data stopped mid-stream.
    if (s.z.avail_in == 0 && s.source_ended) {
      return fail(Error::New("gzip: unexpected end of compressed data"));
    }
  }
}

}  // namespace vesper::base
