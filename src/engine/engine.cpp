#include "engine/engine.h"

namespace vesper::engine {

// Placeholder until the task lifecycle lands: every operation answers that nothing can run yet.
struct Engine::Internals {
  std::shared_ptr<store::Store> store;
};

Engine::Engine(std::shared_ptr<store::Store> store, base::Ctx, Emit)
    : in_(std::make_unique<Internals>()) {
  in_->store = std::move(store);
}
Engine::~Engine() = default;
bool Engine::Busy() { return false; }
base::Result<model::Preview> Engine::Prepare(const model::Request&) {
  return base::Error::New("not available yet");
}
base::Result<std::string> Engine::Start(const std::string&) {
  return base::Error::New("执行预览已过期，请重新检查");
}
base::Error Engine::Cancel(const std::string&) { return base::Error::New("任务已结束"); }
void Engine::Close() {}
std::string Engine::ShellPath() { return ""; }
model::Environment Engine::Environment() {
  model::Environment env;
  env.configDir = in_->store->Dir();
  env.shellError = "未找到 MySQL Shell，请在设置中选择 mysqlsh";
  return env;
}
void Engine::SetClockForTesting(NowFunc) {}
void Engine::WaitIdleForTesting() {}

}  // namespace vesper::engine
