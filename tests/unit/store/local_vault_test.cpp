/*
 * These tests pin LocalVault's on-disk behaviour against a real scratch directory. NewLocalVault
 * creates or checks a 32-byte key file, and Set, Get, Missing and Delete work on one encrypted
 * <id>.enc file per id. The tests check file names, sizes and permission bits directly. They check
 * that tampered, moved or foreign-key files fail to read, and that every refused open leaves the
 * directory unchanged. Entries and Mode are the probes the tests use.
 */
#include "store/local_vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "base/files.h"
#include "model/json.h"
#include "support/scratch_dir.h"

namespace vesper::store {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Lists only the top level and holds bare file names in a set, so comparisons ignore order and
// nested paths.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Masks the mode down to permission bits, so 0600 compares equal whatever the file type bits are;
// a failed stat is reported through EXPECT, and the zeroed struct then yields 0.
mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The parent directory "a" does not exist yet, so this also checks that the whole path is created.
TEST(LocalVault, FirstStartCreatesOnlyThePrivateKey) {
  ScratchDir tmp;
  std::string dir = tmp / "a/credentials";
  auto v = NewLocalVault(dir);
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(Entries(dir), std::set<std::string>{"key"});
  EXPECT_EQ(fs::file_size(dir + "/key"), 32u);
  EXPECT_EQ(Mode(dir + "/key"), 0600u);
  EXPECT_EQ(Mode(dir), 0700u);
}

TEST(LocalVault, RoundTripFileFormatAndMissing) {
  ScratchDir tmp;
  auto v = NewLocalVault(tmp.path());
  ASSERT_TRUE(v.ok());
  const std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE((*v)->Missing(id));
  EXPECT_TRUE(Is((*v)->Get(id).error(), ErrCredentialsMissing));

  model::Secrets s{"db-password-in-clear", "sshpw", "phrase", "-----BEGIN KEY-----"};
  ASSERT_FALSE((*v)->Set(id, s));
  EXPECT_FALSE((*v)->Missing(id));
  auto got = (*v)->Get(id);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, s);

  std::string file = tmp / (id + ".enc");
  EXPECT_EQ(Mode(file), 0600u);
  // The encrypted file is the encoded JSON plus a fixed 28 bytes, so its size follows the
  // plaintext length exactly with no padding.
  EXPECT_EQ(fs::file_size(file), model::Encode(s).size() + 28);
  std::string raw = *base::ReadFile(file);
  EXPECT_EQ(raw.find("db-password"), std::string::npos)
      << "secrets must not be stored in the clear";

  // All-empty secrets still write a file holding the three always-written keys.
  ASSERT_FALSE((*v)->Set(id, model::Secrets{}));
  // Empty secrets still encode three keys, so the size is that literal's length plus the same 28
  // bytes.
  EXPECT_EQ(fs::file_size(file),
            std::string(R"({"password":"","sshPassword":"","passphrase":""})").size() + 28);

  ASSERT_FALSE((*v)->Delete(id));
  EXPECT_TRUE((*v)->Missing(id));
  // Delete of an absent id returns no error.
  EXPECT_FALSE((*v)->Delete(id)) << "deleting what is not there succeeds";
  // After Set, overwrite and Delete, only the key remains, so no temporary files are left behind.
  EXPECT_EQ(Entries(tmp.path()), std::set<std::string>{"key"}) << "no temporary files left";
}

TEST(LocalVault, InvalidIdentifiers) {
  ScratchDir tmp;
  auto v = NewLocalVault(tmp.path());
  ASSERT_TRUE(v.ok());
  // The ids are the empty name, dot, dot-dot, a path with a slash and an embedded NUL; each must
  // be rejected before any path is built.
  for (std::string id : {std::string(""), std::string("."), std::string(".."), std::string("../x"),
                         std::string("a/b"), std::string("a\0b", 3)}) {
    EXPECT_EQ((*v)->Get(id).error().message(), "无效数据源标识") << id;
    EXPECT_EQ((*v)->Set(id, {}).message(), "无效数据源标识") << id;
    EXPECT_EQ((*v)->Delete(id).message(), "无效数据源标识") << id;
    // Missing answers true for an invalid id instead of reporting an error.
    EXPECT_TRUE((*v)->Missing(id)) << id;
  }
}

