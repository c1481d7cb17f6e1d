/*
 * Whole-file helpers over POSIX calls: atomic replacement through a temporary file and rename,
 * whole-file reads and recursive directory creation. Errors go through PathError, which wraps
 * ENOENT so callers can match ErrNotExist.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/random.h"

namespace vesper::base {

const Error ErrNotExist = Error::Sentinel("file does not exist");

namespace {

Error PathError(std::string_view op, const std::string& path, int errnum) {
  Error err = SysError(std::string(op) + " " + path, errnum);
  if (errnum == ENOENT) return Error::Wrap(err.message(), ErrNotExist);
  return err;
}

Error WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name);
  return out;
}

Error WriteFileAtomic(const std::string& path, std::string_view content,
                      std::string_view temp_prefix) {
  // Finds the directory holding path. It is "." when there is no slash, "/" for a top-level path
  // such as "/x", and otherwise everything before the last slash; for example, "a/b/c" gives
  // "a/b".
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);

  std::string temp;
  int fd = -1;
  // O_EXCL makes creation fail when the name exists. Only EEXIST leads to another random name, for
  // up to 16 tries.
  for (int attempt = 0; attempt < 16 && fd < 0; attempt++) {
    temp = JoinPath(dir, std::string(temp_prefix) + RandomHex(8));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return PathError("create", temp, errno);
  }
  if (fd < 0) return PathError("create", temp, EEXIST);

  // Each step runs only if the earlier ones succeeded, except close, which always runs. The first
  // error is the one reported.
  Error err = WriteAll(fd, content, temp);
  if (!err && ::fsync(fd) != 0) err = PathError("sync", temp, errno);
  if (::close(fd) != 0 && !err) err = PathError("close", temp, errno);
  // A rename within one directory replaces path in a single step, so readers see either the old
  // content or the new.
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = PathError("rename", path, errno);
  if (err) {
    ::unlink(temp.c_str());
    return err;
  }
  // Make the rename itself durable; failing to sync the directory leaves a correct file.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return PathError("read", path, e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Error MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return Error::New("mkdir: empty path");
  // Calls mkdir on each prefix that ends before a slash. The search starts at index 1 so a leading
  // "/" is not tried as an empty path; for example, "/a/b" tries "/a" and then "/a/b". EEXIST is
  // accepted at every level.
  for (size_t pos = 1;; pos++) {
    pos = path.find('/', pos);
    std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return PathError("mkdir", part, errno);
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  // EEXIST can also mean a non-directory file has that name, so the final path is checked with
  // stat.
  if (::stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  if (!S_ISDIR(st.st_mode)) return PathError("mkdir", path, ENOTDIR);
  // chmod sets the mode exactly, without the umask that mkdir applies. It also applies to a
  // directory that already existed.
  if (::chmod(path.c_str(), mode) != 0) return PathError("chmod", path, errno);
  return {};
}

}  // namespace vesper::base
