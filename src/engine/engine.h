// Engine: turns a Request into a finished task in two steps. Prepare validates and inspects
// (nothing is written) and returns a Preview with a one-time token valid for 10 minutes; Start
// takes the token, records the task and runs it on a background worker that repeats the
// inspection first. One task runs at a time. Every member is safe to call from any thread; the
// engine's lock is never held across calls into the store, the transfer code or `emit`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/result.h"
#include "model/records.h"
#include "store/store.h"

namespace vesper::connection {
class Session;
}

namespace vesper::engine {

struct EngineTestAccess;

// Stage, detail (a log line) and progress; empty texts and negative progress change nothing.
// Transfer code may call it from several threads at once.
using Reporter =
    std::function<void(const std::string& stage, const std::string& detail, double progress)>;

// Pushes a task record to the page; called with the task's lock held, so it must not call back
// into the engine.
using Emit = std::function<void(const model::Task&)>;

// The clock behind preview expiry, replaceable in tests.
using NowFunc = std::function<std::chrono::system_clock::time_point()>;

class Engine {
 public:
  Engine(std::shared_ptr<store::Store> store, base::Ctx app_ctx, Emit emit);
  // Cancels the running task and waits for its worker.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // True while a task runs.
  bool Busy();
  // Validates and inspects `request`; the preview's token starts it once within 10 minutes.
  base::Result<model::Preview> Prepare(const model::Request& request);
  // Starts the prepared task; returns its id.
  base::Result<std::string> Start(const std::string& token);
  // Cancels the running task with that id ("任务已结束" otherwise).
  base::Error Cancel(const std::string& task_id);
  // Cancels the running task, if any, without waiting (shutdown).
  void Close();

  // The MySQL Shell program that would be used now, or empty (searched on every call).
  std::string ShellPath();
  // Whether MySQL Shell can be used, and the state directory.
  model::Environment Environment();

  // Tests only: replaces the clock behind preview expiry.
  void SetClockForTesting(NowFunc now);
  // Tests only: blocks until no worker is running and every final record has been emitted.
  void WaitIdleForTesting();

  struct Prepared;
  struct Internals;

 private:
  friend struct EngineTestAccess;
  std::unique_ptr<Internals> in_;
};

}  // namespace vesper::engine
