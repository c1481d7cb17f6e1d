/*
 * Carries a task from request to final record: Prepare keeps a Preview under a random one-time
 * token in `pending`; Start consumes the token, sets `active`, writes the running record and
 * starts `worker`; runWorker re-inspects, compares stamps, runs the transfer and reports the
 * outcome. Internals' mutex guards the shared fields, and each call into the store, preflight,
 * execute, `emit`, a cancel function or a thread join happens after the lock is released.
 * `reporting` counts workers whose final record is still on its way, which is what
 * WaitIdleForTesting waits on.
 */
#include "engine/engine.h"

#include "base/random.h"
#include "engine/internals.h"
#include "engine/task_reporter.h"

namespace vesper::engine {

using base::Error;
using base::Result;

namespace {
// Preview lifetime: a token prepared at time t can be started until t + 10 minutes.
constexpr auto kPreviewLife = std::chrono::minutes(10);
constexpr auto kPrepareLimit = std::chrono::minutes(10);
}  // namespace

Engine::Internals& EngineTestAccess::Of(Engine& e) { return *e.in_; }

Engine::Engine(std::shared_ptr<store::Store> store, base::Ctx app_ctx, Emit emit)
    : in_(std::make_unique<Internals>()) {
  in_->store = std::move(store);
  in_->ctx = std::move(app_ctx);
  in_->emit = std::move(emit);
}

Engine::~Engine() {
  // The worker is moved out under the lock and joined outside it, because runWorker takes the same
  // lock at its end.
  Close();
  std::thread worker;
  {
    std::lock_guard lock(in_->mu);
    worker = std::move(in_->worker);
  }
  if (worker.joinable()) worker.join();
}

bool Engine::Busy() {
  std::lock_guard lock(in_->mu);
  return !in_->active.empty();
}

Result<model::Preview> Engine::Prepare(const model::Request& request) {
  // Checked only here; Start checks again under the lock, since a task may begin in between.
  if (Busy()) return Error::New("请等待当前任务完成");
  // Inspection is bounded by its own timeout derived from the app context; cancel() then releases
  // that timer.
  auto [ctx, cancel] = base::WithTimeout(in_->ctx, kPrepareLimit);
  auto inspected = in_->preflight(ctx, request);
  cancel();
  if (!inspected.ok()) return inspected.error();
  Prepared entry{std::move(inspected->preview), {}, std::move(inspected->stamp)};
  entry.preview.token = base::ID();
  std::lock_guard lock(in_->mu);
  auto now = in_->now();
  // Expired previews are only pruned when a new one is prepared; an entry expires when its
  // `expires` lies before now.
  std::erase_if(in_->pending, [&](const auto& kv) { return kv.second.expires < now; });
  entry.expires = now + kPreviewLife;
  model::Preview out = entry.preview;
  in_->pending.emplace(out.token, std::move(entry));
  return out;
}

Result<std::string> Engine::Start(const std::string& token) {
  Prepared prepared;
  std::string task_id;
  base::CancelContext task;
  std::thread finished_worker;
  {
    std::lock_guard lock(in_->mu);
    // The token is erased before the expiry test, so an expired token is consumed too and a retry
    // reports it missing.
    if (!in_->active.empty()) return Error::New("已有任务运行");
    auto it = in_->pending.find(token);
    if (it == in_->pending.end()) return Error::New("执行预览已过期，请重新检查");
    prepared = std::move(it->second);
    in_->pending.erase(it);
    if (in_->now() > prepared.expires) return Error::New("执行预览已过期，请重新检查");
    task_id = base::ID();
    task = base::WithCancel(in_->ctx);
    in_->active = task_id;
    in_->cancel = task.cancel;
    // The previous worker has already cleared `active`, so at worst it is finishing its final
    // emit; it is joined outside the lock.
    finished_worker = std::move(in_->worker);  // the previous task's worker, done or finishing
  }
  if (finished_worker.joinable()) finished_worker.join();

  const model::Request& req = prepared.preview.request;
  model::Task record;
  record.id = task_id;
  record.kind = req.kind;
  record.path = req.path;
  record.title = req.kind == "export"
                     ? prepared.preview.sourceLabel + " → 本地备份"
                     : prepared.preview.sourceLabel + " → " + prepared.preview.targetLabel;
  record.status = "running";
  record.stage = "复核执行条件";
  record.progress = -1;
  record.startedAt = base::Now();
  record.logs = std::vector<std::string>{};

  // On a failed write the task never ran: its context is cancelled and `active` cleared so another
  // Start can succeed.
  if (Error err = in_->store->PutTask(record)) {
    task.cancel();
    std::lock_guard lock(in_->mu);
    in_->active.clear();
    in_->cancel = nullptr;
    in_->idle.notify_all();
    return err;
  }
  if (in_->emit) in_->emit(record);

  std::lock_guard lock(in_->mu);
  // Counted under the same lock as the thread start, so WaitIdleForTesting cannot see zero while
  // this worker's final record is pending.
  in_->reporting++;
  in_->worker = std::thread([in = in_.get(), task_id, record, prepared = std::move(prepared),
                             ctx = task.ctx, cancel = task.cancel]() mutable {
    in->runWorker(std::move(task_id), std::move(record), std::move(prepared), std::move(ctx),
                  std::move(cancel));
  });
  return task_id;
}

void Engine::Internals::runWorker(std::string task_id, model::Task task, Prepared prepared,
                                  base::Ctx task_ctx, std::function<void()> cancel_task) {
  TaskReporter reporter(std::move(task), store, emit);
  Error err;
  // The inspection is repeated under the task's context; a stamp different from the one Prepare
  // saw means the source, table list or target changed in between.
  auto again = preflight(task_ctx, prepared.preview.request);
  if (!again.ok()) {
    err = again.error();
  } else if (again->stamp != prepared.stamp) {
    err = Error::New("源文件、表清单或目标对象已变化，请重新检查覆盖范围");
  }
  if (!err) err = execute(task_ctx, reporter.AsReporter(), prepared.preview.request);

  // Cancellation wins over any error, since a cancelled context usually also makes the transfer
  // fail.
  const bool cancelled = base::Is(task_ctx->Err(), base::ErrCanceled);
  model::Task final_record = reporter.Finish([&](model::Task& t) {
    t.endedAt = base::Now();
    if (cancelled) {
      t.status = "cancelled";
      t.stage = "已取消";
      t.error = "任务已取消；若已开始导入，目标可能已部分更新";
    } else if (err) {
      t.status = "failed";
      t.stage = "执行失败";
      t.error = err.message();
    } else {
      t.status = "completed";
      t.stage = "已完成";
      t.progress = 100;
    }
  });
  {
    std::lock_guard lock(mu);
    // A later task may already be active, so only this task's id is cleared.
    if (active == task_id) {
      active.clear();
      cancel = nullptr;
    }
    idle.notify_all();
  }
  // The final record is pushed outside the lock, then the task's context is released, and only
  // then is the worker counted as done.
  if (emit) emit(final_record);
  cancel_task();
  std::lock_guard lock(mu);
  reporting--;
  idle.notify_all();
}

Error Engine::Cancel(const std::string& task_id) {
  std::function<void()> cancel;
  {
    std::lock_guard lock(in_->mu);
    // An empty id, another task's id, or a task whose cancel function has already been cleared all
    // give the same ended-task error.
    if (task_id.empty() || task_id != in_->active || !in_->cancel) {
      return Error::New("任务已结束");
    }
    cancel = in_->cancel;
  }
  cancel();  // outside the lock: ending the context closes the task's sessions
  return {};
}

void Engine::Close() {
  std::function<void()> cancel;
  {
    std::lock_guard lock(in_->mu);
    cancel = in_->cancel;
  }
  if (cancel) cancel();
}

std::string Engine::ShellPath() { return in_->shellPath(); }

model::Environment Engine::Environment() { return in_->environment(); }

void Engine::SetClockForTesting(NowFunc now) {
  std::lock_guard lock(in_->mu);
  in_->now = std::move(now);
}

void Engine::WaitIdleForTesting() {
  std::unique_lock lock(in_->mu);
  // Both conditions are needed: `active` clears before the final emit, and `reporting` reaches
  // zero after it.
  in_->idle.wait(lock, [&] { return in_->active.empty() && in_->reporting == 0; });
}

}  // namespace vesper::engine
