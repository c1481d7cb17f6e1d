// Link: one MySQL client connection (one MYSQL*) with every client setting of a session. Dial
// fails with the client library's own error, or the context's error when it ended first. One
// thread uses a link at a time; Cancel may be called from any thread.
#pragma once

#include <mysql.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "connection/endpoint.h"

namespace vesper::connection {

class Link {
 public:
  // Connects with the session settings; `multi` allows several statements in one query text.
  static base::Result<std::unique_ptr<Link>> Dial(const base::Ctx& ctx, const Endpoint& ep,
                                                  bool multi);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  MYSQL* handle() { return mysql_; }
  base::Clock::time_point created() const { return created_; }

  // Breaks off whatever the link is doing: the blocked call returns an error at once and the
  // link is broken from then on. Safe from any thread, also while another thread uses the link.
  void Cancel();
  // A broken link is never reused: it lost its connection or its protocol state.
  bool broken() const { return broken_.load(); }
  void MarkBroken() { broken_.store(true); }

  // mysql_ping, broken off when ctx ends.
  base::Error Ping(const base::Ctx& ctx);

  // The error of the last call on the handle (or on `stmt`), as the client library words it.
  // Client-side errors (lost connection, protocol) mark the link broken.
  base::Error LastError();
  base::Error LastError(MYSQL_STMT* stmt);

 private:
  Link(MYSQL* mysql, int cancel_fd);
  base::Error Failure(unsigned int code, const char* message);

  MYSQL* mysql_;
  base::Clock::time_point created_;
  std::atomic<bool> broken_{false};
  std::mutex mu_;  // guards cancel_fd_
  // Our own duplicate of the connection's socket. Shutting it down ends the connection for
  // whoever blocks on it, and unlike the library's socket it cannot be freed under our feet.
  int cancel_fd_;
};

}  // namespace vesper::connection
