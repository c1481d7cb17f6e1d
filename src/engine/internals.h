// The engine's private state and the routines its files share. Not part of the engine's
// interface: only src/engine and its tests include it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "connection/session.h"
#include "engine/engine.h"

namespace vesper::engine {

// A session to a saved source, with the source as saved.
struct Opened {
  std::unique_ptr<connection::Session> session;
  model::Source source;
};

// What the preflight hands back: the preview (without token) and the stamp of what it saw.
struct Inspection {
  model::Preview preview;
  std::string stamp;
};

using PreflightFunc =
    std::function<base::Result<Inspection>(const base::Ctx&, const model::Request&)>;
using ExecuteFunc =
    std::function<base::Error(const base::Ctx&, const Reporter&, const model::Request&)>;

struct Engine::Prepared {
  model::Preview preview;
  std::chrono::system_clock::time_point expires;
  std::string stamp;
};

struct Engine::Internals {
  std::shared_ptr<store::Store> store;
  base::Ctx ctx;
  Emit emit;
  NowFunc now = [] { return std::chrono::system_clock::now(); };

  std::mutex mu;  // guards pending, active, cancel, worker, reporting
  std::map<std::string, Prepared> pending;
  std::string active;
  std::function<void()> cancel;
  std::thread worker;
  std::condition_variable idle;
  // Workers that have not yet delivered their final record: the task is no longer active
  // (another may start) but its last event is still on its way.
  int reporting = 0;

  // Replaceable in tests of the task lifecycle; the real routines otherwise.
  PreflightFunc preflight_hook;
  ExecuteFunc execute_hook;

  base::Result<Opened> open(const base::Ctx& ctx, const std::string& source_id);
  base::Result<Inspection> preflight(const base::Ctx& ctx, const model::Request& request);
  base::Error execute(const base::Ctx& ctx, const Reporter& report, const model::Request& request);
  std::string shellPath();
  model::Environment environment();

  void runWorker(std::string task_id, model::Task task, Prepared prepared, base::Ctx task_ctx,
                 std::function<void()> cancel_task);
};

// Tests of the lifecycle reach the hooks through this.
struct EngineTestAccess {
  static Engine::Internals& Of(Engine& e);
};

}  // namespace vesper::engine
