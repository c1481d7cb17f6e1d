// EventHub: fans the application's events out to every connected event stream. Each subscriber
// has its own bounded queue (the oldest events are dropped for a reader that falls behind).
// Every member is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace vesper::devhost {

struct Event {
  std::string name;
  std::string data;  // JSON text
};

class EventHub {
 public:
  class Subscription;
  enum class Wait { kEvent, kTimeout, kClosed };

  std::shared_ptr<Subscription> Subscribe();
  void Unsubscribe(const std::shared_ptr<Subscription>& sub);
  void Publish(const std::string& name, const std::string& data);
  // Ends every stream: waiting readers get kClosed.
  void Close();
  // The next event of `sub`, waiting up to `timeout`.
  Wait Next(Subscription& sub, Event& out, std::chrono::milliseconds timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::set<std::shared_ptr<Subscription>> subs_;
};

class EventHub::Subscription {
 private:
  friend class EventHub;
  std::deque<Event> queue;
};

}  // namespace vesper::devhost
