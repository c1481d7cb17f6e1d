#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "engine/internals.h"
#include "engine/task_reporter.h"
#include "store/local_vault.h"
#include "support/scratch_dir.h"

namespace vesper::engine {
namespace {

using namespace std::chrono_literals;

// An engine over a real store in a scratch directory, whose preflight and transfer are
// scripted by the test (the real ones need servers and are tested against the sandbox).
struct Fixture {
  testing::ScratchDir tmp;
  std::shared_ptr<store::Store> store;
  std::unique_ptr<Engine> engine;
  std::mutex mu;
  std::vector<model::Task> emitted;
  // Returned by every preflight; changing it between Prepare and Start makes the repeated
  // preflight disagree with the one the token was issued for.
  std::string stamp = "stamp-1";
  // Counts preflight calls; atomic so the test thread can read it while the engine may be calling
  // the hook.
  std::atomic<int> preflights = 0;
  // The engine's clock reads this value under mu, so Advance moves time for token expiry without
  // sleeping.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();

  explicit Fixture(ExecuteFunc execute = nullptr) {
    auto vault = store::NewLocalVault(tmp / "credentials");
    store = std::move(store::Store::Open(tmp.path(), std::move(vault).value())).value();
    // Updates are appended under mu because tests read emitted under the same lock.
    engine = std::make_unique<Engine>(store, base::Background(), [this](const model::Task& t) {
      std::lock_guard lock(mu);
      emitted.push_back(t);
    });
    auto& in = EngineTestAccess::Of(*engine);
    in.preflight_hook = [this](const base::Ctx&,
                               const model::Request& r) -> base::Result<Inspection> {
      preflights++;
      Inspection out;
      out.preview.request = r;
      out.preview.sourceLabel = "src / shop";
      // Export previews name the request path as the target, which the export title test depends
      // on.
      out.preview.targetLabel = r.kind == "export" ? r.path : "dst / shop";
      std::lock_guard lock(mu);
      out.stamp = stamp;
      return out;
    };
    // With no execute supplied, the transfer succeeds at once.
    in.execute_hook =
        execute ? execute : [](const base::Ctx&, const Reporter&, const model::Request&) {
          return base::Error();
        };
    engine->SetClockForTesting([this] {
      std::lock_guard lock(mu);
      return now;
    });
  }
  // Members are destroyed in reverse order, which would leave emitted and mu destroyed before
  // engine; resetting engine first makes sure its callbacks, which capture this, are gone before
  // that.
  ~Fixture() { engine.reset(); }

