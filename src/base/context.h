// Context: cancellation and deadlines passed down every call that can block, in the manner of
// Go's context package. A context ends once, with ErrCanceled or ErrDeadlineExceeded; children
// end with their parent. Blocking code registers an OnDone callback that unblocks it (cancel a
// query, kill a process, close a socket). All members are safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error.h"

namespace vesper::base {

class Context;
using Ctx = std::shared_ptr<Context>;
using Clock = std::chrono::steady_clock;

class Context {
 public:
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // True once the context has ended.
  bool Done() const;
  // Why it ended: ErrCanceled or ErrDeadlineExceeded; success while it is still running.
  Error Err() const;
  // The moment at which the context ends by itself, if any.
  std::optional<Clock::time_point> Deadline() const { return deadline_; }

  // Runs `cb` once when the context ends, on the thread that ends it; runs it at once on the
  // calling thread if the context has already ended (and returns 0). Returns a registration id.
  uint64_t OnDone(std::function<void()> cb);
  // Unregisters a callback. If it is running on another thread, waits until it has returned.
  // Returns true when it was removed before it ran.
  bool Remove(uint64_t id);

  // Blocks until the context ends.
  void Wait() const;
  // Blocks until the context ends or `d` has passed; true when the context ended.
  bool WaitFor(Clock::duration d) const;

 private:
  friend Ctx Background();
  friend struct ContextAccess;
  Context() = default;
  void Finish(const Error& why);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Error err_;
  std::map<uint64_t, std::function<void()>> callbacks_;
  uint64_t next_id_ = 1;
  uint64_t running_id_ = 0;
  std::thread::id running_thread_;

  std::optional<Clock::time_point> deadline_;
  uint64_t timer_key_ = 0;
  std::weak_ptr<Context> parent_;
  uint64_t parent_reg_ = 0;
};

// The root context: never ends.
Ctx Background();

// A child that ends when `cancel` is called or the parent ends. Calling cancel again is harmless.
struct CancelContext {
  Ctx ctx;
  std::function<void()> cancel;
};
CancelContext WithCancel(const Ctx& parent);
// As WithCancel, and it also ends with ErrDeadlineExceeded after `timeout`.
CancelContext WithTimeout(const Ctx& parent, Clock::duration timeout);

// Sleeps for `d` unless `ctx` ends first; returns ctx's error in that case.
Error Sleep(const Ctx& ctx, Clock::duration d);

// Unregisters an OnDone callback when it goes out of scope (waiting for it if it is running).
class OnDoneGuard {
 public:
  OnDoneGuard(Ctx ctx, std::function<void()> cb) : ctx_(std::move(ctx)) {
    id_ = ctx_->OnDone(std::move(cb));
  }
  ~OnDoneGuard() {
    if (id_ != 0) ctx_->Remove(id_);
  }
  OnDoneGuard(const OnDoneGuard&) = delete;
  OnDoneGuard& operator=(const OnDoneGuard&) = delete;

 private:
  Ctx ctx_;
  uint64_t id_ = 0;
};

}  // namespace vesper::base
