/*
 * Implements cancellable contexts that end once, through Finish. Finish records the error, wakes
 * waiters and runs the registered callbacks one at a time with the mutex released. A child is
 * linked to its parent by an OnDone callback that finishes the child with the parent's error. The
 * child keeps that registration id so its destructor or its own Finish can withdraw it. One
 * process-wide Timer thread serves all deadlines and holds only weak references, so a pending
 * deadline never keeps a context alive.
 */
#include "base/context.h"

#include <atomic>

namespace vesper::base {

// Lets the free functions here reach Context's private members. SetParent takes the lock because
// the parent's callback may be finishing this child on another thread at the same time.
struct ContextAccess {
  static Ctx Make() { return Ctx(new Context()); }
  static void Finish(Context& c, const Error& why) { c.Finish(why); }
  static void SetDeadline(Context& c, Clock::time_point t) { c.deadline_ = t; }
  static void SetTimerKey(Context& c, uint64_t k) { c.timer_key_ = k; }
  static uint64_t TimerKey(const Context& c) { return c.timer_key_; }
  static void SetParent(Context& c, const Ctx& p, uint64_t reg) {
    std::lock_guard lock(c.mu_);
    c.parent_ = p;
    c.parent_reg_ = reg;
  }
};

namespace {

// One thread for every deadline in the process. It is started on first use and joined when the
// program's static objects are destroyed.
class Timer {
 public:
  static Timer& Get() {
    static Timer timer;
    return timer;
  }

  // Entries are keyed by (time, key), so equal deadlines stay distinct and begin() is always the
  // earliest one. keys_ maps each key back to its time so Cancel can find the entry. The worker
  // starts on the first Add, and the notify wakes it in case the new deadline is earlier than the
  // one it is waiting for.
  uint64_t Add(Clock::time_point when, const Ctx& ctx) {
    std::lock_guard lock(mu_);
    uint64_t key = ++seq_;
    entries_.emplace(std::make_pair(when, key), ctx);
    keys_[key] = when;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    cv_.notify_all();
    return key;
  }

  // Unknown keys are ignored, including keys whose entry the worker has already fired.
  void Cancel(uint64_t key) {
    std::lock_guard lock(mu_);
    auto it = keys_.find(key);
    if (it == keys_.end()) return;
    entries_.erase(std::make_pair(it->second, key));
    keys_.erase(it);
  }

