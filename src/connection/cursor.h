// Statements on one link: a Cursor reads the rows of one statement as they arrive (text
// protocol without parameters, a server-side prepared statement with them). Errors are the
// client library's own. One thread at a time; the link must outlive the cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "connection/link.h"
#include "connection/value.h"

namespace vesper::connection {

class Cursor {
 public:
  virtual ~Cursor() = default;
  // Column names of the first result set; empty when the statement returns no rows.
  const std::vector<std::string>& columns() const { return columns_; }
  // The next row into `row`; false after the last one, once every further result has been
  // read too. A cursor dropped before its end breaks its link rather than drain the rows.
  virtual base::Result<bool> Next(Row& row) = 0;
  // Rows changed by the statements that returned no rows; valid after the end.
  uint64_t affected() const { return affected_; }

 protected:
  std::vector<std::string> columns_;
  uint64_t affected_ = 0;
};

// Sends `sql` and returns a cursor at its first row.
base::Result<std::unique_ptr<Cursor>> Start(Link& link, std::string_view sql, const Params& params);

}  // namespace vesper::connection
