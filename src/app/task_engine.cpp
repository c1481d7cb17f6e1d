/*
 * Adapts the concrete engine::Engine to the TaskEngine interface. RealEngine owns one engine built
 * from the store, the application context and the emit callback, and forwards every call to it
 * unchanged. NewTaskEngine is the factory App uses by default.
 */
#include "app/task_engine.h"

namespace vesper::app {
namespace {

class RealEngine : public TaskEngine {
 public:
  RealEngine(std::shared_ptr<store::Store> store, base::Ctx app_ctx, engine::Emit emit)
      : engine_(std::move(store), std::move(app_ctx), std::move(emit)) {}
  bool Busy() override { return engine_.Busy(); }
  base::Result<model::Preview> Prepare(const model::Request& request) override {
    return engine_.Prepare(request);
  }
  base::Result<std::string> Start(const std::string& token) override {
    return engine_.Start(token);
  }
  base::Error Cancel(const std::string& task_id) override { return engine_.Cancel(task_id); }
  void Close() override { engine_.Close(); }
  model::Environment Environment() override { return engine_.Environment(); }

 private:
  // Held by value, so the engine is destroyed together with the wrapper.
  engine::Engine engine_;
};

}  // namespace

std::unique_ptr<TaskEngine> NewTaskEngine(std::shared_ptr<store::Store> store, base::Ctx app_ctx,
                                          engine::Emit emit) {
  return std::make_unique<RealEngine>(std::move(store), std::move(app_ctx), std::move(emit));
}

}  // namespace vesper::app
