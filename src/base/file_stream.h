// Files as byte streams: a buffered reader and a buffered writer over a POSIX descriptor,
// opened by path. Every error names the path and the OS reason; a missing file is recognisable
// as ErrNotExist. One thread uses a stream at a time.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace vesper::base {

class FileReader final : public ByteReader {
 public:
  // Opens `path` for reading.
  static Result<std::unique_ptr<FileReader>> Open(const std::string& path);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  Result<size_t> Read(char* buf, size_t n) override;
  const std::string& path() const { return path_; }

 private:
  FileReader(int fd, std::string path);
  int fd_;
  std::string path_;
  std::unique_ptr<char[]> buf_;  // small reads are served from here
  size_t pos_ = 0, end_ = 0;
};

class FileWriter final : public ByteWriter {
 public:
  enum class Mode {
    kTruncate,   // create, or empty an existing file
    kExclusive,  // create; fail when the path exists
  };
  // Opens `path` for writing; a new file gets `perm` (before the umask).
  static Result<std::unique_ptr<FileWriter>> Create(const std::string& path,
                                                    Mode mode = Mode::kTruncate,
                                                    mode_t perm = 0600);
  // Destroying a writer that was not closed discards its buffer and closes the descriptor.
  ~FileWriter() override;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  Error Write(std::string_view data) override;
  // Writes the buffer out and fsyncs the file; the writer stays open.
  Error Sync();
  // Writes the buffer out and closes the descriptor without fsync.
  Error Close() override;
  const std::string& path() const { return path_; }

 private:
  FileWriter(int fd, std::string path);
  Error Flush();
  Error WriteAll(const char* p, size_t n);
  int fd_;
  std::string path_;
  std::unique_ptr<char[]> buf_;
  size_t len_ = 0;
  Error failed_;  // the first write error; later calls repeat it
};

}  // namespace vesper::base
