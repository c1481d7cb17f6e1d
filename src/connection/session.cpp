/*
 * Owns the pool, the optional tunnel and the watcher thread of one session. Each statement method
 * leases a pooled connection and hands it to a helper. Close tears everything down once, pool
 * before tunnel, then joins the watcher.
 */
#include "connection/session.h"

#include "connection/exec_on.h"
#include "connection/pool.h"
#include "connection/query_on.h"
#include "connection/tunnel.h"

namespace vesper::connection {

const base::Error ErrSessionClosed = base::Error::Sentinel("MySQL session is closed");

Session::Session(Endpoint endpoint, base::Ctx ctx)
    : endpoint_(std::move(endpoint)), ctx_(std::move(ctx)) {}

Session::~Session() { Close(); }

void Session::Close() {
  closeOnce();
  // The watcher calls closeOnce only, so it never waits here for itself.
  std::lock_guard lock(join_mu_);
  // join_mu_ lets only one caller join the watcher; a concurrent Close waits here until it is
  // joined.
  if (watcher_.joinable()) watcher_.join();
}

void Session::closeOnce() {
  {
    std::unique_lock lock(close_mu_);
    // Someone else is closing or has closed: wait until the state reaches kClosed, then return.
    if (state_ != State::kOpen) {
      close_cv_.wait(lock, [&] { return state_ == State::kClosed; });
      return;
    }
    // Marking kClosing lets the teardown below run without close_mu_ held, while other callers see
    // the state and wait.
    state_ = State::kClosing;
  }
  // Ends the watch context, so the watcher stops waiting.
  if (cancel_) cancel_();
  if (db_) {
    // A context that has already ended passes its own error to the pool; an explicit close passes
    // ErrSessionClosed.
    base::Error why = ctx_->Done() ? ctx_->Err() : ErrSessionClosed;
    db_->Close(why);
  }
  // After the pool: its connections end first, then the tunnel they ran through.
  if (tunnel_) tunnel_->Close();
  // The lock is taken again to publish kClosed and wake every waiter in closeOnce.
  std::lock_guard lock(close_mu_);
  state_ = State::kClosed;
  close_cv_.notify_all();
}

base::Result<Rows> Session::Query(const base::Ctx& ctx, std::string_view sql,
                                  const Params& params) {
  auto lease = db_->Acquire(ctx);
  if (!lease) return lease.error();
  return QueryOn(ctx, std::move(lease.value()), sql, params);
}

base::Result<uint64_t> Session::Exec(const base::Ctx& ctx, std::string_view sql,
                                     const Params& params) {
  auto lease = db_->Acquire(ctx);
  if (!lease) return lease.error();
  return ExecOn(ctx, std::move(lease.value()), sql, params);
}

base::Result<std::unique_ptr<RowReader>> Session::Stream(const base::Ctx& ctx, std::string_view sql,
                                                         const Params& params) {
  auto lease = db_->Acquire(ctx);
  if (!lease) return lease.error();
  return RowReader::Open(ctx, std::move(lease.value()), sql, params);
}

base::Result<std::unique_ptr<Conn>> Session::Connection(const base::Ctx& ctx) {
  auto lease = db_->Acquire(ctx);
  if (!lease) return lease.error();
  return std::make_unique<Conn>(std::move(lease.value()));
}

}  // namespace vesper::connection
