// Session: an open set of MySQL connections to one server (a pool of at most 4), with the
// Endpoint at which other programs reach the same server. Made by Open/OpenSQLImport; closes
// itself when the context it was opened with ends. Every member is safe from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/result.h"
#include "connection/conn.h"
#include "connection/endpoint.h"
#include "connection/row_reader.h"
#include "connection/value.h"
#include "model/records.h"

namespace vesper::connection {

class Pool;
class Session;
class Tunnel;

// What a statement on an explicitly closed session fails with. A session closed because its
// context ended fails with that context's error instead (ErrCanceled, ErrDeadlineExceeded).
extern const base::Error ErrSessionClosed;

// The opening routine behind Open and OpenSQLImport; `multi` allows several statements in one
// query text.
base::Result<std::unique_ptr<Session>> open(const base::Ctx& ctx, const model::Source& source,
                                            const model::Secrets& secrets, bool multi);

class Session {
 public:
  ~Session();  // closes
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Where and as whom the server is reached (the tunnel's local end when tunnelled).
  const Endpoint& endpoint() const { return endpoint_; }

  // Every row of a small result (catalog lists). Each call uses a pooled connection.
  base::Result<Rows> Query(const base::Ctx& ctx, std::string_view sql, const Params& params = {});
  // Runs for effect; returns the rows changed.
  base::Result<uint64_t> Exec(const base::Ctx& ctx, std::string_view sql,
                              const Params& params = {});
  // The rows as they arrive, over a connection held until the reader is destroyed.
  base::Result<std::unique_ptr<RowReader>> Stream(const base::Ctx& ctx, std::string_view sql,
                                                  const Params& params = {});
  // One connection held by the caller for a sequence of statements on the same server session.
  base::Result<std::unique_ptr<Conn>> Connection(const base::Ctx& ctx);

  // Closes the pool and breaks off every running statement. The first call does the work; a
  // concurrent call waits until it is done; later calls do nothing.
  void Close();

 private:
  friend base::Result<std::unique_ptr<Session>> open(const base::Ctx&, const model::Source&,
                                                     const model::Secrets&, bool);
  Session(Endpoint endpoint, base::Ctx ctx);
  void closeOnce();

  Endpoint endpoint_;               // fixed once the opening has set up the tunnel, if any
  const base::Ctx ctx_;             // the context the session was opened with
  std::unique_ptr<Tunnel> tunnel_;  // for a source reached through SSH
  std::shared_ptr<Pool> db_;
  std::function<void()> cancel_;  // ends the watch context; set when opening succeeds
  std::thread watcher_;           // closes the session when the watch context ends

  std::mutex close_mu_;
  std::condition_variable close_cv_;
  enum class State { kOpen, kClosing, kClosed } state_ = State::kOpen;
  std::mutex join_mu_;
};

}  // namespace vesper::connection
