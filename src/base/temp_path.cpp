/*
 * Creates uniquely named scratch directories and files from a template under $TMPDIR or /tmp, and
 * ties each path to a move-only guard that deletes it. Template checks the purpose and builds the
 * name; mkdtemp or mkostemp replace the six X's and create the entry. Destruction, move assignment
 * and Remove delete the held path; move construction, move assignment and Release empty the
 * source, so a path is removed only by the guard now holding it. Deletion errors in the destructor
 * and in move assignment are dropped; Remove returns them.
 */
#include "base/temp_path.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vesper::base {

namespace {

// "<temp folder>/vesper-<purpose>-XXXXXX", the form mkdtemp and mkstemp fill in.
Result<std::string> Template(std::string_view purpose) {
  // A slash in the purpose would turn the name into a path under another directory.
  if (purpose.empty() || purpose.find('/') != std::string_view::npos) {
    return Error::New(fmt::format("invalid temporary name purpose \"{}\"", purpose));
  }
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && env[0] != '\0' ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Trailing slashes were dropped above, so TMPDIR=/tmp/ gives /tmp/vesper-..., and a bare / gives
  // /vesper-... without a doubled slash.
  if (dir != "/") dir += '/';
  return fmt::format("{}vesper-{}-XXXXXX", dir, purpose);
}

Error RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Error::New(fmt::format("remove {}: {}", path, ec.message()));
  return Error();
}

Error RemoveFile(const std::string& path) {
  // A file that is already gone counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return SysError(fmt::format("remove {}", path), errno);
  }
  return Error();
}

}  // namespace

Result<TempDir> TempDir::Create(std::string_view purpose) {
  auto tpl = Template(purpose);
  if (!tpl.ok()) return tpl.error();
  std::string path = std::move(*tpl);
  // mkdtemp creates the directory with mode 0700 whatever the umask.
  if (::mkdtemp(path.data()) == nullptr) {
    return SysError(fmt::format("create temporary directory {}", path), errno);
  }
  return TempDir(std::move(path));
}

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(path_);
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // The path held so far is removed before this guard takes over the other's path.
    if (!path_.empty()) RemoveTree(path_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

std::string TempDir::Release() { return std::exchange(path_, {}); }

Error TempDir::Remove() {
  if (path_.empty()) return Error();
  Error err = RemoveTree(path_);
  path_.clear();
  return err;
}

Result<TempFile> TempFile::Create(std::string_view purpose) {
  auto tpl = Template(purpose);
  if (!tpl.ok()) return tpl.error();
  std::string path = std::move(*tpl);
  // mkostemp creates the file with mode 0600; the descriptor is not needed afterwards.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return SysError(fmt::format("create temporary file {}", path), errno);
  ::close(fd);
  return TempFile(std::move(path));
}

TempFile::~TempFile() {
  if (!path_.empty()) RemoveFile(path_);
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) RemoveFile(path_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

std::string TempFile::Release() { return std::exchange(path_, {}); }

Error TempFile::Remove() {
  if (path_.empty()) return Error();
  Error err = RemoveFile(path_);
  path_.clear();
  return err;
}

}  // namespace vesper::base
