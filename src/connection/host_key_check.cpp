/*
 * Builds a host key policy from the SSH settings and applies it to a server's key. A configured
 * fingerprint pins the key; otherwise the user's known_hosts file is used, first scanned for
 * @revoked entries for this host, whose keys are kept, and then checked through libssh. When that
 * file cannot be found, every key is refused as untrusted. Verify rejects a revoked key before
 * asking libssh whether the host is known.
 */
#include "connection/host_key_check.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "base/files.h"
#include "connection/ssh_log.h"

namespace vesper::connection {

namespace {

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  // Example: "  ab \n" yields "ab"; a string of only blanks yields an empty string.
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// The name under which OpenSSH files a host: "[host]:port" unless the port is 22.
std::string knownHostsName(const model::SSH& ssh) {
  // Example: host h with port 2222 is filed as "[h]:2222".
  if (ssh.port == 22) return ssh.host;
  return fmt::format("[{}]:{}", ssh.host, ssh.port);
}

base::Error notTrusted(const std::string& address, const std::string& fp) {
  return base::Error::New(
      fmt::format("SSH 主机尚未信任：{}，指纹 {}；请核实后填写主机指纹", address, fp));
}

base::Error changed(std::string why) {
  return base::Wrapf("SSH 主机密钥变更或验证失败: %w", base::Error::New(std::move(why)));
}

}  // namespace

base::Result<std::string> Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != SSH_OK) {
    return base::Error::New("computing the SSH host key fingerprint failed");
  }
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return base::Error::New("computing the SSH host key fingerprint failed");
  std::string out(text);
  ssh_string_free_char(text);
  return out;
}

base::Result<HostKeyCheck> HostKeyCallback(const model::SSH& ssh) {
  HostKeyCheck check;
  // A pinned fingerprint skips known_hosts entirely; it is trimmed so that Verify can compare it
  // as exact text.
  if (!ssh.fingerprint.empty()) {
    check.mode_ = HostKeyCheck::Mode::kPinned;
    check.fingerprint_ = trim(ssh.fingerprint);
    return check;
  }
  const char* home = std::getenv("HOME");
  // An empty HOME is treated the same as an unset one.
  if (home == nullptr || *home == '\0') {
    return base::Error::New("the home folder is unknown: HOME is not set");
  }
  check.path_ = base::JoinPath(home, ".ssh/known_hosts");
  struct stat st {};
  // Any stat failure, not only a missing file, selects kNoFile, in which Verify refuses every key.
  if (::stat(check.path_.c_str(), &st) != 0) {
    check.mode_ = HostKeyCheck::Mode::kNoFile;
    return check;
  }
  auto text = base::ReadFile(check.path_);
  if (!text) return text.error();
  check.mode_ = HostKeyCheck::Mode::kKnownHosts;
  check.libssh_file_ = check.path_;

  const std::string name = knownHostsName(ssh);
  std::istringstream lines(*text);
  std::string line;
  SshLogCapture log;
  for (int n = 1; std::getline(lines, line); n++) {
    std::string t = trim(line);
    // Only lines starting with @revoked followed by a blank are examined; the 8-character marker
    // is cut off and the rest parsed as an ordinary entry for this host's name.
    if (t.rfind("@revoked", 0) != 0 || t.size() < 9 || (t[8] != ' ' && t[8] != '\t')) continue;
    ssh_knownhosts_entry* entry = nullptr;
    int rc = ssh_known_hosts_parse_line(name.c_str(), trim(t.substr(8)).c_str(), &entry);
    if (rc == SSH_AGAIN) continue;  // another host's entry
    // Any other parse failure stops the whole check, quoting libssh's captured log when it wrote
    // one.
    if (rc != SSH_OK || entry == nullptr || entry->publickey == nullptr) {
      if (entry != nullptr) ssh_knownhosts_entry_free(entry);
      return base::Error::New(fmt::format("{} line {}: unreadable @revoked entry{}", check.path_, n,
                                          log.text().empty() ? "" : ": " + log.text()));
    }
    // The entry's key moves into revoked_, so freeing the entry afterwards leaves the kept key
    // intact.
    check.revoked_.emplace_back(entry->publickey);
    entry->publickey = nullptr;  // taken over
    ssh_knownhosts_entry_free(entry);
  }
  return check;
}

base::Error HostKeyCheck::Verify(ssh_session s, const std::string& address) const {
  ssh_key raw = nullptr;
  if (ssh_get_server_publickey(s, &raw) != SSH_OK || raw == nullptr) {
    return base::Error::New(ssh_get_error(s));
  }
  SshKey key(raw);
  auto fp = Fingerprint(key.get());
  if (!fp) return fp.error();

  // Pinned and no-file modes decide from the fingerprint alone.
  switch (mode_) {
    case Mode::kPinned:
      if (*fp == fingerprint_) return {};
      return base::Error::New(fmt::format("SSH 主机指纹不匹配：{}（实际 {}）", address, *fp));
    case Mode::kNoFile:
      return notTrusted(address, *fp);
    case Mode::kKnownHosts:
      break;
  }
  // Revoked keys are checked first, so a revoked key is refused even when known_hosts also lists
  // it as valid.
  for (const SshKey& r : revoked_) {
    if (ssh_key_cmp(key.get(), r.get(), SSH_KEY_CMP_PUBLIC) == 0) {
      return changed(fmt::format("host key {} is marked @revoked in {}", *fp, path_));
    }
  }
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      return {};
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      return notTrusted(address, *fp);
    case SSH_KNOWN_HOSTS_CHANGED:
      return changed(fmt::format("{} lists another key for this host (offered {})", path_, *fp));
    case SSH_KNOWN_HOSTS_OTHER:
      return changed(
          fmt::format("{} lists this host with keys of another type (offered {})", path_, *fp));
    // A libssh error falls through to the message carrying libssh's error text for the file.
    case SSH_KNOWN_HOSTS_ERROR:
      break;
  }
  return changed(fmt::format("reading {}: {}", path_, ssh_get_error(s)));
}

}  // namespace vesper::connection
