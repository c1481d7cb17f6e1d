// WorkerPool: a fixed number of threads that run the page's calls off the toolkit's thread,
// several at once. Submit refuses work once Drain has begun; Drain runs what is queued, then
// joins every thread. Submit and Drain may be called from any thread (Drain from one only).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesper::desktop {

class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  ~WorkerPool();  // drains
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the pool is draining; the job is then not run.
  bool Submit(std::function<void()> job);
  void Drain();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool draining_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vesper::desktop
