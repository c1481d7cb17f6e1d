/*
 * Runs a statement through a RowReader, reads and discards every row, and returns the reader's
 * affected count once Next reports the end.
 */
#include "connection/exec_on.h"

#include "connection/row_reader.h"

namespace vesper::connection {

base::Result<uint64_t> ExecOn(const base::Ctx& ctx, std::shared_ptr<Lease> lease,
                              std::string_view sql, const Params& params) {
  auto reader = RowReader::Open(ctx, std::move(lease), sql, params);
  if (!reader) return reader.error();
  Row row;
  for (;;) {
    auto more = (*reader)->Next(row);
    if (!more) return more.error();
    if (!*more) return (*reader)->affected();
  }
}

}  // namespace vesper::connection
