// Logging in through the sandbox sshd: key forms and password, private-key errors, host-key
// trust in its three modes, and cancellation of an opening.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "connection/open.h"
#include "connection/session.h"
#include "support/sandbox_server.h"
#include "integration/connection/ssh_sandbox.h"

namespace vesper::connection {
namespace {

using namespace std::chrono_literals;
using namespace testing;

std::string StartOf(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }

// Opens, runs a query through the tunnel, and checks the endpoint is the tunnel's local end.
void ExpectWorks(const model::Source& source, const model::Secrets& secrets) {
  auto s = Open(base::Background(), source, secrets);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ((*s)->endpoint().host, "127.0.0.1");
  EXPECT_NE((*s)->endpoint().port, source.port);
  auto rows = (*s)->Query(base::Background(), "SELECT CURRENT_USER(), 6*7");
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(rows->rows.at(0).at(1), "42");
  // The server sees the SSH server's address, which is this machine here.
  EXPECT_EQ(StartOf(*rows->rows.at(0).at(0), source.user.size()), source.user);
}

struct LoginCase {
  const char* name;
  const char* key;  // key file in the sandbox, or nullptr for the password user
  bool passphrase;
  bool inline_key;
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class SshLogin : public ::testing::TestWithParam<LoginCase> {};

TEST_P(SshLogin, OpensASessionThroughTheTunnel) {
  const LoginCase& c = GetParam();
  TestUser user;
  model::Source source = ViaSsh(user, c.key != nullptr ? c.key : "ed25519");
  model::Secrets secrets = user.secrets();
  if (c.key == nullptr) {
    source.ssh.user = kPasswordUser;
    source.ssh.auth = "password";
    source.ssh.keyPath.clear();
    secrets.sshPassword = SshPassword();
  }
  if (c.passphrase) secrets.passphrase = Passphrase();
  if (c.inline_key) {
    secrets.privateKey = ReadText(source.ssh.keyPath);
    source.ssh.keySource = "inline";
    source.ssh.keyPath.clear();
  }
  ExpectWorks(source, secrets);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SshLogin,
    ::testing::Values(LoginCase{"PemRsa", "rsa_pem", false, false},
                      LoginCase{"OpenSshEd25519", "ed25519", false, false},
                      LoginCase{"EncryptedOpenSsh", "ed25519_enc", true, false},
                      LoginCase{"EncryptedPem", "rsa_pem_enc", true, false},
                      LoginCase{"NeedlessPassphrase", "rsa_pem", true, false},
                      LoginCase{"NeedlessPassphraseOpenSsh", "ed25519", true, false},
                      LoginCase{"PastedOpenSsh", "ed25519", false, true},
                      LoginCase{"PastedEncryptedPem", "rsa_pem_enc", true, true},
                      LoginCase{"Password", nullptr, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

const char* kParseFailed = "解析 SSH 私钥失败，请检查私钥格式和口令: ";

struct KeyErrorCase {
  const char* name;
  const char* key_source;  // "file" or "inline"
  const char* key;         // file in the sandbox, path, or pasted text
  const char* passphrase;  // nullptr: none; "*": the right one
  std::string want;        // the whole message, or its start when it ends in ": "
};

void PrintTo(const KeyErrorCase& c, std::ostream* os) { *os << c.name; }

class SshKeyError : public ::testing::TestWithParam<KeyErrorCase> {};

TEST_P(SshKeyError, FailsWithTheKeyMessage) {
  const KeyErrorCase& c = GetParam();
  TestUser user;
  model::Source source = ViaSsh(user);
  model::Secrets secrets = user.secrets();
  source.ssh.keySource = c.key_source;
  if (std::string(c.key_source) == "inline") {
    source.ssh.keyPath.clear();
    secrets.privateKey = c.key;
  } else {
    source.ssh.keyPath = c.key[0] == '/' ? c.key : KeyPath(c.key);
  }
  if (c.passphrase != nullptr) secrets.passphrase = c.passphrase;
  auto s = Open(base::Background(), source, secrets);
  ASSERT_FALSE(s);
  const std::string& got = s.error().message();
  if (c.want.size() >= 2 && c.want.substr(c.want.size() - 2) == ": ") {
    EXPECT_EQ(StartOf(got, c.want.size()), c.want) << got;
    EXPECT_GT(got.size(), c.want.size()) << "the cause is missing";
  } else {
    EXPECT_EQ(got, c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SshKeyError,
    ::testing::Values(
        KeyErrorCase{"WrongPassphraseOpenSsh", "file", "ed25519_enc", "wrong", kParseFailed},
        KeyErrorCase{"WrongPassphrasePem", "file", "rsa_pem_enc", "wrong", kParseFailed},
        KeyErrorCase{"MissingPassphrase", "file", "ed25519_enc", nullptr, kParseFailed},
        KeyErrorCase{"NotAKey", "inline", "-----BEGIN OPENSSH PRIVATE KEY-----\nxx\n", nullptr,
                     kParseFailed},
        KeyErrorCase{"MissingFile", "file", "/nonexistent/vesper-key", nullptr,
                     "读取 SSH 私钥文件: open /nonexistent/vesper-key: No such file or directory"},
        KeyErrorCase{"FolderAsFile", "file", "/tmp", nullptr,
                     "读取 SSH 私钥文件: read /tmp: Is a directory"},
        KeyErrorCase{"BlankPaste", "inline", " \n\t ", nullptr, "请粘贴 SSH 私钥"},
        KeyErrorCase{"UnknownKeySource", "agent", "", nullptr, "SSH 私钥来源无效"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SshLoginFailure, WrongPasswordIsTheServersRefusal) {
  TestUser user;
  model::Source source = ViaSsh(user);
  source.ssh.user = kPasswordUser;
  source.ssh.auth = "password";
  model::Secrets secrets = user.secrets();
  secrets.sshPassword = "not-the-password";
  auto s = Open(base::Background(), source, secrets);
  ASSERT_FALSE(s);
  EXPECT_EQ(StartOf(s.error().message(), 30), "ssh: handshake failed: Access ")
      << s.error().message();
}

TEST(SshLoginFailure, NetworkErrorsNameTheAddress) {
  TestUser user;
  model::Source source = ViaSsh(user);
  source.ssh.port = 1;  // nothing listens there
  auto s = Open(base::Background(), source, user.secrets());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "dial tcp 127.0.0.1:1: connect: Connection refused");

  // An IPv6 literal is written in brackets; whether ::1 exists here does not matter.
  source.ssh.host = "::1";
  source.ssh.port = SshPort();
  s = Open(base::Background(), source, user.secrets());
  ASSERT_FALSE(s);
  const std::string want = "dial tcp [::1]:" + std::to_string(SshPort()) + ": ";
  EXPECT_EQ(StartOf(s.error().message(), want.size()), want) << s.error().message();
}

// Host-key trust. Every case uses the key user with a pinned fingerprint, or none and a
// known_hosts file in a private HOME.
struct TrustCase {
  const char* name;
  std::string fingerprint;                 // "" for known_hosts mode
  std::optional<std::string> known_hosts;  // nullopt: no file
  std::string want;  // "" for success; else the message, with ACTUAL for the real fingerprint
};

std::string Listed(const std::string& key) { return KnownHostsName() + " " + key + "\n"; }

std::vector<TrustCase> TrustCases() {
  const std::string fp = HostFingerprint("ed25519");
  const std::string mismatch =
      "ssh: handshake failed: SSH 主机指纹不匹配：" + SshAddress() + "（实际 ACTUAL）";
  const std::string untrusted = "ssh: handshake failed: SSH 主机尚未信任：" + SshAddress() +
                                "，指纹 ACTUAL；请核实后填写主机指纹";
  const std::string changed = "ssh: handshake failed: SSH 主机密钥变更或验证失败: ";
  std::string lower = fp;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return {
      {"PinnedMatch", fp, std::nullopt, ""},
      {"PinnedMatchDespiteKnownHosts", fp, Listed(OtherHostKey()), ""},
      {"PinnedWithBlanksAround", " \t" + fp + "\n", std::nullopt, ""},
      {"PinnedWrongValue", "SHA256:" + std::string(43, 'A'), std::nullopt, mismatch},
      {"PinnedLowerCase", lower, std::nullopt, mismatch},
      {"PinnedWithoutPrefix", fp.substr(7), std::nullopt, mismatch},
      {"NoKnownHostsFile", "", std::nullopt, untrusted},
      {"HostNotListed", "", "otherhost " + HostKey("ed25519") + "\n", untrusted},
      {"Listed", "", "# comment\n\n" + Listed(HostKey("ed25519")), ""},
      {"ListedWithRsaOnly", "", Listed(HostKey("rsa")), ""},
      {"ListedUnderPort22Only", "", "127.0.0.1 " + HostKey("ed25519") + "\n", untrusted},
      {"ListedWithAnotherKey", "", Listed(OtherHostKey()), changed},
      {"Revoked", "", "@revoked " + Listed(HostKey("ed25519")) + Listed(HostKey("ed25519")),
       changed},
      {"RevokedForEveryHost", "",
       "@revoked * " + HostKey("ed25519") + "\n" + Listed(HostKey("ed25519")), changed},
      {"RevokedOtherKeyOnly", "",
       "@revoked * " + OtherHostKey() + "\n" + Listed(HostKey("ed25519")), ""},
  };
}

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class SshTrust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(SshTrust, DecidesByMode) {
  const TrustCase& c = GetParam();
  PrivateHome home;
  if (c.known_hosts) home.WriteKnownHosts(*c.known_hosts);
  TestUser user;
  model::Source source = ViaSsh(user);
  source.ssh.fingerprint = c.fingerprint;
  auto s = Open(base::Background(), source, user.secrets());
  if (c.want.empty()) {
    ASSERT_TRUE(s) << s.error().message();
    auto rows = (*s)->Query(base::Background(), "SELECT 1");
    EXPECT_TRUE(rows) << rows.error().message();
    return;
  }
  ASSERT_FALSE(s);
  std::string want = c.want;
  if (auto at = want.find("ACTUAL"); at != std::string::npos) {
    want.replace(at, 6, HostFingerprint("ed25519"));
  }
  const std::string& got = s.error().message();
  if (want.substr(want.size() - 2) == ": ") {
    EXPECT_EQ(StartOf(got, want.size()), want) << got;
    EXPECT_GT(got.size(), want.size()) << "the cause is missing";
  } else {
    EXPECT_EQ(got, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SshTrust, ::testing::ValuesIn(TrustCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SshTrustSetup, KnownHostsProblemsEndTheOpeningBeforeAnyTraffic) {
  TestUser user;
  model::Source source = ViaSsh(user);
  source.ssh.fingerprint.clear();
  source.ssh.port = 1;  // a dial would fail with another message
  {
    PrivateHome home;
    mkdir((home.dir() + "/.ssh").c_str(), 0700);
    mkdir(home.KnownHosts().c_str(), 0700);  // a folder where the file should be
    auto s = Open(base::Background(), source, user.secrets());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "read " + home.KnownHosts() + ": Is a directory");
  }
  {
    PrivateHome home;
    home.WriteKnownHosts("@revoked [127.0.0.1]:1 ssh-ed25519 AAAAbroken\n");
    auto s = Open(base::Background(), source, user.secrets());
    ASSERT_FALSE(s);
    const std::string want = home.KnownHosts() + " line 1: ";
    EXPECT_EQ(StartOf(s.error().message(), want.size()), want) << s.error().message();
  }
  {
    PrivateHome home;
    unsetenv("HOME");
    auto s = Open(base::Background(), source, user.secrets());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "the home folder is unknown: HOME is not set");
  }
}

// Accepts TCP connections and never says a word.
class MuteServer {
 public:
  MuteServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
  }
  ~MuteServer() {
    for (int c : held_) close(c);
    close(fd_);
  }
  int port() const { return port_; }
  // Blocks until a client connects, and keeps the connection open.
  void AwaitClient() {
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(c, 0);
    held_.push_back(c);
  }

 private:
  int fd_;
  int port_ = 0;
  std::vector<int> held_;
};

TEST(SshCancel, CancellingAnOpeningStopsTheHandshake) {
  TestUser user;
  MuteServer mute;
  model::Source source = ViaSsh(user);
  source.ssh.port = mute.port();
  const int fds = OpenDescriptors();
  base::CancelContext cc = base::WithCancel(base::Background());
  auto opening =
      std::async(std::launch::async, [&] { return Open(cc.ctx, source, user.secrets()); });
  mute.AwaitClient();
  std::this_thread::sleep_for(100ms);  // well into the wait for the server's banner
  auto start = std::chrono::steady_clock::now();
  cc.cancel();
  ASSERT_EQ(opening.wait_for(5s), std::future_status::ready);
  auto took = std::chrono::steady_clock::now() - start;
  auto s = opening.get();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(base::ErrCanceled)) << s.error().message();
  EXPECT_LT(took, 1s);
  EXPECT_EQ(OpenDescriptors(), fds + 1);  // only the server's end, which it still holds
}

}  // namespace
}  // namespace vesper::connection
