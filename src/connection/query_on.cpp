/*
 * Drains a RowReader opened on the lease into one Rows value: the columns first, then each row
 * until Next reports no more.
 */
#include "connection/query_on.h"

#include "connection/row_reader.h"

namespace vesper::connection {

base::Result<Rows> QueryOn(const base::Ctx& ctx, std::shared_ptr<Lease> lease, std::string_view sql,
                           const Params& params) {
  auto reader = RowReader::Open(ctx, std::move(lease), sql, params);
  if (!reader) return reader.error();
  Rows out;
  out.columns = (*reader)->columns();
  for (;;) {
    Row row;
    auto more = (*reader)->Next(row);
    // Any error drops the rows read so far.
    if (!more) return more.error();
    if (!*more) return out;
    out.rows.push_back(std::move(row));
  }
}

}  // namespace vesper::connection
