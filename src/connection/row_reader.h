// RowReader: the rows of one statement, read as the server sends them and never stored whole.
// It holds its connection until it is destroyed; dropping it before the last row closes that
// connection. The context given when it was opened breaks off the reading. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "connection/value.h"

namespace vesper::connection {

class Cursor;
class Lease;

class RowReader {
 public:
  ~RowReader();
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  const std::vector<std::string>& columns() const;
  // The next row into `row`: true with a row, false after the last one. After an error (the
  // client library's, or the context's when it ended) the reader is finished.
  base::Result<bool> Next(Row& row);
  // Rows changed by the statements that returned no rows; valid after the last row.
  uint64_t affected() const;

  // Internal: made by Session::Stream and Conn::Stream.
  static base::Result<std::unique_ptr<RowReader>> Open(const base::Ctx& ctx,
                                                       std::shared_ptr<Lease> lease,
                                                       std::string_view sql, const Params& params);

 private:
  RowReader(base::Ctx ctx, std::shared_ptr<Lease> lease);

  base::Ctx ctx_;
  std::shared_ptr<Lease> lease_;
  std::unique_ptr<Cursor> cursor_;
  std::unique_ptr<base::OnDoneGuard> cancel_;  // destroyed first: it points at the link
  bool done_ = false;
};

}  // namespace vesper::connection
