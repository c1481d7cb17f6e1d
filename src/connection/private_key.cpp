#include "connection/private_key.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/wipe.h"
#include "connection/key_source.h"
#include "connection/ssh_log.h"

namespace vesper::connection {

namespace {

// Reads the file into one buffer sized up front, so no stray copy of the key is left behind in
// released memory.
base::Result<std::string> readKeyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::SysError("open " + path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return base::SysError("stat " + path, e);
  }
  std::string out;
  out.resize(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2 + 4096);  // the file grew meanwhile
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      base::Wipe(out);
      return base::SysError("read " + path, e);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return out;
}

bool onlyBlanks(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// libssh would otherwise ask OpenSSL to prompt on the terminal for a missing passphrase.
int noPassphrase(const char*, char*, size_t, int, int, void*) { return -1; }

// One parse attempt; on failure returns libssh's complaint.
base::Result<SshKey> parse(const std::string& text, const char* passphrase) {
  SshLogCapture log;
  ERR_clear_error();  // a stale OpenSSL error would be reported as this key's
  ssh_key key = nullptr;
  int rc = ssh_pki_import_privkey_base64(text.c_str(), passphrase, noPassphrase, nullptr, &key);
  ERR_clear_error();
  if (rc == SSH_OK && key != nullptr) return SshKey(key);
  if (key != nullptr) ssh_key_free(key);
  if (!log.text().empty()) return base::Error::New(log.text());
  return base::Error::New(passphrase != nullptr
                              ? "the key could not be read with this passphrase"
                              : "the key could not be read (unknown format, or it needs a "
                                "passphrase)");
}

}  // namespace

base::Result<std::string> privateKeyBytes(const model::Secrets& secrets,
                                          const model::Source& source) {
  const std::string from = KeySource(source.ssh);
  if (from == "file") {
    auto text = readKeyFile(source.ssh.keyPath);
    if (!text) return base::Wrapf("读取 SSH 私钥文件: %w", text.error());
    return text;
  }
  if (from == "inline") {
    if (onlyBlanks(secrets.privateKey)) return base::Error::New("请粘贴 SSH 私钥");
    return secrets.privateKey;
  }
  return base::Error::New("SSH 私钥来源无效");
}

base::Result<SshKey> privateKeySigner(const model::Secrets& secrets, const model::Source& source) {
  auto text = privateKeyBytes(secrets, source);
  if (!text) return text.error();
  base::Result<SshKey> key = base::Error::New("no key");
  if (!secrets.passphrase.empty()) {
    key = parse(*text, secrets.passphrase.c_str());
    if (!key) {
      // Not encrypted after all: the passphrase was not needed.
      auto plain = parse(*text, nullptr);
      if (plain) key = std::move(plain);
    }
  } else {
    key = parse(*text, nullptr);
  }
  base::Wipe(*text);
  if (!key) return base::Wrapf("解析 SSH 私钥失败，请检查私钥格式和口令: %w", key.error());
  return key;
}

}  // namespace vesper::connection
