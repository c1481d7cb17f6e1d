// TaskReporter: turns a running task's reports (stage, detail, progress) into updates of its
// record — log lines cut at 1600 bytes, the last 200 kept — stores the record at most about
// once a second and emits a copy on every report. Callable from several threads at once; its
// lock comes before the store's.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "engine/engine.h"

namespace vesper::engine {

inline constexpr size_t kLogLineBytes = 1600;
inline constexpr size_t kLogLines = 200;

class TaskReporter {
 public:
  using Clock = std::chrono::steady_clock;
  TaskReporter(model::Task task, std::shared_ptr<store::Store> store, Emit emit);

  void Report(const std::string& stage, const std::string& detail, double progress);
  Reporter AsReporter() {
    return [this](const std::string& s, const std::string& d, double p) { Report(s, d, p); };
  }

  // Finishes the record under the task's lock: `finish` edits it, then it is stored. Returns
  // the record to emit, whose error also tells when storing it failed.
  model::Task Finish(const std::function<void(model::Task&)>& finish);

  // A copy of the record.
  model::Task Snapshot();

 private:
  std::mutex mu_;
  model::Task task_;
  std::shared_ptr<store::Store> store_;
  Emit emit_;
  Clock::time_point last_save_;
};

}  // namespace vesper::engine
