// The sandbox sshd (scripts/sandbox) as the tunnel tests see it: its port, users, client keys
// and host keys, sources that reach the MySQL source instance through it, a private HOME whose
// ~/.ssh/known_hosts a test writes, and process-wide descriptor and thread counts. Tests only.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/sandbox_server.h"
#include "model/records.h"

namespace vesper::connection::testing {

inline std::string SandboxState() {
  const char* v = std::getenv("VESPER_SANDBOX_STATE");
  return std::string(v != nullptr && *v != '\0' ? v : "/var/lib/vesper-sandbox") + "/ssh";
}
inline int SshPort() { return PortFromEnv("VESPER_SSH_PORT", 32222); }
inline const char* kKeyUser = "vesper-ssh";
inline const char* kPasswordUser = "vesper-sshpw";

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path << " (is scripts/sandbox start done?)";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
inline std::string FirstLine(const std::string& path) {
  std::string t = ReadText(path);
  return t.substr(0, t.find('\n'));
}

inline std::string KeyPath(const std::string& name) { return SandboxState() + "/keys/" + name; }
inline std::string Passphrase() { return FirstLine(KeyPath("passphrase")); }
inline std::string SshPassword() { return FirstLine(SandboxState() + "/password"); }

// "TYPE BASE64" of a public key file, without its comment.
inline std::string PublicKey(const std::string& pub_file) {
  std::istringstream in(FirstLine(pub_file));
  std::string type, blob;
  in >> type >> blob;
  return type + " " + blob;
}
inline std::string HostKey(const std::string& type) {  // "ed25519" or "rsa"
  return PublicKey(SandboxState() + "/ssh_host_" + type + "_key.pub");
}
inline std::string OtherHostKey() {
  return PublicKey(SandboxState() + "/other_host_ed25519_key.pub");
}

// OpenSSH's own SHA-256 fingerprint of a public key file, as ssh-keygen prints it.
inline std::string FingerprintOf(const std::string& pub_file) {
  std::string cmd = "ssh-keygen -l -E sha256 -f '" + pub_file + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  char line[512] = {};
  std::string out = fgets(line, sizeof line, p) != nullptr ? line : "";
  pclose(p);
  std::istringstream in(out);
  std::string bits, fp;
  in >> bits >> fp;
  return fp;
}
inline std::string HostFingerprint(const std::string& type) {
  return FingerprintOf(SandboxState() + "/ssh_host_" + type + "_key.pub");
}

// The SSH address text of the sandbox server.
inline std::string SshAddress() { return "127.0.0.1:" + std::to_string(SshPort()); }
// How OpenSSH files the sandbox server in known_hosts.
inline std::string KnownHostsName() { return "[127.0.0.1]:" + std::to_string(SshPort()); }

// `user`'s source, reached through the sandbox sshd with the key user and the key file `key`.
// The host key is pinned, so these sources do not depend on HOME.
inline model::Source ViaSsh(const TestUser& user, const std::string& key = "ed25519") {
  model::Source s = user.source();
  s.ssh.enabled = true;
  s.ssh.host = "127.0.0.1";
  s.ssh.port = SshPort();
  s.ssh.user = kKeyUser;
  s.ssh.auth = "key";
  s.ssh.keyPath = KeyPath(key);
  s.ssh.fingerprint = HostFingerprint("ed25519");
  return s;
}

// Points HOME at a fresh temporary folder for the life of the object (HOME is process-wide:
// tests that use this run one at a time in their process).
class PrivateHome {
 public:
  PrivateHome() {
    const char* old = std::getenv("HOME");
    if (old != nullptr) old_ = old;
    char tmpl[] = "/tmp/vesper-home-XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("HOME", dir_.c_str(), 1);
  }
  ~PrivateHome() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  const std::string& dir() const { return dir_; }
  std::string KnownHosts() const { return dir_ + "/.ssh/known_hosts"; }
  void WriteKnownHosts(const std::string& text) const {
    mkdir((dir_ + "/.ssh").c_str(), 0700);
    std::ofstream(KnownHosts(), std::ios::binary) << text;
  }

 private:
  std::string dir_;
  std::optional<std::string> old_;
};

inline int CountEntries(const char* dir) {
  DIR* d = opendir(dir);
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') n++;
  }
  closedir(d);
  return n - (std::string(dir) == "/proc/self/fd" ? 1 : 0);  // opendir's own descriptor
}
inline int OpenDescriptors() { return CountEntries("/proc/self/fd"); }
inline int Threads() { return CountEntries("/proc/self/task"); }

}  // namespace vesper::connection::testing
