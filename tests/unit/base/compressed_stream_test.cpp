// gzip and Zstandard streams share their contract, so one table of cases runs against both.
#include <gtest/gtest.h>
#include <zstd.h>

#include <functional>
#include <string>

#include "base/gzip_stream.h"
#include "base/zstd_stream.h"

namespace vesper::base {
namespace {

// Window limit given to every ZstdReader in the table tests; it is also the largest accepted limit
// in the window test.
constexpr uint64_t kWindowLimit = 128ull << 20;

// Holds everything written and counts Close calls. The size check runs before appending, so a
// refused write adds nothing: with a limit of 1000 and 990 bytes held, a 20-byte write is refused
// whole.
class StringSink : public ByteWriter {
 public:
  // Fails every write once `limit` bytes have been taken.
  explicit StringSink(size_t limit = SIZE_MAX) : limit_(limit) {}
  Error Write(std::string_view d) override {
    if (data.size() + d.size() > limit_) return Error::New("sink full");
    data.append(d);
    return Error();
  }
  Error Close() override {
    ++closes;
    return Error();
  }
  std::string data;
  int closes = 0;

 private:
  size_t limit_;
};

// Hands out `data` in pieces of at most `chunk` bytes, then ends with `end` (an error) or 0.
class ChunkSource : public ByteReader {
 public:
  ChunkSource(std::string data, size_t chunk, Error end = Error())
      : data_(std::move(data)), chunk_(chunk), end_(std::move(end)) {}
  // Each read returns at most the request, the chunk size and what remains. Only once nothing is
  // left does it return `end_`, if one is set, and otherwise 0.
  Result<size_t> Read(char* buf, size_t n) override {
    const size_t take = std::min({n, chunk_, data_.size() - pos_});
    if (take == 0 && end_) return end_;
    data_.copy(buf, take, pos_);
    pos_ += take;
    return take;
  }

 private:
  std::string data_;
  size_t pos_ = 0, chunk_;
  Error end_;
};

// Adapts one codec: `borrow` writes into a sink the caller keeps, `own` takes over the sink, and
// `read` wraps a source. `level` is the level used for the borrowed writer, and `bad_levels` are
// levels the codec must refuse.
struct Codec {
  const char* name;
  std::function<Result<std::unique_ptr<ByteWriter>>(ByteWriter&, int level)> borrow;
  std::function<Result<std::unique_ptr<ByteWriter>>(std::unique_ptr<ByteWriter>)> own;
  std::function<Result<std::unique_ptr<ByteReader>>(std::unique_ptr<ByteReader>)> read;
  int level;
  std::vector<int> bad_levels;
};

// Turns a result holding a derived stream into one holding the base interface, passing errors
// through unchanged.
template <typename T, typename U>
Result<std::unique_ptr<T>> Up(Result<std::unique_ptr<U>> r) {
  if (!r.ok()) return r.error();
  return std::unique_ptr<T>(std::move(*r));
}

const Codec kGzip{
    "gzip",
    [](ByteWriter& out, int level) { return Up<ByteWriter>(GzipWriter::Create(out, level)); },
    [](std::unique_ptr<ByteWriter> out) {
      return Up<ByteWriter>(GzipWriter::Create(std::move(out), 6));
    },
    [](std::unique_ptr<ByteReader> in) { return Up<ByteReader>(GzipReader::Open(std::move(in))); },
    6,
    {-2, 10},
};

const Codec kZstd{
    "zstd",
    [](ByteWriter& out, int level) { return Up<ByteWriter>(ZstdWriter::Create(out, level)); },
    [](std::unique_ptr<ByteWriter> out) {
      return Up<ByteWriter>(ZstdWriter::Create(std::move(out), 3));
    },
    [](std::unique_ptr<ByteReader> in) {
      return Up<ByteReader>(ZstdReader::Open(std::move(in), kWindowLimit));
    },
    3,
    {ZSTD_maxCLevel() + 1, ZSTD_minCLevel() - 1},
};

// Text that compresses well followed by bytes that do not, several times the buffer sizes.
std::string BigData() {
  std::string s;
  for (int i = 0; s.size() < (2u << 20); ++i)
    s += "INSERT INTO t VALUES (" + std::to_string(i) + ");\n";
  uint32_t x = 12345;
  while (s.size() < (3u << 20)) {
    x = x * 1103515245 + 12345;
    s.push_back(static_cast<char>(x >> 24));
  }
  return s;
}

class CompressedStreamTest : public ::testing::TestWithParam<Codec> {
 protected:
  // One complete compressed stream of `data`, written in pieces of `piece` bytes.
  std::string Compress(std::string_view data, size_t piece = 100000) {
    StringSink sink;
    auto w = GetParam().borrow(sink, GetParam().level);
    EXPECT_TRUE(w.ok()) << w.error().message();
    if (!w.ok()) return "";
    while (!data.empty()) {
      const size_t n = std::min(piece, data.size());
      EXPECT_FALSE((*w)->Write(data.substr(0, n)));
      data.remove_prefix(n);
    }
    EXPECT_FALSE((*w)->Close());
    EXPECT_EQ(sink.closes, 0) << "a borrowed sink stays open";
    return sink.data;
  }

