/*
 * These tests exercise Store against a scratch state directory. Non-secret data is kept in
 * state.json, and secrets go to a Vault under credentials. Fixture opens a real LocalVault and
 * then the Store, and Reopen rebuilds both to check what was persisted. WriteLimit lowers the
 * process file-size limit so saves fail on demand. FlakyVault is an in-memory vault whose Set and
 * Delete can be made to fail. Together they drive rollback checks: after a failed save, memory,
 * state.json and the vault must all match their earlier state.
 */
#include "store/store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/files.h"
#include "store/local_vault.h"
#include "support/scratch_dir.h"

namespace vesper::store {
namespace {

namespace fs = std::filesystem;
using model::Source;
using model::SourceInput;
using testing::ScratchDir;

// Dereferences without checking, so a missing file is not handled here.
std::string Read(const std::string& path) { return *base::ReadFile(path); }

// A fresh state directory with a real vault in "credentials".
struct Fixture {
  ScratchDir tmp;
  std::string dir = tmp / "Vesper DB";
  std::shared_ptr<LocalVault> vault;
  std::unique_ptr<Store> store;

  Fixture() { Reopen(); }
  void Reopen() {
    // The old store is destroyed before a new one opens the same directory, so two stores never
    // hold it at once.
    store.reset();
    // A fresh vault is opened too, so reads after Reopen come from the files rather than from an
    // earlier vault object.
    auto v = NewLocalVault(dir + "/credentials");
    EXPECT_TRUE(v.ok()) << v.error().message();
    vault = std::move(v).value();
    auto s = Store::Open(dir, vault);
    EXPECT_TRUE(s.ok()) << s.error().message();
    store = std::move(s).value();
  }
  std::string State() { return Read(dir + "/state.json"); }
};

// A source whose only secret is the database password; passing "" gives a source with no secrets
// at all.
SourceInput Input(std::string password = "pw") {
  SourceInput in;
  in.source.name = "prod";
  in.source.host = "db.example";
  in.source.port = 3306;
  in.source.user = "app";
  in.secrets.password = std::move(password);
  return in;
}

// Key-based SSH with an inline key: the key text is the only secret, and the database password is
// empty.
SourceInput InlineKey(std::string key) {
  SourceInput in = Input("");
  in.source.ssh = model::SSH{true, "jump", 22, "ops", "key", "inline", "", ""};
  in.secrets.privateKey = std::move(key);
  return in;
}

// Makes every later write beyond `bytes` fail (EFBIG) until destroyed, so a save fails even as
// root, where read-only directories do not stop writes.
class WriteLimit {
 public:
  explicit WriteLimit(rlim_t bytes) {
    // Ignoring SIGXFSZ turns an over-limit write into an EFBIG error instead of killing the test
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lim = old_;
    // Only the soft limit is lowered, and the destructor restores the saved limits, so the effect
    // ends with the scope.
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~WriteLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

// A first start creates the directory with mode 0700 and writes empty lists and an empty
// shellPath, indented by two spaces and with no trailing newline.
TEST(Store, FirstStartWritesEmptyState) {
  Fixture f;
  struct stat st {};
  ASSERT_EQ(::stat(f.dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(f.State(),
            "{\n  \"sources\": [],\n  \"tasks\": [],\n  \"settings\": {\n    \"shellPath\": \"\"\n "
            " }\n}");
}

// Reopening turns the running and cancelling tasks into interrupted ones with a fixed error. Their
// stage and progress (42) stay, and endedAt stays unset, while the completed task is untouched.
// The rewrite happens during Open itself.
TEST(Store, ReopenMarksUnfinishedTasksInterrupted) {
  Fixture f;
  auto task = [](std::string id, std::string status) {
    model::Task t;
    t.id = std::move(id);
    t.status = std::move(status);
    t.stage = "导入数据";
    t.progress = 42;
    return t;
  };
  ASSERT_FALSE(f.store->PutTask(task("done", "completed")));
  ASSERT_FALSE(f.store->PutTask(task("run", "running")));
  ASSERT_FALSE(f.store->PutTask(task("stop", "cancelling")));
  f.Reopen();
  auto tasks = f.store->Tasks();
  ASSERT_EQ(tasks.size(), 3u);
  for (const auto& t : tasks) {
    if (t.id == "done") {
      EXPECT_EQ(t.status, "completed");
      EXPECT_EQ(t.error, "");
    } else {
      EXPECT_EQ(t.status, "interrupted") << t.id;
      EXPECT_EQ(t.error, "应用退出，任务中断；目标可能已部分更新");
      EXPECT_EQ(t.stage, "导入数据");
      EXPECT_EQ(t.progress, 42);
      EXPECT_FALSE(t.endedAt.has_value());
    }
  }
  EXPECT_NE(f.State().find("interrupted"), std::string::npos) << "rewritten at once";
}

// Truncated JSON makes Open fail, and the damaged file is kept byte for byte instead of being
// replaced.
TEST(Store, DamagedStateStopsOpeningAndIsKept) {
  ScratchDir tmp;
  fs::create_directories(tmp / "s");
  std::ofstream(tmp / "s/state.json") << "{\"sources\": [";
  auto v = NewLocalVault(tmp / "s/credentials");
  ASSERT_TRUE(v.ok());
  auto s = Store::Open(tmp / "s", std::move(v).value());
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(Read(tmp / "s/state.json"), "{\"sources\": [");
}

// Tasks come back newest first and are capped at 100, so after 101 puts t1 is gone. Putting an
// existing id replaces it at the same position (index 50) without changing the count.
TEST(Store, TaskHistoryKeepsNewestHundredAndUpdatesInPlace) {
  Fixture f;
  for (int i = 1; i <= 101; i++) {
    model::Task t;
    t.id = "t" + std::to_string(i);
    t.status = "completed";
    ASSERT_FALSE(f.store->PutTask(t));
  }
  auto tasks = f.store->Tasks();
  ASSERT_EQ(tasks.size(), 100u);
  EXPECT_EQ(tasks.front().id, "t101");
  EXPECT_EQ(tasks.back().id, "t2") << "the oldest task is pushed out";

  model::Task update = tasks[50];
  update.stage = "已完成";
  update.logs = std::vector<std::string>{"12:00:00  done"};
  ASSERT_FALSE(f.store->PutTask(update));
  auto after = f.store->Tasks();
  ASSERT_EQ(after.size(), 100u);
  EXPECT_EQ(after[50], update);
}

// A new source gets a 32-character id and a hasPassword flag. The password is absent from
// state.json but comes back through Source, and an unknown id gives an error.
TEST(Store, SecretsStayInTheVault) {
  Fixture f;
  auto saved = f.store->SaveSource(Input("s3cret-db"));
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(saved->id.size(), 32u);
  EXPECT_TRUE(saved->hasPassword);
  EXPECT_EQ(f.State().find("s3cret-db"), std::string::npos);
  auto got = f.store->Source(saved->id);
  ASSERT_FALSE(got.error) << got.error.message();
  EXPECT_EQ(got.secrets.password, "s3cret-db");
  EXPECT_EQ(f.store->Source("nope").error.message(), "数据源不存在");
}

// An edit that types no secrets keeps the stored ones: the .enc file is not rewritten, the
// has-flags stay set, and after Reopen the vault still returns both passwords.
TEST(Store, EditingWithEmptySecretsKeepsThemAndTheFile) {
  Fixture f;
  SourceInput in = Input("pw");
  in.source.ssh = model::SSH{true, "jump", 22, "ops", "password", "", "", ""};
  in.secrets.sshPassword = "sshpw";
  auto saved = f.store->SaveSource(in);
  ASSERT_TRUE(saved.ok());
  std::string enc = f.dir + "/credentials/" + saved->id + ".enc";
  std::string before = Read(enc);

  SourceInput edit;
  edit.source = *saved;
  edit.source.name = "renamed";
  auto again = f.store->SaveSource(edit);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(Read(enc), before) << "credential file must not be rewritten";
  EXPECT_TRUE(again->hasPassword);
  EXPECT_TRUE(again->hasSSHSecret);
  f.Reopen();  // read back from the vault, not the cache
  auto got = f.store->Source(saved->id);
  EXPECT_EQ(got.secrets.password, "pw");
  EXPECT_EQ(got.secrets.sshPassword, "sshpw");
  EXPECT_EQ(f.store->Sources()[0].name, "renamed");
}

// clearPassword drops the stored password. Switching the key source from inline to file discards
// the pasted key, so it reads back empty after Reopen.
TEST(Store, ClearFlagsAndKeySwitch) {
  Fixture f;
  auto saved = f.store->SaveSource(InlineKey("-----KEY-----"));
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_TRUE(saved->hasSSHPrivateKey);

  SourceInput clear;
  clear.source = *saved;
  clear.clearPassword = true;
  auto cleared = f.store->SaveSource(clear);
  ASSERT_TRUE(cleared.ok());
  EXPECT_FALSE(cleared->hasPassword);

  SourceInput to_file;
  to_file.source = *saved;
  to_file.source.ssh.keySource = "file";
  to_file.source.ssh.keyPath = "/home/u/.ssh/id_ed25519";
  auto switched = f.store->SaveSource(to_file);
  ASSERT_TRUE(switched.ok());
  EXPECT_FALSE(switched->hasSSHPrivateKey) << "a file-based key never keeps a pasted one";
  f.Reopen();
  EXPECT_EQ(f.store->Source(saved->id).secrets.privateKey, "");
}

// A new inline-key source with an empty key is refused before anything is written. state.json is
// unchanged, and the first credentials entry is still the key file.
TEST(Store, InlineKeyRules) {
  Fixture f;
  std::string state = f.State();
  auto refused = f.store->SaveSource(InlineKey(""));
  EXPECT_EQ(refused.error().message(), "请粘贴 SSH 私钥");
  EXPECT_EQ(f.State(), state);
  EXPECT_EQ(fs::directory_iterator(f.dir + "/credentials")->path().filename(), "key");

  auto saved = f.store->SaveSource(InlineKey("K"));
  ASSERT_TRUE(saved.ok());
  SourceInput keep;
  keep.source = *saved;  // no key typed: the stored one is kept
  EXPECT_TRUE(f.store->SaveSource(keep).ok());

  SourceInput clear = keep;
  // Clearing the key is allowed and marks the source as needing credentials. A later save that
  // still supplies no key is refused with the same message as the first.
  clear.clearPrivateKey = true;  // an existing source may drop its key...
  auto cleared = f.store->SaveSource(clear);
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->needsCredentials) << "...and then needs it re-entered";
  EXPECT_TRUE(f.store->Sources()[0].needsCredentials);

  SourceInput again;
  again.source = *cleared;
  EXPECT_EQ(f.store->SaveSource(again).error().message(), "请粘贴 SSH 私钥");
}

// With its .enc file removed, a source with secrets needs credentials, and Source reports
// ErrCredentialsMissing. An edit that retypes nothing is refused with that same error. Typing the
// password writes a new file and clears the flag.
TEST(Store, DeletedCredentialFile) {
  Fixture f;
  auto saved = f.store->SaveSource(Input("pw"));
  ASSERT_TRUE(saved.ok());
  fs::remove(f.dir + "/credentials/" + saved->id + ".enc");
  f.Reopen();
  EXPECT_TRUE(f.store->Sources()[0].needsCredentials);
  EXPECT_TRUE(Is(f.store->Source(saved->id).error, ErrCredentialsMissing));

  SourceInput edit;
  edit.source = *saved;
  auto refused = f.store->SaveSource(edit);
  EXPECT_TRUE(Is(refused.error(), ErrCredentialsMissing));
  EXPECT_EQ(refused.error().message(), ErrCredentialsMissing.message());

  edit.secrets.password = "new";
  auto fixed = f.store->SaveSource(edit);
  ASSERT_TRUE(fixed.ok()) << fixed.error().message();
  EXPECT_FALSE(f.store->Sources()[0].needsCredentials);
  EXPECT_EQ(f.store->Source(saved->id).secrets.password, "new");
}

// A source that never had secrets treats a missing .enc file as empty secrets, not as an error.
TEST(Store, MissingCredentialsWithoutSecretsReadAsEmpty) {
  Fixture f;
  auto saved = f.store->SaveSource(Input(""));
  ASSERT_TRUE(saved.ok());
  fs::remove(f.dir + "/credentials/" + saved->id + ".enc");
  f.Reopen();
  auto got = f.store->Source(saved->id);
  EXPECT_FALSE(got.error) << got.error.message();
  EXPECT_FALSE(f.store->Sources()[0].needsCredentials);
}

// The stored source has a password and an SSH secret, so the input must retype or explicitly clear
// each secret its SSH mode needs. Password auth needs sshPassword. Key-file auth needs a
// passphrase unless clearPassphrase is set. An inline key needs the key even when a passphrase is
// given.
TEST(CheckReplacement, Cases) {
  Source stored;
  stored.hasPassword = true;
  stored.hasSSHSecret = true;
  struct Case {
    const char* label;
    std::function<void(SourceInput&)> edit;
    bool refused;
  } cases[] = {
      {"password retyped", [](SourceInput& in) { in.secrets.password = "x"; }, false},
      {"password missing", [](SourceInput&) {}, true},
      {"password cleared", [](SourceInput& in) { in.clearPassword = true; }, false},
      {"ssh password missing",
       [](SourceInput& in) {
         in.secrets.password = "x";
         in.source.ssh = model::SSH{true, "h", 22, "u", "password", "", "", ""};
       },
       true},
      {"passphrase missing",
       [](SourceInput& in) {
         in.secrets.password = "x";
         in.source.ssh = model::SSH{true, "h", 22, "u", "key", "file", "/k", ""};
       },
       true},
      {"passphrase cleared",
       [](SourceInput& in) {
         in.secrets.password = "x";
         in.clearPassphrase = true;
         in.source.ssh = model::SSH{true, "h", 22, "u", "key", "file", "/k", ""};
       },
       false},
      {"inline key missing",
       [](SourceInput& in) {
         in.secrets.password = "x";
         in.secrets.passphrase = "p";
         in.source.ssh = model::SSH{true, "h", 22, "u", "key", "inline", "", ""};
       },
       true},
  };
  for (const auto& c : cases) {
    SourceInput in;
    c.edit(in);
    EXPECT_EQ(Is(CheckReplacement(stored, in), ErrCredentialsMissing), c.refused) << c.label;
  }
}

// Deleting an unknown id returns no error and leaves state.json unchanged. A real delete removes
// both the listing and the vault entry.
TEST(Store, DeleteSource) {
  Fixture f;
  auto saved = f.store->SaveSource(Input("pw"));
  ASSERT_TRUE(saved.ok());
  std::string state = f.State();
  EXPECT_FALSE(f.store->DeleteSource("not-listed"));
  EXPECT_EQ(f.State(), state);
  ASSERT_FALSE(f.store->DeleteSource(saved->id));
  EXPECT_TRUE(f.store->Sources().empty());
  EXPECT_TRUE(f.vault->Missing(saved->id));
}

// The saved request's kind "import" comes back as "copy" and "export" for the two forms, so each
// save sets its own kind; excludedTables survives Reopen.
TEST(Store, SettingsAndForms) {
  Fixture f;
  EXPECT_FALSE(f.store->CopyConfig().has_value());
  model::Request r;
  r.kind = "import";
  r.excludedTables = std::vector<std::string>{"logs"};
  ASSERT_FALSE(f.store->SaveCopyConfig(r));
  ASSERT_FALSE(f.store->SaveExportConfig(r));
  ASSERT_FALSE(f.store->SaveSettings("/opt/mysqlsh"));
  f.Reopen();
  EXPECT_EQ(f.store->CopyConfig()->kind, "copy");
  EXPECT_EQ(f.store->ExportConfig()->kind, "export");
  EXPECT_EQ(*f.store->CopyConfig()->excludedTables, std::vector<std::string>{"logs"});
  EXPECT_EQ(f.store->Settings(), "/opt/mysqlsh");
}

TEST(Store, FailedSavesLeaveFileAndRollBackMemory) {
  Fixture f;
  auto saved = f.store->SaveSource(Input("pw"));
  ASSERT_TRUE(saved.ok());
  ASSERT_FALSE(f.store->SaveSettings("/a"));
  const std::string state = f.State();
  const std::string enc = f.dir + "/credentials/" + saved->id + ".enc";
  const std::string secret_before = Read(enc);

  std::string huge(8192, 'x');
  {
    // The limit fits the small credential file but not a state.json grown by 8192 bytes, so each
    // save below fails at the state write.
    WriteLimit limit(state.size() + 100);  // credential files fit, the grown state does not
    // Every failed save returns an error and leaves memory as it was: settings stay "/a", no copy
    // config appears, the source keeps the name prod and no new source is added.
    EXPECT_TRUE(f.store->SaveSettings(huge));
    EXPECT_EQ(f.store->Settings(), "/a");

    model::Request r;
    r.sourceSchema = huge;
    EXPECT_TRUE(f.store->SaveCopyConfig(r));
    EXPECT_FALSE(f.store->CopyConfig().has_value());

    SourceInput edit;
    edit.source = *saved;
    edit.source.name = huge;
    edit.secrets.password = "changed";
    EXPECT_TRUE(f.store->SaveSource(edit).error());
    EXPECT_EQ(f.store->Sources()[0].name, "prod");

    SourceInput fresh = Input("other");
    fresh.source.name = huge;
    EXPECT_TRUE(f.store->SaveSource(fresh).error());
    EXPECT_EQ(f.store->Sources().size(), 1u);

    model::Task t;
    t.id = "t";
    t.error = huge;
    EXPECT_TRUE(f.store->PutTask(t));
    // PutTask is the exception: the task stays in memory even though saving fails.
    EXPECT_EQ(f.store->Tasks().size(), 1u) << "a task is kept in memory even when saving fails";
  }
  {
    // Even the smaller state after a deletion cannot be written within 10 bytes, so the source
    // stays listed.
    WriteLimit limit(10);  // even the smaller state after a deletion cannot be written
    EXPECT_TRUE(f.store->DeleteSource(saved->id));
    EXPECT_EQ(f.store->Sources().size(), 1u);
  }
  EXPECT_EQ(f.State(), state) << "state.json must be byte-identical after failed saves";
  // The edit above wrote "changed" to the vault before the state write failed, so reading "pw"
  // shows that the vault write was undone.
  EXPECT_EQ(f.store->Source(saved->id).secrets.password, "pw") << "vault rolled back";
  f.Reopen();
  EXPECT_EQ(f.store->Source(saved->id).secrets.password, "pw");
  EXPECT_EQ(fs::directory_iterator(f.dir + "/credentials") == fs::directory_iterator(), false);
  for (const auto& e : fs::directory_iterator(f.dir)) {
    // Any name starting with .state- would be a temporary file that a failed save left behind.
    EXPECT_NE(e.path().filename().string().rfind(".state-", 0), 0u) << "temporary file left";
  }
}

// A vault whose writes can be made to fail, to reach the rollback-of-the-rollback path.
class FlakyVault : public Vault {
 public:
  // Secrets live only in the map, and an absent id gives ErrCredentialsMissing like the real
  // vault.
  base::Result<model::Secrets> Get(const std::string& id) override {
    auto it = data.find(id);
    if (it == data.end()) return ErrCredentialsMissing;
    return it->second;
  }
  base::Error Set(const std::string& id, const model::Secrets& s) override {
    // The post-decrement lets exactly sets_left calls succeed: from 1000, the thousand-and-first
    // Set fails.
    if (sets_left-- <= 0) return base::Error::New("disk on fire");
    data[id] = s;
    return {};
  }
  base::Error Delete(const std::string& id) override {
    if (fail_delete) return base::Error::New("cannot delete");
    data.erase(id);
    return {};
  }
  std::map<std::string, model::Secrets> data;
  int sets_left = 1000;
  bool fail_delete = false;
};

// The state write fails because the 8192-byte name exceeds the 2048-byte limit. The store then
// tries to undo the new vault entry, and that Delete fails too. The message keeps the save error
// on its first line and the undo error, with its prefix, on the second.
TEST(Store, FailedUndoReportsBothErrors) {
  ScratchDir tmp;
  auto vault = std::make_shared<FlakyVault>();
  auto s = Store::Open(tmp / "s", vault);
  ASSERT_TRUE(s.ok());
  auto store = std::move(s).value();
  vault->fail_delete = true;
  SourceInput in = Input("pw");
  in.source.name = std::string(8192, 'n');
  WriteLimit limit(2048);
  auto res = store->SaveSource(in);
  ASSERT_FALSE(res.ok());
  const std::string& msg = res.error().message();
  auto nl = msg.find('\n');
  ASSERT_NE(nl, std::string::npos) << msg;
  EXPECT_EQ(msg.substr(nl + 1), "回滚本地凭据: cannot delete");
}

// Four threads each put ten tasks with distinct ids while also reading Sources. All 40 must
// survive in memory and after Reopen, which stays under the 100-task cap.
TEST(Store, ConcurrentOperationsAreSerialised) {
  Fixture f;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 10; j++) {
        model::Task t;
        t.id = std::to_string(i) + "-" + std::to_string(j);
        EXPECT_FALSE(f.store->PutTask(t));
        f.store->Sources();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(f.store->Tasks().size(), 40u);
  f.Reopen();
  EXPECT_EQ(f.store->Tasks().size(), 40u);
}

}  // namespace
}  // namespace vesper::store
