/*
 * Keeps each source's secrets in a separate encrypted file. Open creates the directory and reads
 * the 32-byte key, or creates one when no ".enc" files exist yet; in both cases it restricts the
 * key file to its owner. Get decrypts a nonce-prefixed file using the id as associated data and
 * decodes the JSON inside. Set encodes, seals with a fresh random nonce and writes the file
 * atomically. Delete removes the file. The key and plaintext buffers are wiped once they are no
 * longer needed.
 */
#include "store/local_vault.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/aead.h"
#include "base/files.h"
#include "base/random.h"
#include "base/wipe.h"
#include "model/json.h"

namespace vesper::store {

using base::Error;
using base::Result;

// Get returns this when an id's file does not exist, and callers compare against it with base::Is.
const Error ErrCredentialsMissing = Error::Sentinel(
    "此连接的凭据尚未完整存入本机，请编辑连接重新填写数据库密码、SSH "
    "密码、私钥或私钥口令；不会读取旧钥匙串");

namespace {

// A 32-byte key for AES-256. Each file starts with a 12-byte nonce, followed by the sealed output.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;

// True when any entry's extension (from its last ".") is ".enc".
Result<bool> HasEncryptedFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::SysError("open " + dir, errno);
  bool found = false;
  // readdir returns null both at the end of the directory and on error, so only errno, cleared
  // here, tells the two apart.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    auto dot = name.rfind('.');
    // Only the last extension counts: "a.enc" matches, "a.enc.bak" does not.
    if (dot != std::string_view::npos && name.substr(dot) == ".enc") found = true;
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return base::SysError("read " + dir, err);
  return found;
}

Error CreateKeyFile(const std::string& path, const std::string& key) {
  // O_EXCL makes the open fail if the file already exists, so an existing key is never
  // overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return base::SysError("open " + path, errno);
  Error err;
  ssize_t n = ::write(fd, key.data(), key.size());
  if (n < 0) {
    err = base::SysError("write " + path, errno);
  } else if (static_cast<size_t>(n) != key.size()) {
    err = base::SysError("write " + path, EIO);
  }
  // A close failure is reported only when the write itself succeeded.
  if (::close(fd) != 0 && !err) err = base::SysError("close " + path, errno);
  return err;
}

}  // namespace

Result<std::unique_ptr<LocalVault>> LocalVault::Open(const std::string& dir) {
  if (Error err = base::MakeDirs(dir, 0700)) return err;
  std::string key_path = base::JoinPath(dir, "key");
  auto read = base::ReadFile(key_path);
  std::string key;
  if (!read.ok()) {
    // Only a key file that does not exist leads to creating a key; any other read failure is
    // returned.
    if (!base::Is(read.error(), base::ErrNotExist)) return read.error();
    auto has = HasEncryptedFiles(dir);
    if (!has.ok()) return has.error();
    // A new key could not decrypt the existing files, so creating one is refused.
    if (*has) return Error::New("本地凭据密钥缺失，请恢复备份；不会覆盖已有凭据");
    key = base::RandomBytes(kKeySize);
    if (Error err = CreateKeyFile(key_path, key)) {
      base::Wipe(key);
      return err;
    }
  } else {
    key = std::move(read).value();
  }
  // Applies to both a read key and a new one; a truncated or padded key file fails here.
  if (key.size() != kKeySize) {
    base::Wipe(key);
    return Error::New("本地凭据密钥损坏");
  }
  // Runs on every open, so an existing key file with wider permissions is tightened to 0600.
  if (::chmod(key_path.c_str(), 0600) != 0) {
    base::Wipe(key);
    return base::SysError("chmod " + key_path, errno);
  }
  return std::unique_ptr<LocalVault>(new LocalVault(dir, std::move(key)));
}

LocalVault::~LocalVault() { base::Wipe(key_); }

Result<std::string> LocalVault::path(const std::string& id) const {
  // Rejects empty ids, "." and "..", and any id containing "/" or NUL (the view's explicit length
  // 2 includes the NUL), so the path stays directly inside dir_.
  if (id.empty() || id == "." || id == ".." ||
      id.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return Error::New("无效数据源标识");
  }
  return base::JoinPath(dir_, id + ".enc");
}

Result<model::Secrets> LocalVault::Get(const std::string& id) {
  std::lock_guard lock(mu_);
  auto p = path(id);
  if (!p.ok()) return p.error();
  auto data = base::ReadFile(*p);
  if (!data.ok()) {
    if (base::Is(data.error(), base::ErrNotExist)) return ErrCredentialsMissing;
    return data.error();
  }
  // A file too short to hold a nonce is treated as damaged.
  if (data->size() < kNonceSize) return Error::New("本地凭据文件损坏");
  std::string_view all = *data;
  // The id is the associated data, so a file copied under another id's name fails authentication.
  auto plain = base::OpenAESGCM(key_, all.substr(0, kNonceSize), all.substr(kNonceSize), id);
  if (!plain.ok()) {
    if (base::Is(plain.error(), base::ErrAuthentication)) return Error::New("本地凭据校验失败");
    return plain.error();
  }
  auto secrets = model::Decode<model::Secrets>(*plain);
  base::Wipe(*plain);
  return secrets;
}

Error LocalVault::Set(const std::string& id, const model::Secrets& secrets) {
  std::lock_guard lock(mu_);
  auto p = path(id);
  if (!p.ok()) return p.error();
  std::string json = model::Encode(secrets);
  std::string nonce = base::RandomBytes(kNonceSize);
  auto sealed = base::SealAESGCM(key_, nonce, json, id);
  base::Wipe(json);
  if (!sealed.ok()) return sealed.error();
  std::string content = nonce + *sealed;
  return base::WriteFileAtomic(*p, content, ".secret-");
}

Error LocalVault::Delete(const std::string& id) {
  std::lock_guard lock(mu_);
  auto p = path(id);
  if (!p.ok()) return p.error();
  // A file that is already absent counts as deleted.
  if (::unlink(p->c_str()) != 0 && errno != ENOENT) return base::SysError("remove " + *p, errno);
  return {};
}

// Takes no lock. An invalid id counts as missing, while a stat failure other than ENOENT reports
// the file as present.
bool LocalVault::Missing(const std::string& id) {
  auto p = path(id);
  if (!p.ok()) return true;
  struct stat st {};
  if (::stat(p->c_str(), &st) == 0) return false;
  return errno == ENOENT;
}

}  // namespace vesper::store
