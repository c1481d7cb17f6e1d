// Store: everything the application remembers between runs except credentials — sources, task
// history, settings, the last copy and export forms — kept in memory and written whole to
// state.json after every change, atomically. It is the only writer of the vault, so a source's
// has* flags always describe what the vault holds. Every public operation holds the store's lock
// for its whole run (lock order: per-task lock, store, vault); any thread may call it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/json.h"
#include "model/records.h"
#include "store/vault.h"

namespace vesper::store {

// The whole content of state.json.
struct StateData {
  std::optional<model::Request> exportConfig;
  std::optional<model::Request> copyConfig;
  std::vector<model::Source> sources;
  std::vector<model::Task> tasks;
  model::Settings settings;
};

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, StateData>
void Fields(V& v, S& s) {
  v.OmitAbsent("exportConfig", s.exportConfig);
  v.OmitAbsent("copyConfig", s.copyConfig);
  v("sources", s.sources);
  v("tasks", s.tasks);
  v("settings", s.settings);
}

// A stored source with its secrets. `error` is set when the source does not exist ("数据源不存在",
// `source` empty) or its secrets could not be read (`source` filled).
struct StoredSource {
  model::Source source;
  model::Secrets secrets;
  base::Error error;
};

inline constexpr size_t kTaskHistory = 100;
inline constexpr const char* kInterruptedMessage = "应用退出，任务中断；目标可能已部分更新";

class Store {
 public:
  // Opens the state in `dir` (created 0700), marks tasks left running as interrupted and writes
  // state.json at once. Fails on an unreadable or damaged state file, which is left untouched.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& dir,
                                                   std::shared_ptr<Vault> vault);

  const std::string& Dir() const { return dir_; }

  std::vector<model::Source> Sources();
  StoredSource Source(const std::string& id);
  base::Result<model::Source> SaveSource(const model::SourceInput& input);
  base::Error DeleteSource(const std::string& id);

  std::vector<model::Task> Tasks();
  base::Error PutTask(const model::Task& task);

  std::string Settings();
  base::Error SaveSettings(const std::string& shell_path);

  std::optional<model::Request> CopyConfig();
  std::optional<model::Request> ExportConfig();
  base::Error SaveCopyConfig(const model::Request& request);
  base::Error SaveExportConfig(const model::Request& request);

 private:
  Store(std::string dir, std::shared_ptr<Vault> vault)
      : dir_(std::move(dir)), vault_(std::move(vault)) {}
  base::Error save();                                          // with mu_ held
  base::Result<model::Secrets> secret(const std::string& id);  // with mu_ held
  base::Error saveConfig(std::optional<model::Request>& slot, const model::Request& request,
                         const char* kind);

  std::mutex mu_;
  const std::string dir_;
  std::shared_ptr<Vault> vault_;
  std::map<std::string, model::Secrets> secrets_;
  StateData data_;
};

// Whether a source whose credential file is missing may be saved or tested with `input`:
// ErrCredentialsMissing when the input leaves out a secret the source needs.
base::Error CheckReplacement(const model::Source& stored, const model::SourceInput& input);

}  // namespace vesper::store
