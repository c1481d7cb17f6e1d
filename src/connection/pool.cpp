/*
 * Hands out Links to one endpoint. Acquire first reuses the newest idle link if it is younger than
 * kLifetime and answers a ping. Otherwise it dials a new one while open_ is under kMaxOpen, and
 * otherwise it waits on cv_. Leases return links through Release, which keeps usable ones in idle_
 * or closes them. Close sets reason_ and cancels busy links and life_; every later Acquire returns
 * that reason. open_ counts links made or being made, so each close path decrements it under mu_.
 */
#include "connection/pool.h"

#include <utility>

namespace vesper::connection {

Pool::Pool(Endpoint endpoint, bool multi)
    : endpoint_(std::move(endpoint)), multi_(multi), life_(base::WithCancel(base::Background())) {}

Pool::~Pool() { life_.cancel(); }

base::Result<std::shared_ptr<Lease>> Pool::Acquire(const base::Ctx& ctx) {
  // Registered before the lock is taken: the callback takes it, and may run right here.
  base::OnDoneGuard wake(ctx, [this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  for (;;) {
    if (reason_) return reason_;
    if (ctx->Done()) return ctx->Err();
    if (!idle_.empty()) {
      std::unique_ptr<Link> link = std::move(idle_.back());
      idle_.pop_back();
      busy_.insert(link.get());
      lock.unlock();
      // A stale link, or one that fails the ping, is closed and the loop tries again, which may
      // dial a new one.
      bool fresh = base::Clock::now() - link->created() < kLifetime;
      if (fresh && !link->Ping(ctx))
        return std::make_shared<Lease>(shared_from_this(), std::move(link));
      Discard(std::move(link));
      lock.lock();
      continue;
    }
    if (open_ < kMaxOpen) {
      // Counted before unlocking so other callers cannot dial past kMaxOpen while this dial runs.
      ++open_;
      lock.unlock();
      // Closing the pool breaks off a connection that is still being made.
      base::CancelContext dial = base::WithCancel(ctx);
      base::Result<std::unique_ptr<Link>> made = [&] {
        base::OnDoneGuard on_close(life_.ctx, dial.cancel);
        return Link::Dial(dial.ctx, endpoint_, multi_);
      }();
      lock.lock();
      // If Close ran during the dial, the new link is closed rather than handed out.
      if (made && !reason_) {
        busy_.insert(made->get());
        return std::make_shared<Lease>(shared_from_this(), std::move(made.value()));
      }
      --open_;
      cv_.notify_all();
      base::Error err = reason_ ? reason_ : made.error();
      lock.unlock();
      if (made) made->reset();
      return Explain(ctx, err);
    }
    ++waiters_;
    cv_.wait(lock);
    --waiters_;
  }
}

void Pool::Release(std::unique_ptr<Link> link) {
  {
    std::lock_guard lock(mu_);
    busy_.erase(link.get());
    bool usable = !reason_ && !link->broken() && base::Clock::now() - link->created() < kLifetime;
    // Kept when idle room is left, or when someone waits for it anyway.
    if (usable && (idle_.size() < kMaxIdle || static_cast<size_t>(waiters_) > idle_.size())) {
      idle_.push_back(std::move(link));
      cv_.notify_all();
      return;
    }
  }
  // Closed outside the lock: mysql_close talks to the server.
  link.reset();
  std::lock_guard lock(mu_);
  --open_;
  cv_.notify_all();
}

void Pool::Discard(std::unique_ptr<Link> link) {
  {
    std::lock_guard lock(mu_);
    busy_.erase(link.get());
  }
  link.reset();
  std::lock_guard lock(mu_);
  --open_;
  cv_.notify_all();
}

void Pool::Close(base::Error why) {
  std::vector<std::unique_ptr<Link>> idle;
  {
    std::lock_guard lock(mu_);
    if (reason_) return;
    reason_ = std::move(why);
    idle.swap(idle_);
    for (Link* link : busy_) link->Cancel();
    cv_.notify_all();
  }
  life_.cancel();
  // Only the idle links closed here are subtracted; busy links are counted down when their leases
  // release them.
  int closed_count = static_cast<int>(idle.size());
  idle.clear();
  std::lock_guard lock(mu_);
  open_ -= closed_count;
  cv_.notify_all();
}

base::Error Pool::Explain(const base::Ctx& ctx, base::Error err) const {
  if (ctx->Done()) return ctx->Err();
  if (base::Error why = closed()) return why;
  return err;
}

base::Error Pool::closed() const {
  std::lock_guard lock(mu_);
  return reason_;
}

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Link> link)
    : pool_(std::move(pool)), link_(std::move(link)) {}

Lease::~Lease() { pool_->Release(std::move(link_)); }

}  // namespace vesper::connection
