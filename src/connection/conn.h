// Conn: one connection of a session held by one caller for a sequence of statements (a
// snapshot transaction, an import transaction). Returned to the session's pool when destroyed.
// Used by one thread at a time; a RowReader from it must end before the next statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "connection/row_reader.h"
#include "connection/value.h"

namespace vesper::connection {

class Lease;

class Conn {
 public:
  explicit Conn(std::shared_ptr<Lease> lease) : lease_(std::move(lease)) {}
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Every row of a small result.
  base::Result<Rows> Query(const base::Ctx& ctx, std::string_view sql, const Params& params = {});
  // Runs for effect; returns the rows changed.
  base::Result<uint64_t> Exec(const base::Ctx& ctx, std::string_view sql,
                              const Params& params = {});
  // The rows as they arrive; the reader shares this connection.
  base::Result<std::unique_ptr<RowReader>> Stream(const base::Ctx& ctx, std::string_view sql,
                                                  const Params& params = {});

 private:
  std::shared_ptr<Lease> lease_;
};

}  // namespace vesper::connection