  ~Timer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      if (entries_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = entries_.begin();
      // A copy: the entry may be erased while the lock is released inside the wait.
      const Clock::time_point when = first->first.first;
      if (Clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      // The entry is removed before the lock is released, so a concurrent Cancel finds nothing.
      // Finish runs unlocked because it calls Cancel, which takes mu_ again.
      std::weak_ptr<Context> weak = first->second;
      keys_.erase(first->first.second);
      entries_.erase(first);
      lock.unlock();
      if (auto ctx = weak.lock()) ContextAccess::Finish(*ctx, ErrDeadlineExceeded);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<Clock::time_point, uint64_t>, std::weak_ptr<Context>> entries_;
  std::map<uint64_t, Clock::time_point> keys_;
  uint64_t seq_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// The child's deadline is the earlier of the requested one and the parent's. For example, a 5 s
// timeout under a parent that ends in 2 s gets the parent's deadline. The callback holds only weak
// pointers, so it creates no reference cycle. If the parent is gone when the callback runs, the
// child ends with ErrCanceled.
CancelContext MakeChild(const Ctx& parent, std::optional<Clock::time_point> deadline) {
  Ctx child = ContextAccess::Make();
  auto pd = parent->Deadline();
  if (pd && (!deadline || *pd < *deadline)) deadline = pd;
  if (deadline) ContextAccess::SetDeadline(*child, *deadline);

  std::weak_ptr<Context> weak_child = child;
  std::weak_ptr<Context> weak_parent = parent;
  uint64_t reg = parent->OnDone([weak_child, weak_parent] {
    auto c = weak_child.lock();
    auto p = weak_parent.lock();
    if (c) ContextAccess::Finish(*c, p ? p->Err() : ErrCanceled);
  });
  // reg == 0: the parent had already ended and the child ended with it.
  if (reg != 0) ContextAccess::SetParent(*child, parent, reg);

  // A deadline that has already passed finishes the child at once instead of adding a timer entry.
  if (deadline && !child->Done()) {
    if (*deadline <= Clock::now()) {
      ContextAccess::Finish(*child, ErrDeadlineExceeded);
    } else {
      ContextAccess::SetTimerKey(*child, Timer::Get().Add(*deadline, child));
    }
  }
  // The cancel function holds only a weak pointer, so calling it after the context is destroyed
  // does nothing. A repeated call returns early inside Finish.
  return CancelContext{child, [weak_child] {
                         if (auto c = weak_child.lock()) ContextAccess::Finish(*c, ErrCanceled);
                       }};
}

}  // namespace

// A context destroyed before it ends withdraws its timer entry and its callback in the parent, so
// neither outlives it.
Context::~Context() {
  if (timer_key_ != 0) Timer::Get().Cancel(timer_key_);
  if (auto p = parent_.lock(); p && parent_reg_ != 0) p->Remove(parent_reg_);
}

bool Context::Done() const {
  std::lock_guard lock(mu_);
  return err_.failed();
}

Error Context::Err() const {
  std::lock_guard lock(mu_);
  return err_;
}

uint64_t Context::OnDone(std::function<void()> cb) {
  {
    std::lock_guard lock(mu_);
    if (!err_.failed()) {
      uint64_t id = next_id_++;
      callbacks_.emplace(id, std::move(cb));
      return id;
    }
  }
  cb();
  return 0;
}

// If the id is not found, the callback has either run or is running, and the wait covers the
// running case. A call made from inside that callback on the same thread does not wait, because it
// would otherwise wait for itself.
bool Context::Remove(uint64_t id) {
  std::unique_lock lock(mu_);
  if (callbacks_.erase(id) > 0) return true;
  cv_.wait(lock,
           [&] { return running_id_ != id || running_thread_ == std::this_thread::get_id(); });
  return false;
}

// Only the first call has an effect; later ones, such as a timer firing after cancel, return at
// once. Callbacks run in id order with the lock released, so they may call Remove or OnDone on
// this context.
void Context::Finish(const Error& why) {
  std::unique_lock lock(mu_);
  if (err_.failed()) return;
  err_ = why;
  cv_.notify_all();
  // Callbacks stay registered until they run, so Remove() can still withdraw or await them.
  while (!callbacks_.empty()) {
    auto it = callbacks_.begin();
    uint64_t id = it->first;
    auto cb = std::move(it->second);
    callbacks_.erase(it);
    running_id_ = id;
    running_thread_ = std::this_thread::get_id();
    lock.unlock();
    cb();
    lock.lock();
    running_id_ = 0;
    cv_.notify_all();
  }
  // The parent link and timer key are cleared under the lock and used after it is released. When
  // this Finish runs inside the parent's callback, the parent's Remove sees the same thread and
  // returns without waiting.
  auto parent = parent_.lock();
  uint64_t reg = parent_reg_;
  parent_reg_ = 0;
  uint64_t timer_key = timer_key_;
  timer_key_ = 0;
  lock.unlock();
  if (timer_key != 0) Timer::Get().Cancel(timer_key);
  if (parent && reg != 0) parent->Remove(reg);
}

void Context::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return err_.failed(); });
}

bool Context::WaitFor(Clock::duration d) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, d, [&] { return err_.failed(); });
}

Ctx Background() {
  static Ctx root = ContextAccess::Make();
  return root;
}

CancelContext WithCancel(const Ctx& parent) { return MakeChild(parent, std::nullopt); }

CancelContext WithTimeout(const Ctx& parent, Clock::duration timeout) {
  return MakeChild(parent, Clock::now() + timeout);
}

// WaitFor returns true only when the context has ended, so a sleep that runs its full length
// returns success.
Error Sleep(const Ctx& ctx, Clock::duration d) {
  if (ctx->WaitFor(d)) return ctx->Err();
  return Error();
}

}  // namespace vesper::base
