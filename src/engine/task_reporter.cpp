/*
 * Keeps a running task's record under one mutex and applies each report to it. Stage and progress
 * are replaced only when given, and a detail becomes a time-stamped log line. The record is
 * written to the store only when more than a second has passed since the last write, and every
 * report emits the record. Finish applies the caller's edit and always stores the result.
 */
#include "engine/task_reporter.h"

#include <cmath>

namespace vesper::engine {

TaskReporter::TaskReporter(model::Task task, std::shared_ptr<store::Store> store, Emit emit)
    : task_(std::move(task)),
      store_(std::move(store)),
      emit_(std::move(emit)),
      last_save_(Clock::now()) {}

void TaskReporter::Report(const std::string& stage, const std::string& detail, double progress) {
  std::lock_guard lock(mu_);
  if (!stage.empty()) task_.stage = stage;
  // A negative or NaN progress leaves the previous value unchanged.
  if (progress >= 0 && !std::isnan(progress)) task_.progress = progress;
  if (!detail.empty()) {
    std::string line = base::LogClock(base::Now()) + "  ";
    // The cut is by bytes, so it can split a multi-byte UTF-8 character before the "…".
    if (detail.size() > kLogLineBytes) {
      line.append(detail, 0, kLogLineBytes);
      line += "…";
    } else {
      line += detail;
    }
    if (!task_.logs) task_.logs.emplace();
    auto& logs = *task_.logs;
    logs.push_back(std::move(line));
    // Only the newest kLogLines lines are kept; a 201st line drops the oldest one.
    if (logs.size() > kLogLines) logs.erase(logs.begin(), logs.end() - kLogLines);
  }
  if (Clock::now() - last_save_ > std::chrono::seconds(1)) {
    (void)store_->PutTask(task_);  // a later save catches up; the final one is checked
    last_save_ = Clock::now();
  }
  if (emit_) emit_(task_);
}

model::Task TaskReporter::Finish(const std::function<void(model::Task&)>& finish) {
  std::lock_guard lock(mu_);
  finish(task_);
  model::Task emitted = task_;
  if (base::Error err = store_->PutTask(task_)) {
    // The save failure is added only to the returned copy; the stored record does not carry it.
    emitted.error += "；任务记录保存失败: " + err.message();
  }
  return emitted;
}

model::Task TaskReporter::Snapshot() {
  std::lock_guard lock(mu_);
  return task_;
}

}  // namespace vesper::engine
