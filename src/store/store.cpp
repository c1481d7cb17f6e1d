/*
 * Holds the application state in data_ and rewrites all of it to state.json through save after
 * each change. Most mutators restore the previous in-memory value if save fails, so memory keeps
 * matching the file. Secrets come from the vault and are cached by id in secrets_. SaveSource
 * merges the input with the stored secrets, writes the vault before state.json, and reverts the
 * vault if the state write fails. Each public method locks mu_ itself, while save and secret
 * expect it to be held already.
 */
#include "store/store.h"

#include <algorithm>

#include "base/files.h"
#include "base/random.h"
#include "connection/key_source.h"

namespace vesper::store {

using base::Error;
using base::Result;
using connection::IsInlineKeySource;
using connection::KeySource;

namespace {

const char* kStateFile = "state.json";

// A private key is kept only for enabled SSH with key auth whose KeySource is not "file".
bool NeedsPrivateKey(const model::Source& s) {
  return s.ssh.enabled && s.ssh.auth == "key" && KeySource(s.ssh) != "file";
}

}  // namespace

Result<std::unique_ptr<Store>> Store::Open(const std::string& dir, std::shared_ptr<Vault> vault) {
  if (Error err = base::MakeDirs(dir, 0700)) return err;
  std::unique_ptr<Store> s(new Store(dir, std::move(vault)));
  // A missing state file starts from empty state. Any other read error, or a decode failure,
  // returns before anything is written.
  auto text = base::ReadFile(base::JoinPath(dir, kStateFile));
  if (text.ok()) {
    auto data = model::Decode<StateData>(*text);
    if (!data.ok()) return data.error();
    s->data_ = std::move(data).value();
  } else if (!base::Is(text.error(), base::ErrNotExist)) {
    return text.error();
  }
  // Tasks still running or cancelling when the previous run ended are recorded as interrupted.
  for (auto& t : s->data_.tasks) {
    if (t.status == "running" || t.status == "cancelling") {
      t.status = "interrupted";
      t.error = kInterruptedMessage;
    }
  }
  // save expects mu_ to be held. State is written even when no task changed.
  std::lock_guard lock(s->mu_);
  if (Error err = s->save()) return err;
  return s;
}

Error Store::save() {
  std::string text = model::Encode(data_, 2);
  return base::WriteFileAtomic(base::JoinPath(dir_, kStateFile), text, ".state-");
}

// Only successful vault reads are cached, so a failed read is retried against the vault on the
// next call.
Result<model::Secrets> Store::secret(const std::string& id) {
  if (auto it = secrets_.find(id); it != secrets_.end()) return it->second;
  auto got = vault_->Get(id);
  if (got.ok()) secrets_[id] = *got;
  return got;
}

std::vector<model::Source> Store::Sources() {
  std::lock_guard lock(mu_);
  std::vector<model::Source> out = data_.sources;
  for (auto& s : out) {
    bool has_any = s.hasPassword || s.hasSSHSecret || s.hasSSHPrivateKey;
    // Computed on the returned copies only. A source is flagged when its stored flag is set, when
    // it records secrets but a vault that tracks missing files lacks its file, or when an inline
    // key source has no key.
    s.needsCredentials = s.needsCredentials ||
                         (has_any && vault_->HasMissing() && vault_->Missing(s.id)) ||
                         (IsInlineKeySource(s) && !s.hasSSHPrivateKey);
  }
  return out;
}

StoredSource Store::Source(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(data_.sources.begin(), data_.sources.end(),
                         [&](const model::Source& s) { return s.id == id; });
  if (it == data_.sources.end()) return {{}, {}, Error::New("数据源不存在")};
  StoredSource out{*it, {}, {}};
  auto got = secret(id);
  if (got.ok()) {
    out.secrets = *got;
  } else if (!(base::Is(got.error(), ErrCredentialsMissing) && !it->hasPassword &&
               !it->hasSSHSecret)) {
    out.error = got.error();
  }
  return out;
}

// Each check names a secret the source needs that the input leaves out. For example, with
// stored.hasPassword true, an empty input password and clearPassword false, the old password
// cannot be reused from the missing file, so ErrCredentialsMissing is returned.
Error CheckReplacement(const model::Source& stored, const model::SourceInput& input) {
  const model::Source& src = input.source;
  const model::Secrets& in = input.secrets;
  if (stored.hasPassword && in.password.empty() && !input.clearPassword) {
    return ErrCredentialsMissing;
  }
  // SSH password auth always requires the password in the input when the file is missing.
  if (src.ssh.enabled && src.ssh.auth == "password" && in.sshPassword.empty()) {
    return ErrCredentialsMissing;
  }
  if (stored.hasSSHSecret && src.ssh.enabled && src.ssh.auth == "key" && in.passphrase.empty() &&
      !input.clearPassphrase) {
    return ErrCredentialsMissing;
  }
  if (IsInlineKeySource(src) && in.privateKey.empty() && !input.clearPrivateKey) {
    return ErrCredentialsMissing;
  }
  return {};
}

Result<model::Source> Store::SaveSource(const model::SourceInput& input) {
  std::lock_guard lock(mu_);
  model::Source src = input.source;
  // A new source gets a freshly generated id.
  if (src.id.empty()) src.id = base::ID();

  auto it = std::find_if(data_.sources.begin(), data_.sources.end(),
                         [&](const model::Source& s) { return s.id == src.id; });
  const bool existing = it != data_.sources.end();
  model::Secrets stored;
  bool missing = false;
  if (existing) {
    auto got = secret(src.id);
    if (got.ok()) {
      stored = *got;
    } else if (base::Is(got.error(), ErrCredentialsMissing)) {
      missing = true;
      // With the file missing, the merge starts from empty secrets, so the input must supply every
      // secret the source needs.
      if (Error err = CheckReplacement(*it, input)) return err;
    } else {
      return got.error();
    }
  }

  const model::Secrets& in = input.secrets;
  model::Secrets merged = stored;
  // An empty input field keeps the stored value unless its clear flag is set. sshPassword has no
  // clear flag, so it can only be replaced.
  if (!in.password.empty() || input.clearPassword) merged.password = in.password;
  if (!in.sshPassword.empty()) merged.sshPassword = in.sshPassword;
  if (!in.passphrase.empty() || input.clearPassphrase) merged.passphrase = in.passphrase;
  if (!in.privateKey.empty() || input.clearPrivateKey) merged.privateKey = in.privateKey;
  // A key is dropped once the source no longer needs one.
  if (!NeedsPrivateKey(src)) merged.privateKey.clear();

  // An existing source may clear its inline key, which leaves it saved with needsCredentials set
  // below.
  if (IsInlineKeySource(src) && merged.privateKey.empty() &&
      (!existing || !input.clearPrivateKey)) {
    return Error::New("请粘贴 SSH 私钥");
  }

  // The vault is written for a new source, for changed secrets, or to recreate a missing file.
  const bool write_vault = !existing || merged != stored || missing;
  if (write_vault) {
    if (Error err = vault_->Set(src.id, merged)) return err;
  }

  // The has* flags are derived from the merged secrets just written, so they describe what the
  // vault now holds.
  src.hasPassword = !merged.password.empty();
  src.hasSSHSecret = !merged.sshPassword.empty() || !merged.passphrase.empty();
  src.hasSSHPrivateKey = !merged.privateKey.empty();
  src.needsCredentials = IsInlineKeySource(src) && merged.privateKey.empty();

  std::vector<model::Source> before = data_.sources;
  if (existing) {
    *it = src;
  } else {
    data_.sources.push_back(src);
  }
  if (Error err = save()) {
    data_.sources = std::move(before);
    if (write_vault) {
      // Undo: a new source, or one whose file was missing, has its vault file removed; otherwise
      // the previous secrets are written back. An undo failure is appended to the message and
      // still wraps the save error.
      Error undo = (!existing || missing) ? vault_->Delete(src.id) : vault_->Set(src.id, stored);
      if (undo) {
        return Error::Wrap(err.message() + "\n" + base::Wrapf("回滚本地凭据: %w", undo).message(),
                           err);
      }
    }
    return err;
  }
  // The cache is updated only after both the vault write and the state write have succeeded.
  secrets_[src.id] = merged;
  return src;
}

Error Store::DeleteSource(const std::string& id) {
  std::lock_guard lock(mu_);
  std::vector<model::Source> before = data_.sources;
  // State is saved before the vault file is removed, so a vault failure is returned with the
  // source already gone from state.json.
  std::erase_if(data_.sources, [&](const model::Source& s) { return s.id == id; });
  if (Error err = save()) {
    data_.sources = std::move(before);
    return err;
  }
  secrets_.erase(id);
  return vault_->Delete(id);
}

std::vector<model::Task> Store::Tasks() {
  std::lock_guard lock(mu_);
  return data_.tasks;
}

Error Store::PutTask(const model::Task& task) {
  std::lock_guard lock(mu_);
  bool replaced = false;
  for (auto& t : data_.tasks) {
    if (t.id == task.id) {
      t = task;
      replaced = true;
    }
  }
  // New tasks go to the front and replaced tasks keep their position. With 100 tasks stored,
  // inserting one makes 101 and the oldest at the end is dropped.
  if (!replaced) data_.tasks.insert(data_.tasks.begin(), task);
  if (data_.tasks.size() > kTaskHistory) data_.tasks.resize(kTaskHistory);
  return save();
}

std::string Store::Settings() {
  std::lock_guard lock(mu_);
  return data_.settings.shellPath;
}

Error Store::SaveSettings(const std::string& shell_path) {
  std::lock_guard lock(mu_);
  std::string before = data_.settings.shellPath;
  data_.settings.shellPath = shell_path;
  if (Error err = save()) {
    data_.settings.shellPath = std::move(before);
    return err;
  }
  return {};
}

std::optional<model::Request> Store::CopyConfig() {
  std::lock_guard lock(mu_);
  return data_.copyConfig;
}

std::optional<model::Request> Store::ExportConfig() {
  std::lock_guard lock(mu_);
  return data_.exportConfig;
}

// slot refers into data_, and the kind tag is set on the stored copy. The lock is taken here,
// which is why the two public wrappers do not take it themselves.
Error Store::saveConfig(std::optional<model::Request>& slot, const model::Request& request,
                        const char* kind) {
  std::lock_guard lock(mu_);
  std::optional<model::Request> before = slot;
  slot = request;
  slot->kind = kind;
  if (Error err = save()) {
    slot = std::move(before);
    return err;
  }
  return {};
}

Error Store::SaveCopyConfig(const model::Request& request) {
  return saveConfig(data_.copyConfig, request, "copy");
}

Error Store::SaveExportConfig(const model::Request& request) {
  return saveConfig(data_.exportConfig, request, "export");
}

}  // namespace vesper::store
