// Scratch files and directories in the system's temporary folder ($TMPDIR, else /tmp), named
// "vesper-" + purpose + "-" + a random part and private to the user (0600 files, 0700
// directories). The guard removes its path (directories with their content) when destroyed,
// on every way out; Release keeps it. Creation errors name the path and the OS reason. A guard
// belongs to one thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vesper::base {

class TempDir {
 public:
  // A new empty directory, e.g. Create("copy") gives "/tmp/vesper-copy-k3J9xQ".
  static Result<TempDir> Create(std::string_view purpose);

  TempDir() = default;  // guards nothing
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the guard holds nothing.
  const std::string& path() const { return path_; }
  // Stops guarding and returns the path, which then stays on disk.
  std::string Release();
  // Removes the directory now and reports what went wrong; the guard then holds nothing.
  Error Remove();

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

class TempFile {
 public:
  // A new empty file, e.g. Create("sql") gives "/tmp/vesper-sql-Yp02aZ". It is closed; open
  // it by path.
  static Result<TempFile> Create(std::string_view purpose);

  TempFile() = default;  // guards nothing
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Empty when the guard holds nothing.
  const std::string& path() const { return path_; }
  // Stops guarding and returns the path, which then stays on disk.
  std::string Release();
  // Removes the file now and reports what went wrong; the guard then holds nothing.
  Error Remove();

 private:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace vesper::base