// Each case prepares a directory that NewLocalVault must refuse. In the first, a key is missing
// while an .enc file exists, so no new key may be generated over it. In the others, the key length
// is off by one either way. The directory listing before and after must match.
TEST(LocalVault, Refusals) {
  struct Case {
    const char* label;
    std::function<void(const std::string& dir)> setup;
    const char* want;
  } cases[] = {
      {"key missing with credentials present",
       [](const std::string& dir) { std::ofstream(dir + "/abc.enc") << "x"; },
       "本地凭据密钥缺失，请恢复备份；不会覆盖已有凭据"},
      {"key of 31 bytes",
       [](const std::string& dir) { std::ofstream(dir + "/key") << std::string(31, 'k'); },
       "本地凭据密钥损坏"},
      {"key of 33 bytes",
       [](const std::string& dir) { std::ofstream(dir + "/key") << std::string(33, 'k'); },
       "本地凭据密钥损坏"},
  };
  for (const auto& c : cases) {
    ScratchDir tmp;
    c.setup(tmp.path());
    auto before = Entries(tmp.path());
    auto v = NewLocalVault(tmp.path());
    ASSERT_FALSE(v.ok()) << c.label;
    EXPECT_EQ(v.error().message(), c.want) << c.label;
    EXPECT_EQ(Entries(tmp.path()), before) << c.label << ": directory must stay unchanged";
  }
}

TEST(LocalVault, LeftoverTemporaryFileDoesNotBlockANewKey) {
  ScratchDir tmp;
  // The file begins with a dot and does not end in .enc, and it must not count as an existing
  // credential that would block creating a key.
  std::ofstream(tmp / ".secret-123") << "partial";
  EXPECT_TRUE(NewLocalVault(tmp.path()).ok());
}

TEST(LocalVault, LooseKeyPermissionIsRepaired) {
  ScratchDir tmp;
  ASSERT_TRUE(NewLocalVault(tmp.path()).ok());
  ::chmod((tmp / "key").c_str(), 0644);
  ASSERT_TRUE(NewLocalVault(tmp.path()).ok());
  EXPECT_EQ(Mode(tmp / "key"), 0600u);
}

// Each step damages the vault a different way and checks the message. A file copied to another id
// fails verification, so the id is bound into the ciphertext. An 11-byte file is reported as
// damaged rather than failing verification. A flipped last byte fails verification. A different
// valid key cannot read old files.
TEST(LocalVault, DamagedOrMovedFiles) {
  ScratchDir tmp;
  auto v = NewLocalVault(tmp.path());
  ASSERT_TRUE(v.ok());
  ASSERT_FALSE((*v)->Set("aaaa", model::Secrets{"pw", "", "", ""}));

  fs::copy_file(tmp / "aaaa.enc", tmp / "bbbb.enc");
  EXPECT_EQ((*v)->Get("bbbb").error().message(), "本地凭据校验失败")
      << "a file copied to another id must not decrypt";

  std::ofstream(tmp / "short.enc") << std::string(11, 'x');
  EXPECT_EQ((*v)->Get("short").error().message(), "本地凭据文件损坏");

  std::string raw = *base::ReadFile(tmp / "aaaa.enc");
  // Flipping the lowest bit of the last byte changes the stored bytes without changing the length.
  raw[raw.size() - 1] ^= 1;
  std::ofstream(tmp / "aaaa.enc", std::ios::binary | std::ios::trunc) << raw;
  EXPECT_EQ((*v)->Get("aaaa").error().message(), "本地凭据校验失败");

  // Another key (the directory restored without its key) cannot read the files either.
  fs::remove(tmp / "bbbb.enc");
  fs::remove(tmp / "short.enc");
  ASSERT_FALSE((*v)->Set("cccc", model::Secrets{"pw", "", "", ""}));
  // 32 bytes is a valid key length, so the reopen below succeeds and only the decryption fails.
  std::ofstream(tmp / "key", std::ios::binary | std::ios::trunc) << std::string(32, 'z');
  auto other = NewLocalVault(tmp.path());
  ASSERT_TRUE(other.ok());
  EXPECT_EQ((*other)->Get("cccc").error().message(), "本地凭据校验失败");
}

}  // namespace
}  // namespace vesper::store
