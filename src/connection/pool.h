// Pool: the client connections of one session, at most 4 open and 1 idle, each retired 10
// minutes after it was made and pinged before reuse. Callers that find all 4 in use wait. Close
// breaks off every connection in use. Every member is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "connection/endpoint.h"
#include "connection/link.h"

namespace vesper::connection {

class Lease;

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  static constexpr int kMaxOpen = 4;
  static constexpr size_t kMaxIdle = 1;
  static constexpr auto kLifetime = std::chrono::minutes(10);

  Pool(Endpoint endpoint, bool multi);
  ~Pool();

  // A connection for the caller alone until the lease is dropped. Fails with the client
  // library's error, the context's error, or the pool's closing reason.
  base::Result<std::shared_ptr<Lease>> Acquire(const base::Ctx& ctx);

  // Refuses further use with `why`, closes idle connections and breaks off those in use (they
  // are closed when their leases end). Later calls do nothing.
  void Close(base::Error why);

  // The error to report for a failed call: the context's when it has ended, the closing
  // reason when the pool is closed, else `err` itself.
  base::Error Explain(const base::Ctx& ctx, base::Error err) const;
  // The closing reason; success while the pool is open.
  base::Error closed() const;

 private:
  friend class Lease;
  void Release(std::unique_ptr<Link> link);
  void Discard(std::unique_ptr<Link> link);

  const Endpoint endpoint_;
  const bool multi_;
  base::CancelContext life_;  // ends on Close; breaks off connections being made

  mutable std::mutex mu_;
  std::condition_variable cv_;
  base::Error reason_;  // set by Close
  int open_ = 0;        // made or being made, not yet closed
  int waiters_ = 0;
  std::vector<std::unique_ptr<Link>> idle_;
  std::set<Link*> busy_;
};

// One connection taken from a pool; it goes back (or is closed) when the lease is destroyed.
class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Link> link);
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Link& link() { return *link_; }
  Pool& pool() { return *pool_; }

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Link> link_;
};

}  // namespace vesper::connection
