// TaskEngine: the part of the engine App calls, behind an interface so the busy guards and the
// close guard can be exercised without a running task. NewTaskEngine wraps the real engine.
// Every member may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "engine/engine.h"
#include "model/records.h"
#include "store/store.h"

namespace vesper::app {

class TaskEngine {
 public:
  virtual ~TaskEngine() = default;
  virtual bool Busy() = 0;
  virtual base::Result<model::Preview> Prepare(const model::Request& request) = 0;
  virtual base::Result<std::string> Start(const std::string& token) = 0;
  virtual base::Error Cancel(const std::string& task_id) = 0;
  // Cancels the running task without waiting for it.
  virtual void Close() = 0;
  virtual model::Environment Environment() = 0;
};

// Makes the engine at start-up from the store, the application context (parent of every task
// context) and the callback that pushes task records to the page.
using EngineFactory = std::function<std::unique_ptr<TaskEngine>(
    std::shared_ptr<store::Store> store, base::Ctx app_ctx, engine::Emit emit)>;

// The real engine.
std::unique_ptr<TaskEngine> NewTaskEngine(std::shared_ptr<store::Store> store, base::Ctx app_ctx,
                                          engine::Emit emit);

}  // namespace vesper::app