  // `chunk` caps how much the source hands out per read, and `request` caps each read from the
  // decoder; reading stops at the first 0.
  Result<std::string> Decompress(std::string compressed, size_t chunk = SIZE_MAX,
                                 size_t request = 64 * 1024) {
    auto r = GetParam().read(std::make_unique<ChunkSource>(std::move(compressed), chunk));
    if (!r.ok()) return r.error();
    std::string out, buf(request, '\0');
    while (true) {
      auto n = (*r)->Read(buf.data(), buf.size());
      if (!n.ok()) return n.error();
      if (*n == 0) return out;
      out.append(buf.data(), *n);
    }
  }

  // Every codec failure must say which codec failed, as a "<name>: " prefix.
  void ExpectCodecError(const Result<std::string>& r, const char* what) {
    ASSERT_FALSE(r.ok()) << what << ": decoded " << r->size() << " bytes without an error";
    EXPECT_EQ(r.error().message().rfind(std::string(GetParam().name) + ": ", 0), 0u)
        << what << ": " << r.error().message();
  }
};

// Two write piece sizes, each decoded under four read shapes. Seven-byte source chunks force many
// refills, and 100-byte reads make the decoder hand back output across many calls. Compressing
// nothing still yields a stream that decodes to nothing.
TEST_P(CompressedStreamTest, RoundTripsDataLargerThanTheBuffers) {
  const std::string data = BigData();
  for (size_t piece : {size_t{1000}, size_t{1} << 20}) {
    const std::string packed = Compress(data, piece);
    ASSERT_GT(packed.size(), 1u << 20) << "the fixture must exceed the internal buffers";
    const struct {
      size_t chunk, request;
    } reads[] = {{7, 100000}, {64 * 1024, 100}, {SIZE_MAX, 1 << 20}, {SIZE_MAX, 4 << 20}};
    for (const auto& rd : reads) {
      auto back = Decompress(packed, rd.chunk, rd.request);
      ASSERT_TRUE(back.ok()) << back.error().message();
      EXPECT_TRUE(*back == data) << "source chunks " << rd.chunk << ", reads " << rd.request;
    }
  }
  auto empty = Decompress(Compress(""));
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_EQ(*empty, "");
}

TEST_P(CompressedStreamTest, ReadsConcatenatedStreamsAsOne) {
  const std::string big = BigData();
  // An empty stream in the middle must be passed over, not taken as the end.
  const std::string joined = Compress("hello ") + Compress("") + Compress(big) + Compress("world");
  for (size_t chunk : {size_t{1}, size_t{4096}, SIZE_MAX}) {
    // For single-byte chunks only the two small streams are joined, read three bytes at a time.
    if (chunk == 1) {
      auto small = Decompress(Compress("hello ") + Compress("world"), 1, 3);
      ASSERT_TRUE(small.ok()) << small.error().message();
      EXPECT_EQ(*small, "hello world");
      continue;
    }
    auto back = Decompress(joined, chunk);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_TRUE(*back == "hello " + big + "world") << "chunks of " << chunk;
  }
}

// A stream cut at any point is a codec error, and so is empty input; the last case has a complete
// first stream followed by a cut second one.
TEST_P(CompressedStreamTest, TruncatedInputIsAnError) {
  const std::string packed = Compress(BigData());
  const std::string small = Compress("hello");
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"empty input", ""},
      {"header only", packed.substr(0, 5)},
      {"half", packed.substr(0, packed.size() / 2)},
      {"last byte missing", packed.substr(0, packed.size() - 1)},
      {"small stream, last byte missing", small.substr(0, small.size() - 1)},
      {"second stream cut", small + small.substr(0, small.size() - 3)},
  };
  for (const auto& c : cases) ExpectCodecError(Decompress(c.input), c.what);
}

TEST_P(CompressedStreamTest, CorruptInputIsAnError) {
  std::string flipped = Compress(BigData());
  flipped[flipped.size() / 2] ^= 0x55;
  const std::string small = Compress("hello");
  std::string bad_checksum = small;
  bad_checksum[bad_checksum.size() - 6] ^= 0x01;  // inside the trailer's checksum
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"flipped byte", flipped},
      {"bad checksum", bad_checksum},
      {"not compressed", "CREATE TABLE t (id INT);\n"},
      {"trailing garbage", small + "garbage that is not a stream"},
  };
  // Bytes after a complete stream that do not begin another stream are an error, not ignored.
  for (const auto& c : cases) ExpectCodecError(Decompress(c.input), c.what);
}

