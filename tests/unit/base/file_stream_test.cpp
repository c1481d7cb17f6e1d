/*
 * Writes a 3 MiB pattern through FileWriter in pieces of several sizes, then reads it back with
 * FileReader at several request sizes, checking the bytes and the 0600 mode of the new file. Other
 * tests cover the kExclusive and kTruncate modes, and errors that carry the operation, path and
 * errno text and match ErrNotExist. They also cover write errors held in the buffer until Close
 * that then repeat, and calls made after Close. Files live in a fresh TempDir made by SetUp.
 */
#include "base/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/files.h"
#include "base/temp_path.h"

namespace vesper::base {
namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::Create("filetest");
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    // Moving the guard out of the Result gives the fixture ownership of the directory, so it is
    // removed together with the fixture.
    dir_ = std::move(*dir);
  }
  std::string Path(const char* name) const { return dir_.path() + "/" + name; }

  TempDir dir_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Pieces smaller than, equal to and larger than the internal buffers, in a row.
std::string Pattern() {
  std::string s;
  // Comma-separated multiples of 7919 give text that does not repeat, so a dropped or misplaced
  // chunk changes the bytes. The loop stops at the first length past 3 MiB.
  for (int64_t i = 0; s.size() < 3 * 1024 * 1024; ++i) s += std::to_string(i * 7919) + ",";
  return s;
}

TEST_F(FileStreamTest, WritesAndReadsBackAcrossBufferSizes) {
  const std::string data = Pattern();
  const std::string path = Path("data.bin");
  {
    auto w = FileWriter::Create(path);
    ASSERT_TRUE(w.ok()) << w.error().message();
    size_t pos = 0;
    // The pieces sum to 1 + 100 + 262144 + 1048576 + 5 = 1310826 bytes. The remaining pattern,
    // about 1.75 MiB, goes in a single Write after the Sync.
    for (size_t piece : {size_t{1}, size_t{100}, size_t{256 * 1024}, size_t{1 << 20}, size_t{5}}) {
      ASSERT_FALSE((*w)->Write(std::string_view(data).substr(pos, piece)));
      pos += piece;
    }
    // A Sync in the middle must not end the writer; the Write after it still has to succeed.
    ASSERT_FALSE((*w)->Sync());
    ASSERT_FALSE((*w)->Write(std::string_view(data).substr(pos)));
    ASSERT_FALSE((*w)->Close());
  }
  EXPECT_EQ(Slurp(path), data);

  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  for (size_t request : {size_t{1}, size_t{4096}, size_t{128 * 1024}, size_t{4 << 20}}) {
    auto r = FileReader::Open(path);
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::string back;
    std::string buf(request, '\0');
    while (true) {
      // A Read that returns 0 bytes marks the end of the file.
      auto n = (*r)->Read(buf.data(), buf.size());
      ASSERT_TRUE(n.ok()) << n.error().message();
      if (*n == 0) break;
      back.append(buf.data(), *n);
      if (request == 1 && back.size() == 300000) break;  // byte-by-byte: a prefix is enough
    }
    EXPECT_EQ(back, data.substr(0, back.size())) << "reads of " << request;
    // Only the multi-byte readers run to the end, so only they must return the whole file.
    if (request != 1) {
      EXPECT_EQ(back.size(), data.size());
    }
  }
}

TEST_F(FileStreamTest, TruncateAndExclusiveModes) {
  const std::string path = Path("x");
  {
    auto w = FileWriter::Create(path);
    ASSERT_TRUE(w.ok());
    ASSERT_FALSE((*w)->Write("long old content"));
    ASSERT_FALSE((*w)->Close());
  }
  // kExclusive refuses a path that already exists, and the message carries the open error text for
  // EEXIST.
  auto excl = FileWriter::Create(path, FileWriter::Mode::kExclusive);
  ASSERT_FALSE(excl.ok());
  EXPECT_EQ(excl.error().message(), "open " + path + ": File exists");

  // kTruncate drops the 16 old bytes, so only the 3 new ones remain.
  auto w = FileWriter::Create(path, FileWriter::Mode::kTruncate);
  ASSERT_TRUE(w.ok());
  ASSERT_FALSE((*w)->Write("new"));
  ASSERT_FALSE((*w)->Close());
  EXPECT_EQ(Slurp(path), "new");
}

TEST_F(FileStreamTest, ErrorsNameThePathAndReason) {
  const std::string missing = Path("missing");
  auto r = FileReader::Open(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "open " + missing + ": No such file or directory");
  EXPECT_TRUE(Is(r.error(), ErrNotExist));

  auto w = FileWriter::Create(Path("no/such/dir"));
  ASSERT_FALSE(w.ok());
  EXPECT_TRUE(Is(w.error(), ErrNotExist));

  // Opening a directory for reading succeeds; the failure appears only at the first Read, with the
  // EISDIR text.
  auto dir = FileReader::Open(dir_.path());
  ASSERT_TRUE(dir.ok());
  char c;
  auto n = (*dir)->Read(&c, 1);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "read " + dir_.path() + ": Is a directory");
}

TEST_F(FileStreamTest, BufferedWriteErrorsSurfaceAtCloseAndStick) {
  // /dev/full accepts the open and refuses every write.
  auto w = FileWriter::Create("/dev/full");
  ASSERT_TRUE(w.ok()) << w.error().message();
  // A small write stays in the buffer, so it reports no error yet; the ENOSPC surfaces at Close.
  EXPECT_FALSE((*w)->Write("small, buffered"));
  Error err = (*w)->Close();
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(), "write /dev/full: No space left on device");

  auto w2 = FileWriter::Create("/dev/full");
  ASSERT_TRUE(w2.ok());
  const std::string big(1 << 20, 'x');
  // A 1 MiB write reaches the device inside Write itself and fails there.
  EXPECT_TRUE((*w2)->Write(big).failed());
  // The failure sticks: a later small write returns the same message instead of being buffered
  // quietly.
  EXPECT_EQ((*w2)->Write("more").message(), "write /dev/full: No space left on device");
}

TEST_F(FileStreamTest, UseAfterCloseIsAnError) {
  const std::string path = Path("closed");
  auto w = FileWriter::Create(path);
  ASSERT_TRUE(w.ok());
  ASSERT_FALSE((*w)->Close());
  EXPECT_EQ((*w)->Write("x").message(), "write " + path + ": file already closed");
  EXPECT_TRUE((*w)->Sync().failed());
  EXPECT_TRUE((*w)->Close().failed());
}

}  // namespace
}  // namespace vesper::base
