/*
 * Checks TempDir and TempFile, guards that create a uniquely named entry under TMPDIR and delete
 * it when destroyed. Names start with vesper-<purpose>-; directories get mode 0700, and files get
 * 0600 and start empty. Removing a directory deletes its contents without following symlinks out
 * of it. Moving a guard transfers ownership, and move-assignment first deletes what the target
 * held. Release keeps the entry on disk, while Remove deletes it early and empties the guard. The
 * fixture points TMPDIR at a per-process folder and restores it afterwards.
 */
#include "base/temp_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vesper::base {
namespace {

namespace fs = std::filesystem;

// Points TMPDIR at a folder of its own for one test, so names and clean-up can be checked.
class TempPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Save TMPDIR so TearDown can restore or unset it, since setenv changes the environment of the
    // whole process.
    const char* old = std::getenv("TMPDIR");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    // The pid in the name keeps concurrent test processes apart, and remove_all clears leftovers
    // from an earlier run with the same pid.
    root_ = fs::temp_directory_path() / ("temp-path-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directory(root_);
    setenv("TMPDIR", (root_.string() + "/").c_str(), 1);  // a trailing slash is tolerated
  }
  void TearDown() override {
    if (had_old_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    // Deleting the root also removes anything a failed test left behind.
    fs::remove_all(root_);
  }
  size_t Entries() const {
    // Counts only the top-level entries of the root, which shows whether anything besides the
    // outside folder is left.
    return static_cast<size_t>(std::distance(fs::directory_iterator(root_), {}));
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }

  fs::path root_;
  std::string old_;
  bool had_old_ = false;
};

TEST_F(TempPathTest, DirectoryIsPrivateNamedAndRemovedWithItsContent) {
  std::string path;
  {
    auto dir = TempDir::Create("copy");
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    path = dir->path();
    EXPECT_EQ(fs::path(path).parent_path(), root_);
    EXPECT_EQ(fs::path(path).filename().string().rfind("vesper-copy-", 0), 0u) << path;
    // Something must follow the prefix; the move test checks that two guards with the same purpose
    // get different paths.
    EXPECT_GT(fs::path(path).filename().string().size(), std::string("vesper-copy-").size());
    EXPECT_EQ(Mode(path), 0700u);
    fs::create_directories(path + "/a/b");
    std::ofstream(path + "/a/b/file.sql") << "select 1;";
    fs::create_directory(root_ / "outside");
    std::ofstream(root_ / "outside" / "keep") << "x";
    fs::create_directory_symlink(root_ / "outside", path + "/link-out");  // not to be followed
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(root_ / "outside" / "keep"));
  // Only root_/outside remains, because the guard removed its directory and the link inside it
  // without entering the link.
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(TempPathTest, FileIsPrivateNamedAndRemoved) {
  std::string path;
  {
    auto file = TempFile::Create("sql");
    ASSERT_TRUE(file.ok()) << file.error().message();
    path = file->path();
    EXPECT_EQ(fs::path(path).parent_path(), root_);
    EXPECT_EQ(fs::path(path).filename().string().rfind("vesper-sql-", 0), 0u) << path;
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(fs::file_size(path), 0u);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(TempPathTest, MoveTransfersOwnershipAndReleaseKeeps) {
  auto a = TempDir::Create("load");
  auto b = TempDir::Create("load");
  ASSERT_TRUE(a.ok() && b.ok());
  const std::string pa = a->path(), pb = b->path();
  EXPECT_NE(pa, pb);
  {
    TempDir moved = std::move(*a);
    // A moved-from guard holds an empty path.
    EXPECT_TRUE(a->path().empty());
    EXPECT_EQ(moved.path(), pa);
    moved = std::move(*b);  // the directory it held goes first
    EXPECT_FALSE(fs::exists(pa));
    EXPECT_TRUE(fs::exists(pb));
  }
  EXPECT_FALSE(fs::exists(pb));

  auto kept = TempFile::Create("shell");
  ASSERT_TRUE(kept.ok());
  const std::string path = kept->Release();
  EXPECT_TRUE(kept->path().empty());
  *kept = TempFile();
  EXPECT_TRUE(fs::exists(path));
  fs::remove(path);
}

TEST_F(TempPathTest, ExplicitRemoveReportsAndEmptiesTheGuard) {
  auto dir = TempDir::Create("copy");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir->path();
  // Remove reports success with an empty Error.
  EXPECT_FALSE(dir->Remove());
  EXPECT_TRUE(dir->path().empty());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(dir->Remove());  // nothing left to remove
}

TEST_F(TempPathTest, CreationErrors) {
  // An empty purpose, or one containing a slash, fails before anything is created.
  for (const char* purpose : {"", "a/b"}) {
    EXPECT_FALSE(TempDir::Create(purpose).ok()) << purpose;
    EXPECT_FALSE(TempFile::Create(purpose).ok()) << purpose;
  }
  const std::string missing = root_.string() + "/missing";
  // With TMPDIR pointing at a missing folder, creation fails in the system call. The error names
  // the path prefix it tried and carries the ENOENT text.
  setenv("TMPDIR", missing.c_str(), 1);
  auto dir = TempDir::Create("copy");
  ASSERT_FALSE(dir.ok());
  EXPECT_NE(dir.error().message().find(missing + "/vesper-copy-"), std::string::npos);
  EXPECT_NE(dir.error().message().find("No such file or directory"), std::string::npos);
  auto file = TempFile::Create("sql");
  ASSERT_FALSE(file.ok());
  EXPECT_NE(file.error().message().find(missing + "/vesper-sql-"), std::string::npos);
}

}  // namespace
}  // namespace vesper::base