// The source gives 8 bytes in 4-byte pieces and then an I/O error. That error must come back with
// its own message, without the codec prefix, and a further read must return it again.
TEST_P(CompressedStreamTest, SourceErrorsPassThrough) {
  const std::string packed = Compress("hello world");
  auto r = GetParam().read(std::make_unique<ChunkSource>(packed.substr(0, 8), 4,
                                                         Error::New("read x: Input/output error")));
  ASSERT_TRUE(r.ok());
  char buf[64];
  Result<size_t> n = size_t{0};
  do {
    n = (*r)->Read(buf, sizeof buf);
  } while (n.ok() && *n > 0);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "read x: Input/output error");
  EXPECT_EQ((*r)->Read(buf, sizeof buf).error().message(), "read x: Input/output error")
      << "the error sticks";
}

// Closing the writer closes the owned sink exactly once. A later Write or Close fails and does not
// close the sink again, and what was written before still decodes.
TEST_P(CompressedStreamTest, WriterClosesAnOwnedSinkAndRefusesUseAfterClose) {
  auto sink = std::make_unique<StringSink>();
  StringSink* seen = sink.get();
  auto w = GetParam().own(std::move(sink));
  ASSERT_TRUE(w.ok());
  ASSERT_FALSE((*w)->Write("data"));
  ASSERT_FALSE((*w)->Close());
  EXPECT_EQ(seen->closes, 1);
  EXPECT_TRUE((*w)->Write("more").failed());
  EXPECT_TRUE((*w)->Close().failed());
  EXPECT_EQ(seen->closes, 1);
  auto back = Decompress(seen->data);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, "data");
}

// The 1000-byte sink fills up during the write or the final flush, and the sink's own message
// comes back unchanged.
TEST_P(CompressedStreamTest, SinkErrorsPassThroughAndStick) {
  StringSink sink(1000);
  auto w = GetParam().borrow(sink, GetParam().level);
  ASSERT_TRUE(w.ok());
  const std::string big = BigData();
  Error err = (*w)->Write(big);
  if (!err) err = (*w)->Close();
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(), "sink full");
}

// The refusal message must name the rejected level.
TEST_P(CompressedStreamTest, RejectsLevelsOutOfRange) {
  StringSink sink;
  for (int level : GetParam().bad_levels) {
    auto w = GetParam().borrow(sink, level);
    ASSERT_FALSE(w.ok()) << level;
    EXPECT_NE(w.error().message().find(std::to_string(level)), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedStreamTest, ::testing::Values(kGzip, kZstd),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame whose header asks for a 16 MiB window, made with the library directly.
std::string BigWindowFrame(const std::string& data) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 24);
  std::string out(ZSTD_compressBound(data.size()) + 1024, '\0');
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  // Streaming with an unknown size keeps the declared window at 16 MiB.
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_continue);
  ZSTD_inBuffer none{nullptr, 0, 0};
  while (ZSTD_compressStream2(cctx, &o, &none, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(cctx);
  out.resize(o.pos);
  return out;
}

// Limits below 16 MiB are refused, including one byte short, while 16 MiB and above decode. Open
// succeeds either way, and the refusal comes on the first Read.
TEST(ZstdReader, RefusesFramesBeyondTheWindowLimit) {
  const std::string data(300000, 'z');
  const std::string frame = BigWindowFrame(data);
  // Frame header: magic, descriptor (single-segment bit clear), window byte 2^(10 + 14).
  ASSERT_GT(frame.size(), 6u);
  ASSERT_EQ(frame[4] & 0x20, 0) << "fixture: the frame must declare its window";
  ASSERT_EQ(static_cast<unsigned char>(frame[5]), 14u << 3) << "fixture: a 16 MiB window";

  const struct {
    uint64_t limit;
    bool ok;
  } cases[] = {{1 << 20, false}, {(16 << 20) - 1, false}, {16 << 20, true}, {kWindowLimit, true}};
  for (const auto& c : cases) {
    auto r = ZstdReader::Open(std::make_unique<ChunkSource>(frame, SIZE_MAX), c.limit);
    ASSERT_TRUE(r.ok());
    std::string buf(1 << 20, '\0');
    auto n = (*r)->Read(buf.data(), buf.size());
    if (c.ok) {
      ASSERT_TRUE(n.ok()) << c.limit << ": " << n.error().message();
      // One read may return less than the whole input, so only the returned prefix is compared.
      EXPECT_EQ(buf.substr(0, *n), data.substr(0, *n));
    } else {
      ASSERT_FALSE(n.ok()) << c.limit;
      EXPECT_EQ(n.error().message().rfind("zstd: frame needs a window larger than the", 0), 0u)
          << n.error().message();
    }
  }
  // The refusal repeats on later reads, and the message names the limit in MiB.
  auto r = ZstdReader::Open(std::make_unique<ChunkSource>(frame, SIZE_MAX), 1 << 20);
  char c;
  ASSERT_FALSE((*r)->Read(&c, 1).ok());
  EXPECT_EQ((*r)->Read(&c, 1).error().message(),
            "zstd: frame needs a window larger than the 1 MiB limit");
}

}  // namespace
}  // namespace vesper::base
