// Host-key trust for an SSH login, in one of three modes fixed when the check is built: a pinned
// SHA-256 fingerprint, the user's ~/.ssh/known_hosts, or (no such file) trust in nothing.
// HostKeyCallback fails, before any network traffic, when the home folder is unknown or the
// known_hosts file cannot be read. One thread at a time.
#pragma once

#include <libssh/libssh.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "connection/ssh_key.h"
#include "model/records.h"

namespace vesper::connection {

class HostKeyCheck {
 public:
  enum class Mode { kPinned, kKnownHosts, kNoFile };

  // The file to give libssh as SSH_OPTIONS_KNOWNHOSTS: libssh prefers the host-key types listed
  // there for the host, so the other modes give it /dev/null and get the default type.
  const std::string& knownHostsFile() const { return libssh_file_; }
  Mode mode() const { return mode_; }

  // Judges the host key of the handshaken session `s`; `address` is the SSH server's address
  // text used in the messages. Success means trusted.
  base::Error Verify(ssh_session s, const std::string& address) const;

 private:
  friend base::Result<HostKeyCheck> HostKeyCallback(const model::SSH& ssh);
  Mode mode_ = Mode::kNoFile;
  std::string fingerprint_;  // pinned, trimmed
  std::string path_;         // the user's known_hosts
  std::string libssh_file_ = "/dev/null";
  std::vector<SshKey> revoked_;  // "@revoked" keys for this host, which libssh itself ignores
};

base::Result<HostKeyCheck> HostKeyCallback(const model::SSH& ssh);

// OpenSSH's form of a key's SHA-256 fingerprint: "SHA256:" and 43 Base64 characters.
base::Result<std::string> Fingerprint(ssh_key key);

}  // namespace vesper::connection