  // Exports get an absolute path and other kinds an empty one; a failed Prepare returns an empty
  // token, so the following Start fails too.
  std::string Prepare(const std::string& kind = "copy") {
    model::Request r;
    r.kind = kind;
    r.path = kind == "export" ? "/b/x" : "";
    auto p = engine->Prepare(r);
    EXPECT_TRUE(p.ok()) << p.error().message();
    return p.ok() ? p->token : "";
  }
  model::Task Finished(const std::string& id) {
    // Waits for the worker to finish so the task's final record is in the store before it is
    // searched by id.
    engine->WaitIdleForTesting();
    for (const auto& t : store->Tasks()) {
      if (t.id == id) return t;
    }
    ADD_FAILURE() << "no task " << id;
    return {};
  }
  void Advance(std::chrono::seconds s) {
    std::lock_guard lock(mu);
    now += s;
  }
};

TEST(TaskLifecycle, StartRecordsAndCompletes) {
  Fixture f;
  std::string token = f.Prepare();
  // Issued tokens are 32 characters long.
  EXPECT_EQ(token.size(), 32u);
  auto id = f.engine->Start(token);
  ASSERT_TRUE(id.ok()) << id.error().message();
  model::Task t = f.Finished(*id);
  EXPECT_EQ(t.status, "completed");
  EXPECT_EQ(t.stage, "已完成");
  EXPECT_EQ(t.progress, 100);
  EXPECT_EQ(t.title, "src / shop → dst / shop");
  EXPECT_TRUE(t.endedAt.has_value());
  EXPECT_EQ(f.preflights, 2) << "the preflight is repeated at start";
  std::lock_guard lock(f.mu);
  ASSERT_GE(f.emitted.size(), 2u);
  // The first emitted update is the starting state: the checking stage, progress -1 and a present
  // but empty log list.
  EXPECT_EQ(f.emitted.front().stage, "复核执行条件");
  EXPECT_EQ(f.emitted.front().progress, -1);
  EXPECT_TRUE(f.emitted.front().logs.has_value() && f.emitted.front().logs->empty());
  EXPECT_EQ(f.emitted.back().status, "completed");
}

TEST(TaskLifecycle, ExportTitleNamesLocalBackup) {
  Fixture f;
  auto id = f.engine->Start(f.Prepare("export"));
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(f.Finished(*id).title, "src / shop → 本地备份");
}

TEST(TaskLifecycle, TokensAreSingleUseAndExpire) {
  Fixture f;
  std::string token = f.Prepare();
  ASSERT_TRUE(f.engine->Start(token).ok());
  f.engine->WaitIdleForTesting();
  // A used token and one that was never issued are refused with the same message.
  EXPECT_EQ(f.engine->Start(token).error().message(), "执行预览已过期，请重新检查");
  EXPECT_EQ(f.engine->Start("never-issued").error().message(), "执行预览已过期，请重新检查");

  std::string late = f.Prepare();
  // Tokens live ten minutes: 601 seconds after Prepare is refused, while the next token, prepared
  // after this advance, is accepted 599 seconds later.
  f.Advance(10min + 1s);
  EXPECT_EQ(f.engine->Start(late).error().message(), "执行预览已过期，请重新检查");

  std::string in_time = f.Prepare();
  f.Advance(9min + 59s);
  EXPECT_TRUE(f.engine->Start(in_time).ok());
}

// A transfer that blocks until its context ends or the test releases it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, release = false;
  // Reports progress 10, sets started, then polls every 5 ms: it returns success once released, or
  // the context's error once the context is done.
  ExecuteFunc Func() {
    return [this](const base::Ctx& ctx, const Reporter& report, const model::Request&) {
      report("导入数据", "开始", 10);
      {
        std::unique_lock lock(mu);
        started = true;
        cv.notify_all();
      }
      while (!ctx->WaitFor(5ms)) {
        std::lock_guard lock(mu);
        if (release) return base::Error();
      }
      return ctx->Err();
    };
  }
  void WaitStarted() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started; });
  }
  void Release() {
    std::lock_guard lock(mu);
    release = true;
  }
};

TEST(TaskLifecycle, BusyRefusalsAndLaterStartOfAWaitingToken) {
  Gate gate;
  Fixture f(gate.Func());
  // Both tokens are prepared up front, because Prepare is refused while a task is running.
  std::string first = f.Prepare(), second = f.Prepare();
  auto id = f.engine->Start(first);
  ASSERT_TRUE(id.ok());
  gate.WaitStarted();
  EXPECT_TRUE(f.engine->Busy());
  EXPECT_EQ(f.engine->Start(second).error().message(), "已有任务运行");
  model::Request r;
  r.kind = "copy";
  EXPECT_EQ(f.engine->Prepare(r).error().message(), "请等待当前任务完成");
  gate.Release();
  EXPECT_EQ(f.Finished(*id).status, "completed");
  EXPECT_FALSE(f.engine->Busy());
  EXPECT_TRUE(f.engine->Start(second).ok()) << "a refused start leaves the token pending";
}

TEST(TaskLifecycle, CancelEndsTheTaskAsCancelled) {
  Gate gate;
  Fixture f(gate.Func());
  auto id = f.engine->Start(f.Prepare());
  ASSERT_TRUE(id.ok());
  gate.WaitStarted();
  // Cancelling an id that is not the active task gets the same message as cancelling one that has
  // ended.
  EXPECT_EQ(f.engine->Cancel("other").message(), "任务已结束");
  EXPECT_FALSE(f.engine->Cancel(*id));
  model::Task t = f.Finished(*id);
  EXPECT_EQ(t.status, "cancelled");
  EXPECT_EQ(t.stage, "已取消");
  EXPECT_EQ(t.error, "任务已取消；若已开始导入，目标可能已部分更新");
  EXPECT_EQ(t.progress, 10) << "progress stays where it was";
  EXPECT_EQ(f.engine->Cancel(*id).message(), "任务已结束");
}

