/*
 * Builds a Session in stages: it validates the source, opens an SSH tunnel when enabled and points
 * the endpoint at its local listener, then creates the connection pool. It then checks the server
 * with one ping and SELECT VERSION() under a 20-second limit before applying the version check.
 * Last, it starts a watcher thread that waits on a cancel context derived from ctx and then closes
 * the session. Open and OpenSQLImport differ only in the multi flag passed down to the pool.
 */
#include "connection/open.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "connection/check_version.h"
#include "connection/pool.h"
#include "connection/query_on.h"
#include "connection/tunnel.h"
#include "connection/validate_source.h"

namespace vesper::connection {

namespace {

constexpr auto kFirstContactLimit = std::chrono::seconds(20);

// The first connection, a ping and the version text, all under one time limit.
base::Result<std::string> ServerVersion(const base::Ctx& ctx, Pool& pool) {
  // The limit is derived from ctx, so the caller ending ctx still ends the wait sooner.
  base::CancelContext limit = base::WithTimeout(ctx, kFirstContactLimit);
  auto lease = pool.Acquire(limit.ctx);
  if (!lease) return lease.error();
  // A ping failure goes through Explain, so the context's error or the pool's closing reason wins
  // over the raw one.
  if (base::Error err = (*lease)->link().Ping(limit.ctx)) return pool.Explain(limit.ctx, err);
  auto rows = QueryOn(limit.ctx, std::move(lease.value()), "SELECT VERSION()", {});
  if (!rows) return rows.error();
  // Guards against an empty result, a row without columns, or a NULL first value before
  // dereferencing it.
  if (rows->rows.empty() || rows->rows[0].empty() || !rows->rows[0][0]) {
    return base::Error::New("SELECT VERSION() returned no value");
  }
  return *rows->rows[0][0];
}

}  // namespace

base::Result<std::unique_ptr<Session>> open(const base::Ctx& ctx, const model::Source& source,
                                            const model::Secrets& secrets, bool multi) {
  if (base::Error err = ValidateSource(source)) return err;
  std::unique_ptr<Session> session(new Session(
      Endpoint{source.host, source.port, source.user, secrets.password, source.tls}, ctx));
  // From here on every failure closes what was made before returning.
  auto fail = [&](base::Error err) -> base::Error {
    session->Close();
    return err;
  };
  if (source.ssh.enabled) {
    auto tunnel = Tunnel::Open(ctx, source, secrets);
    if (!tunnel) return fail(tunnel.error());
    session->tunnel_ = std::move(*tunnel);
    // The MySQL client, and any other local program, reach the server through the listener.
    session->endpoint_.host = "127.0.0.1";
    session->endpoint_.port = session->tunnel_->port();
  }
  session->db_ = std::make_shared<Pool>(session->endpoint_, multi);

  auto version = ServerVersion(ctx, *session->db_);
  if (!version) return fail(version.error());
  if (base::Error err = CheckVersion(*version)) return fail(err);

  base::CancelContext watch = base::WithCancel(ctx);
  session->cancel_ = watch.cancel;
  try {
    session->watcher_ = std::thread([s = session.get(), done = watch.ctx] {
      done->Wait();
      s->closeOnce();
    });
  } catch (const std::system_error& e) {
    // If the thread cannot start, the tunnel and pool already made are closed through fail.
    return fail(base::Error::New(std::string("starting the session watcher: ") + e.what()));
  }
  return session;
}

base::Result<std::unique_ptr<Session>> Open(const base::Ctx& ctx, const model::Source& source,
                                            const model::Secrets& secrets) {
  return open(ctx, source, secrets, false);
}

base::Result<std::unique_ptr<Session>> OpenSQLImport(const base::Ctx& ctx,
                                                     const model::Source& source,
                                                     const model::Secrets& secrets) {
  return open(ctx, source, secrets, true);
}

}  // namespace vesper::connection
