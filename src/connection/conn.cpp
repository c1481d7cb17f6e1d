/*
 * Passes each statement to free functions over the held lease: QueryOn for a full result, ExecOn
 * for the changed-row count, and RowReader::Open for rows as they arrive.
 */
#include "connection/conn.h"

#include "connection/exec_on.h"
#include "connection/query_on.h"

namespace vesper::connection {

base::Result<Rows> Conn::Query(const base::Ctx& ctx, std::string_view sql, const Params& params) {
  return QueryOn(ctx, lease_, sql, params);
}

base::Result<uint64_t> Conn::Exec(const base::Ctx& ctx, std::string_view sql,
                                  const Params& params) {
  return ExecOn(ctx, lease_, sql, params);
}

base::Result<std::unique_ptr<RowReader>> Conn::Stream(const base::Ctx& ctx, std::string_view sql,
                                                      const Params& params) {
  return RowReader::Open(ctx, lease_, sql, params);
}

}  // namespace vesper::connection