TEST(TaskLifecycle, CancellationWinsOverASuccessfulTransfer) {
  Fixture f([](const base::Ctx&, const Reporter&, const model::Request&) { return base::Error(); });
  // Cancel between the repeated preflight and the end: simulate by cancelling inside execute.
  auto& in = EngineTestAccess::Of(*f.engine);
  Engine* engine = f.engine.get();
  // Reads the active id under the engine's own mutex, cancels it from inside the transfer, checks
  // that the context is done, then returns success; the recorded status must still be cancelled.
  in.execute_hook = [&](const base::Ctx& ctx, const Reporter&, const model::Request&) {
    std::string active;
    {
      std::lock_guard lock(in.mu);
      active = in.active;
    }
    EXPECT_FALSE(engine->Cancel(active));
    EXPECT_TRUE(ctx->Done());
    return base::Error();
  };
  auto id = f.engine->Start(f.Prepare());
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(f.Finished(*id).status, "cancelled");
}

TEST(TaskLifecycle, ChangedStampFailsAfterTheRecordExists) {
  Fixture f;
  std::string token = f.Prepare();
  {
    std::lock_guard lock(f.mu);
    f.stamp = "stamp-2";
  }
  auto id = f.engine->Start(token);
  ASSERT_TRUE(id.ok());
  model::Task t = f.Finished(*id);
  // Start returns an id before the repeated preflight sees the changed stamp, so the mismatch ends
  // a recorded task as failed instead of refusing Start.
  EXPECT_EQ(t.status, "failed");
  EXPECT_EQ(t.stage, "执行失败");
  EXPECT_EQ(t.error, "源文件、表清单或目标对象已变化，请重新检查覆盖范围");
}

TEST(TaskLifecycle, TransferErrorFailsTheTask) {
  Fixture f([](const base::Ctx&, const Reporter& report, const model::Request&) {
    // An empty stage and message leave those unchanged; progress 55 is kept on the failed task.
    report("", "", 55);
    return base::Error::New("目标拒绝连接");
  });
  auto id = f.engine->Start(f.Prepare());
  ASSERT_TRUE(id.ok());
  model::Task t = f.Finished(*id);
  EXPECT_EQ(t.status, "failed");
  EXPECT_EQ(t.error, "目标拒绝连接");
  EXPECT_EQ(t.progress, 55);
}

TEST(TaskLifecycle, CloseCancelsWithoutWaiting) {
  Gate gate;
  Fixture f(gate.Func());
  auto id = f.engine->Start(f.Prepare());
  ASSERT_TRUE(id.ok());
  gate.WaitStarted();
  f.engine->Close();
  EXPECT_EQ(f.Finished(*id).status, "cancelled");
}

TEST(TaskReporter, LogLinesProgressAndEmits) {
  testing::ScratchDir tmp;
  auto vault = store::NewLocalVault(tmp / "c");
  auto st = std::shared_ptr<store::Store>(
      std::move(store::Store::Open(tmp.path(), std::move(vault).value())).value());
  std::vector<model::Task> emitted;
  model::Task start;
  start.id = "t";
  start.stage = "复核执行条件";
  start.progress = -1;
  start.logs = std::vector<std::string>{};
  TaskReporter r(start, st, [&](const model::Task& t) { emitted.push_back(t); });

  r.Report("", "", -1);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0], start) << "an empty report changes nothing but is emitted";

  r.Report("导出数据", std::string(2000, 'x'), 12.5);
  model::Task t = r.Snapshot();
  EXPECT_EQ(t.stage, "导出数据");
  EXPECT_EQ(t.progress, 12.5);
  ASSERT_EQ(t.logs->size(), 1u);
  const std::string& line = t.logs->front();
  // Each line is an 8-character hh:mm:ss time, two spaces, then the message cut to 1600 bytes plus
  // "…", which is 3 bytes in UTF-8: 8+2+1600+3 = 1613.
  ASSERT_EQ(line.size(), 8 + 2 + 1600 + std::string("…").size());
  EXPECT_EQ(line[2], ':');
  EXPECT_EQ(line.substr(8, 2), "  ");
  EXPECT_EQ(line.substr(line.size() - 3), "…");

  r.Report("", "", std::nan(""));
  EXPECT_EQ(r.Snapshot().progress, 12.5) << "NaN leaves progress unchanged";

  for (int i = 0; i < 250; i++) r.Report("", "line " + std::to_string(i), -1);
  t = r.Snapshot();
  ASSERT_EQ(t.logs->size(), 200u);
  EXPECT_EQ(t.logs->front().substr(10), "line 50");
  EXPECT_EQ(t.logs->back().substr(10), "line 249");
}

}  // namespace
}  // namespace vesper::engine
