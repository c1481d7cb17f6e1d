/*
 * Implements App by checking ready() at the top of every operation and then handing the call to
 * the store, the engine or a short-lived connection. startup builds the vault, then the store over
 * it, then the engine over the store, and stops at the first failure, keeping it in initErr_ for
 * ready() to return. Operations that open a connection run under a 30-second timeout context that
 * is cancelled when they return. They copy secrets into guards that wipe them on every exit path.
 * Source, settings and connection changes are refused while the engine reports a task busy.
 */
#include "app/app.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "base/files.h"
#include "base/wipe.h"
#include "connection/open.h"
#include "connection/schemas.h"
#include "connection/tables.h"
#include "connection/validate_source.h"
#include "model/json.h"
#include "store/local_vault.h"

namespace vesper::app {

using base::Error;
using base::Result;

namespace {

// Bounds each operation that opens its own connection: TestSource, Schemas and Tables.
constexpr auto kSessionTimeout = std::chrono::seconds(30);

// Ends the operation's context when the operation returns, releasing its timer at once.
struct CancelOnExit {
  base::CancelContext cc;
  ~CancelOnExit() { cc.cancel(); }
};

void wipeSecrets(model::Secrets& s) {
  base::Wipe(s.password);
  base::Wipe(s.sshPassword);
  base::Wipe(s.passphrase);
  base::Wipe(s.privateKey);
}

// Keeps a copy of secrets for one operation and wipes it on every way out.
struct SecretsGuard {
  model::Secrets secrets;
  ~SecretsGuard() { wipeSecrets(secrets); }
};

}  // namespace

App::App(EngineFactory make_engine) : make_engine_(std::move(make_engine)) {}

App::~App() {
  // The engine's destructor waits for a task worker, which may still push a record.
  engine_.reset();
}

// Each failure returns before engine_ is made, so ready() reports initErr_ and no operation
// reaches the store or the engine.
void App::startup(Shell* shell, base::Ctx ctx, Result<std::string> config_dir) {
  shell_ = shell;
  ctx_ = std::move(ctx);
  if (!config_dir.ok()) {
    initErr_ = config_dir.error();
    return;
  }
  const std::string state_dir = base::JoinPath(*config_dir, kStateDirName);
  auto vault = store::NewLocalVault(base::JoinPath(state_dir, "credentials"));
  if (!vault.ok()) {
    initErr_ = vault.error();
    return;
  }
  auto opened = store::Store::Open(state_dir, std::shared_ptr<store::Vault>(std::move(*vault)));
  if (!opened.ok()) {
    initErr_ = opened.error();
    return;
  }
  store_ = std::move(*opened);
  // The callback captures this, which is why the destructor resets engine_ before the other
  // members go.
  engine_ = make_engine_(store_, ctx_, [this](const model::Task& task) { emitTask(task); });
}

void App::emitTask(const model::Task& task) {
  if (shell_ != nullptr) shell_->EmitEvent(kTaskUpdatedEvent, model::Encode(task));
}

bool App::beforeClose() {
  // Closing is never held up when start-up failed or no task runs; with a task running but no
  // shell to ask, the application stays open.
  if (!engine_ || !engine_->Busy()) return false;
  if (shell_ == nullptr) return true;
  MessageDialogOptions dialog;
  dialog.type = "warning";
  dialog.title = "任务正在运行";
  dialog.message = "退出将中断任务；已开始导入的目标可能部分更新。";
  dialog.buttons = {"继续运行", "退出并取消"};
  dialog.defaultButton = "继续运行";
  dialog.cancelButton = "继续运行";
  auto answer = shell_->MessageDialog(dialog);
  // Anything but the explicit choice to quit, a failed dialog included, keeps the task running.
  return !(answer.ok() && *answer == "退出并取消");
}

void App::shutdown() {
  if (engine_) engine_->Close();
}

// initErr_ is checked first, so a start-up failure is reported instead of the generic
// not-initialized error.
Error App::ready() const {
  if (initErr_) return initErr_;
  if (!engine_) return Error::New("应用尚未初始化");
  return {};
}

Result<std::vector<model::Source>> App::ListSources() {
  if (Error e = ready()) return e;
  return store_->Sources();
}

Result<model::Source> App::SaveSource(const model::SourceInput& input) {
  if (Error e = ready()) return e;
  if (engine_->Busy()) return Error::New("任务运行期间不可修改连接配置");
  if (Error e = connection::ValidateSource(input.source)) return e;
  return store_->SaveSource(input);
}

Error App::DeleteSource(const std::string& id) {
  if (Error e = ready()) return e;
  if (engine_->Busy()) return Error::New("任务运行期间不可删除数据源");
  return store_->DeleteSource(id);
}

Result<std::string> App::TestSource(const model::SourceInput& input) {
  if (Error e = ready()) return e;
  // merged starts with the typed secrets; for a saved source, each field is then chosen between
  // the typed and the stored value. A non-empty typed value or a set clear flag wins; otherwise
  // the stored value is kept. For example, a blank password with clearPassword set tests with no
  // password, and a blank password without it tests with the stored one. sshPassword has no clear
  // flag, so a blank one always falls back to the stored value.
  SecretsGuard merged{input.secrets};
  if (!input.source.id.empty()) {
    store::StoredSource stored = store_->Source(input.source.id);
    SecretsGuard kept{std::move(stored.secrets)};
    // Any stored error other than missing credentials aborts; missing credentials are tolerated
    // only if the input passes CheckReplacement.
    if (stored.error) {
      if (!base::Is(stored.error, store::ErrCredentialsMissing)) return stored.error;
      // Nothing is stored here: the typed secrets must stand on their own.
      if (Error e = store::CheckReplacement(stored.source, input)) return e;
    }
    const model::Secrets& in = input.secrets;
    const model::Secrets& old = kept.secrets;
    merged.secrets.password =
        !in.password.empty() || input.clearPassword ? in.password : old.password;
    merged.secrets.sshPassword = !in.sshPassword.empty() ? in.sshPassword : old.sshPassword;
    merged.secrets.passphrase =
        !in.passphrase.empty() || input.clearPassphrase ? in.passphrase : old.passphrase;
    merged.secrets.privateKey =
        !in.privateKey.empty() || input.clearPrivateKey ? in.privateKey : old.privateKey;
  }
  CancelOnExit op{base::WithTimeout(ctx_, kSessionTimeout)};
  auto session = connection::Open(op.cc.ctx, input.source, merged.secrets);
  if (!session.ok()) return session.error();
  auto rows = (*session)->Query(op.cc.ctx, "SELECT VERSION()");
  (*session)->Close();
  if (!rows.ok()) return rows.error();
  // Guards against an empty result, an empty first row or a null first cell before the version is
  // dereferenced.
  if (rows->rows.empty() || rows->rows[0].empty() || !rows->rows[0][0]) {
    return Error::New("服务器未返回版本");
  }
  return "连接成功 · MySQL " + *rows->rows[0][0];
}

Result<std::vector<std::string>> App::Schemas(const std::string& source_id) {
  if (Error e = ready()) return e;
  CancelOnExit op{base::WithTimeout(ctx_, kSessionTimeout)};
  store::StoredSource stored = store_->Source(source_id);
  // The guard takes the secrets before the error check, so they are wiped even when the lookup
  // failed.
  SecretsGuard secrets{std::move(stored.secrets)};
  if (stored.error) return stored.error;
  auto session = connection::Open(op.cc.ctx, stored.source, secrets.secrets);
  if (!session.ok()) return session.error();
  auto names = connection::Schemas(op.cc.ctx, **session);
  (*session)->Close();
  return names;
}

Result<std::vector<model::Table>> App::Tables(const std::string& source_id,
                                              const std::string& schema) {
  if (Error e = ready()) return e;
  CancelOnExit op{base::WithTimeout(ctx_, kSessionTimeout)};
  store::StoredSource stored = store_->Source(source_id);
  SecretsGuard secrets{std::move(stored.secrets)};
  if (stored.error) return stored.error;
  auto session = connection::Open(op.cc.ctx, stored.source, secrets.secrets);
  if (!session.ok()) return session.error();
  auto tables = connection::Tables(op.cc.ctx, **session, schema);
  (*session)->Close();
  return tables;
}

Result<model::Preview> App::Prepare(const model::Request& request) {
  if (Error e = ready()) return e;
  return engine_->Prepare(request);
}

Result<std::string> App::Start(const std::string& token) {
  if (Error e = ready()) return e;
  return engine_->Start(token);
}

Error App::Cancel(const std::string& task_id) {
  if (Error e = ready()) return e;
  return engine_->Cancel(task_id);
}

Result<std::vector<model::Task>> App::Tasks() {
  if (Error e = ready()) return e;
  return store_->Tasks();
}

Result<model::Environment> App::Environment() {
  if (Error e = ready()) return e;
  return engine_->Environment();
}

Error App::SaveSettings(const model::Settings& settings) {
  if (Error e = ready()) return e;
  if (engine_->Busy()) return Error::New("任务运行期间不可修改引擎设置");
  return store_->SaveSettings(settings.shellPath);
}

Result<std::optional<model::Request>> App::CopyConfig() {
  if (Error e = ready()) return e;
  return store_->CopyConfig();
}

Error App::SaveCopyConfig(const model::Request& request) {
  if (Error e = ready()) return e;
  return store_->SaveCopyConfig(request);
}

Result<std::optional<model::Request>> App::ExportConfig() {
  if (Error e = ready()) return e;
  return store_->ExportConfig();
}

Error App::SaveExportConfig(const model::Request& request) {
  if (Error e = ready()) return e;
  return store_->SaveExportConfig(request);
}

Error App::RevealExport(const std::string& task_id) {
  if (Error e = ready()) return e;
  // Linear search by id over all stored tasks; the pointer stays valid because tasks is held until
  // the method returns.
  const std::vector<model::Task> tasks = store_->Tasks();
  const model::Task* task = nullptr;
  for (const auto& t : tasks) {
    if (t.id == task_id) {
      task = &t;
      break;
    }
  }
  if (task == nullptr) return Error::New("任务记录不存在");
  if (task->kind != "export" || task->status != "completed") {
    return Error::New("只有已完成的导出任务可以打开所在目录");
  }
  // Only absolute paths reach stat and the shell.
  if (task->path.empty() || task->path[0] != '/') return Error::New("导出路径无效");
  struct stat st {};
  // stat separates a moved or removed export from a shell failure, and the error wraps errno
  // together with the path.
  if (::stat(task->path.c_str(), &st) != 0) {
    return base::Wrapf("导出文件或目录已移动、删除或暂时不可访问：%w",
                       base::SysError(task->path, errno));
  }
  if (shell_ == nullptr) return Error::New("没有可用的文件管理器");
  return shell_->Reveal(ctx_, task->path);
}

}  // namespace vesper::app
