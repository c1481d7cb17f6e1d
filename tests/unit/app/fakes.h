// Stand-ins for the window and the engine, so App's own decisions (close guard, busy guards,
// events) can be driven without a display or a running task. Tests only.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/shell.h"
#include "app/task_engine.h"
#include "support/scratch_dir.h"

namespace vesper::app::testing {

class FakeShell : public Shell {
 public:
  // What the next message dialog answers (an error when `dialog_error` is set).
  std::string answer;
  bool dialog_error = false;

  std::vector<MessageDialogOptions> dialogs;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> revealed;

  void EmitEvent(const std::string& name, const std::string& data) override {
    std::lock_guard lock(mu_);
    events.emplace_back(name, data);
  }
  base::Result<std::string> MessageDialog(const MessageDialogOptions& options) override {
    dialogs.push_back(options);
    if (dialog_error) return base::Error::New("dialog failed");
    return answer;
  }
  base::Result<std::string> OpenFileDialog(const FileDialogOptions&) override {
    return std::string();
  }
  base::Result<std::string> OpenDirectoryDialog(const FileDialogOptions&) override {
    return std::string();
  }
  base::Result<std::string> SaveFileDialog(const FileDialogOptions&) override {
    return std::string();
  }
  base::Error Reveal(const base::Ctx&, const std::string& path) override {
    revealed.push_back(path);
    return {};
  }
  std::string PlatformName() override { return "Test"; }

 private:
  std::mutex mu_;
};

// Shared with the test after App took ownership of the engine.
struct EngineState {
  std::atomic<bool> busy = false;
  std::atomic<int> closed = 0;
  engine::Emit emit;
};

class FakeEngine : public TaskEngine {
 public:
  explicit FakeEngine(std::shared_ptr<EngineState> state) : state_(std::move(state)) {}
  bool Busy() override { return state_->busy; }
  base::Result<model::Preview> Prepare(const model::Request&) override {
    return base::Error::New("prepare");
  }
  base::Result<std::string> Start(const std::string&) override { return base::Error::New("start"); }
  base::Error Cancel(const std::string&) override { return base::Error::New("cancel"); }
  void Close() override { ++state_->closed; }
  model::Environment Environment() override { return {}; }

 private:
  std::shared_ptr<EngineState> state_;
};

// An App started in a scratch configuration directory with a FakeEngine.
struct FakeApp {
  vesper::testing::ScratchDir dir;
  FakeShell shell;
  std::shared_ptr<EngineState> engine = std::make_shared<EngineState>();
  App app{[state = engine](std::shared_ptr<store::Store>, base::Ctx,
                           engine::Emit emit) -> std::unique_ptr<TaskEngine> {
    state->emit = std::move(emit);
    return std::make_unique<FakeEngine>(state);
  }};

  FakeApp() { app.startup(&shell, base::Background(), dir.path()); }
};

}  // namespace vesper::app::testing
