// App: the operations the page calls, by name, through the desktop window or the test host.
// `startup` opens the vault, the store and the engine once; a failure there is kept and
// returned by every operation, so the window still opens and shows it. Operations may run on
// several threads at once, but only after `startup` has returned; they never run on the
// toolkit's thread (dialogs and Reveal block).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/task_engine.h"
#include "base/context.h"
#include "base/result.h"
#include "model/records.h"
#include "store/store.h"

namespace vesper::app {

// The folder below the per-user configuration directory that holds the application's state.
inline constexpr const char* kStateDirName = "Vesper DB";
inline constexpr const char* kTaskUpdatedEvent = "task:updated";

class App {
 public:
  explicit App(EngineFactory make_engine = NewTaskEngine);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Opens everything below `config_dir` (the per-user configuration directory, or the error of
  // finding it). `shell` must outlive the App; `ctx` is the application context, parent of every
  // task and operation context. Called once, before any operation.
  void startup(Shell* shell, base::Ctx ctx, base::Result<std::string> config_dir);
  // True keeps the application open: a task runs and the user did not choose to quit.
  // May show a dialog; call it where the shell can show one.
  bool beforeClose();
  // Cancels the running task without waiting for it.
  void shutdown();
  // The start-up error, "应用尚未初始化" before a successful start-up, or success.
  base::Error ready() const;

  base::Result<std::vector<model::Source>> ListSources();
  base::Result<model::Source> SaveSource(const model::SourceInput& input);
  base::Error DeleteSource(const std::string& id);
  base::Result<std::string> TestSource(const model::SourceInput& input);
  base::Result<std::vector<std::string>> Schemas(const std::string& source_id);
  base::Result<std::vector<model::Table>> Tables(const std::string& source_id,
                                                 const std::string& schema);
  base::Result<model::Preview> Prepare(const model::Request& request);
  base::Result<std::string> Start(const std::string& token);
  base::Error Cancel(const std::string& task_id);
  base::Result<std::vector<model::Task>> Tasks();
  base::Result<model::Environment> Environment();
  base::Error SaveSettings(const model::Settings& settings);
  base::Result<std::optional<model::Request>> CopyConfig();
  base::Error SaveCopyConfig(const model::Request& request);
  base::Result<std::optional<model::Request>> ExportConfig();
  base::Error SaveExportConfig(const model::Request& request);
  base::Error RevealExport(const std::string& task_id);

  // Pushes a task record to the page as "task:updated": the engine's emit callback.
  void emitTask(const model::Task& task);

  // What the file choosers and the connection-file transfer build on.
  Shell* shell() const { return shell_; }
  const base::Ctx& ctx() const { return ctx_; }
  store::Store* store() const { return store_.get(); }
  TaskEngine* engine() const { return engine_.get(); }

 private:
  EngineFactory make_engine_;
  Shell* shell_ = nullptr;
  base::Ctx ctx_;
  base::Error initErr_;
  std::shared_ptr<store::Store> store_;
  std::unique_ptr<TaskEngine> engine_;  // destroyed first: its worker may still emit
};

}  // namespace vesper::app
