/*
 * Buffered file streams over raw descriptors. Each open, read, write and fsync is retried on
 * EINTR. The reader serves small reads from a 128 KiB buffer it fills on demand and passes large
 * reads straight to the file. The writer collects data in a 256 KiB buffer and writes it out when
 * full, on Sync and on Close. It keeps its first write error and returns it from later calls, and
 * ENOENT errors are wrapped so they match ErrNotExist.
 */
#include "base/file_stream.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/files.h"

namespace vesper::base {

namespace {

constexpr size_t kReadBuffer = 128 * 1024;
constexpr size_t kWriteBuffer = 256 * 1024;
// One system call moves at most this much; larger requests are split.
constexpr size_t kMaxIO = size_t{1} << 30;

// Keeps the OS message, and for ENOENT wraps it so that Is(err, ErrNotExist) holds.
Error PathError(std::string_view op, const std::string& path, int errnum) {
  Error err = SysError(fmt::format("{} {}", op, path), errnum);
  if (errnum == ENOENT) return Error::Wrap(err.message(), ErrNotExist);
  return err;
}

Error ClosedError(std::string_view op, const std::string& path) {
  return Error::New(fmt::format("{} {}: file already closed", op, path));
}

}  // namespace

FileReader::FileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

FileReader::~FileReader() { ::close(fd_); }

Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return PathError("open", path, errno);
  return std::unique_ptr<FileReader>(new FileReader(fd, path));
}

Result<size_t> FileReader::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  // The buffer is refilled only after it is fully consumed. While bytes remain, a read returns at
  // most what is buffered, even if n is larger.
  if (pos_ == end_) {
    // Large requests go straight to the file; small ones are batched through the buffer.
    const bool direct = n >= kReadBuffer;
    if (!direct && !buf_) buf_ = std::make_unique<char[]>(kReadBuffer);
    char* dst = direct ? buf : buf_.get();
    const size_t want = direct ? std::min(n, kMaxIO) : kReadBuffer;
    ssize_t got;
    do {
      got = ::read(fd_, dst, want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return PathError("read", path_, errno);
    // A direct read returns whatever the file gave, and a zero-byte fill means end of file. In
    // both cases the buffer stays empty. For example, n of 200 KiB issues a single read of up to
    // 200 KiB.
    if (direct || got == 0) return static_cast<size_t>(got);
    pos_ = 0;
    end_ = static_cast<size_t>(got);
  }
  // For example, with 100 bytes buffered and n = 300, this returns 100 and the caller reads again
  // for the rest.
  const size_t take = std::min(n, end_ - pos_);
  std::memcpy(buf, buf_.get() + pos_, take);
  pos_ += take;
  return take;
}

FileWriter::FileWriter(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), buf_(std::make_unique<char[]>(kWriteBuffer)) {}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<FileWriter>> FileWriter::Create(const std::string& path, Mode mode,
                                                       mode_t perm) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  flags |= mode == Mode::kExclusive ? O_EXCL : O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, perm);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return PathError("open", path, errno);
  return std::unique_ptr<FileWriter>(new FileWriter(fd, path));
}

// Loops over partial writes. A failure is stored in failed_, so later Write, Flush and Sync calls
// return it.
Error FileWriter::WriteAll(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd_, p, std::min(n, kMaxIO));
    if (put < 0) {
      if (errno == EINTR) continue;
      failed_ = PathError("write", path_, errno);
      return failed_;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return Error();
}

Error FileWriter::Flush() {
  if (failed_) return failed_;
  const size_t n = len_;
  // len_ is reset before writing, so after a failure the buffered bytes are dropped, not sent
  // again.
  len_ = 0;
  return WriteAll(buf_.get(), n);
}

Error FileWriter::Write(std::string_view data) {
  if (fd_ < 0) return ClosedError("write", path_);
  if (failed_) return failed_;
  // Data that does not fit flushes the buffer first. Data of at least the buffer size then
  // bypasses the buffer; smaller data goes into the now empty buffer. For example, 200 KiB
  // buffered plus a 100 KiB write sends 200 KiB, then copies the 100 KiB.
  if (len_ + data.size() > kWriteBuffer) {
    if (Error err = Flush()) return err;
    if (data.size() >= kWriteBuffer) return WriteAll(data.data(), data.size());
  }
  std::memcpy(buf_.get() + len_, data.data(), data.size());
  len_ += data.size();
  return Error();
}

Error FileWriter::Sync() {
  if (fd_ < 0) return ClosedError("sync", path_);
  if (Error err = Flush()) return err;
  int rc;
  do {
    rc = ::fsync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return PathError("sync", path_, errno);
  return Error();
}

Error FileWriter::Close() {
  if (fd_ < 0) return ClosedError("close", path_);
  Error err = Flush();
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  const int rc = ::close(fd_);
  // errno is saved right after close, before the later steps can change it.
  const int close_errno = errno;
  fd_ = -1;
  // A flush error takes precedence over a close error.
  if (err) return err;
  if (rc != 0) return PathError("close", path_, close_errno);
  return Error();
}

}  // namespace vesper::base
