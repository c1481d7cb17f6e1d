/*
 * Subscribe registers a fresh queue, Publish appends each event to every registered queue under
 * the hub's one mutex and then wakes all waiters, and Next blocks a reader on the shared condition
 * variable. It returns once that reader's queue has an event, the hub is closed, or the timeout
 * passes. After Close, Publish drops events.
 */
#include "event_hub.h"

namespace vesper::devhost {

namespace {
constexpr size_t kMaxQueued = 10000;
}

std::shared_ptr<EventHub::Subscription> EventHub::Subscribe() {
  auto sub = std::make_shared<Subscription>();
  std::lock_guard lock(mu_);
  subs_.insert(sub);
  return sub;
}

void EventHub::Unsubscribe(const std::shared_ptr<Subscription>& sub) {
  std::lock_guard lock(mu_);
  subs_.erase(sub);
}

void EventHub::Publish(const std::string& name, const std::string& data) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    for (const auto& sub : subs_) {
      // A full queue drops its oldest event first: the 10001st unread event pushes out the first,
      // so a slow reader sees a gap instead of unbounded growth.
      if (sub->queue.size() >= kMaxQueued) sub->queue.pop_front();
      sub->queue.push_back(Event{name, data});
    }
  }
  cv_.notify_all();
}

void EventHub::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

EventHub::Wait EventHub::Next(Subscription& sub, Event& out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return closed_ || !sub.queue.empty(); });
  // Closing wins over queued events, so kClosed is returned even if events remain unread.
  if (closed_) return Wait::kClosed;
  if (sub.queue.empty()) return Wait::kTimeout;
  out = std::move(sub.queue.front());
  sub.queue.pop_front();
  return Wait::kEvent;
}

}  // namespace vesper::devhost
